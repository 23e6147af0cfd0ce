// Warper: a synthetic fisheye warped to an equirectangular panorama against
// the pattern it was rendered from, tables against maps built with OpenCV's
// fisheye model, the option keys, the record codec and refusal of projectors
// that failed.

#include "warp/Warper.h"

#include "base/string_utils.h"
#include "tests/camera/observation_builders.h"
#include "base/angles.h"

#include <gtest/gtest.h>
#include <omp.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using tarsin::ObservationParameter;
using tarsin::Options;
using tarsin::Warper;
using tarsin::test::equirect;

// A 1024-pixel square fisheye with an off-centre principal point and four distortion coefficients;
// the renderer, the OpenCV reference and the Warper all read it.
struct Lens {
    int size = 1024;
    float focal = 300;
    float cx = 515.5f, cy = 508.25f;
    std::vector<float> k = {0.021f, -0.0042f, 0.0007f, -0.00005f};
    float fovDegrees = 190;
};

ObservationParameter fisheye(const Lens& lens)
{
    return tarsin::test::withPrincipal(tarsin::test::camera(lens.size, lens.size, lens.focal, lens.k, lens.fovDegrees),
                                       lens.cx, lens.cy);
}

ObservationParameter rectilinear(float w, float h, float halfFovDegrees)
{
    return tarsin::test::rectilinear(w, h, {-halfFovDegrees, halfFovDegrees});
}

// OpenCV's fisheye camera matrix for the lens, with pixel centres on integers.
cv::Matx33d openCvK(const Lens& lens)
{
    // Subtracts half a pixel from the principal point, so 515.5 becomes 515.0 for OpenCV, whose
    // pixel centres sit on integers.
    return {lens.focal, 0, lens.cx - 0.5, 0, lens.focal, lens.cy - 0.5, 0, 0, 1};
}

cv::Vec4d openCvD(const Lens& lens)
{
    // Reads the first four coefficients, so k must hold at least four.
    return {lens.k[0], lens.k[1], lens.k[2], lens.k[3]};
}

// The scene: a smooth pattern over directions.
double pattern(const cv::Vec3d& d)
{
    // Values stay within 128 ± 100, that is 28 to 228, so saturate_cast never clips them.
    return 128 + 60 * std::sin(12 * d[0]) * std::cos(10 * d[1]) + 40 * std::sin(9 * d[2] + 1);
}

// Direction of pixel (k, i) of a full-sphere equirectangular image of the
// given width: longitude around y from +z towards +x, polar angle from -y.
cv::Vec3d panoramaDirection(int k, int i, int width)
{
    // f is pixels per radian: width 720 gives about 114.6. Column 360 gives a longitude of 0.5 /
    // f, and row 0 a polar angle of 0.5 / f, just off -y.
    const double f = width / (2 * tarsin::kPi);
    const double lon = (k - width / 2 + 0.5) / f, polar = (i + 0.5) / f;
    return {std::sin(lon) * std::sin(polar), -std::cos(polar), std::cos(lon) * std::sin(polar)};
}

double offAxis(const cv::Vec3d& d)
{
    // Angle between d and +z, from 0 to π, so values above π/2 lie behind the camera.
    return std::atan2(std::hypot(d[0], d[1]), d[2]);
}

// The fisheye image of the pattern, rendered through OpenCV's inverse fisheye
// model; pixels beyond `limit` radians off the axis stay black.
cv::Mat renderFisheye(const Lens& lens, double limit)
{
    // Pixels in row-major order at integer coordinates, so index n leads back to its pixel after
    // undistortion.
    std::vector<cv::Point2d> pixels;
    for (int i = 0; i < lens.size; ++i)
        for (int j = 0; j < lens.size; ++j)
            pixels.emplace_back(j, i);
    std::vector<cv::Point2d> plane;
    // Gives each pixel's point on the normalised plane z = 1, which is turned into a direction
    // below.
    cv::fisheye::undistortPoints(pixels, plane, openCvK(lens), openCvD(lens));
    const double t2 = limit * limit;
    // The distorted angle at `limit` under the same polynomial OpenCV's fisheye model uses; focal
    // times it is the radius in pixels of the image circle kept.
    const double thetaD =
        limit * (1 + lens.k[0] * t2 + lens.k[1] * t2 * t2 + lens.k[2] * t2 * t2 * t2 + lens.k[3] * t2 * t2 * t2 * t2);
    cv::Mat image(lens.size, lens.size, CV_8U, cv::Scalar(0));
    for (size_t n = 0; n < pixels.size(); ++n) {
        const double r = std::hypot(pixels[n].x - (lens.cx - 0.5), pixels[n].y - (lens.cy - 0.5));
        // Pixels outside that circle stay black, so the pattern ends at `limit` off the axis.
        if (r > lens.focal * thetaD)
            continue;
        // Normalising (x, y, 1) gives only front directions, which is enough while `limit` is
        // under 90 degrees.
        const cv::Vec3d d = cv::normalize(cv::Vec3d(plane[n].x, plane[n].y, 1));
        image.at<uchar>(static_cast<int>(pixels[n].y), static_cast<int>(pixels[n].x)) =
            cv::saturate_cast<uchar>(pattern(d));
    }
    return image;
}

