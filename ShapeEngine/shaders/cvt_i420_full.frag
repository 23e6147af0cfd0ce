// Planar 4:2:0, full range.
in vec2 TexCoord;
out vec4 color;
uniform sampler2D texture0;
uniform sampler2D texture1;
uniform sampler2D texture2;

void main()
{
    float y = texture(texture0, TexCoord).r;
    float u = texture(texture1, TexCoord).r - 0.5;
    float v = texture(texture2, TexCoord).r - 0.5;
    color = vec4(y + v * 1.402, y - u * 0.344 - v * 0.714, y + u * 1.772, 1.0);
}
