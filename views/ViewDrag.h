#pragma once
// What a preview view makes of the mouse and the wheel, apart from the
// widget: the grab-the-sphere turn of a 360° drag, the 180° view angles of a
// drag held within a circle, and the fields of view a wheel step sets.

#include "camera/Projector.h"

#include <QPoint>
#include <QSize>

#include <memory>

class SphereDrag {
public:
    // Drags are measured through a 1920 x 960 equirectangular projector.
    SphereDrag();

    // A left press at `press` while the view shows the angles (radians) given.
    void begin(QPoint press, double roll, double pitch, double yaw);
    // The angles (radians) that keep the point grabbed at the press under
    // `pos`, in a view of `size`, in the render worker's convention
    // R = Ry(yaw) Rx(pitch) Rz(roll).
    void drag(QPoint pos, QSize size, double& roll, double& pitch, double& yaw);

private:
    std::shared_ptr<tarsin::Projector> m_projector;
    QPoint m_press;
    double m_press_rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double m_lastRoll = 0, m_lastPitch = 0, m_lastYaw = 0;
};

// The 180° view angles (degrees, horizontal and vertical) after a drag of
// (dx, dy) pixels from the base angles: a pixel is a fifth of a degree, and
// the angles stay within a circle of 35 degrees (projection 1, cylindrical)
// or 45 (the others).
void stereoDragAngles(double baseHorizontal, double baseVertical, int dx, int dy, int projection, double& horizontal,
                      double& vertical);
// The 180° field-of-view offset (degrees) after a wheel step of `delta`
// (120 a notch: 2 degrees), within [-15, 30]; for the perspective projection
// (2) the field of view (45 + offset) times `scale` stays at least -60.
double stereoFovAfterWheel(double offset, int delta, int projection, double scale);
// The VR view's field of view after a wheel step, within [0.55, 1].
double vrFovAfterWheel(double fov, int delta);
// The VR view's pitch (degrees) after a vertical drag of dy pixels, within
// [-89.5, 89.5].
double vrPitchAfterDrag(double basePitch, int dy);