TEST(WarperFisheyeToPanorama, MatchesTheRenderedPattern)
{
    const Lens lens;
    // Rendered out to 80 degrees; the check below stops at 75, so no sample blends with the black
    // beyond the circle.
    const cv::Mat fish = renderFisheye(lens, tarsin::degreesToRadians(80));
    Warper warper;
    ASSERT_TRUE(warper.init(fisheye(lens), equirect(720, 360)));
    // The tests read tables only after setOptions, which the option test shows rebuilds them.
    ASSERT_TRUE(warper.setOptions(Options()));
    cv::Mat panorama;
    warper.remap(fish, panorama, cv::INTER_LINEAR);
    ASSERT_EQ(panorama.size(), cv::Size(720, 360));

    double squared = 0;
    int n = 0;
    for (int i = 0; i < 360; ++i)
        for (int k = 0; k < 720; ++k) {
            const cv::Vec3d d = panoramaDirection(k, i, 720);
            // Skips directions past 75 degrees and, with them, the black region and its edge.
            if (offAxis(d) > tarsin::degreesToRadians(75))
                continue;
            const double e = panorama.at<uchar>(i, k) - pattern(d);
            squared += e * e;
            ++n;
        }
    // Guards against a direction convention that would leave almost nothing compared.
    ASSERT_GT(n, 20000);
    // PSNR is 10 log10(255² / MSE); a mean squared error of 0.13 gives 10 log10(500192), about 57
    // dB.
    const double psnr = 10 * std::log10(255.0 * 255.0 / (squared / n));
    // Correct tables give about 57 dB here; half a panorama pixel of
    // misplacement drops it to about 47 dB.
    EXPECT_GT(psnr, 52.0) << "PSNR " << psnr;
}

