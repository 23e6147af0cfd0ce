// One disparity layer of a scatter-as-gather disc blur; output is
// premultiplied colour with coverage in alpha. With every range and the focus
// at -1 it copies the frame.
in vec2 TexCoord;
out vec4 fragColor;
uniform sampler2D uTextureFrame;
uniform sampler2D uTextureDisp;
uniform float srcWidth;
uniform float srcHeight;
uniform float dispRangeL;
uniform float dispRangeH;
uniform float dispOverlap;
uniform float focusDisp;
uniform float focusRange;
uniform float blurWeight;

const float GOLDEN_ANGLE = 2.39996;
const int ITERATIONS = 100;

vec4 PoissonFilter(vec2 uv)
{
    vec2 texel = vec2(1.0 / srcWidth, 1.0 / srcHeight);
    float band;
    if (dispRangeL < 0.0)
        band = dispRangeH;
    else if (dispRangeH < 0.0)
        band = dispRangeL;
    else
        band = 0.5 * (dispRangeL + dispRangeH);
    float R = min(max(abs(band - focusDisp) - focusRange, 0.0) * blurWeight, 60.0);
    mat2 rot = mat2(cos(GOLDEN_ANGLE), sin(GOLDEN_ANGLE), -sin(GOLDEN_ANGLE), cos(GOLDEN_ANGLE));
    float r = 1.0;
    vec2 v = vec2(0.0, R * 0.01 / sqrt(float(ITERATIONS)));
    vec4 acc = vec4(0.0);
    vec3 div = vec3(0.0);
    for (int k = 0; k < ITERATIONS; ++k) {
        r += 1.0 / r;
        v = rot * v;
        vec2 offset = (r - 1.0) * v * R;
        float dist = length(offset);
        vec2 tap = uv + texel * offset;
        float sd = texture(uTextureDisp, tap).r;
        float scatter = max(max(abs(sd - focusDisp) - focusRange, 0.0) * blurWeight, 1.0);
        float alpha = 1.0;
        if (dispRangeL > 0.0 && sd < dispRangeL)
            alpha = max(1.0 + (sd - dispRangeL) / dispOverlap, 0.0);
        if (dispRangeH > 0.0 && sd > dispRangeH)
            alpha = max(1.0 + (dispRangeH - sd) / dispOverlap, 0.0);
        if (scatter < dist)
            alpha = 0.0;
        if (alpha > 0.0) {
            acc += vec4(texture(uTextureFrame, tap).rgb, 1.0) * alpha;
            div += vec3(alpha);
        }
    }
    for (int c = 0; c < 3; ++c)
        if (div[c] > 0.0)
            acc[c] /= div[c];
    acc.w /= float(ITERATIONS);
    return vec4(acc.rgb * acc.w, acc.w);
}

void main()
{
    if (focusDisp > 0.0 || dispRangeL > 0.0 || dispRangeH > 0.0)
        fragColor = PoissonFilter(TexCoord);
    else
        fragColor = texture(uTextureFrame, TexCoord);
}
