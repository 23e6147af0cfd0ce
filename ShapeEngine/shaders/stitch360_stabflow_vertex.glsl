// Per grid vertex of the 360 stitch: the output direction after the frame's
// stabilisation, its position in both lenses (corrected by the overlap
// band's flow near the seam) and lens 0's blend weight. Lens positions are in
// pixels of the 3840 x 1920 reference frame.
uniform sampler2D texture_flowu;
uniform sampler2D texture_flowv;
uniform sampler2D texture_flowinvu;
uniform sampler2D texture_flowinvv;
uniform mat3 stabR;
uniform mat3 R0;
uniform mat3 R1;
uniform float distortion_[4];
uniform float focal0_;
uniform float focal1_;
uniform float cx0_;
uniform float cy0_;
uniform float cx1_;
uniform float cy1_;
uniform mat3 overlap_R_;
uniform float overlap_width_;
uniform float overlap_height_;
uniform float overlap_scale_x_;
uniform float overlap_scale_y_;
uniform float overlap_baseroi_x_;
uniform float overlap_baseroi_y_;

const float dst_width_ = 3840.0;
const float dst_height_ = 1920.0;
const float PI = 3.14159265359;
const float thetaThreshold_ = 105.0 * PI / 180.0;
const float scale_x_ = 3840.0 / 2.0 / PI;
const float scale_y_ = 1920.0 / PI;

vec3 equiReproject2Point(vec2 p, float sx, float sy)
{
    float a = (p.x + 0.5) / sx;
    float b = (p.y + 0.5) / sy;
    return vec3(sin(b) * sin(a), -cos(b), sin(b) * cos(a));
}

vec2 equiProject2Pixel(vec3 O, float sx, float sy)
{
    float c = O.y / length(O);
    if (isnan(c))
        c = 0.0;
    return vec2(sx * (-atan(-O.x, O.z)) - 0.5, sy * (PI - acos(c)) - 0.5);
}

float distortFactor(float theta)
{
    float t2 = theta * theta;
    return 1.0 + t2 * (distortion_[0] + t2 * (distortion_[1] + t2 * (distortion_[2] + t2 * distortion_[3])));
}

vec2 fisheyeProject2Pixel(vec3 Q, mat3 R, float cx, float cy, float f)
{
    vec3 q = R * Q;
    float l = sqrt(q.x * q.x + q.y * q.y);
    float theta = atan(l, q.z);
    // Beyond 102.9 degrees the excess counts 1 %: rays behind a lens stay
    // near its rim instead of wrapping across the image.
    const float limit = 0.98 * thetaThreshold_;
    if (theta > limit)
        theta = limit + (theta - limit) * 0.01;
    float r = f * theta * distortFactor(theta);
    return vec2(cx + r * q.x / l, cy + r * q.y / l);
}

float undistort(float t)
{
    float theta = t;
    for (int i = 0; i < 20; ++i) {
        float d = distortFactor(theta);
        theta -= (d * theta - t) / d * float(20 - i) / 20.0;
    }
    return theta;
}

vec2 edgePush(vec2 uv, float cx, float cy, float maxAngle, float dmin, float slope, float divisor)
{
    const float dmax = dst_width_ / 4.0 / 1.155;
    float dx = uv.x - cx;
    float dy = uv.y - cy;
    float angle = degrees(atan(abs(dy) / abs(dx)));
    float d = sqrt(dx * dx + dy * dy);
    float A = (cx - uv.x) - (cy - uv.y) / slope;
    float B = (cx - uv.x) + (cy - uv.y) / slope;
    if (angle < maxAngle && d > dmin && d < dmax && A > dmin && B > dmin)
        uv.x += (min(A, B) - dmin) / divisor;
    return uv;
}

float flowSample(sampler2D tex, vec2 t)
{
    if (t.x < 0.0 || t.x > 1.0 || t.y < 0.0 || t.y > 1.0)
        return 0.0;
    return textureLod(tex, t, 0.0).r;
}