TEST(WarperTables, AgreeWithOpenCvFisheyeMapsAndRemap)
{
    const Lens lens;
    Warper warper;
    ASSERT_TRUE(warper.init(fisheye(lens), equirect(720, 360)));
    ASSERT_TRUE(warper.setOptions(Options()));
    const cv::Mat& mx = warper.xmap().mat();
    const cv::Mat& my = warper.ymap().mat();
    ASSERT_EQ(mx.type(), CV_32F);
    ASSERT_EQ(mx.size(), cv::Size(720, 360));

    // Reference maps: every panorama direction inside 0.98 of the half field
    // of view (and in front, for OpenCV) projected by cv::fisheye.
    const double limit = tarsin::degreesToRadians(std::min(0.98 * lens.fovDegrees / 2, 88.0));
    std::vector<cv::Point3d> rays;
    std::vector<cv::Point> where;
    for (int i = 0; i < 360; ++i)
        for (int k = 0; k < 720; ++k) {
            const cv::Vec3d d = panoramaDirection(k, i, 720);
            if (offAxis(d) < limit) {
                rays.emplace_back(d[0], d[1], d[2]);
                where.emplace_back(k, i);
            }
        }
    std::vector<cv::Point2d> projected;
    // Zero rotation and translation, so each ray is projected as a camera-frame direction.
    cv::fisheye::projectPoints(rays, projected, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), openCvK(lens), openCvD(lens));
    // Starts at -1 so entries outside the limit sample the constant border in cv::remap; the
    // comparisons read only positions listed in `where`.
    cv::Mat refX(360, 720, CV_32F, cv::Scalar(-1)), refY(360, 720, CV_32F, cv::Scalar(-1));
    double worst = 0;
    for (size_t n = 0; n < rays.size(); ++n) {
        const cv::Point& p = where[n];
        refX.at<float>(p) = static_cast<float>(projected[n].x);
        refY.at<float>(p) = static_cast<float>(projected[n].y);
        // Every reference direction must be marked valid; the built mask uses 1, unlike the 255
        // from the map setters tested further down.
        ASSERT_EQ(warper.mask().mat().at<uchar>(p), 1) << p;
        worst = std::max(worst, std::abs(mx.at<float>(p) - projected[n].x));
        worst = std::max(worst, std::abs(my.at<float>(p) - projected[n].y));
    }
    // Tables must match OpenCV's projection within two thousandths of a pixel.
    EXPECT_LT(worst, 2e-3);

    // The same frame through both sets of maps.
    cv::Mat frame(lens.size, lens.size, CV_8UC3);
    // Blurred noise varies slowly, so such tiny map differences move linear interpolation by at
    // most one level.
    cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(255));
    cv::GaussianBlur(frame, frame, cv::Size(7, 7), 2);
    cv::Mat ours, reference;
    warper.remap(frame, ours, cv::INTER_LINEAR);
    cv::remap(frame, reference, refX, refY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
    int worstLevel = 0;
    for (const cv::Point& p : where)
        for (int c = 0; c < 3; ++c)
            worstLevel = std::max(worstLevel, std::abs(ours.at<cv::Vec3b>(p)[c] - reference.at<cv::Vec3b>(p)[c]));
    EXPECT_LE(worstLevel, 1);
}

TEST(WarperBuilders, ParallelTablesEqualSerialOnesAndBuildersAgree)
{
    const Lens lens;
    // Sets the thread count only while building, puts it back, and returns the Warper with its
    // tables.
    auto build = [&](int threads, const char* builder) {
        const int previous = omp_get_max_threads();
        omp_set_num_threads(threads);
        Warper w;
        EXPECT_TRUE(w.init(fisheye(lens), equirect(720, 360)));
        Options o;
        o.get("build_map_gpu") = builder;
        EXPECT_TRUE(w.setOptions(o));
        omp_set_num_threads(previous);
        return w;
    };
    // The reference uses one thread and the default builder; each four-thread build must match it
    // exactly, with either builder setting.
    const Warper serial = build(1, "");
    for (const char* builder : {"", "off"}) {
        const Warper parallel = build(4, builder);
        EXPECT_EQ(cv::norm(serial.xmap().mat(), parallel.xmap().mat(), cv::NORM_INF), 0) << builder;
        EXPECT_EQ(cv::norm(serial.ymap().mat(), parallel.ymap().mat(), cv::NORM_INF), 0) << builder;
        EXPECT_EQ(cv::norm(serial.mask().mat(), parallel.mask().mat(), cv::NORM_INF), 0) << builder;
    }
}

