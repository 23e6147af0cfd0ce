#include "camera/ProjectionProjector.h"

#include "camera/parameter_helpers.h"
#include "base/angles.h"

#include <climits>
#include <cmath>

namespace tarsin {

namespace {

bool given(const std::vector<float>& range)
{
    return range.size() == 2;
}

// New lower bound clamped up to the current one; NaN takes the current one.
float clampLow(float value, float current)
{
    return std::isnan(value) ? current : std::max(value, current);
}

float clampHigh(float value, float current)
{
    return std::isnan(value) ? current : std::min(value, current);
}

}  // namespace

int truncToInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value);
}

int roundToInt(float value)
{
    return truncToInt(std::round(value));
}

float ProjectionProjector::coordinate(Axis axis, float angle, float scale)
{
    return axis == Axis::Angle ? angle * scale : std::tan(angle) * scale;
}

float ProjectionProjector::span(Axis axis, const std::vector<float>& range)
{
    return axis == Axis::Angle ? std::fabs(range[1] - range[0]) : std::fabs(std::tan(range[1]) - std::tan(range[0]));
}

bool ProjectionProjector::edgeToCentre(float& u, float& v)
{
    u -= 0.5f;
    v -= 0.5f;
    return std::isfinite(u) && std::isfinite(v);
}

bool ProjectionProjector::pixelToAxes(float u, float v, float& a, float& b) const
{
    if (!mapsPixels())
        return false;
    a = (u + 0.5f) / focalX_;
    b = (v + 0.5f) / focalY_;
    return true;
}

