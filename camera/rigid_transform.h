#pragma once
// The frame change p -> R p + t of lenses and projections, on float records:
// R is nine values row by row, t three values. A record of the wrong length
// counts as the identity (or no translation) without being repaired, so the
// mappings only read shared state and any number of threads may use it.

#include <vector>

namespace tarsin {

struct RigidTransformView {
    const float* R;
    const float* t;
};

inline RigidTransformView rigidTransformView(const std::vector<float>& rotation, const std::vector<float>& translation)
{
    static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    static const float zero[3] = {0, 0, 0};
    return {rotation.size() == 9 ? rotation.data() : identity, translation.size() == 3 ? translation.data() : zero};
}

// p := R p + t
inline void applyRigid(const RigidTransformView& m, float& x, float& y, float& z)
{
    const float* R = m.R;
    const float x1 = R[0] * x + R[1] * y + R[2] * z + m.t[0];
    const float y1 = R[3] * x + R[4] * y + R[5] * z + m.t[1];
    const float z1 = R[6] * x + R[7] * y + R[8] * z + m.t[2];
    x = x1;
    y = y1;
    z = z1;
}

// p := R^T (p - t)
inline void applyRigidInverse(const RigidTransformView& m, float& x, float& y, float& z)
{
    const float* R = m.R;
    const float dx = x - m.t[0], dy = y - m.t[1], dz = z - m.t[2];
    x = R[0] * dx + R[3] * dy + R[6] * dz;
    y = R[1] * dx + R[4] * dy + R[7] * dz;
    z = R[2] * dx + R[5] * dy + R[8] * dz;
}

}  // namespace tarsin
