#include "views/ViewDrag.h"

#include "base/PerFrameLog.h"
#include "base/angles.h"
#include "camera/rotation.h"
#include "orvica/Stitch180.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>

SphereDrag::SphereDrag()
{
    tarsin::ObservationParameter observation;
    observation.set_observation_type(tarsin::ObservationParameter::EQUIRECTANGULAR);
    tarsin::EquirectangularParameter* equi = observation.mutable_equirectangular_parameter();
    equi->set_width(1920.0f);
    equi->set_height(960.0f);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            equi->add_rotation(r == c ? 1.0f : 0.0f);
    m_projector = tarsin::ProjectorCreator::create(observation);
}

void SphereDrag::begin(QPoint press, double roll, double pitch, double yaw)
{
    m_press = press;
    // The rotation exactly as the render worker builds it from the same angles.
    const cv::Mat R = tarsin::rotationFromRollPitchYaw(float(roll), float(pitch), float(yaw));
    for (int k = 0; k < 9; ++k)
        m_press_rotation[k] = R.at<float>(k / 3, k % 3);
    m_lastRoll = roll;
    m_lastPitch = pitch;
    m_lastYaw = yaw;
}

void SphereDrag::drag(QPoint pos, QSize size, double& roll, double& pitch, double& yaw)
{
    const auto ray = [&](QPoint p) {
        const float px = float(m_projector->width()) * p.x() / std::max(1, size.width());
        const float py = float(m_projector->height()) * p.y() / std::max(1, size.height());
        float X = 0, Y = 0, Z = 0;
        m_projector->pixelToWorld(px, py, X, Y, Z);
        return Eigen::Vector3d(X, -Y, Z);
    };
    const Eigen::Quaterniond Q0 =
        Eigen::Quaterniond::FromTwoVectors(Eigen::Vector3d(0, 0, -1), Eigen::Vector3d(1, 0, 0));
    const Eigen::Vector3d a = (Q0 * ray(m_press)).normalized();
    const Eigen::Vector3d b = (Q0 * ray(pos)).normalized();
    Eigen::Quaterniond Q;
    Q.setFromTwoVectors(a, b);
    // Q turns the grabbed point onto the pointer in Q0's frame. The output
    // shows at a view position the direction -(X0, -Y0, Z0): the projector
    // counts longitude from its first column, the output from its middle one
    // (a half turn about y), and the y flip makes the rest of the point
    // reflection, which leaves turns unchanged. So the same turn of the
    // output's directions is Q0^-1 Q Q0, applied to the rotation in the
    // worker's own convention and read back in that convention's order.
    // Turning in Z-Y-X angles of Q0's frame instead would let the grabbed
    // point drift from the pointer by tens of degrees.
    const Eigen::Matrix3d turn = (Q0.inverse() * Q * Q0).toRotationMatrix();
    const Eigen::Matrix3d press = Eigen::Map<const Eigen::Matrix<double, 3, 3, Eigen::RowMajor>>(m_press_rotation);
    const Eigen::Vector3d e = (turn * press).eulerAngles(1, 0, 2);
    roll = e[2];
    pitch = e[1];
    yaw = e[0];
    const double dRoll = std::abs(roll - m_lastRoll), dYaw = std::abs(yaw - m_lastYaw);
    if (dRoll > 2.8 && dRoll < 3.3 && dYaw > 2.8 && dYaw < 3.3) {
        yaw += tarsin::kPi;
        pitch = tarsin::kPi - pitch;
        roll += tarsin::kPi;
        VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine(" Flip  Angles! roll: %f, pitch: %f, yaw: %f\n", roll,
                                                                 pitch, yaw);
    }
    m_lastRoll = roll;
    m_lastPitch = pitch;
    m_lastYaw = yaw;
}

void stereoDragAngles(double baseHorizontal, double baseVertical, int dx, int dy, int projection, double& horizontal,
                      double& vertical)
{
    const double limit = projection == int(tarsin::Output180::Cylindrical) ? 35 : 45;
    double h = std::clamp(baseHorizontal + dx / 5.0, -limit, limit);
    double v = std::clamp(baseVertical - dy / 5.0, -limit, limit);
    const double length = std::sqrt(h * h + v * v);
    if (length > limit) {
        h *= limit / length;
        v *= limit / length;
    }
    horizontal = h;
    vertical = v;
}

double stereoFovAfterWheel(double offset, int delta, int projection, double scale)
{
    offset = std::clamp(offset + delta / 50, -15.0, 30.0);
    if (projection == int(tarsin::Output180::Rectilinear) && scale > 0)
        offset = std::max((offset - 45) * scale, -60.0) / scale + 45;
    return offset;
}

double vrFovAfterWheel(double fov, int delta)
{
    return std::clamp(fov + delta / 2000.0, 0.55, 1.0);
}

double vrPitchAfterDrag(double basePitch, int dy)
{
    return std::clamp(basePitch + dy / 5.0, -89.5, 89.5);
}
