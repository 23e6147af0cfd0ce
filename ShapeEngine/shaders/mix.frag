in vec2 TexCoord;
out vec4 color;
uniform sampler2D texture0;
uniform sampler2D texture1;

void main()
{
    color = vec4(texture(texture0, TexCoord).rgb * texture(texture1, TexCoord).rgb, 1.0);
}
