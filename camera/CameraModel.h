#pragma once
// Lens model of one rig camera: equidistant fisheye (FTHETA) or pinhole
// (RECTILINEAR) with a polynomial distortion of the off-axis angle, a soft
// limit of that angle near the edge of the field of view, optional mirroring
// and the rigid transform from the world (rig) frame to the camera frame.
//
// THETA_DISTORTION applies the polynomial to the off-axis angle;
// RADIUS_DISTORTION applies it to the image radius measured in image widths,
// the same way in both directions.
//
// Pixel coordinates here are pixel-EDGE coordinates: pixel (i, j) covers
// [i, i + 1) x [j, j + 1). The camera frame has z along the optical axis,
// x along the image columns and y along the rows. Angles are radians.

#include <vector>

namespace tarsin {

struct CameraModel {
    // Fills the model. False, with nothing changed, for a non-positive width,
    // height or focal length; false with everything stored when the rotation
    // does not hold 9 values or the translation 3 (the mappings then use the
    // identity and a zero translation). An empty principal point means the
    // image centre (integer halves); one value sets cx only. fov is the full
    // field of view in radians, or -1 for no limit.
    bool init(int width, int height, float focal, const std::vector<float>& principal, int lensType, int lensFlip,
              int distortionType, const std::vector<float>& distortion, const std::vector<float>& rotation,
              const std::vector<float>& translation, float skew, float fov);

    // Ray to pixel. The outputs are always written; the result says whether
    // the lens can see the ray: false for the zero vector, a ray straight
    // behind the lens, a pinhole ray at 90 degrees or more off the axis, a
    // distortion that folds the angle below zero, an unknown lens type, or a
    // result that is not finite.
    bool project(float x, float y, float z, float& u, float& v) const;
    bool projectLocal(float x, float y, float z, float& u, float& v) const;
    // Pixel to unit ray (camera frame). False for an unknown lens type, a
    // model without a positive focal length, a fisheye angle beyond pi (the
    // ray would wrap round the back pole) or a result that is not finite.
    bool unprojectLocal(float u, float v, float& x, float& y, float& z) const;
    bool unproject(float u, float v, float& x, float& y, float& z) const;

    // World to camera frame: R p + t. Camera to world: R^T (p - t).
    void toLocal(float& x, float& y, float& z) const;
    void toWorld(float& x, float& y, float& z) const;

    // d > 0 divides the translation by d; otherwise the translation is zeroed.
    void setTranslationScale(float d);

    int width_ = 0;
    int height_ = 0;
    float focal_ = 0;
    float cx_ = 0;
    float cy_ = 0;
    float fov_ = 0;
    float halfFov_ = 0;
    float skew_ = 0;                  // kept for the record; the mappings do not apply it
    int lensType_ = 0;                // CameraParameter::LensType
    int distortionType_ = 0;          // CameraParameter::DistortionType
    std::vector<float> distortion_;   // k1..k4, missing ones count as 0
    std::vector<float> rotation_;     // 3x3 row by row
    std::vector<float> translation_;  // 3 values
    int lensFlip_ = 0;                // CameraParameter::LensFlip: 1 rows, 2 columns, 3 both
};

// theta * (1 + k1 theta^2 + k2 theta^4 + k3 theta^6 + k4 theta^8).
float distortTheta(float theta, const std::vector<float>& k);
// theta / thetaD for the theta whose distortTheta is thetaD: 20 damped Newton
// steps. 1 for thetaD = 0 or all coefficients 0.
float undistortThetaRatio(float thetaD, float k1, float k2, float k3, float k4);
float undistortTheta(float thetaD, const std::vector<float>& k);

// Mid angle of the arc from a to b inside the period [lo, hi); the arc runs
// upwards from a and may pass hi. lo >= hi gives lo.
float wrapAngleMid(float a, float b, float lo, float hi);

}  // namespace tarsin
