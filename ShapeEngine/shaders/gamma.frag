in vec2 TexCoord;
out vec4 color;
uniform sampler2D texture0;
uniform float gamma;

void main()
{
    vec4 texel = texture(texture0, TexCoord);
    if (gamma == 1.0)
        color = texel;
    else
        color = vec4(pow(texel.rgb, vec3(gamma)), 1.0);
}
