in vec2 TexCoord;
in float weight;
out vec4 color;
uniform sampler2D texture0;
uniform vec3 rgb_gain0;
uniform vec3 rgb_gain1;

void main()
{
    vec3 c = texture(texture0, TexCoord).rgb;
    if (all(greaterThan(rgb_gain0, vec3(0.0))) && all(greaterThan(rgb_gain1, vec3(0.0))))
        c /= TexCoord.x <= 0.5 ? rgb_gain0 : rgb_gain1;
    color = vec4(c * weight, 1.0);
}