bool ProjectionProjector::normalizeRay(float& x, float& y, float& z)
{
    const float length = std::sqrt(x * x + y * y + z * z);
    x /= length;
    y /= length;
    z /= length;
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

bool ProjectionProjector::init(const ObservationParameter& observation)
{
    if (observation.observation_type() != observationType())
        return false;
    if (&observation == &parameter_) {
        // Re-initialising from the projector's own record: parameter_ is
        // cleared below, so read from a copy.
        const ObservationParameter copy = observation;
        return init(copy);
    }
    ready_ = false;
    parameter_.Clear();
    parameter_.set_observation_type(observation.observation_type());
    const ProjectionFields f = load(observation);
    width_ = truncToInt(f.width);
    height_ = truncToInt(f.height);
    transform_.rotation_ = completedWithDefaults(f.rotation, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    transform_.translation_ = completedWithDefaults(f.translation, {0, 0, 0});
    // Completed now (a record of too many values counts as the identity), so
    // that the mappings never have to repair it.
    transform_.complete();
    horizontal_ = !f.vertical;

    horizontalRange_ = degreesToRadians(completedWithDefaults(f.hFov, columnRangeDefault()));
    verticalRange_ = degreesToRadians(completedWithDefaults(f.vFov, rowRangeDefault()));
    const float fX = f.focal.size() > 0 ? f.focal[0] : 0.0f;
    const float fY = f.focal.size() > 1 ? f.focal[1] : 0.0f;

    // Size and scale, per axis.
    if (width_ < 1 && height_ < 1)
        return false;
    auto resolve = [](int& size, const std::vector<float>& range, Axis axis, float focalGiven, float& focal) {
        if (size >= 1) {
            focal = given(range) ? static_cast<float>(size) / span(axis, range) : focalGiven;
        } else if (given(range) && focalGiven > 0) {
            focal = focalGiven;
            size = truncToInt(span(axis, range) * focal);
        } else {
            return false;
        }
        // An empty range gives an infinite scale: no usable axis.
        return std::isfinite(focal) && focal > 0;
    };
    const bool columns = resolve(width_, horizontalRange_, columnAxis(), fX, focalX_);
    const bool rows = resolve(height_, verticalRange_, rowAxis(), fY, focalY_);
    if (!columns && !rows)
        return false;
    if (!columns)
        focalX_ = focalY_;
    if (!rows)
        focalY_ = focalX_;

    // Fill-in of the ranges that are not given.
    if (!given(horizontalRange_)) {
        const float half = columnAxis() == Axis::Angle ? width_ / focalX_ * 0.5f : std::atan2(width_ * 0.5f, focalX_);
        horizontalRange_ = {columnCentre() - half, columnCentre() + half};
    }
    if (!given(verticalRange_)) {
        const float half = rowAxis() == Axis::Angle ? height_ / focalY_ * 0.5f : std::atan2(height_ * 0.5f, focalY_);
        verticalRange_ = {rowCentre() - half, rowCentre() + half};
    }

    finishInit(columns, rows);
    // An image without pixels is no image (a Warper would read empty tables),
    // and one of absurd size would overflow its region and tables.
    ready_ = regionFits(roi_);
    return ready_;
}

void ProjectionProjector::finishInit(bool, bool)
{
    setAngleRange(horizontalRange_[0], horizontalRange_[1], verticalRange_[0], verticalRange_[1]);
}

bool ProjectionProjector::worldToPixel(float x, float y, float z, float& u, float& v) const
{
    transform_.apply(x, y, z);
    return rayToPixel(x, y, z, u, v);
}

bool ProjectionProjector::pixelToWorld(float u, float v, float& x, float& y, float& z) const
{
    return pixelToRay(u, v, x, y, z) && transform_.applyInverse(x, y, z);
}

void ProjectionProjector::angleRangeToRoi(float& h0, float& h1, float& v0, float& v1, int& x0, int& x1, int& y0,
                                          int& y1) const
{
    if (!given(horizontalRange_) || !given(verticalRange_) || roi_.size() != 4)
        return;
    h0 = std::max(h0, horizontalRange_[0]);
    h1 = std::min(h1, horizontalRange_[1]);
    v0 = std::max(v0, verticalRange_[0]);
    v1 = std::min(v1, verticalRange_[1]);
    x0 = truncToInt(std::round(coordinate(columnAxis(), h0, focalX_)) - roi_[0]);
    x1 = truncToInt(std::round(coordinate(columnAxis(), h1, focalX_)) - roi_[0]);
    y0 = truncToInt(std::round(coordinate(rowAxis(), v0, focalY_)) - roi_[1]);
    y1 = truncToInt(std::round(coordinate(rowAxis(), v1, focalY_)) - roi_[1]);
}

void ProjectionProjector::setAngleRange(float h0, float h1, float v0, float v1)
{
    if (!given(horizontalRange_) || !given(verticalRange_))
        return;
    const RangeRules rules = rangeRules();
    if (rules.clampToCurrent) {
        h0 = clampLow(h0, horizontalRange_[0]);
        h1 = clampHigh(h1, horizontalRange_[1]);
        v0 = clampLow(v0, verticalRange_[0]);
        v1 = clampHigh(v1, verticalRange_[1]);
    }
    horizontalRange_ = {h0, h1};
    verticalRange_ = {v0, v1};
    const float columnExtent = span(columnAxis(), horizontalRange_) * focalX_;
    const float rowExtent = span(rowAxis(), verticalRange_) * focalY_;
    width_ = rules.roundSize ? roundToInt(columnExtent) : truncToInt(columnExtent);
    height_ = rules.roundSize ? roundToInt(rowExtent) : truncToInt(rowExtent);
    const float xStart = coordinate(columnAxis(), h0, focalX_);
    const float yStart = coordinate(rowAxis(), v0, focalY_);
    const int x0 = rules.roundOrigin ? roundToInt(xStart) : truncToInt(xStart);
    const int y0 = rules.roundOrigin ? roundToInt(yStart) : truncToInt(yStart);
    roi_ = regionFrom(x0, y0, width_, height_);
    ready_ = regionFits(roi_);
    updateFullRange();
    updateParameter();
}

void ProjectionProjector::updateParameter()
{
    ProjectionFields f;
    if (given(horizontalRange_))
        f.hFov = {static_cast<float>(radiansToDegrees(horizontalRange_[0])),
                  static_cast<float>(radiansToDegrees(horizontalRange_[1]))};
    if (given(verticalRange_))
        f.vFov = {static_cast<float>(radiansToDegrees(verticalRange_[0])),
                  static_cast<float>(radiansToDegrees(verticalRange_[1]))};
    f.width = static_cast<float>(width_);
    f.height = static_cast<float>(height_);
    f.focal = {focalX_, focalY_};
    f.rotation = transform_.rotation_;
    f.translation = transform_.translation_;
    f.vertical = !horizontal_;
    store(f);
}

}  // namespace tarsin
