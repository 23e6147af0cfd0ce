#pragma once
// EquirectangularProjector: longitude and polar angle, each linear in pixels.
// Horizontal (default): columns are the longitude around y (0 on +z, growing
// towards +x), rows the polar angle from -y, so a full sphere covers about
// [-pi, pi] x [0, pi] times the scales. Vertical: the roles of x and y swap.

#include "camera/ProjectionProjector.h"

namespace tarsin {

class EquirectangularProjector final : public ProjectionProjector {
public:
    bool rayToPixel(float x, float y, float z, float& u, float& v) const override;
    bool pixelToRay(float u, float v, float& x, float& y, float& z) const override;
    // Moves the image to the region {x0, y0, x1, y1}; the ranges follow it.
    void setRoi(std::vector<int> roi) override;

private:
    friend ObservationParameter recenterEquirectangular(const ObservationParameter&, int, int);

    int observationType() const override { return ObservationParameter::EQUIRECTANGULAR; }
    ProjectionFields load(const ObservationParameter& observation) override
    {
        *parameter_.mutable_equirectangular_parameter() = observation.equirectangular_parameter();
        return readProjectionFields(parameter_.equirectangular_parameter());
    }
    void store(const ProjectionFields& fields) override
    {
        writeProjectionFields(fields, parameter_.mutable_equirectangular_parameter());
    }
    Axis columnAxis() const override { return Axis::Angle; }
    Axis rowAxis() const override { return Axis::Angle; }
    std::vector<float> columnRangeDefault() const override;
    std::vector<float> rowRangeDefault() const override;
    float columnCentre() const override;
    float rowCentre() const override;
    RangeRules rangeRules() const override { return {false, true, true}; }
    void updateFullRange() override;
};

// The equirectangular observation re-centred on the image columns [c0, c1)
// (c1 < c0 wraps past the right edge): the band's centre column becomes
// longitude 0. An empty parameter for any other observation.
ObservationParameter recenterEquirectangular(const ObservationParameter& observation, int c0, int c1);

}  // namespace tarsin
