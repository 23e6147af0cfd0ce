#pragma once
// Observations for the projector and Warper tests and benchmarks, built from
// the few numbers a case cares about. Angles in degrees, as the records hold them.

#include "tarsin.pb.h"

#include <vector>

namespace tarsin::test {

inline void append(google::protobuf::RepeatedField<float>* field, const std::vector<float>& values)
{
    field->Add(values.begin(), values.end());
}

template <typename Message>
void fillProjection(Message* m, float w, float h, const std::vector<float>& hFov, const std::vector<float>& vFov,
                    const std::vector<float>& focal, const std::vector<float>& rotation,
                    const std::vector<float>& translation)
{
    m->set_width(w);
    m->set_height(h);
    append(m->mutable_h_fov(), hFov);
    append(m->mutable_v_fov(), vFov);
    append(m->mutable_focal(), focal);
    append(m->mutable_rotation(), rotation);
    append(m->mutable_translation(), translation);
}

inline ObservationParameter equirect(float w, float h, const std::vector<float>& hFov = {},
                                     const std::vector<float>& vFov = {}, bool vertical = false,
                                     const std::vector<float>& rotation = {},
                                     const std::vector<float>& translation = {})
{
    ObservationParameter o;
    o.set_observation_type(ObservationParameter::EQUIRECTANGULAR);
    fillProjection(o.mutable_equirectangular_parameter(), w, h, hFov, vFov, {}, rotation, translation);
    o.mutable_equirectangular_parameter()->set_vertical(vertical);
    return o;
}

inline ObservationParameter cylindrical(float w, float h, const std::vector<float>& hFov,
                                        const std::vector<float>& vFov, bool vertical = false)
{
    ObservationParameter o;
    o.set_observation_type(ObservationParameter::CYLINDRICAL);
    fillProjection(o.mutable_cylindrical_parameter(), w, h, hFov, vFov, {}, {}, {});
    o.mutable_cylindrical_parameter()->set_vertical(vertical);
    return o;
}

inline ObservationParameter rectilinear(float w, float h, const std::vector<float>& hFov,
                                        const std::vector<float>& vFov = {}, const std::vector<float>& focal = {},
                                        const std::vector<float>& rotation = {},
                                        const std::vector<float>& translation = {})
{
    ObservationParameter o;
    o.set_observation_type(ObservationParameter::RECTILINEAR);
    fillProjection(o.mutable_rectilinear_parameter(), w, h, hFov, vFov, focal, rotation, translation);
    return o;
}

// A lens; fov 0 sets no angle limit, the principal point is the image centre.
inline ObservationParameter camera(int w, int h, float focal, const std::vector<float>& k = {}, float fov = 0,
                                   int flip = 0, int lensType = 0, const std::vector<float>& rotation = {},
                                   const std::vector<float>& translation = {}, float normDistance = 0)
{
    ObservationParameter o;
    o.set_observation_type(ObservationParameter::CAMERA);
    CameraParameter* c = o.mutable_camera_parameter();
    c->set_width(w);
    c->set_height(h);
    c->set_focal(focal);
    c->set_fov(fov);
    c->set_lens_flip(static_cast<CameraParameter::LensFlip>(flip));
    c->set_lens_type(static_cast<CameraParameter::LensType>(lensType));
    append(c->mutable_distortion(), k);
    append(c->mutable_rotation(), rotation);
    append(c->mutable_translation(), translation);
    c->set_norm_distance(normDistance);
    return o;
}

inline ObservationParameter withPrincipal(ObservationParameter o, float cx, float cy)
{
    append(o.mutable_camera_parameter()->mutable_principal(), {cx, cy});
    return o;
}

}  // namespace tarsin::test
