// Premultiplied colour with coverage in alpha back to plain colour.
in vec2 TexCoord;
out vec4 color;
uniform sampler2D uTexture;

void main()
{
    vec4 texel = texture(uTexture, TexCoord);
    color = texel.a > 0.0 ? vec4(texel.rgb / texel.a, 1.0) : vec4(0.0, 0.0, 0.0, 1.0);
}
