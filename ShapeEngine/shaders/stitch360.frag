in vec2 TexCoord_0;
in vec2 TexCoord_1;
in float weight;
out vec4 color;
uniform sampler2D texture0;
uniform vec3 rgb_gain0;
uniform vec3 rgb_gain1;

void main()
{
    vec4 c0 = texture(texture0, TexCoord_0);
    vec4 c1 = texture(texture0, TexCoord_1);
    c0.rgb /= rgb_gain0;
    c1.rgb /= rgb_gain1;
    color = c0 * weight + c1 * (1.0 - weight);
}