TEST(WarperOptions, KeysAndTheirValues)
{
    Warper w;
    ASSERT_TRUE(w.init(rectilinear(200, 150, 40), equirect(360, 180)));
    ASSERT_TRUE(w.setOptions(Options()));
    // Defaults after setOptions with empty Options: the source region test on and one sample per
    // pixel.
    EXPECT_TRUE(w.check_src_roi_);
    EXPECT_EQ(w.subPixel(), 1);
    tarsin::OptionsProto written;
    w.options().toProto(&written);
    // Only these three keys are written, in this order, and sub_pixel is left empty.
    ASSERT_EQ(written.key_size(), 3);
    EXPECT_EQ(written.key(0), "build_map_gpu");
    EXPECT_EQ(written.key(1), "check_src_roi");
    EXPECT_EQ(written.key(2), "sub_pixel");
    EXPECT_EQ(written.value(2), "");

    struct SubPixel {
        const char* value;
        int expected;
    };
    // The order matters: the Warper is reused, and the empty value comes right after "3" and still
    // reads 3. Zero and negatives give 1, "2.7" gives its leading 2, a leading space is allowed,
    // and a value past the int range gives the int maximum.
    for (const SubPixel& c : std::vector<SubPixel>{{"3", 3},
                                                   {"", 3},
                                                   {"0", 1},
                                                   {"-2", 1},
                                                   {"x", 1},
                                                   {"2.7", 2},
                                                   {" 4", 4},
                                                   {"99999999999999999999", std::numeric_limits<int>::max()}}) {
        Options o;
        o.get("sub_pixel") = c.value;
        w.setOptions(o);
        EXPECT_EQ(w.subPixel(), c.expected) << "'" << c.value << "'";
    }

    struct Check {
        const char* value;
        bool expected;
    };
    for (const Check& c :
         std::vector<Check>{{"off", false}, {"OFF", true}, {"Off", true}, {"off ", true}, {"on", true}, {"", true}}) {
        Options o;
        o.get("check_src_roi") = c.value;
        w.setOptions(o);
        EXPECT_EQ(w.check_src_roi_, c.expected) << "'" << c.value << "'";
    }

    // Positions outside the source region are kept only by the one-pass
    // builder with the region test off.
    struct Builder {
        const char* buildMapGpu;
        const char* checkSrcRoi;
        bool keepsOutside;
    };
    // Valid-pixel count of the first case that drops outside positions; every later such case must
    // give the same count.
    int inside = -1;
    // Only a builder of exactly "off" with a region test of exactly "off" keeps positions beyond
    // the source; "OFF" does not select that builder.
    for (const Builder& c : std::vector<Builder>{{"off", "off", true},
                                                 {"off", "on", false},
                                                 {"", "off", false},
                                                 {"OFF", "off", false},
                                                 {"on", "", false}}) {
        Options o;
        o.get("build_map_gpu") = c.buildMapGpu;
        o.get("check_src_roi") = c.checkSrcRoi;
        ASSERT_TRUE(w.setOptions(o));
        const int valid = cv::countNonZero(w.mask().mat());
        const cv::Mat& mx = w.xmap().mat();
        double lo, hi;
        cv::minMaxLoc(mx, &lo, &hi);
        SCOPED_TRACE(std::string(c.buildMapGpu) + "/" + c.checkSrcRoi);
        if (c.keepsOutside) {
            // A column past 199 lies outside the 200-pixel-wide source.
            EXPECT_GT(hi, 200);  // beyond the 200-pixel source
        } else {
            EXPECT_LT(hi, 200);
            if (inside < 0)
                inside = valid;
            EXPECT_EQ(valid, inside);
        }
    }
}

