#pragma once
// Common scheme of the equirectangular, cylindrical and rectilinear
// projections: each reads the parameter message of its type, resolves image
// size and pixel scale per axis from whatever the message gives, fills in
// missing angle ranges and keeps its observation up to date when its ranges
// or region change.
//
// Each image axis is an angle axis (edge coordinate = angle * scale) or a
// tangent axis (edge coordinate = tan(angle) * scale). focalX and focalY are
// the scales of the columns and rows, in pixels per radian or per unit tangent.

#include "camera/ProjectionFields.h"
#include "camera/Projector.h"

namespace tarsin {

class ProjectionProjector : public Projector {
public:
    bool init(const ObservationParameter& observation) override;
    bool worldToPixel(float x, float y, float z, float& u, float& v) const override;
    bool pixelToWorld(float u, float v, float& x, float& y, float& z) const override;
    void angleRangeToRoi(float& h0, float& h1, float& v0, float& v1, int& x0, int& x1, int& y0, int& y1) const override;
    void updateParameter() override;
    void setAngleRange(float h0, float h1, float v0, float v1) override;

    float focalX() const { return focalX_; }
    float focalY() const { return focalY_; }
    bool horizontal() const { return horizontal_; }

protected:
    enum class Axis { Angle, Tangent };

    // How setAngleRange treats ranges and rounds size and origin.
    struct RangeRules {
        bool clampToCurrent;
        bool roundSize;    // else truncate
        bool roundOrigin;  // else truncate
    };

    virtual int observationType() const = 0;
    // Copies the observation's message of the projector's type into
    // parameter_ (cleared and typed by init) and reads it.
    virtual ProjectionFields load(const ObservationParameter& observation) = 0;
    // Writes the fields back into parameter_'s message.
    virtual void store(const ProjectionFields& fields) = 0;
    virtual Axis columnAxis() const = 0;
    virtual Axis rowAxis() const = 0;
    // Defaults of h_fov and v_fov in degrees; empty for none.
    virtual std::vector<float> columnRangeDefault() const = 0;
    virtual std::vector<float> rowRangeDefault() const = 0;
    // Centre of a filled-in angle range: pi/2 for a polar angle axis, else 0.
    virtual float columnCentre() const { return 0; }
    virtual float rowCentre() const { return 0; }
    virtual RangeRules rangeRules() const = 0;
    virtual void updateFullRange() = 0;
    // Last step of init once scales and ranges stand; the default applies the
    // current ranges through setAngleRange.
    virtual void finishInit(bool columnsResolved, bool rowsResolved);

    // Edge coordinate of an angle on an axis, and the extent of a range.
    static float coordinate(Axis axis, float angle, float scale);
    static float span(Axis axis, const std::vector<float>& range);

    // True once init has given both axes a positive scale: only then do
    // pixels and rays correspond.
    bool mapsPixels() const { return ready_ && focalX_ > 0 && focalY_ > 0; }
    // A pixel-centre position as axis values: its edge coordinates divided by
    // the scales (angles on an angle axis, tangents on a tangent axis).
    // False while pixels have no rays.
    bool pixelToAxes(float u, float v, float& a, float& b) const;
    // Edge coordinates to the pixel-centre coordinates of the mappings;
    // false when they are not finite.
    static bool edgeToCentre(float& u, float& v);
    // Scales the ray to unit length; false when that is not finite.
    static bool normalizeRay(float& x, float& y, float& z);

    float focalX_ = 0;
    float focalY_ = 0;
    bool horizontal_ = false;
};

// Conversions to int that never overflow: NaN gives 0, huge values saturate.
int truncToInt(double value);
int roundToInt(float value);

}  // namespace tarsin
