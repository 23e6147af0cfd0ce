in vec2 TexCoord;
out vec2 color;
uniform sampler2D texture0;

void main()
{
    vec3 c = texture(texture0, TexCoord).rgb;
    color = vec2(-0.148 * c.r - 0.291 * c.g + 0.439 * c.b + 0.5, 0.439 * c.r - 0.368 * c.g - 0.071 * c.b + 0.5);
}
