// Planar 4:2:0, video range (BT.601).
in vec2 TexCoord;
out vec4 color;
uniform sampler2D texture0;
uniform sampler2D texture1;
uniform sampler2D texture2;

void main()
{
    float y = texture(texture0, TexCoord).r - 0.062745;
    float u = texture(texture1, TexCoord).r - 0.5;
    float v = texture(texture2, TexCoord).r - 0.5;
    color = vec4(y * 1.164 + v * 1.596, y * 1.164 - u * 0.391 - v * 0.813, y * 1.164 + u * 2.018, 1.0);
}
