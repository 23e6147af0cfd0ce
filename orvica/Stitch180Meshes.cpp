// The 180° output meshes, rebuilt per frame for the output size, the viewing
// direction and the frame's stabilisation rotation.

#include "orvica/OrvicaStitcher.h"
#include "orvica/Stitch180.h"

#include "camera/parameter_helpers.h"
#include "camera/rig_conversions.h"
#include "camera/rotation.h"
#include "orvica/RenderMeshes.h"

#include <algorithm>

namespace {

// The defaults handed over when the template's rotation is read; base below is built row by row
// from the nine values that come back.
const std::vector<float> kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

template <typename Parameter>
void shapeView(Parameter* p, tarsin::Output180 kind, const cv::Matx33d& R, int width, int height, double yaw,
               double pitch, float fovAdjust)
{
    using tarsin::Output180;
    const std::vector<float> b = tarsin::repeatedToVectorWithDefaults(p->rotation(), kIdentity);
    const cv::Matx33d base(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8]);
    cv::Matx33d V = cv::Matx33d::eye();
    if (kind != Output180::Equirect) {
        cv::Mat v;
        // Roll is always zero here, so the viewing turn has pitch and yaw only; the result is
        // converted to doubles so its nine values can be read straight into a Matx33d.
        tarsin::rotationFromRollPitchYaw(0.0f, static_cast<float>(pitch), static_cast<float>(yaw)).convertTo(v, CV_64F);
        V = cv::Matx33d(v.ptr<double>());
    }
    // R acts first, then the template's baseline frame, then the viewing turn V; Matx stores its
    // values row-major, so the nine floats written below keep that row order.
    const cv::Matx33d M = V * base * R;
    p->clear_rotation();
    for (int i = 0; i < 9; ++i)
        p->add_rotation(static_cast<float>(M.val[i]));

    // {0, 0} is the range handed over when the template lists no two values.
    const std::vector<float> h0 = tarsin::repeatedToVectorWithDefaults(p->h_fov(), {0, 0});
    const std::vector<float> v0 = tarsin::repeatedToVectorWithDefaults(p->v_fov(), {0, 0});
    p->clear_h_fov();
    // Each side of both ranges moves inward by fovAdjust and is held inside the half sphere: h
    // {-90, 90} with fovAdjust 5 gives {-85, 85}, with -5 it stays {-90, 90}; v {0, 180} with 5
    // gives {5, 175}.
    if (kind == Output180::Equirect) {
        p->add_h_fov(std::max(-90.0f, h0[0] + fovAdjust));
        p->add_h_fov(std::min(90.0f, h0[1] - fovAdjust));
        p->clear_v_fov();
        p->add_v_fov(std::max(0.0f, v0[0] + fovAdjust));
        p->add_v_fov(std::min(180.0f, v0[1] - fovAdjust));
        // The equirect view keeps the output size as given.
        p->set_width(static_cast<float>(width));
        p->set_height(static_cast<float>(height));
        return;
    }
    // The view is computed for the output's aspect against 16:9 (its height
    // over 9/16 of its width); the mesh itself is in clip space.
    const float aspectHalf = static_cast<float>(width) / static_cast<float>(height) * 0.5f;
    // The cast truncates. For 1920 x 1080, aspectHalf is 0.889 and gridWidth is 1080, so the
    // cylindrical template's {-40, 40} becomes about {-35.6, 35.6}.
    const int gridWidth = static_cast<int>(static_cast<double>(width) / 1.7777777777777777);
    float left = (h0[0] + fovAdjust) * aspectHalf;
    float right = (h0[1] - fovAdjust) * aspectHalf;
    // At 3840 x 1080, aspectHalf is 1.78, so the rectilinear template's {-45, 45} becomes about
    // {-80, 80}, which the clamp holds to {-60, 60}.
    if (kind == Output180::Rectilinear) {
        // Wider than 120° a flat view stretches its edges without bound.
        left = std::clamp(left, -60.0f, 60.0f);
        right = std::clamp(right, -60.0f, 60.0f);
    }
    // For these two kinds v_fov is left as the template set it.
    p->add_h_fov(left);
    p->add_h_fov(right);
    // The view stores gridWidth, not the output width; build180Output reads it back as the width
    // the mesh is built for.
    p->set_width(static_cast<float>(gridWidth));
    p->set_height(static_cast<float>(height));
}

}  // namespace