void stitchVertex(vec2 a_position, out vec2 TexCoord_0, out vec2 TexCoord_1, out float weight)
{
    float col = dst_width_ * (a_position.x + 1.0) / 2.0 - 0.5;
    float row = dst_height_ * (a_position.y + 1.0) / 2.0 - 0.5;
    vec3 P = stabR * equiReproject2Point(vec2(col - dst_width_ / 2.0, row), scale_x_, scale_y_);

    vec2 uv0 = fisheyeProject2Pixel(P, R0, cx0_, cy0_, focal0_);
    vec2 uv1 = fisheyeProject2Pixel(P, R1, cx1_, cy1_, focal1_);

    const float dmax = dst_width_ / 4.0 / 1.155;
    float dmin0 = dst_width_ / 4.0 / 1.175 - 0.45 * (dmax - dst_width_ / 4.0 / 1.175);
    float dmin1 = dst_width_ / 4.0 / 1.188 - 0.45 * (dmax - dst_width_ / 4.0 / 1.188);
    uv0 = edgePush(uv0, cx0_, cy0_, 10.4, dmin0, 16.0, 1.2);
    uv1 = edgePush(uv1, cx1_, cy1_, 11.5, dmin1, 18.0, 1.85);

    float theta1 = degrees(undistort(length(uv1 - vec2(cx1_, cy1_)) / focal1_));
    float wl = theta1 > 100.0 ? 1.0 : (theta1 < 80.0 ? 0.0 : (theta1 - 80.0) / 20.0);

    float ex = cx0_ - uv0.x;
    float ey = uv0.y - cy0_;
    float ar = degrees(atan(ey / ex));
    float bw = (ex > 0.0 && abs(ar) <= 22.5 && theta1 < 100.0) ? abs(abs(ar) - 22.5) / 22.5 : 0.0;

    float w = clamp(wl + 0.035 * bw, 0.0, 1.0);
    float s = 20.0 * (5.0 * bw + 1.0);
    weight = 1.0 / (1.0 + exp(-s * (w - 0.5)));

    if (wl > 0.0 && wl < 1.0 && !(ex > 0.0 && ar >= -22.5 && ar <= 22.5)) {
        vec3 O = overlap_R_ * P;
        vec2 base = vec2(overlap_baseroi_x_, overlap_baseroi_y_);
        vec2 b = equiProject2Pixel(O, overlap_scale_x_, overlap_scale_y_) - base;
        vec2 t = vec2((b.x + 0.5) / overlap_width_, (b.y + 0.5) / overlap_height_);
        float u = clamp(flowSample(texture_flowu, t), -10.0, 10.0);
        float v = clamp(flowSample(texture_flowv, t), -5.0, 5.0);
        float invu = clamp(flowSample(texture_flowinvu, t), -10.0, 10.0);
        float invv = clamp(flowSample(texture_flowinvv, t), -5.0, 5.0);
        vec2 c0 = vec2(b.x - v * (1.0 - wl), b.y - u * (1.0 - wl)) + base;
        vec2 c1 = vec2(b.x - invv * wl, b.y - invu * wl) + base;
        mat3 back = transpose(overlap_R_);
        uv0 = fisheyeProject2Pixel(back * equiReproject2Point(c0, overlap_scale_x_, overlap_scale_y_), R0, cx0_,
                                   cy0_, focal0_);
        uv1 = fisheyeProject2Pixel(back * equiReproject2Point(c1, overlap_scale_x_, overlap_scale_y_), R1, cx1_,
                                   cy1_, focal1_);
    }

    uv1.y = dst_height_ - uv1.y;
    TexCoord_0 = vec2(uv0.x / dst_width_, uv0.y / dst_height_);
    TexCoord_1 = vec2(uv1.x / dst_width_, uv1.y / dst_height_);
}
