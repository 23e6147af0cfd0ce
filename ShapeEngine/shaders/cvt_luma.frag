in vec2 TexCoord;
out float color;
uniform sampler2D texture0;

void main()
{
    vec3 c = texture(texture0, TexCoord).rgb;
    color = 0.257 * c.r + 0.504 * c.g + 0.098 * c.b + 0.062745;
}
