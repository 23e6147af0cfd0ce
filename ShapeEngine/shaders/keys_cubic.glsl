// Keys cubic convolution: the weights of the taps at -1, 0, 1, 2 for a
// fractional offset x. `a` is the kernel's free parameter; each sampler
// names its own (the bicubic prelude -0.75, the chroma upsampling -0.6).
vec4 keysCubic(float x, float a)
{
    float w0 = ((a * (x + 1.0) - 5.0 * a) * (x + 1.0) + 8.0 * a) * (x + 1.0) - 4.0 * a;
    float w1 = ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
    float w2 = ((a + 2.0) * (1.0 - x) - (a + 3.0)) * (1.0 - x) * (1.0 - x) + 1.0;
    return vec4(w0, w1, w2, 1.0 - w0 - w1 - w2);
}
