// Keys cubic with a = -0.75, the kernel of OpenCV's INTER_CUBIC: the CPU
// references and the stitcher's own remaps use it, so the GPU passes match
// them. Needs keys_cubic.glsl before it.
vec4 cubic(float x)
{
    return keysCubic(x, -0.75);
}

float bicubic(vec4 wx, vec4 wy, vec4 row0, vec4 row1, vec4 row2, vec4 row3)
{
    return dot(wy, vec4(dot(wx, row0), dot(wx, row1), dot(wx, row2), dot(wx, row3)));
}

// Texel indices of the four taps first .. first + 3 on an axis of n texels
// under one wrap mode each, and in `share` how much of each tap is that
// texel rather than the border colour: a filtered read at the centre of a
// texel beyond the edge is half border under GL_CLAMP, all border under
// clamp to border.
ivec4 tapsRepeat(int first, int n, out vec4 share)
{
    share = vec4(1.0);
    vec4 i = vec4(ivec4(first) + ivec4(0, 1, 2, 3));
    return ivec4(i - float(n) * floor(i / float(n)));
}

ivec4 tapsMirror(int first, int n, out vec4 share)
{
    share = vec4(1.0);
    vec4 i = vec4(ivec4(first) + ivec4(0, 1, 2, 3));
    ivec4 m = ivec4(i - float(2 * n) * floor(i / float(2 * n)));
    return ivec4(mix(vec4(2 * n - 1 - m), vec4(m), lessThan(m, ivec4(n))));
}

ivec4 tapsEdge(int first, int n, out vec4 share)
{
    share = vec4(1.0);
    return clamp(ivec4(first) + ivec4(0, 1, 2, 3), ivec4(0), ivec4(n - 1));
}

vec4 outsideTaps(int first, int n)
{
    ivec4 i = ivec4(first) + ivec4(0, 1, 2, 3);
    return vec4(lessThan(i, ivec4(0))) + vec4(greaterThanEqual(i, ivec4(n)));
}

ivec4 tapsClamp(int first, int n, out vec4 share)
{
    share = 1.0 - 0.5 * outsideTaps(first, n);
    return clamp(ivec4(first) + ivec4(0, 1, 2, 3), ivec4(0), ivec4(n - 1));
}

ivec4 tapsBorder(int first, int n, out vec4 share)
{
    share = 1.0 - outsideTaps(first, n);
    return clamp(ivec4(first) + ivec4(0, 1, 2, 3), ivec4(0), ivec4(n - 1));
}

// The border colour of the texture textureBicubic reads, set by the stage
// before each draw (setBicubicSampling).
uniform vec4 bicubic_border;

// A program built for the wrap modes of its texture names the tap
// functions of its axes (BICUBIC_TAPS_S, BICUBIC_TAPS_T) and defines
// BICUBIC_NO_BORDER when neither has a border; without them the modes come
// per draw in bicubic_wrap (0 repeat, 1 mirrored repeat, 2 clamp to edge,
// 3 GL_CLAMP, 4 clamp to border) and every tap computes them all, a
// software rasteriser running every side of the selection.
#ifndef BICUBIC_TAPS_S
uniform ivec2 bicubic_wrap;

ivec4 bicubicTaps(int first, int n, int mode, out vec4 share)
{
    vec4 unused, clampShare, borderShare;
    ivec4 repeat = tapsRepeat(first, n, unused);
    ivec4 mirrored = tapsMirror(first, n, unused);
    ivec4 clamped = tapsClamp(first, n, clampShare);
    tapsBorder(first, n, borderShare);
    share = mode == 3 ? clampShare : (mode == 4 ? borderShare : vec4(1.0));
    return mode == 0 ? repeat : (mode == 1 ? mirrored : clamped);
}
#endif

// 16 reads at texel centres around uv; taps beyond the edge follow the
// texture's wrap mode.
//
// A filtered read at a texel centre is exactly that texel, so the reads are
// plain texel fetches, with the wrap mode applied here: a software
// rasteriser spends about three times as long on a filtered read, and runs
// both sides of every branch, so the edge cannot be left to the sampler
// only where it matters.
vec4 textureBicubic(sampler2D tex, vec2 uv)
{
    ivec2 texels = textureSize(tex, 0);
    vec2 size = vec2(texels);
    vec2 p = uv * size - 0.5;
    vec2 f = fract(p);
    p -= f;
    vec4 wx = cubic(f.x);
    vec4 wy = cubic(f.y);
    // Kept where the integer conversion and the wrap arithmetic are exact.
    ivec2 first = ivec2(clamp(p, vec2(-1048576.0), vec2(1048576.0))) - 1;
    vec4 sx, sy;
#ifdef BICUBIC_TAPS_S
    ivec4 x = BICUBIC_TAPS_S(first.x, texels.x, sx);
    ivec4 y = BICUBIC_TAPS_T(first.y, texels.y, sy);
#else
    ivec4 x = bicubicTaps(first.x, texels.x, bicubic_wrap.x, sx);
    ivec4 y = bicubicTaps(first.y, texels.y, bicubic_wrap.y, sy);
#endif
    vec4 tx = wx * sx;
    vec4 ty = wy * sy;
    vec4 sum = vec4(0.0);
    for (int j = 0; j < 4; ++j) {
        vec4 row = vec4(0.0);
        for (int i = 0; i < 4; ++i)
            row += texelFetch(tex, ivec2(x[i], y[j]), 0) * tx[i];
        sum += row * ty[j];
    }
#ifdef BICUBIC_NO_BORDER
    return sum;
#else
    // What the taps did not take from their texels they take from the
    // border colour; zero for every tap inside the texture.
    float total = dot(wx, vec4(1.0)) * dot(wy, vec4(1.0));
    float texelShare = dot(tx, vec4(1.0)) * dot(ty, vec4(1.0));
    return sum + bicubic_border * (total - texelShare);
#endif
}
