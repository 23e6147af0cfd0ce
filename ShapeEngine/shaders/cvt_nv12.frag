// NV12: luma plane and one interleaved chroma plane, video range.
in vec2 TexCoord;
out vec4 color;
uniform sampler2D texture0;
uniform sampler2D texture1;

void main()
{
    float y = texture(texture0, TexCoord).r - 0.062745;
    vec2 uv = texture(texture1, TexCoord).xy - 0.5;
    color = vec4(y * 1.164 + uv.y * 1.596, y * 1.164 - uv.x * 0.391 - uv.y * 0.813, y * 1.164 + uv.x * 2.018,
                 1.0);
}
