// The stitch's sampling: one full-target quad. Each pixel interpolates the
// lens positions and weight of its grid triangle linearly, as the
// rasteriser would across the 640 x 320 grid (cell (j, i) split along the
// diagonal from vertex (j + 1, i) to (j, i + 1)), from the vertex pass's
// results, then samples both lenses.
out vec4 color;
uniform sampler2D texture_0;
uniform sampler2D vertex_positions;
uniform sampler2D vertex_weights;
uniform vec2 viewport_origin;
uniform vec2 viewport_size;
uniform vec3 rgb_gain0;
uniform vec3 rgb_gain1;

void main()
{
    vec2 grid = (gl_FragCoord.xy - viewport_origin) / viewport_size * vec2(639.0, 319.0);
    ivec2 cell = clamp(ivec2(floor(grid)), ivec2(0), ivec2(638, 318));
    vec2 f = grid - vec2(cell);
    bool upper = f.x + f.y > 1.0;
    ivec2 corner = upper ? cell + ivec2(1, 1) : cell;
    ivec2 alongX = upper ? cell + ivec2(0, 1) : cell + ivec2(1, 0);
    ivec2 alongY = upper ? cell + ivec2(1, 0) : cell + ivec2(0, 1);
    vec2 d = upper ? 1.0 - f : f;
    vec4 p0 = texelFetch(vertex_positions, corner, 0);
    vec4 positions = p0 + d.x * (texelFetch(vertex_positions, alongX, 0) - p0)
                   + d.y * (texelFetch(vertex_positions, alongY, 0) - p0);
    float w0 = texelFetch(vertex_weights, corner, 0).r;
    float weight = w0 + d.x * (texelFetch(vertex_weights, alongX, 0).r - w0)
                 + d.y * (texelFetch(vertex_weights, alongY, 0).r - w0);
    // A lens whose weight is exactly 0 or 1 is not read at all.
    vec4 c0 = weight > 0.0 ? textureBicubic(texture_0, positions.xy) : vec4(0.0);
    vec4 c1 = weight < 1.0 ? textureBicubic(texture_0, positions.zw) : vec4(0.0);
    if (all(greaterThan(rgb_gain0, vec3(0.0))) && all(greaterThan(rgb_gain1, vec3(0.0)))) {
        c0.rgb /= rgb_gain0;
        c1.rgb /= rgb_gain1;
    }
    color = c0 * weight + c1 * (1.0 - weight);
}
