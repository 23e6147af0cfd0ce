#pragma once
// The fields that the equirectangular, cylindrical and rectilinear parameter
// messages share, and their reading and writing. Internal to the projections.

#include "camera/parameter_helpers.h"

#include "tarsin.pb.h"

#include <vector>

namespace tarsin {

struct ProjectionFields {
    std::vector<float> hFov;  // degrees
    std::vector<float> vFov;
    std::vector<float> focal;
    std::vector<float> rotation;
    std::vector<float> translation;
    float width = 0;
    float height = 0;
    bool vertical = false;
};

// The rectilinear message has no orientation.
inline bool isVertical(const RectilinearParameter&)
{
    return false;
}
template <typename M>
bool isVertical(const M& m)
{
    return m.vertical();
}
inline void setVertical(RectilinearParameter*, bool) {}
template <typename M>
void setVertical(M* m, bool vertical)
{
    m->set_vertical(vertical);
}

template <typename M>
ProjectionFields readProjectionFields(const M& m)
{
    ProjectionFields f;
    f.hFov = repeatedToVector(m.h_fov());
    f.vFov = repeatedToVector(m.v_fov());
    f.focal = repeatedToVector(m.focal());
    f.rotation = repeatedToVector(m.rotation());
    f.translation = repeatedToVector(m.translation());
    f.width = m.width();
    f.height = m.height();
    f.vertical = isVertical(m);
    return f;
}

// Every repeated field is replaced, not appended to.
template <typename M>
void writeProjectionFields(const ProjectionFields& f, M* m)
{
    m->mutable_h_fov()->Assign(f.hFov.begin(), f.hFov.end());
    m->mutable_v_fov()->Assign(f.vFov.begin(), f.vFov.end());
    m->set_width(f.width);
    m->set_height(f.height);
    m->mutable_focal()->Assign(f.focal.begin(), f.focal.end());
    m->mutable_rotation()->Assign(f.rotation.begin(), f.rotation.end());
    m->mutable_translation()->Assign(f.translation.begin(), f.translation.end());
    setVertical(m, f.vertical);
}

}  // namespace tarsin