TEST(WarperApply, RemapGpuOptionAndEmptySources)
{
    Warper w;
    ASSERT_TRUE(w.init(rectilinear(200, 150, 40), equirect(360, 180)));
    const cv::Mat frame(150, 200, CV_8U, cv::Scalar(200));
    struct Case {
        const char* remapGpu;
        bool remaps;
    };
    // Only exactly "on" leaves warp's output as it was; "On", a trailing space and empty all
    // remap. remap itself always writes the panorama.
    for (const Case& c : std::vector<Case>{{"on", false}, {"On", true}, {"on ", true}, {"", true}}) {
        Options o;
        o.get("remap_gpu") = c.remapGpu;
        ASSERT_TRUE(w.setOptions(o));
        // A 3x3 filler, so an output warp never wrote can be told apart by its size.
        tarsin::Datum out(cv::Mat(3, 3, CV_8U, cv::Scalar(7)));
        w.warp(tarsin::Datum(frame), out, cv::INTER_LINEAR);
        EXPECT_EQ(out.mat().size() == cv::Size(360, 180), c.remaps) << "'" << c.remapGpu << "'";
        cv::Mat direct;
        w.remap(frame, direct, cv::INTER_LINEAR);
        EXPECT_EQ(direct.size(), cv::Size(360, 180));
    }

    Warper fresh;
    ASSERT_TRUE(fresh.init(rectilinear(200, 150, 40), equirect(360, 180)));
    ASSERT_TRUE(fresh.setOptions(Options()));
    tarsin::Datum out;
    fresh.warp(tarsin::Datum(), out, cv::INTER_LINEAR);
    EXPECT_TRUE(out.empty());
    // Default options carry no remap_gpu entry, though the key is read when given.
    EXPECT_EQ(fresh.options().entries().count("remap_gpu"), 0u);

    // (-1, -1) reads 0 in every channel.
    const cv::Mat mapX = (cv::Mat_<float>(1, 2) << -1, 1);
    const cv::Mat mapY = (cv::Mat_<float>(1, 2) << -1, 1);
    fresh.copyMaps(mapX, mapY, cv::Mat());
    cv::Mat colour(4, 4, CV_8UC3, cv::Scalar(9, 8, 7)), remapped;
    fresh.remap(colour, remapped, cv::INTER_CUBIC);
    EXPECT_EQ(remapped.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(remapped.at<cv::Vec3b>(0, 1), cv::Vec3b(9, 8, 7));
}

TEST(WarperMaps, SetValidateAndRestrict)
{
    Warper w;
    // Read as (x, y) pairs: (0, 1) and (1, 0) on the top row, (-1, -1) and (1, 1) below.
    const cv::Mat mapX = (cv::Mat_<float>(2, 2) << 0, 1, -1, 1);
    const cv::Mat mapY = (cv::Mat_<float>(2, 2) << 1, 0, -1, 1);
    w.setMaps(tarsin::Datum(mapX), tarsin::Datum(mapY), tarsin::Datum());
    // Through setMaps a zero column counts as invalid, so (0, 0) is 0, unlike validateMaps below,
    // which keeps it at 255.
    EXPECT_EQ(w.mask().mat().at<uchar>(0, 0), 0);  // column map is 0 there
    EXPECT_EQ(w.mask().mat().at<uchar>(1, 1), 255);

    Warper v;
    v.copyMaps(mapX, mapY, cv::Mat());
    ASSERT_TRUE(v.validateMaps());
    EXPECT_EQ(v.mask().mat().at<uchar>(1, 0), 0);
    EXPECT_EQ(v.mask().mat().at<uchar>(0, 0), 255);

    Warper mismatched;
    // Maps with different row counts, and a Warper with no maps, both fail validation.
    mismatched.copyMaps(mapX, cv::Mat(3, 2, CV_32F, cv::Scalar(0)), cv::Mat());
    EXPECT_FALSE(mismatched.validateMaps());
    EXPECT_FALSE(Warper().validateMaps());

    // Source-space mask warped into the destination and ANDed in.
    const cv::Mat sourceMask = (cv::Mat_<uchar>(2, 2) << 255, 0, 255, 255);
    v.restrictMask(tarsin::Datum(sourceMask));
    EXPECT_EQ(v.mask().mat().at<uchar>(0, 0), 255);  // samples column 0, row 1
    EXPECT_EQ(v.mask().mat().at<uchar>(0, 1), 0);    // samples column 1, row 0: masked out
    EXPECT_EQ(v.mask().mat().at<uchar>(1, 1), 255);
    // Columns under a 0 in the mask become 0: (0, 1) drops from 1 to 0, while (1, 1) keeps 1.
    v.zeroMapsOutsideMask();
    EXPECT_EQ(v.xmap().mat().at<float>(0, 1), 0);
    EXPECT_EQ(v.xmap().mat().at<float>(1, 1), 1);
}

TEST(WarperSetUp, FromBytesAndSharedTables)
{
    Warper w;
    ASSERT_TRUE(
        w.initFromStrings(rectilinear(200, 150, 40).SerializeAsString(), equirect(360, 180).SerializeAsString()));
    // Bytes that are no record leave the Warper as it was.
    EXPECT_FALSE(w.initFromStrings("\xff\xff garbage", equirect(90, 45).SerializeAsString()));
    // The width is still 360, not 90, so the failed call changed nothing.
    EXPECT_EQ(w.dstParam().equirectangular_parameter().width(), 360);

    // Options from bytes; bytes that are no record count as empty Options.
    Options oneSample;
    oneSample.get("build_map_gpu") = "off";
    oneSample.get("sub_pixel") = "2";
    EXPECT_TRUE(w.setOptionsFromString(oneSample.toString()));
    EXPECT_EQ(w.subPixel(), 2);
    EXPECT_EQ(w.options().entries().at("build_map_gpu"), "off");
    // Unreadable bytes still succeed and reset every option to its empty default.
    EXPECT_TRUE(w.setOptionsFromString("\xff\xff garbage"));
    EXPECT_EQ(w.options().entries().at("build_map_gpu"), "");

    // The maps handed out share the tables and know their size.
    tarsin::Datum mapX, mapY;
    // The handed-out maps must point at the Warper's own table data.
    w.getMaps(mapX, mapY);
    EXPECT_EQ(mapX.width(), 360);
    EXPECT_EQ(mapY.height(), 180);
    EXPECT_EQ(mapX.mat().data, w.xmap().mat().data);
    EXPECT_EQ(mapY.mat().data, w.ymap().mat().data);
}

TEST(WarperRecord, RoundTripAndRefusals)
{
    tarsin::WarperProto empty;
    // Even a Warper with nothing set writes all five parts of the record.
    Warper().toProto(&empty);
    EXPECT_TRUE(empty.has_src_param() && empty.has_dst_param() && empty.has_xmap() && empty.has_ymap() &&
                empty.has_mask());

    Warper built;
    ASSERT_TRUE(built.init(rectilinear(200, 150, 40), equirect(360, 180)));
    ASSERT_TRUE(built.setOptions(Options()));
    Warper loaded;
    // Loading the record must rebuild both projectors and give identical tables and output.
    ASSERT_TRUE(loaded.fromString(built.toString()));
    ASSERT_TRUE(loaded.src_projector_ && loaded.dst_projector_);
    EXPECT_EQ(cv::norm(loaded.xmap().mat(), built.xmap().mat(), cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(loaded.mask().mat(), built.mask().mat(), cv::NORM_INF), 0);
    const cv::Mat frame(150, 200, CV_8U, cv::Scalar(33));
    cv::Mat a, b;
    built.remap(frame, a, cv::INTER_LINEAR);
    loaded.remap(frame, b, cv::INTER_LINEAR);
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0);

    // Hex of the warped record, and nothing for bytes that are no record.
    const std::string hex = built.warpSerialized(tarsin::Datum(frame).toString());
    tarsin::Datum decoded;
    ASSERT_TRUE(
        decoded.fromString(std::string(reinterpret_cast<const char*>(tarsin::hexToBytes(hex).data()), hex.size() / 2)));
    EXPECT_EQ(decoded.mat().size(), cv::Size(360, 180));
    EXPECT_EQ(built.warpSerialized("\xff\xff garbage"), "");

    tarsin::WarperProto cubemap;
    // A cubemap source has no projector here, so loading fails and the source projector stays
    // null.
    cubemap.mutable_src_param()->set_observation_type(ObservationParameter::CUBEMAP);
    *cubemap.mutable_dst_param() = equirect(360, 180);
    Warper refused;
    EXPECT_FALSE(refused.fromProto(cubemap));
    EXPECT_FALSE(refused.src_projector_);
}

TEST(WarperPoints, MappingsRelativeToRegions)
{
    Warper w;
    ASSERT_TRUE(w.init(rectilinear(200, 150, 40), equirect(360, 180)));
    // The first two roi entries are the region's x and y offsets.
    const std::vector<int> src = w.src_projector_->roi(), dst = w.dst_projector_->roi();
    float u = -99, v = -99;
    // Coordinates relative to the regions: source (0, 0) in its region must equal mapPoint and the
    // full-frame mapping minus the destination offset.
    ASSERT_TRUE(w.mapSrcToDstInRoi(0, 0, &u, &v));
    float pu = 0, pv = 0;
    ASSERT_TRUE(w.mapPoint(0, 0, pu, pv));
    EXPECT_EQ(pu, u);
    EXPECT_EQ(pv, v);
    float fu, fv;
    ASSERT_TRUE(w.mapSrcToDst(static_cast<float>(src[0]), static_cast<float>(src[1]), &fu, &fv));
    EXPECT_FLOAT_EQ(u, fu - dst[0]);
    EXPECT_FLOAT_EQ(v, fv - dst[1]);
    float bu, bv;
    // Mapping back must land within a hundredth of a pixel of the start.
    ASSERT_TRUE(w.mapDstToSrcInRoi(u, v, &bu, &bv));
    EXPECT_NEAR(bu, 0, 1e-2);
    EXPECT_NEAR(bv, 0, 1e-2);
    // The panorama's back has no rectilinear pixel; the outputs stay as they were.
    u = v = -99;
    // Column 0 of the panorama looks backwards, so there is no source pixel and the outputs keep
    // -99.
    EXPECT_FALSE(w.mapDstToSrcInRoi(0, 90, &u, &v));
    EXPECT_EQ(u, -99);

    // Keeps its projectors when handed a missing one.
    const auto previous = w.src_projector_;
    // A null projector is refused without touching the pair; swapping the two is accepted and
    // makes the source equirectangular.
    EXPECT_FALSE(w.initFromProjectors(nullptr, w.dst_projector_));
    EXPECT_EQ(w.src_projector_, previous);
    EXPECT_TRUE(w.initFromProjectors(w.dst_projector_, w.src_projector_));
    EXPECT_EQ(w.srcParam().observation_type(), ObservationParameter::EQUIRECTANGULAR);
}

TEST(WarperSupersampled, SamplesAtSubPixelOffsets)
{
    Warper w;
    ASSERT_TRUE(w.init(rectilinear(200, 150, 40), rectilinear(100, 80, 30)));
    ASSERT_TRUE(w.setOptions(Options()));
    cv::Mat mx, my, mk;
    // Factor 2 gives 2 × 2 samples per pixel, stored as four channels.
    ASSERT_TRUE(w.buildMapsSupersampled(w.src_projector_, w.dst_projector_, 2, mx, my, mk));
    ASSERT_EQ(mx.type(), CV_32FC(4));
    ASSERT_EQ(mk.type(), CV_8UC(4));
    for (const cv::Point p : {cv::Point(10, 20), cv::Point(50, 40), cv::Point(99, 79)}) {
        // Channel n * 2 + m holds the sample at (m / 2, n / 2).
        EXPECT_EQ(mx.ptr<float>(p.y)[p.x * 4], w.xmap().mat().at<float>(p));
        for (int c = 0; c < 4; ++c) {
            // Channel 3, for example, gives du = 0.5 and dv = 0.5.
            const float du = (c % 2) * 0.5f, dv = (c / 2) * 0.5f;
            float u, v;
            ASSERT_TRUE(w.mapDstToSrcInRoi(p.x + du, p.y + dv, &u, &v));
            EXPECT_FLOAT_EQ(mx.ptr<float>(p.y)[p.x * 4 + c], u) << p << c;
            EXPECT_FLOAT_EQ(my.ptr<float>(p.y)[p.x * 4 + c], v) << p << c;
            EXPECT_EQ(mk.ptr<uchar>(p.y)[p.x * 4 + c], 1);
        }
    }
}

TEST(WarperBadInput, FailedProjectorsAreReportedNotUsed)
{
    // Each case makes init fail; afterwards the maps must stay empty, every mapping and the
    // supersampled build must fail, and setOptions must fail with both builders.
    ObservationParameter zeroFocal = fisheye(Lens());
    zeroFocal.mutable_camera_parameter()->set_focal(0);
    ObservationParameter zeroSize = equirect(0, 0);
    ObservationParameter cubemap;
    cubemap.set_observation_type(ObservationParameter::CUBEMAP);
    struct Case {
        const char* name;
        ObservationParameter src, dst;
    };
    const std::vector<Case> cases = {
        {"source with zero focal length", zeroFocal, equirect(360, 180)},
        {"destination without size", fisheye(Lens()), zeroSize},
        {"unknown observation type", cubemap, equirect(360, 180)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Warper w;
        EXPECT_FALSE(w.init(c.src, c.dst));
        for (const char* builder : {"", "off"}) {
            Options o;
            o.get("build_map_gpu") = builder;
            EXPECT_FALSE(w.setOptions(o));
            EXPECT_TRUE(w.xmap().empty());
            EXPECT_TRUE(w.mask().empty());
        }
        float u, v;
        EXPECT_FALSE(w.mapSrcToDstInRoi(0, 0, &u, &v));
        EXPECT_FALSE(w.mapDstToSrc(0, 0, &u, &v));
        cv::Mat mx, my, mk;
        EXPECT_FALSE(w.buildMapsSupersampled(w.src_projector_, w.dst_projector_, 2, mx, my, mk));
    }
    // With no init at all, setOptions also fails.
    EXPECT_FALSE(Warper().setOptions(Options()));
}

}  // namespace
