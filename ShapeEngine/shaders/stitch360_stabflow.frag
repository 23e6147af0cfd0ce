in vec2 TexCoord_0;
in vec2 TexCoord_1;
in float weight;
out vec4 color;
uniform sampler2D texture_0;
uniform vec3 rgb_gain0;
uniform vec3 rgb_gain1;

void main()
{
    // A lens whose weight is exactly 0 or 1 is not read at all.
    vec4 c0 = weight > 0.0 ? textureBicubic(texture_0, TexCoord_0) : vec4(0.0);
    vec4 c1 = weight < 1.0 ? textureBicubic(texture_0, TexCoord_1) : vec4(0.0);
    if (all(greaterThan(rgb_gain0, vec3(0.0))) && all(greaterThan(rgb_gain1, vec3(0.0)))) {
        c0.rgb /= rgb_gain0;
        c1.rgb /= rgb_gain1;
    }
    color = c0 * weight + c1 * (1.0 - weight);
}
