// Chroma planes brought to luma resolution with the Keys cubic of
// a = -0.6, the kernel of FFmpeg's default bicubic scaler, taps clamped to
// the plane (edge texels repeat); chroma samples sit at the centres of
// their 2 x 2 luma blocks. Done in two passes: the rows at full width into
// a float target, then the columns where the picture is converted. Not the
// bicubic prelude's -0.75 on purpose: the decoded picture must be the one
// FFmpeg's accurate conversion gives, so it takes that scaler's kernel.
// Needs keys_cubic.glsl before it.
vec4 chromaWeights(float x)
{
    return keysCubic(x, -0.6);
}

// The four taps on an axis of n chroma samples around the output sample
// centred at `position` (0..1 of the axis), and their weights.
ivec4 chromaTaps(float position, int n, out vec4 weights)
{
    float p = position * float(n) - 0.5;
    float f = floor(p);
    weights = chromaWeights(p - f);
    return clamp(ivec4(int(f) - 1) + ivec4(0, 1, 2, 3), ivec4(0), ivec4(n - 1));
}
