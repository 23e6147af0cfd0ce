#include "camera/Projector.h"

#include "camera/CameraProjector.h"
#include "camera/CylindricalProjector.h"
#include "camera/EquirectangularProjector.h"
#include "camera/RectilinearProjector.h"
#include "camera/rigid_transform.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace tarsin {

bool regionFits(const std::vector<int>& roi)
{
    if (roi.size() != 4)
        return false;
    for (int value : roi)
        if (value < -kMaxRegionCoordinate || value > kMaxRegionCoordinate)
            return false;
    const int64_t w = static_cast<int64_t>(roi[2]) - roi[0];
    const int64_t h = static_cast<int64_t>(roi[3]) - roi[1];
    return w >= 1 && h >= 1 && w <= kMaxImageSide && h <= kMaxImageSide;
}

std::vector<int> regionFrom(int x0, int y0, int width, int height)
{
    auto saturated = [](int64_t v) {
        return static_cast<int>(std::max<int64_t>(INT_MIN, std::min<int64_t>(INT_MAX, v)));
    };
    return {x0, y0, saturated(static_cast<int64_t>(x0) + width), saturated(static_cast<int64_t>(y0) + height)};
}

void ProjectorTransform::complete()
{
    if (rotation_.size() != 9)
        rotation_ = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (translation_.size() != 3)
        translation_ = {0, 0, 0};
}

// The transform is completed when it is set, so the mappings only read it and
// need no lock. A transform whose vectors were left at a wrong length counts as
// the identity without being repaired here.
void ProjectorTransform::apply(float& x, float& y, float& z) const
{
    applyRigid(rigidTransformView(rotation_, translation_), x, y, z);
}

bool ProjectorTransform::applyInverse(float& x, float& y, float& z) const
{
    const RigidTransformView transform = rigidTransformView(rotation_, translation_);
    const float* t = transform.t;

    const float n = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    if (n > 0) {
        // The ray leaves the viewpoint at -R^T t; in the projection frame the
        // world origin sits at t. Scale the ray to where it meets the unit
        // sphere around that origin: the larger root of |s p^ - t| = 1.
        const float length = std::sqrt(x * x + y * y + z * z);
        if (!(length > 0))
            return false;
        const float c = (x * t[0] + y * t[1] + z * t[2]) / (length * n);
        const float discriminant = 4 * n * n * c * c + 4 - 4 * n * n;
        // A viewpoint on or outside the sphere sees rays that miss it.
        if (!(discriminant >= 0))
            return false;
        const float s = static_cast<float>((std::sqrt(discriminant) + 2 * n * c) * 0.5);
        // Both meeting points behind the viewpoint: the ray points away.
        if (!(s > 0))
            return false;
        x *= s;
        y *= s;
        z *= s;
    }
    applyRigidInverse(transform, x, y, z);
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

void Projector::setRoi(std::vector<int>) {}

bool Projector::computeRays(Datum& mask, Datum& rays) const
{
    if (!ready_ || roi_.size() != 4)
        return false;
    const int x0 = roi_[0], y0 = roi_[1];
    const int w = roi_[2] - roi_[0], h = roi_[3] - roi_[1];
    if (w < 1 || h < 1)
        return false;
    cv::Mat& r = rays.mat();
    cv::Mat& m = mask.mat();
    fitMatrix(r, h, w, CV_32FC3);
    fitMatrix(m, h, w, CV_8U);

#pragma omp parallel for schedule(static)
    for (int i = 0; i < h; ++i) {
        cv::Vec3f* rayRow = r.ptr<cv::Vec3f>(i);
        uchar* maskRow = m.ptr<uchar>(i);
        for (int j = 0; j < w; ++j) {
            float x, y, z;
            if (pixelToWorld(static_cast<float>(j + x0), static_cast<float>(i + y0), x, y, z)) {
                rayRow[j] = cv::Vec3f(x, y, z);
                maskRow[j] = 1;
            } else {
                rayRow[j] = cv::Vec3f(0, 0, 0);
                maskRow[j] = 0;
            }
        }
    }
    return true;
}

bool Projector::buildMaps(const Datum& rays, Datum& mask, Datum& mapX, Datum& mapY) const
{
    if (!ready_ || roi_.size() != 4)
        return false;
    const cv::Mat& r = rays.mat();
    cv::Mat& m = mask.mat();
    if (r.dims != 2 || r.type() != CV_32FC3 || m.dims != 2 || m.type() != CV_8U || m.size() != r.size())
        return false;
    const int rows = r.rows, cols = r.cols;
    cv::Mat& mx = mapX.mat();
    cv::Mat& my = mapY.mat();
    fitMatrix(mx, rows, cols, CV_32F);
    fitMatrix(my, rows, cols, CV_32F);

    const RegionBounds region(roi_);
#pragma omp parallel for schedule(static)
    for (int i = 0; i < rows; ++i) {
        const cv::Vec3f* rayRow = r.ptr<cv::Vec3f>(i);
        uchar* maskRow = m.ptr<uchar>(i);
        float* xRow = mx.ptr<float>(i);
        float* yRow = my.ptr<float>(i);
        for (int j = 0; j < cols; ++j) {
            float u = 0, v = 0;
            const cv::Vec3f& p = rayRow[j];
            const bool inside = maskRow[j] != 0 && worldToPixel(p[0], p[1], p[2], u, v) && region.contains(u, v);
            if (inside) {
                xRow[j] = u - region.x0;
                yRow[j] = v - region.y0;
                maskRow[j] = 1;
            } else {
                xRow[j] = -1;
                yRow[j] = -1;
                maskRow[j] = 0;
            }
        }
    }
    return true;
}

ProjectorCreator::ProjectorCreator(int type)
{
    registerCreator(type, this);
}

std::shared_ptr<Projector> ProjectorCreator::create(const ObservationParameter& observation)
{
    std::shared_ptr<Projector> projector = createByType(observation.observation_type());
    if (projector)
        projector->init(observation);
    return projector;
}

std::shared_ptr<Projector> ProjectorCreator::createByType(int type)
{
    const std::map<int, ProjectorCreator*>& creators = registry(false);
    const auto found = creators.find(type);
    if (found == creators.end() || !found->second)
        return nullptr;
    return found->second->create();
}

void ProjectorCreator::registerCreator(int type, ProjectorCreator* creator)
{
    registry(true)[type] = creator;
}

std::map<int, ProjectorCreator*>& ProjectorCreator::registry(bool fromRegistration)
{
    static std::map<int, ProjectorCreator*> creators;
    if (!fromRegistration) {
        // One-time, thread-safe: concurrent first lookups wait here until the
        // built-in kinds are registered, and later lookups only read the map.
        static const bool builtIns = [] {
            if (!creators.empty())
                return false;
            static ProjectorCreatorImpl<CameraProjector> camera(ObservationParameter::CAMERA);
            static ProjectorCreatorImpl<CylindricalProjector> cylindrical(ObservationParameter::CYLINDRICAL);
            static ProjectorCreatorImpl<EquirectangularProjector> equirectangular(
                ObservationParameter::EQUIRECTANGULAR);
            static ProjectorCreatorImpl<RectilinearProjector> rectilinear(ObservationParameter::RECTILINEAR);
            return true;
        }();
        (void)builtIns;
    }
    return creators;
}

}  // namespace tarsin
