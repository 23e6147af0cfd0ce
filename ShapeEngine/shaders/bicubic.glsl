// Keys cubic convolution with A = -0.75, the kernel of OpenCV's INTER_CUBIC:
// the weights of the taps at -1, 0, 1, 2 for a fractional offset x.
vec4 cubic(float x)
{
    const float A = -0.75;
    float w0 = ((A * (x + 1.0) - 5.0 * A) * (x + 1.0) + 8.0 * A) * (x + 1.0) - 4.0 * A;
    float w1 = ((A + 2.0) * x - (A + 3.0)) * x * x + 1.0;
    float w2 = ((A + 2.0) * (1.0 - x) - (A + 3.0)) * (1.0 - x) * (1.0 - x) + 1.0;
    return vec4(w0, w1, w2, 1.0 - w0 - w1 - w2);
}

float bicubic(vec4 wx, vec4 wy, vec4 row0, vec4 row1, vec4 row2, vec4 row3)
{
    return dot(wy, vec4(dot(wx, row0), dot(wx, row1), dot(wx, row2), dot(wx, row3)));
}

// 16 reads at texel centres around uv; taps beyond the edge follow the
// texture's wrap mode.
vec4 textureBicubic(sampler2D tex, vec2 uv)
{
    vec2 size = vec2(textureSize(tex, 0));
    vec2 p = uv * size - 0.5;
    vec2 f = fract(p);
    p -= f;
    vec4 wx = cubic(f.x);
    vec4 wy = cubic(f.y);
    vec4 sum = vec4(0.0);
    for (int j = 0; j < 4; ++j) {
        vec4 row = vec4(0.0);
        for (int i = 0; i < 4; ++i)
            row += texture(tex, (p + vec2(float(i) - 0.5, float(j) - 0.5)) / size) * wx[i];
        sum += row * wy[j];
    }
    return sum;
}
