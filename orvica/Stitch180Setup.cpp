// The 180° stereo set-up: half-width eye cameras, the four view templates and
// the eleven meshes drawn from them.

#include "orvica/OrvicaStitcher.h"
#include "orvica/Stitch180.h"

#include "camera/rig_conversions.h"
#include "orvica/RenderMeshes.h"

#include <cmath>
#include <initializer_list>

namespace tarsin {

namespace {

template <typename Parameter>
void fillView(Parameter* p, const Rig& rig, int width, int height, std::initializer_list<float> hFov,
              std::initializer_list<float> vFov)
{
    for (const float v : hFov)
        p->add_h_fov(v);
    for (const float v : vFov)
        p->add_v_fov(v);
    p->set_width(static_cast<float>(width));
    p->set_height(static_cast<float>(height));
    const cv::Matx33d frame = baselineFrame180(rig);
    for (int i = 0; i < 9; ++i)
        p->add_rotation(static_cast<float>(frame.val[i]));
}

// A lens's optical axis in rig coordinates: R maps rig to lens, the lens
// looks along its own +z.
cv::Vec3d axisOf(const RigCamera& camera)
{
    return {camera.R(2, 0), camera.R(2, 1), camera.R(2, 2)};
}

}  // namespace

cv::Matx33d baselineFrame180(const Rig& rig)
{
    const std::vector<cv::Vec3d> centres = rig.cameraCenters();
    if (centres.size() < 3)
        return cv::Matx33d::eye();
    const cv::Vec3d b = centres[2] - centres[1];
    const double length = cv::norm(b);
    if (!(length > 0))
        return cv::Matx33d::eye();
    const cv::Vec3d bh = b / length;
    cv::Vec3d u(bh[1], -bh[0], 0);  // bh x (0, 0, 1)
    // Eyes stacked along z: every direction across the baseline is also
    // across z, and normalising the zero cross product would give NaN.
    if (cv::norm(u) < 1e-9)
        u = cv::Vec3d(-bh[2], 0, bh[0]);  // bh x (0, 1, 0)
    cv::Vec3d uh = u / cv::norm(u);
    cv::Vec3d w = bh.cross(uh);
    // The views look along their third axis. bh x z makes it -z, the eyes'
    // direction in a rig whose lenses look along -z with y up; in a rig whose
    // eyes look along +z it would show what lies behind them. Half a turn
    // about the baseline points it the eyes' way in either rig.
    const cv::Vec3d eyes = axisOf(rig.cameras[1]) + axisOf(rig.cameras[2]);
    if (w.dot(eyes) < 0) {
        uh = -uh;
        w = -w;
    }
    return {bh[0], bh[1], bh[2], uh[0], uh[1], uh[2], w[0], w[1], w[2]};
}

ObservationParameter makeDepthView180(const Rig& rig, int width, int height)
{
    ObservationParameter view;
    view.set_observation_type(ObservationParameter::EQUIRECTANGULAR);
    EquirectangularParameter* p = view.mutable_equirectangular_parameter();
    p->set_vertical(true);
    fillView(p, rig, width, height, {}, {-90, 90});
    return view;
}

ObservationParameter makeCylindricalView180(const Rig& rig, int width, int height)
{
    ObservationParameter view;
    view.set_observation_type(ObservationParameter::CYLINDRICAL);
    fillView(view.mutable_cylindrical_parameter(), rig, width, height, {-40, 40}, {});
    return view;
}

ObservationParameter makeRectilinearView180(const Rig& rig, int width, int height)
{
    ObservationParameter view;
    view.set_observation_type(ObservationParameter::RECTILINEAR);
    fillView(view.mutable_rectilinear_parameter(), rig, width, height, {-45, 45}, {});
    return view;
}

ObservationParameter makeEquirectView180(const Rig& rig, int width, int height)
{
    ObservationParameter view;
    view.set_observation_type(ObservationParameter::EQUIRECTANGULAR);
    fillView(view.mutable_equirectangular_parameter(), rig, width, height, {-90, 90}, {0, 180});
    return view;
}

}  // namespace tarsin