namespace tarsin {

ObservationParameter outputView180(const ObservationParameter& templateView, Output180 kind, const cv::Matx33d& R,
                                   int width, int height, double yaw, double pitch, float fovAdjust)
{
    // Works on a copy, so the per-frame yaw, pitch and R never change the stored template; only
    // the sub-message matching kind is reshaped.
    ObservationParameter view = templateView;
    switch (kind) {
    case Output180::Cylindrical:
        shapeView(view.mutable_cylindrical_parameter(), kind, R, width, height, yaw, pitch, fovAdjust);
        break;
    case Output180::Rectilinear:
        shapeView(view.mutable_rectilinear_parameter(), kind, R, width, height, yaw, pitch, fovAdjust);
        break;
    case Output180::Equirect:
        shapeView(view.mutable_equirectangular_parameter(), kind, R, width, height, yaw, pitch, fovAdjust);
        break;
    }
    return view;
}

}  // namespace tarsin

void OrvicaStitcher::build180Output(const tarsin::ObservationParameter& view, tarsin::Output180 kind,
                                    std::vector<Mesh>& records, Mesh& both, Mesh& first, Mesh& second)
{
    const Stitch180Info& info = stitch180Info;
    const size_t eyes = info.cameraIndices.size();
    // Before the set-up there are no eyes and nothing to rebuild.
    if (eyes != 2 || halfWidthCameras.size() < 3)
        return;
    // Size is read back from the shaped view, so cylindrical and rectilinear meshes are built at
    // the narrowed width, for example 1080 x 1080 for a 1920 x 1080 output.
    int width = 0, height = 0;
    if (kind == tarsin::Output180::Cylindrical) {
        width = static_cast<int>(view.cylindrical_parameter().width());
        height = static_cast<int>(view.cylindrical_parameter().height());
    } else if (kind == tarsin::Output180::Rectilinear) {
        width = static_cast<int>(view.rectilinear_parameter().width());
        height = static_cast<int>(view.rectilinear_parameter().height());
    } else {
        width = static_cast<int>(view.equirectangular_parameter().width());
        height = static_cast<int>(view.equirectangular_parameter().height());
    }
    records.resize(eyes);
    std::vector<bool> flags(eyes, false);
    for (size_t k = 0; k < eyes; ++k) {
        // c indexes halfWidthCameras and rightHalf by rig camera; the guard above keeps index 2
        // within halfWidthCameras.
        const int c = info.cameraIndices[k];
        const tarsin::RigCamera& camera = halfWidthCameras[c];
        // Each eye maps from its half-width lens image (camera.w x camera.h) into the view, on a
        // gridSize x gridSize grid.
        tarsin::buildRemapMesh(tarsin::cameraObservation(camera, -1), view, info.gridSize, info.gridSize, camera.w,
                               camera.h, width, height, records[k].vertices, records[k].indices);
        // The flag tells the merge which half of the side-by-side frame this eye's texture lies
        // in.
        flags[k] = info.rightHalf[c];
    }
    // records[0] and records[1] go in as the first and second eye, so first and second receive the
    // eyes of cameraIndices[0] and cameraIndices[1].
    tarsin::mergeMeshesWithHalves(records[0].vertices, records[0].indices, flags[0], records[1].vertices,
                                  records[1].indices, flags[1], both, first, second);
}

// fovAdjust is only read here; the reference matters for the equirect variant.
void OrvicaStitcher::createCylindricalOutputMesh(const cv::Matx33d& R, int width, int height, double yaw, double pitch,
                                                 float& fovAdjust)
{
    Stitch180Info& info = stitch180Info;
    build180Output(tarsin::outputView180(info.cylindricalView, tarsin::Output180::Cylindrical, R, width, height, yaw,
                                         pitch, fovAdjust),
                   tarsin::Output180::Cylindrical, info.cylindricalRecords, info.cylindricalMesh,
                   info.cylindricalLeftMesh, info.cylindricalRightMesh);
}

void OrvicaStitcher::createRectilinearOutputMesh(const cv::Matx33d& R, int width, int height, double yaw, double pitch,
                                                 float& fovAdjust)
{
    Stitch180Info& info = stitch180Info;
    build180Output(tarsin::outputView180(info.rectilinearView, tarsin::Output180::Rectilinear, R, width, height, yaw,
                                         pitch, fovAdjust),
                   tarsin::Output180::Rectilinear, info.rectilinearRecords, info.rectilinearMesh,
                   info.rectilinearLeftMesh, info.rectilinearRightMesh);
}

void OrvicaStitcher::createEquirectOutputMesh(const cv::Matx33d& R, int width, int height, double yaw, double pitch,
                                              float& fovAdjust)
{
    // The equirectangular 180° view always shows the whole half sphere.
    fovAdjust = 0;
    Stitch180Info& info = stitch180Info;
    build180Output(
        tarsin::outputView180(info.equirectView, tarsin::Output180::Equirect, R, width, height, yaw, pitch, fovAdjust),
        tarsin::Output180::Equirect, info.equirectRecords, info.equirectMesh, info.equirectLeftMesh,
        info.equirectRightMesh);
}
