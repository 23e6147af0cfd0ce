// Second half of the stitch: one full-target quad reads the pixel's lens
// positions and weight from the first half and samples both lenses.
out vec4 color;
uniform sampler2D texture_0;
uniform sampler2D stitch_positions;
uniform sampler2D stitch_weights;
uniform ivec2 viewport_origin;
uniform vec3 rgb_gain0;
uniform vec3 rgb_gain1;

void main()
{
    ivec2 texel = ivec2(gl_FragCoord.xy) - viewport_origin;
    vec4 positions = texelFetch(stitch_positions, texel, 0);
    float weight = texelFetch(stitch_weights, texel, 0).r;
    // A lens whose weight is exactly 0 or 1 is not read at all.
    vec4 c0 = weight > 0.0 ? textureBicubic(texture_0, positions.xy) : vec4(0.0);
    vec4 c1 = weight < 1.0 ? textureBicubic(texture_0, positions.zw) : vec4(0.0);
    if (all(greaterThan(rgb_gain0, vec3(0.0))) && all(greaterThan(rgb_gain1, vec3(0.0)))) {
        c0.rgb /= rgb_gain0;
        c1.rgb /= rgb_gain1;
    }
    color = c0 * weight + c1 * (1.0 - weight);
}