namespace {

struct EyePass {
    std::vector<Mesh>* records;
    const tarsin::ObservationParameter* view;
    int viewWidth;
    int viewHeight;
    bool cameraToView;  // false: the view drawn back into the camera's image
};

// One mesh per eye; flags[k] says whether eye k samples the right half of
// its texture.
void buildEyeMeshes(const Stitch180Info& info, const std::vector<tarsin::RigCamera>& cameras, const EyePass& pass,
                    std::vector<bool>& flags)
{
    const size_t eyes = info.cameraIndices.size();
    pass.records->resize(eyes);
    flags.assign(eyes, false);
    for (size_t k = 0; k < eyes; ++k) {
        const tarsin::RigCamera& camera = cameras[info.cameraIndices[k]];
        const tarsin::ObservationParameter lens = tarsin::cameraObservation(camera, -1);
        const tarsin::ObservationParameter view = *pass.view;
        Mesh& mesh = (*pass.records)[k];
        if (pass.cameraToView) {
            tarsin::buildRemapMesh(lens, view, info.gridSize, info.gridSize, camera.w, camera.h, pass.viewWidth,
                                   pass.viewHeight, mesh.vertices, mesh.indices);
            flags[k] = info.rightHalf[info.cameraIndices[k]];
        } else {
            tarsin::buildRemapMesh(view, lens, info.gridSize, info.gridSize, pass.viewWidth, pass.viewHeight, camera.w,
                                   camera.h, mesh.vertices, mesh.indices);
            flags[k] = k == 1;  // the pair of views lies side by side, second eye right
        }
    }
}

void joinEyes(const std::vector<Mesh>& records, const std::vector<bool>& flags, Mesh& both)
{
    both = Mesh();
    tarsin::mergeMeshesSideBySide(records[0].vertices, records[0].indices, flags[0], records[1].vertices,
                                  records[1].indices, flags[1], both);
}

void joinEyesWithHalves(const std::vector<Mesh>& records, const std::vector<bool>& flags, Mesh& both, Mesh& first,
                        Mesh& second)
{
    tarsin::mergeMeshesWithHalves(records[0].vertices, records[0].indices, flags[0], records[1].vertices,
                                  records[1].indices, flags[1], both, first, second);
}

}  // namespace

Stitch180Info OrvicaStitcher::init180(const tarsin::Rig& rig, int frameWidth, int frameHeight, int viewWidth,
                                      int viewHeight)
{
    metadata.rig.copyFrom(rig);
    Stitch180Info& info = stitch180Info;
    info.depthView = tarsin::makeDepthView180(rig, viewWidth, viewHeight);
    info.cylindricalView = tarsin::makeCylindricalView180(rig, frameWidth, frameHeight);
    info.rectilinearView = tarsin::makeRectilinearView180(rig, frameWidth, frameHeight);
    info.equirectView = tarsin::makeEquirectView180(rig, frameWidth, frameHeight);

    const size_t n = rig.cameras.size();
    halfWidthCameras.resize(n);
    info.rightHalf.assign(n, false);
    for (size_t i = 0; i < n; ++i) {
        tarsin::RigCamera& half = halfWidthCameras[i];
        half.copyFrom(rig.cameras[i]);
        half.w = rig.cameras[i].w / 2;
        if (half.cx > half.w) {
            half.cx -= half.w;
            info.rightHalf[i] = true;
        }
    }
    // The eyes are cameras 1 and 2; a rig without them has nothing to draw.
    info.cameraIndices = {1, 2};
    if (n < 3) {
        // Nothing to draw: no eyes, and no meshes left from an earlier rig.
        Stitch180Info cleared;
        cleared.rightHalf = info.rightHalf;
        cleared.depthView = info.depthView;
        cleared.cylindricalView = info.cylindricalView;
        cleared.rectilinearView = info.rectilinearView;
        cleared.equirectView = info.equirectView;
        cleared.gridSize = info.gridSize;
        info = cleared;
        return info;
    }

    std::vector<bool> flags;
    buildEyeMeshes(info, halfWidthCameras, {&info.depthRecords, &info.depthView, viewWidth, viewHeight, true}, flags);
    joinEyes(info.depthRecords, flags, info.depthMesh);
    buildEyeMeshes(info, halfWidthCameras, {&info.depthBackRecords, &info.depthView, viewWidth, viewHeight, false},
                   flags);
    joinEyes(info.depthBackRecords, flags, info.depthBackMesh);
    buildEyeMeshes(info, halfWidthCameras,
                   {&info.cylindricalRecords, &info.cylindricalView, frameWidth, frameHeight, true}, flags);
    joinEyesWithHalves(info.cylindricalRecords, flags, info.cylindricalMesh, info.cylindricalLeftMesh,
                       info.cylindricalRightMesh);
    buildEyeMeshes(info, halfWidthCameras,
                   {&info.rectilinearRecords, &info.rectilinearView, frameWidth, frameHeight, true}, flags);
    joinEyesWithHalves(info.rectilinearRecords, flags, info.rectilinearMesh, info.rectilinearLeftMesh,
                       info.rectilinearRightMesh);
    buildEyeMeshes(info, halfWidthCameras, {&info.equirectRecords, &info.equirectView, frameWidth, frameHeight, true},
                   flags);
    joinEyesWithHalves(info.equirectRecords, flags, info.equirectMesh, info.equirectLeftMesh, info.equirectRightMesh);
    return info;
}
