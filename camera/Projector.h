#pragma once
// Projector: relates the pixels of one image (a lens, an equirectangular,
// cylindrical or rectilinear projection) to directions in the world frame.
//
// Conventions:
// - Pixel coordinates are pixel-CENTRE coordinates: pixel (i, j) covers
//   [i - 0.5, i + 0.5) x [j - 0.5, j + 0.5), as cv::remap expects.
// - Each projection has its own pixel plane with its own origin (coordinates
//   may be negative); the image is the region roi = {x0, y0, x1, y1} of that
//   plane, x1 and y1 exclusive. Image pixel (c, r) is plane pixel (c + x0, r + y0).
// - A world ray p has projection-frame coordinates R p + t.
// - Angles are radians.
//
// A projector is filled once by init and then only read by the mappings, which
// run from many threads at once.

#include "camera/Datum.h"

#include "tarsin.pb.h"

#include <map>
#include <memory>
#include <vector>

namespace tarsin {

// Largest image side a projector accepts, and largest magnitude of a region
// coordinate: far beyond any lens or panorama, small enough that regions,
// their sizes and remap tables never overflow an int.
constexpr int kMaxImageSide = 1 << 16;
constexpr int kMaxRegionCoordinate = 1 << 28;

// A region {x0, y0, x1, y1} with sides in [1, kMaxImageSide] and coordinates
// within kMaxRegionCoordinate.
bool regionFits(const std::vector<int>& roi);
// {x0, y0, x0 + width, y0 + height} without overflow (saturated).
std::vector<int> regionFrom(int x0, int y0, int width, int height);

// The region test of the remap tables, in pixel-centre coordinates: a
// position counts from half a pixel before the first centre up to the
// region's end, so up to half a pixel past the last centre still counts.
struct RegionBounds {
    // roi: {x0, y0, x1, y1}
    explicit RegionBounds(const std::vector<int>& roi)
        : x0(static_cast<float>(roi[0])),
          y0(static_cast<float>(roi[1])),
          x1(static_cast<float>(roi[2])),
          y1(static_cast<float>(roi[3]))
    {}
    bool contains(float u, float v) const { return u >= x0 - 0.5f && v >= y0 - 0.5f && u < x1 && v < y1; }

    float x0, y0, x1, y1;
};

// Rigid transform of a projection's frame: world ray p -> R p + t.
struct ProjectorTransform {
    // Replaces a rotation that does not hold 9 values by the identity and a
    // translation that does not hold 3 by zeros. Call after setting them.
    void complete();

    void apply(float& x, float& y, float& z) const;
    // Projection-frame ray back to a world direction. With a translation the
    // ray leaves the projection's viewpoint and the result is the direction
    // from the world origin to where it meets the unit sphere around it.
    // False (outputs unspecified) when the ray misses that sphere or meets it
    // only behind the viewpoint, which can happen once |t| >= 1, or for the
    // zero ray.
    bool applyInverse(float& x, float& y, float& z) const;

    std::vector<float> rotation_{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<float> translation_{0, 0, 0};
};

class Projector {
public:
    // Loads the observation. False when the projection cannot use it; the
    // projector is then not ready and refuses every pixel and ray.
    virtual bool init(const ObservationParameter& observation) = 0;

    // Remap tables that sample this projector's image at given world rays
    // (CV_32FC3, as computeRays makes them). The mask (CV_8U, the rays' size)
    // selects the rays to map; elements without a source get -1 in both maps
    // and 0 in the mask. Tables hold positions relative to the roi origin.
    // False, with nothing written, when the projector is not ready or the
    // mask does not match the rays.
    virtual bool buildMaps(const Datum& rays, Datum& mask, Datum& mapX, Datum& mapY) const;
    virtual bool worldToPixel(float x, float y, float z, float& u, float& v) const = 0;
    virtual bool rayToPixel(float x, float y, float z, float& u, float& v) const = 0;
    // Direction map of this projector's image (CV_32FC3 rays, CV_8U mask 1 where
    // the pixel has a ray). False, with nothing written, when not ready.
    virtual bool computeRays(Datum& mask, Datum& rays) const;
    virtual bool pixelToWorld(float u, float v, float& x, float& y, float& z) const = 0;
    virtual bool pixelToRay(float u, float v, float& x, float& y, float& z) const = 0;
    virtual int width() const { return width_; }
    virtual int height() const { return height_; }
    virtual std::vector<float> rotation() const { return transform_.rotation_; }
    virtual std::vector<float> translation() const { return transform_.translation_; }
    // Clamps the angles into the projector's ranges and gives the image
    // columns and rows (relative to the roi) that they cover.
    virtual void angleRangeToRoi(float& h0, float& h1, float& v0, float& v1, int& x0, int& x1, int& y0,
                                 int& y1) const = 0;
    // Writes size, ranges, scales and transform back into the observation.
    virtual void updateParameter() = 0;
    virtual void setAngleRange(float h0, float h1, float v0, float v1) = 0;
    // Only the equirectangular projector moves its region.
    virtual void setRoi(std::vector<int> roi);

    // True once init has succeeded.
    bool ready() const { return ready_; }
    std::vector<int> roi() const { return roi_; }
    const std::vector<int>& fullRange() const { return fullRange_; }
    std::vector<float> horizontalAngleRange() const { return horizontalRange_; }
    std::vector<float> verticalAngleRange() const { return verticalRange_; }
    const std::vector<float>& rotationValues() const { return transform_.rotation_; }
    // rotation() under the short name the render stages use.
    std::vector<float> R() const { return rotation(); }
    const ProjectorTransform& transform() const { return transform_; }
    const ObservationParameter& parameter() const { return parameter_; }

protected:
    Projector() = default;
    Projector(const Projector&) = default;
    Projector& operator=(const Projector&) = default;
    // Projectors are made by make_shared of their own class and destroyed
    // through it, never through this base.
    ~Projector() = default;

    ObservationParameter parameter_;
    int width_ = 0;
    int height_ = 0;
    std::vector<int> roi_;
    std::vector<int> fullRange_;
    ProjectorTransform transform_;
    std::vector<float> horizontalRange_;
    std::vector<float> verticalRange_;
    bool ready_ = false;
};

// Registry of projector kinds by ObservationParameter::ObservationType.
class ProjectorCreator {
public:
    explicit ProjectorCreator(int type);

    virtual std::shared_ptr<Projector> create() = 0;

    // The projector of the observation's type, initialised from it; empty for
    // a type without a creator (cubemap, ODS, unknown numbers). A projector
    // whose init failed is returned too: check ready().
    static std::shared_ptr<Projector> create(const ObservationParameter& observation);
    // A new, uninitialised projector of the type, or empty.
    static std::shared_ptr<Projector> createByType(int type);
    static void registerCreator(int type, ProjectorCreator* creator);
    // The map, made on first use; a lookup on an empty map first brings the
    // four built-in kinds into existence.
    static std::map<int, ProjectorCreator*>& registry(bool fromRegistration);

protected:
    ~ProjectorCreator() = default;
};

template <typename T>
class ProjectorCreatorImpl : public ProjectorCreator {
public:
    explicit ProjectorCreatorImpl(int type) : ProjectorCreator(type) {}
    std::shared_ptr<Projector> create() override { return std::make_shared<T>(); }
};

}  // namespace tarsin
