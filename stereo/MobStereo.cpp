/*
 * Turns a frame from a rig into disparity for two rig cameras (1 and 2). init builds warpers into
 * one square vertical equirectangular view aligned with their baseline, and warpers back to
 * half-width camera images. calcDepth rectifies the frame and hands the pair to calcDepthFromPair,
 * which either takes given disparities or matches them with the method param->method selects. When
 * the post filter is on, disparity is scaled by the sine of the ray's angle to the baseline,
 * checked left against right, warped back, and smoothed with confidence weights. Results
 * accumulate in the shared MobStereoData. init must run before calcDepth.
 */
#include "stereo/MobStereo.h"

#include "camera/rig_conversions.h"
#include "orvica/optical_flow_utils.h"
#include "stereo/disparity_filters.h"
#include "base/StageTimer.h"
#include "base/angles.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc/edge_filter.hpp>

#include <cmath>

namespace tarsin {

namespace {

// Guide for smoothing both eyes side by side: a hard edge between the eyes so
// that neither eye's disparities leak into the other.
void markSeam(cv::Mat& guide)
{
    // Below two columns, cols / 2 - 1 would be negative.
    if (guide.cols < 2)
        return;
    // A white column next to a black column gives the largest colour step, which the guided
    // smoother treats as an edge.
    guide.col(guide.cols / 2 - 1).setTo(cv::Scalar(255, 255, 255, 0));
    guide.col(guide.cols / 2).setTo(cv::Scalar::all(0));
}

}  // namespace

// Without init there are no warpers, so calcDepth returns a null pointer.
MobStereo::MobStereo() : data(std::make_shared<MobStereoData>()) {}

MobStereo::MobStereo(std::shared_ptr<MobStereoParam> p, bool usePostFilter)
{
    init(std::move(p), usePostFilter);
    data = std::make_shared<MobStereoData>();
}

MobStereo::~MobStereo() = default;

void MobStereo::ensureParam()
{
    if (!param)
        param = std::make_shared<MobStereoParam>();
    // numDisparities is re-read here so it stays in step with param.
    numDisparities = param->numDisparities;
}

cv::Size MobStereo::getRectifiedSize()
{
    ensureParam();
    return cv::Size(param->rectSize, param->rectSize);
}

void MobStereo::init(std::shared_ptr<MobStereoParam> p, bool usePostFilter)
{
    param = std::move(p);
    // A null param is replaced by defaults, so param is non-null from here on.
    if (!param)
        param = std::make_shared<MobStereoParam>();
    rig.copyFrom(param->rig);
    width = param->width;
    height = param->height;
    postFilter = false;
    // Released so that rays from an earlier init are never used with new warpers.
    rectifiedRays.release();
    // A 0 x 0 size means "keep the rig's own image size".
    if (width > 0 && height > 0)
        rig.rescaleTo(width, height, "dummy");

    cameraToRectified.assign(2, Warper());
    rectifiedToCamera.assign(2, Warper());
    rectified.assign(2, cv::Mat());
    disparity.assign(2, cv::Mat());
    gray.assign(2, cv::Mat());
    numDisparities = param->numDisparities;
    // One cost image per disparity; a negative count gives no entries.
    costLeft.assign(static_cast<size_t>(std::max(numDisparities, 0)), cv::Mat());
    costRight.assign(static_cast<size_t>(std::max(numDisparities, 0)), cv::Mat());

    const int s = param->rectSize;
    // Fewer than three cameras leaves every warper empty, and calcDepth then returns a null
    // pointer.
    if (rig.cameras.size() >= 3) {
        const std::vector<cv::Vec3d> centres = rig.cameraCenters();
        const cv::Vec3d diff = centres[2] - centres[1];
        const double len = cv::norm(diff);
        // The unit baseline from camera 1 to camera 2; a zero length falls back to the x axis.
        const cv::Vec3d b = len > 0 ? diff / len : cv::Vec3d(1, 0, 0);
        // u is b turned a quarter turn in the horizontal plane: b = (1, 0, 0) gives u = (0, -1,
        // 0). A vertical baseline makes u zero, and it falls back to (0, 1, 0).
        cv::Vec3d u(b[1], -b[0], 0);
        u = cv::norm(u) > 0 ? u / cv::norm(u) : cv::Vec3d(0, 1, 0);
        ObservationParameter view;
        view.set_observation_type(ObservationParameter::EQUIRECTANGULAR);
        EquirectangularParameter* e = view.mutable_equirectangular_parameter();
        e->set_vertical(true);
        e->set_width(s);
        // abs(180) / 180 is 1, so the view is s x s.
        e->set_height(static_cast<int>(std::abs(180.0) / 180.0 * s));
        e->add_v_fov(-90);
        e->add_v_fov(90);
        // The rotation rows are b, u and straight down, added row by row as nine floats.
        const double rows[3][3] = {{b[0], b[1], b[2]}, {u[0], u[1], u[2]}, {0, 0, -1}};
        for (const auto& r : rows)
            for (double v : r)
                e->add_rotation(static_cast<float>(v));

        for (int k = 1; k <= 2; ++k) {
            cameraToRectified[k - 1].init(cameraObservation(rig.cameras[k], -1), view);
            if (usePostFilter)
                cameraToRectified[k - 1].setOptions(Options());
        }
        baseline = static_cast<float>(len);
        // s pixels cover pi radians: s = 1024 gives about 325.9 pixels per radian. depthFactor
        // multiplies this by the baseline length.
        pixelsPerRadian = static_cast<float>(s / tarsin::kPi);
        depthFactor = pixelsPerRadian * baseline;

        // Each back-warp targets a half-width image: camera 1 keeps its left half, and camera 2
        // keeps its right half, with cx moved left by the removed width.
        Rig half = rig;
        half.cameras[1].w = rig.cameras[1].w / 2;
        half.cameras[2].cx = rig.cameras[2].cx - rig.cameras[2].w / 2;
        half.cameras[2].w = rig.cameras[2].w / 2;
        for (int k = 1; k <= 2; ++k) {
            half.cameras[k].syncCameraMatrix();
            rectifiedToCamera[k - 1].init(view, cameraObservation(half.cameras[k], -1));
            if (usePostFilter)
                rectifiedToCamera[k - 1].setOptions(Options());
        }
        // Rays of the rectified view are kept only with the post filter, for scaleDisparityBySine.
        if (usePostFilter && cameraToRectified[0].dst_projector_) {
            Datum mask, rays;
            if (cameraToRectified[0].dst_projector_->computeRays(mask, rays))
                rectifiedRays = rays.mat();
        }
    }
    // Census cost images are allocated up front, s x s, only for method 0.
    if (param->method == 0) {
        for (auto& c : costLeft)
            c.create(s, s, CV_8U);
        for (auto& c : costRight)
            c.create(s, s, CV_8U);
    }
    postFilter = usePostFilter;
}

std::shared_ptr<MobStereoData> MobStereo::calcDepthFromPair(cv::Mat frame, cv::Mat left, cv::Mat right,
                                                            cv::Mat givenLeft, cv::Mat givenRight)
{
    if (!data)
        data = std::make_shared<MobStereoData>();
    data->image = frame;
    ensureParam();
    const int s = param->rectSize;
    // Both views are forced to s x s whatever size they arrive in.
    cv::resize(left, left, cv::Size(s, s), 0, 0, cv::INTER_LINEAR);
    cv::resize(right, right, cv::Size(s, s), 0, 0, cv::INTER_LINEAR);
    if (!givenLeft.empty() && !givenRight.empty()) {
        // resizeFlow rescales the vectors as well as the grid.
        resizeFlow(givenLeft, cv::Size(s, s), givenLeft);
        resizeFlow(givenRight, cv::Size(s, s), givenRight);
    }
    rectified = {left, right};
    disparity.resize(2);

    // Given maps are used only if both exist, are s x s and are single-channel CV_32F. A
    // two-channel flow (CV_32FC2) fails this test and falls through to matching.
    if (!givenLeft.empty() && !givenRight.empty() && givenLeft.size() == left.size() &&
        givenRight.size() == right.size() && givenLeft.type() == CV_32F && givenRight.type() == CV_32F) {
        LOG(INFO) << "use given disparity";
        disparity = {givenLeft, givenRight};
    } else {
        const StageTimer clock;
        // 0 selects census, 2 selects fast bilateral, and any other value selects SGBM.
        if (param->method == 0) {
            calc_depth_census();
            clock.print("calc_depth_census");
        } else if (param->method == 2) {
            calc_depth_fast_bilateral(bothViews);
            clock.print("calc_depth_fast_bilateral");
        } else {
            calc_depth_sgbm(bothViews);
            clock.print("calc_depth_sgbm");
        }
    }
    data->disparity = disparity;
    data->depthFactor = depthFactor;

    const cv::Mat& first = disparity[0];
    // Twice the width of view 0; the right half stays zero when view 1 has no disparity.
    data->disparitySideBySide.create(first.rows, first.cols * 2, first.type());
    data->disparitySideBySide.setTo(0);
    first.copyTo(data->disparitySideBySide.colRange(0, first.cols));
    if (!disparity[1].empty())
        disparity[1].copyTo(data->disparitySideBySide.colRange(first.cols, 2 * first.cols));

    // refineDisparity must run first, because unrectifyDisparity reads the image it produces.
    if (postFilter) {
        refineDisparity();
        unrectifyDisparity();
    }
    return data;
}

std::shared_ptr<MobStereoData> MobStereo::calcDepth(cv::Mat frame)
{
    // Both warpers need maps, which init builds only for a rig with three or more cameras.
    if (cameraToRectified.size() != 2 || cameraToRectified[0].xmap().mat().empty() ||
        cameraToRectified[1].xmap().mat().empty())
        return std::shared_ptr<MobStereoData>();
    data->image = frame;
    rectify(frame);
    data->rectified = rectified;
    return calcDepthFromPair(data->image, rectified[0], rectified[1], cv::Mat(), cv::Mat());
}

void MobStereo::rectify(const cv::Mat& frame)
{
    rectified.resize(2);
    for (int k = 0; k < 2; ++k)
        cv::remap(frame, rectified[k], cameraToRectified[k].xmap().mat(), cameraToRectified[k].ymap().mat(),
                  cv::INTER_CUBIC, cv::BORDER_CONSTANT, cv::Scalar::all(0));
}

void MobStereo::unrectifyDisparity()
{
    disparity.resize(2);
    for (int k = 0; k < 2 && k < static_cast<int>(cameraToRectified.size()); ++k) {
        // Views without maps, or with no refined image yet, keep their disparity.
        if (cameraToRectified[k].xmap().mat().empty() || image.empty())
            continue;
        // The refined map is remapped with the camera-to-rectified maps, so each view's disparity
        // comes out on the rectified grid.
        cv::remap(image, disparity[k], cameraToRectified[k].xmap().mat(), cameraToRectified[k].ymap().mat(),
                  cv::INTER_CUBIC, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    }
    data->disparity = disparity;
}

void MobStereo::refineDisparity()
{
    // The two-view path is taken only when both disparities exist; otherwise view 0 alone is
    // smoothed.
    if (disparity.size() == 2 && !disparity[1].empty() && postFilter)
        refineWithWls();
    else
        projectDisparityToCameras();
}

void MobStereo::projectDisparityToCameras()
{
    // out starts empty, so refineSingleView builds it from view 0.
    cv::Mat scratch;
    refineSingleView(scratch);
}

void MobStereo::scaleDisparityBySine()
{
    // Needs rays from init, a three-camera rig and a positive baseline.
    if (rectifiedRays.empty() || rig.cameras.size() < 3 || baseline <= 0.f)
        return;
    const std::vector<cv::Vec3d> c = rig.cameraCenters();
    const cv::Vec3f b(static_cast<float>(c[2][0] - c[1][0]), static_cast<float>(c[2][1] - c[1][1]),
                      static_cast<float>(c[2][2] - c[1][2]));
    for (auto& d : disparity) {
        if (d.empty() || d.size() != rectifiedRays.size())
            continue;
        d.convertTo(d, CV_32F);
        for (int i = 0; i < d.rows; ++i) {
            float* p = d.ptr<float>(i);
            const cv::Vec3f* r = rectifiedRays.ptr<cv::Vec3f>(i);
            for (int j = 0; j < d.cols; ++j) {
                // This is the cosine of the angle when the ray has unit length. A ray
                // perpendicular to the baseline gives sinT = 1 and keeps the disparity; a ray
                // along the baseline gives 0.
                const float cosT = r[j].dot(b) / baseline;
                const float sinT = std::sqrt(std::max(0.f, 1.f - cosT * cosT));
                // Negative disparities are clamped to 0 before scaling.
                p[j] = std::max(p[j], 0.f) * sinT;
            }
        }
    }
}

void MobStereo::leftRightCheck(const cv::Mat& first, const cv::Mat& second, cv::Mat& firstMask, cv::Mat& secondMask,
                               float threshold)
{
    cv::Mat a, b;
    first.convertTo(a, CV_32F);
    second.convertTo(b, CV_32F);
    firstMask = cv::Mat::zeros(a.size(), CV_8U);
    secondMask = cv::Mat::zeros(a.size(), CV_8U);
    const int w = a.cols;
    for (int i = 0; i < a.rows; ++i) {
        const float* pa = a.ptr<float>(i);
        const float* pb = b.ptr<float>(i);
        uchar* ma = firstMask.ptr<uchar>(i);
        uchar* mb = secondMask.ptr<uchar>(i);
        for (int j = 0; j < w; ++j) {
            const int d1 = static_cast<int>(pa[j]);
            // Left pixel j meets right pixel j - d1, with both values truncated to int. With
            // threshold 1.5 and d1 = 10, a right value of 11 passes and 12 fails.
            if (d1 >= 0 && j - d1 >= 0 && j - d1 < w && std::abs(d1 - static_cast<int>(pb[j - d1])) < threshold)
                ma[j] = 255;
            const int d2 = static_cast<int>(pb[j]);
            // Right pixel j is checked at left pixel j + d2.
            if (d2 >= 0 && j + d2 >= 0 && j + d2 < w && std::abs(d2 - static_cast<int>(pa[j + d2])) < threshold)
                mb[j] = 255;
        }
    }
}

void MobStereo::confidenceSmooth(cv::Mat& d, const cv::Mat& guide, double sigmaColor)
{
    cv::Mat w;
    // d is weighted by w, then the product and the weights are smoothed with the same filter
    // (lambda 8000, three iterations) and divided. Pixels with low weight thus take their
    // neighbours' values.
    createDisparityWLSFilter()->filterDisparity(d, w);
    cv::multiply(d, w, d);
    cv::Ptr<cv::ximgproc::FastGlobalSmootherFilter> fgs =
        cv::ximgproc::createFastGlobalSmootherFilter(guide, 8000, sigmaColor, 0.25, 3);
    fgs->filter(d, d);
    fgs->filter(w, w);
    divideByWeight(d, w, d);
}

void MobStereo::refineWithWls()
{
    // Scaling comes first, so the 1.5 threshold applies to the scaled disparities.
    scaleDisparityBySine();
    cv::Mat masks[2];
    leftRightCheck(disparity[0], disparity[1], masks[0], masks[1], 1.5f);
    std::vector<cv::Mat> ds(2), ms(2);
    for (int k = 0; k < 2; ++k) {
        const Warper& back = rectifiedToCamera[k];
        cv::remap(disparity[k], ds[k], back.xmap().mat(), back.ymap().mat(), cv::INTER_CUBIC, cv::BORDER_CONSTANT,
                  cv::Scalar::all(0));
        // Cubic interpolation leaves mask values between 0 and 255; only exact zeros drop a weight
        // at the masking step.
        cv::remap(masks[k], ms[k], back.xmap().mat(), back.ymap().mat(), cv::INTER_CUBIC, cv::BORDER_CONSTANT,
                  cv::Scalar::all(0));
    }
    cv::Mat D, M, W;
    // Left camera then right camera, side by side, matching the seam that markSeam draws.
    cv::hconcat(ds, D);
    cv::hconcat(ms, M);
    D.convertTo(D, CV_32F);
    createDisparityWLSFilter()->filterDisparity(D, W);
    W.setTo(0, M == 0);
    cv::multiply(D, W, D);
    // The guide must have the size of D for the smoother.
    cv::Mat guide = data->image.clone();
    markSeam(guide);
    cv::Ptr<cv::ximgproc::FastGlobalSmootherFilter> fgs =
        cv::ximgproc::createFastGlobalSmootherFilter(guide, 8000, 5.0, 0.25, 3);
    fgs->filter(D, D);
    fgs->filter(W, W);
    divideByWeight(D, W, D);
    // A clone, so image does not share D's buffer.
    image = D.clone();
    data->depthMap = image;
}

void MobStereo::refineSingleView(cv::Mat& out)
{
    if (disparity.empty() || disparity[0].empty())
        return;
    // Only with the post filter: view 0 is warped back into the left half, and the right half
    // stays zero.
    if (out.empty() && postFilter) {
        cv::Mat t;
        rectifiedToCamera[0].remap(disparity[0], t, cv::INTER_CUBIC);
        out = cv::Mat::zeros(t.rows, t.cols * 2, t.type());
        t.copyTo(out.colRange(0, t.cols));
    }
    if (out.empty())
        return;
    out.convertTo(out, CV_32F);
    cv::Mat guide = data->image.clone();
    markSeam(guide);
    confidenceSmooth(out, guide, 5.0);
    out.copyTo(image);
    data->depthMap = image;
}

void MobStereo::filterDisparity(cv::Mat& d)
{
    // The guide is resized once and cached; later calls reuse it as it is. guide shares its pixels
    // with data->guide, so markSeam also draws the seam into the cached guide.
    if (data->guide.empty())
        cv::resize(data->image, data->guide, d.size(), 0, 0, cv::INTER_LINEAR);
    cv::Mat guide = data->guide;
    markSeam(guide);
    d.convertTo(d, CV_32F);
    // A sharper colour sigma (2) than the refine paths use (5).
    confidenceSmooth(d, guide, 2.0);
    d.copyTo(image);
    data->depthMap = image;
}

}  // namespace tarsin
