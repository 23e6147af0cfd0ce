#include "camera/Rig.h"

namespace tarsin {

RigCamera::RigCamera() = default;

void RigCamera::setIntrinsics(const cv::Matx33d& newK, const cv::Vec4d& newD)
{
    K = newK;
    D = newD;
    fx = K(0, 0);
    fy = K(1, 1);
    skew = K(0, 1);
    cx = K(0, 2);
    cy = K(1, 2);
}

void RigCamera::setFocalAndCenter(double newFx, double newFy, double newCx, double newCy)
{
    fx = newFx;
    fy = newFy;
    cx = newCx;
    cy = newCy;
    K(0, 0) = fx;
    K(1, 1) = fy;
    K(0, 2) = cx;
    K(1, 2) = cy;
    K(0, 1) = skew;
}

void RigCamera::syncCameraMatrix()
{
    K(0, 0) = fx;
    K(1, 1) = fy;
    K(0, 2) = cx;
    K(1, 2) = cy;
}

void RigCamera::setExtrinsics(const cv::Matx33d& newR, const cv::Vec3d& newT)
{
    R = newR;
    t = newT;
}

void RigCamera::copyFrom(const RigCamera& other)
{
    // The order matters: the scalar focal/centre values of `other` win over
    // its K, while skew follows its K.
    type = other.type;
    setIntrinsics(other.K, other.D);
    setExtrinsics(other.R, other.t);
    setFocalAndCenter(other.fx, other.fy, other.cx, other.cy);
    w = other.w;
    h = other.h;
    fov = other.fov;
    flip = other.flip;
}

std::string RigCamera::flipName() const
{
    switch (flip) {
    case 1: return "x";
    case 2: return "y";
    case 3: return "both";
    default: return "no";
    }
}

void RigCamera::setFlip(std::string text)
{
    if (text == "x" || text == "X")
        flip = 1;
    else if (text == "y" || text == "Y")
        flip = 2;
    else if (text == "xy" || text == "XY" || text == "both" || text == "BOTH" || text == "b" || text == "B")
        flip = 3;
    else
        flip = 0;
}

Rig::Rig() = default;

Rig::Rig(const Rig& other) = default;

Rig::~Rig() = default;

void Rig::copyFrom(const Rig& other)
{
    if (&other == this)
        return;
    count = other.count;
    orientation = other.orientation;
    cameras.resize(static_cast<size_t>(std::max(other.count, 0)));
    for (size_t i = 0; i < cameras.size() && i < other.cameras.size(); ++i)
        cameras[i].copyFrom(other.cameras[i]);
    relRotations = other.relRotations;
    relTranslations = other.relTranslations;
    info = other.info;
    rig_rotation = other.rig_rotation;
}

std::vector<cv::Vec3d> Rig::cameraCenters() const
{
    std::vector<cv::Vec3d> centers;
    centers.reserve(cameras.size());
    for (const RigCamera& camera : cameras)
        centers.push_back(-(camera.R.t() * camera.t));
    return centers;
}

cv::Vec3d Rig::meanCameraCenter() const
{
    const std::vector<cv::Vec3d> centers = cameraCenters();
    if (centers.empty())
        return cv::Vec3d(0, 0, 0);
    const cv::Scalar mean = cv::mean(cv::Mat(centers));
    return cv::Vec3d(mean[0], mean[1], mean[2]);
}

void Rig::setIntrinsics(const std::vector<cv::Matx33d>& Ks, const std::vector<cv::Vec4d>& Ds)
{
    for (size_t i = 0;
         i < static_cast<size_t>(std::max(count, 0)) && i < cameras.size() && i < Ks.size() && i < Ds.size(); ++i)
        cameras[i].setIntrinsics(Ks[i], Ds[i]);
}

}  // namespace tarsin
