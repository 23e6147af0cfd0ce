// The 180° depth against the truth. A stereo photo of a scene whose geometry
// is known -- textured flat objects at 55, 90 and 150 cm, a floor and a far
// background -- is ray-cast through the camera's own calibration (each lens
// with a small rotation and centre error of its own), opened by the source
// reader and exported as EXR colour + depth by the render and writer services,
// as the window exports it. The depth of every output pixel is turned back
// into the parallax (pixels of the 1024-pixel rectified eye) and compared,
// object by object, with the parallax of the true scene point. The program is
// built twice: beside the correspondence model and in a folder without it
// (the stitcher's own matcher then gives the depth).

#include "app/RenderService.h"
#include "app/SourceReader.h"
#include "app/WriterService.h"
#include "base/angles.h"
#include "camera/Projector.h"
#include "camera/rig_conversions.h"
#include "media/StitchedDepthExr.h"
#include "orvica/Stitch180.h"
#include "tools/RecordingFixtures.h"

#include "ReaderHarness.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

using app_test::waitFor;
using tarsin::RigCamera;

constexpr int kFrameW = 1920, kFrameH = 960;  // the photo: both lenses side by side
constexpr int kOutW = 2048, kOutH = 1024;     // the export: the depth's own size, no resampling
constexpr double kRectifiedPixelsPerRadian = 1024 / tarsin::kPi;

// Lengths are in centimetres: the exported depth, 2560 / distance in the
// calibration's length unit, is saturated at 255 for points nearer than 10
// units, so the unit must be small enough for half a metre to be measured.
constexpr double kUnitsPerMetre = 100;

// The camera's three lenses with the 180° pair (lenses 1 and 2) each turned
// a little and its centre off by a few pixels, as a real camera's are; the
// pair 6.4 cm apart.
std::vector<RigCamera> cameras()
{
    std::vector<RigCamera> c = tarsin::fixtures::defaultCameras(kFrameW, kFrameH);
    for (RigCamera& lens : c)
        lens.setExtrinsics(lens.R, lens.t * kUnitsPerMetre);
    struct Error {
        int lens;
        cv::Vec3d rotation;  // axis times angle, radians
        double dx, dy;       // principal point, pixels
    };
    for (const Error& e : {Error{1, {0.010, -0.008, 0.006}, 2.5, -1.5}, Error{2, {-0.007, 0.012, -0.009}, -2.0, 3.0}}) {
        RigCamera& lens = c[e.lens];
        const cv::Vec3d centre = -(lens.R.t() * lens.t);
        cv::Matx33d turn;
        cv::Rodrigues(e.rotation, turn);
        const cv::Matx33d R = turn * lens.R;
        lens.setExtrinsics(R, -(R * centre));
        lens.setFocalAndCenter(lens.fx, lens.fy, lens.cx + e.dx, lens.cy + e.dy);
    }
    return c;
}

cv::Vec3d centreOf(const RigCamera& lens)
{
    return -(lens.R.t() * lens.t);
}

// The scene, in rig coordinates (x right, y down, z forward; the calibration's
// length unit). Each surface carries a smooth random texture of its own whose
// grain is about three pixels of the photo wherever it is seen.
enum Object { Near, Middle, Far, Floor, Background, kObjects, None = kObjects };
const char* const kObjectNames[] = {"near (55 cm)", "middle (90 cm)", "far (150 cm)", "floor", "background"};

struct Surface {
    int axis;             // the coordinate held constant: 2 a wall facing the camera, 1 the floor
    double at;            // its value
    cv::Rect2d extent;    // in the two other coordinates (x, y for a wall; x, z for the floor)
    double texel;         // length per texture pixel
    cv::Vec3f tint;
};

class Scene {
public:
    Scene()
    {
        const double inf = 1e6;
        // In metres, scaled to the calibration's unit below; tints are BGR.
        m_surfaces = {
            {2, 0.55, {-0.17, -0.20, 0.14, 0.12}, 0.55 * 0.0014, {1.0f, 0.6f, 0.6f}},
            {2, 0.90, {0.03, -0.12, 0.22, 0.22}, 0.90 * 0.0014, {0.6f, 1.0f, 0.6f}},
            {2, 1.50, {0.00, -0.60, 0.40, 0.30}, 1.50 * 0.0014, {0.6f, 0.6f, 1.0f}},
            {1, 0.45, {-3.0, 0.30, 6.0, 3.7}, 0.0025, {0.9f, 0.9f, 0.7f}},
            {2, 8.00, {-inf, -inf, 2 * inf, 2 * inf}, 8.0 * 0.0014, {0.8f, 0.8f, 0.8f}},
        };
        for (Surface& surface : m_surfaces) {
            surface.at *= kUnitsPerMetre;
            surface.texel *= kUnitsPerMetre;
            surface.extent = cv::Rect2d(surface.extent.x * kUnitsPerMetre, surface.extent.y * kUnitsPerMetre,
                                        surface.extent.width * kUnitsPerMetre, surface.extent.height * kUnitsPerMetre);
        }
        for (size_t k = 0; k < m_surfaces.size(); ++k) {
            cv::RNG rng(101 + static_cast<unsigned>(k));
            cv::Mat coarse(64, 64, CV_32FC3);
            rng.fill(coarse, cv::RNG::UNIFORM, 0.1, 0.95);
            cv::Mat texture;
            cv::resize(coarse, texture, cv::Size(512, 512), 0, 0, cv::INTER_CUBIC);
            m_textures.push_back(texture);
        }
    }

    // The nearest surface along the ray, its point and colour (BGR, 0..1).
    Object hit(const cv::Vec3d& origin, const cv::Vec3d& direction, cv::Vec3d* point, cv::Vec3f* colour) const
    {
        double best = std::numeric_limits<double>::infinity();
        Object found = None;
        for (size_t k = 0; k < m_surfaces.size(); ++k) {
            const Surface& s = m_surfaces[k];
            if (std::abs(direction[s.axis]) < 1e-12)
                continue;
            const double t = (s.at - origin[s.axis]) / direction[s.axis];
            if (t <= 0 || t >= best)
                continue;
            const cv::Vec3d p = origin + t * direction;
            const cv::Point2d q(p[0], s.axis == 2 ? p[1] : p[2]);
            if (!s.extent.contains(q))
                continue;
            best = t;
            found = static_cast<Object>(k);
            if (point)
                *point = p;
            if (colour) {
                const cv::Mat& texture = m_textures[k];
                const auto wrap = [](double v, int n) { return v - std::floor(v / n) * n; };
                const double u = wrap(q.x / s.texel, texture.cols - 1), v = wrap(q.y / s.texel, texture.rows - 1);
                const int x = static_cast<int>(u), y = static_cast<int>(v);
                const float fx = static_cast<float>(u - x), fy = static_cast<float>(v - y);
                const auto at = [&](int yy, int xx) { return texture.at<cv::Vec3f>(std::min(yy, texture.rows - 1), std::min(xx, texture.cols - 1)); };
                const cv::Vec3f c = (1 - fy) * ((1 - fx) * at(y, x) + fx * at(y, x + 1)) +
                                    fy * ((1 - fx) * at(y + 1, x) + fx * at(y + 1, x + 1));
                *colour = c.mul(s.tint);
            }
        }
        return found;
    }

private:
    std::vector<Surface> m_surfaces;
    std::vector<cv::Mat> m_textures;
};

// The photo as the camera writes it: lens 1 in the left half (stored upside
// down), lens 2 in the right, each pixel the mean of 2 x 2 rays.
cv::Mat renderPhoto(const Scene& scene, const std::vector<RigCamera>& lenses)
{
    cv::Mat frame(kFrameH, kFrameW, CV_8UC3, cv::Scalar::all(0));
    for (const int k : {1, 2}) {
        const std::shared_ptr<tarsin::Projector> lens =
            tarsin::ProjectorCreator::create(tarsin::cameraObservation(lenses[k], -1));
        const cv::Vec3d origin = centreOf(lenses[k]);
        const int x0 = k == 1 ? 0 : kFrameW / 2;
        for (int y = 0; y < kFrameH; ++y) {
            for (int x = x0; x < x0 + kFrameW / 2; ++x) {
                cv::Vec3f sum(0, 0, 0);
                int rays = 0;
                for (const float sy : {-0.25f, 0.25f}) {
                    for (const float sx : {-0.25f, 0.25f}) {
                        float X, Y, Z;
                        if (!lens->pixelToWorld(x + sx, y + sy, X, Y, Z))
                            continue;
                        cv::Vec3f colour;
                        if (scene.hit(origin, cv::Vec3d(X, Y, Z), nullptr, &colour) != None) {
                            sum += colour;
                            ++rays;
                        }
                    }
                }
                if (rays == 4)
                    frame.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(sum[0] * 255 / 4),
                                                          cv::saturate_cast<uchar>(sum[1] * 255 / 4),
                                                          cv::saturate_cast<uchar>(sum[2] * 255 / 4));
            }
        }
    }
    cv::Mat left = frame.colRange(0, kFrameW / 2);
    cv::flip(left, left, 0);
    return frame;
}

std::string makePhoto(const QString& path)
{
    tarsin::fixtures::RecordingPlan plan;
    plan.mode = 2;
    plan.width = kFrameW;
    plan.height = kFrameH;
    plan.cameras = cameras();
    if (!cv::imwrite(path.toStdString(), renderPhoto(Scene(), plan.cameras), {cv::IMWRITE_JPEG_QUALITY, 95}))
        return "cannot write " + path.toStdString();
    return tarsin::fixtures::insertJpegSegment(path.toStdString(), tarsin::fixtures::photoMetadata(plan));
}

// The EXR of one 180° photo exported with depth, by the services the window
// drives: the source reader opens the photo and hands its frame to the render
// service, whose frames go to the writer service.
struct Export {
    std::string error;
    QString exr;
};

Export exportWithDepth(const QString& photo, const QString& folder)
{
    Export result;
    RenderService render;
    if (!render.startWorker()) {
        result.error = "no GL context";
        return result;
    }
    WriterService writer;
    QThread readerThread;
    SourceReader* reader = new SourceReader;
    reader->moveToThread(&readerThread);
    readerThread.start();

    bool opened = false, stitcherReady = false, writerReady = false, writerStopped = false;
    SourceInfo info;
    QObject::connect(reader, &SourceReader::fileOpenSuccess, &render, [&](SourceInfo i, int) {
        info = i;
        opened = true;
    });
    QObject::connect(reader, &SourceReader::fileOpenFailure, &render,
                     [&](QString, int) { result.error = "the photo did not open"; });
    QObject::connect(reader, &SourceReader::updateStitcher, &render, &RenderService::updateStitcher);
    QObject::connect(&render, &RenderService::stitcherUpdated, reader, [&](int index) {
        stitcherReady = true;
        reader->stitcherUpdated(index);
    });
    QObject::connect(reader, &SourceReader::stitchFrame, &render, &RenderService::stitchFrame);
    QObject::connect(reader, &SourceReader::prepareOutput, &writer, &WriterService::prepareOutput);
    QObject::connect(&writer, &WriterService::readyToStitch, &render, [&](ServiceName) { writerReady = true; });
    QObject::connect(&writer, &WriterService::serviceError, &render,
                     [&](ServiceName, QString text) { result.error = text.toStdString(); });
    render.handExportFramesTo(writer);
    QObject::connect(&render, &RenderService::writeFrame, &writer, &WriterService::writeFrame);
    QObject::connect(&render, &RenderService::stitchingFinished, &writer, &WriterService::cancelStitching);
    QObject::connect(&writer, &WriterService::stitchingStopped, &render, [&](ServiceName) { writerStopped = true; });

    const auto until = [&](const std::function<bool()>& done) {
        return waitFor([&] { return done() || !result.error.empty(); }, 600000) && result.error.empty();
    };
    QMetaObject::invokeMethod(reader, [=] { reader->sourceFileAdded({photo}, 0, false); });
    if (until([&] { return opened && stitcherReady; })) {
        // The window's settings for an EXR export of a 180° photo; no
        // stabilisation, so that the output looks straight ahead.
        RenderConfig config = RenderConfig::forOpenedSource(info.cameraMode, true);
        config.stabilization = RenderConfig::STAB_NONE;
        config.depth_on = true;
        config.output_width = kOutW;
        config.output_height = kOutH;
        config.output_kind = RenderConfig::OUTPUT_EXR;
        config.decode_yuv = true;
        config.readback_i420 = true;
        config.start_frame = 0;
        config.end_frame = 1;
        const pRenderJob request =
            makeRenderJob(config, info.metadata, 0, State::STITCHING, false, false, false, false);
        request->output_view = true;
        OutputInfo out;
        out.outputType = RenderConfig::OUTPUT_EXR;
        out.outputDir = folder;
        out.baseName = "depth";
        out.outputSize = QSize(kOutW, kOutH);
        out.writeDepth = true;
        QMetaObject::invokeMethod(reader, [=] { reader->prepareToStitch(0, request, out); });
        if (until([&] { return writerReady; })) {
            QMetaObject::invokeMethod(reader, [=] { reader->startStitching(0, request); });
            until([&] { return writerStopped; });
        }
    }
    result.exr = writer.outputInfo().filePath;
    QMetaObject::invokeMethod(reader, [=] { reader->quit(); }, Qt::BlockingQueuedConnection);
    readerThread.quit();
    readerThread.wait();
    delete reader;
    return result;
}

// Parallax (rectified-eye pixels) of a scene point: the angle the baseline
// spans seen from it.
double parallaxOf(const cv::Vec3d& point, const cv::Vec3d& first, const cv::Vec3d& second)
{
    const cv::Vec3d a = point - first, b = point - second;
    const double c = a.dot(b) / (cv::norm(a) * cv::norm(b));
    return std::acos(std::clamp(c, -1.0, 1.0)) * kRectifiedPixelsPerRadian;
}

// The exported value v of an eye's pixel is 2560 / the distance of its point
// from that eye (the triangle of both eyes and the point, solved by the law
// of sines): the point on the eye's ray at that distance.
bool pointOfDepth(float value, const cv::Vec3d& eye, const cv::Vec3d& direction, cv::Vec3d* point)
{
    if (!(value > 0) || !std::isfinite(value))
        return false;
    *point = eye + (2560.0 / value) * direction;
    return true;
}

struct Errors {
    std::vector<double> values;  // |parallax error|, pixels
    double median() { return quantile(0.5); }
    double quantile(double q)
    {
        if (values.empty())
            return std::numeric_limits<double>::infinity();
        std::vector<double> v = values;
        const size_t k = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
        std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
        return v[k];
    }
    double within(double limit) const
    {
        if (values.empty())
            return 0;
        return static_cast<double>(std::count_if(values.begin(), values.end(), [&](double e) { return e <= limit; })) /
               static_cast<double>(values.size());
    }
};

struct Measured {
    Errors objects[kObjects];
    double colourPsnr = 0;
};

// Every output pixel of both eyes: its ray from its eye through the output
// view, the true scene point on it, and the parallax the exported depth
// says. Objects are measured a few pixels in from their outlines (the depth
// is warped bicubically, which mixes values across an outline).
Measured measure(const cv::Mat& depth, const cv::Mat& colour, const std::vector<RigCamera>& lenses)
{
    tarsin::Rig rig;
    rig.cameras = lenses;
    rig.count = static_cast<int32_t>(lenses.size());
    const tarsin::ObservationParameter view =
        tarsin::outputView180(tarsin::makeEquirectView180(rig, kFrameW, kFrameH), tarsin::Output180::Equirect,
                              cv::Matx33d::eye(), kOutW, kOutH, 0, 0, 0);
    const std::shared_ptr<tarsin::Projector> projector = tarsin::ProjectorCreator::create(view);
    const Scene scene;
    const cv::Vec3d eyes[2] = {centreOf(lenses[1]), centreOf(lenses[2])};
    const int half = kOutW / 2;

    Measured m;
    cv::Mat truthColour(kOutH, kOutW, CV_8UC3, cv::Scalar::all(0));
    cv::Mat known(kOutH, kOutW, CV_8U, cv::Scalar(0));
    for (int h = 0; h < 2; ++h) {
        cv::Mat ids(kOutH, half, CV_8U, cv::Scalar(None));
        cv::Mat parallax(kOutH, half, CV_64F, cv::Scalar(0));
        cv::Mat measured(kOutH, half, CV_64F, cv::Scalar(-1));
        for (int y = 0; y < kOutH; ++y) {
            for (int x = 0; x < half; ++x) {
                float X, Y, Z;
                if (!projector->pixelToWorld(2.0f * x + 0.5f - kOutW / 2, static_cast<float>(y), X, Y, Z))
                    continue;
                cv::Vec3d direction(X, Y, Z);
                direction /= cv::norm(direction);
                // Only the middle of the view: the rims are faded by the border mask.
                if (direction[2] < std::cos(tarsin::degreesToRadians(55)))
                    continue;
                cv::Vec3d point;
                cv::Vec3f c;
                const Object id = scene.hit(eyes[h], direction, &point, &c);
                if (id == None)
                    continue;
                ids.at<uchar>(y, x) = static_cast<uchar>(id);
                parallax.at<double>(y, x) = parallaxOf(point, eyes[0], eyes[1]);
                truthColour.at<cv::Vec3b>(y, h * half + x) = cv::Vec3b(
                    cv::saturate_cast<uchar>(c[0] * 255), cv::saturate_cast<uchar>(c[1] * 255),
                    cv::saturate_cast<uchar>(c[2] * 255));
                known.at<uchar>(y, h * half + x) = 255;
                cv::Vec3d seen;
                if (pointOfDepth(depth.at<float>(y, h * half + x), eyes[h], direction, &seen))
                    measured.at<double>(y, x) = parallaxOf(seen, eyes[0], eyes[1]);
            }
        }
        for (int k = 0; k < kObjects; ++k) {
            cv::Mat inside = ids == k;
            cv::erode(inside, inside, cv::Mat(), cv::Point(-1, -1), 5);
            for (int y = 0; y < kOutH; ++y)
                for (int x = 0; x < half; ++x)
                    if (inside.at<uchar>(y, x)) {
                        const double got = measured.at<double>(y, x);
                        m.objects[k].values.push_back(got < 0 ? 1e3 : std::abs(got - parallax.at<double>(y, x)));
                    }
        }
    }
    cv::erode(known, known, cv::Mat(), cv::Point(-1, -1), 2);
    cv::Mat difference;
    cv::absdiff(colour, truthColour, difference);
    difference.convertTo(difference, CV_64FC3);
    const cv::Scalar meanSquare = cv::mean(difference.mul(difference), known);
    const double mse = (meanSquare[0] + meanSquare[1] + meanSquare[2]) / 3;
    m.colourPsnr = 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-12));
    return m;
}

cv::Mat exrColour(const cv::Mat& r, const cv::Mat& g, const cv::Mat& b)
{
    cv::Mat bgr;
    cv::merge(std::vector<cv::Mat>{b, g, r}, bgr);
    bgr.convertTo(bgr, CV_8UC3, 255);
    return bgr;
}

// One name per build of this file, so that both runs are told apart.
#if ORVICA_EXPECT_MODEL
#define DEPTH_TRUTH_SUITE Stereo180DepthTruthWithModel
#else
#define DEPTH_TRUTH_SUITE Stereo180DepthTruthWithoutModel
#endif

TEST(DEPTH_TRUTH_SUITE, EveryObjectGetsItsTrueParallax)
{
    const bool withModel =
        QFile::exists(QCoreApplication::applicationDirPath() + "/models/upwc2.0_bidir_cpu.txt");
    EXPECT_EQ(withModel, ORVICA_EXPECT_MODEL != 0) << "the program's folder is not the one this build meant";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString photo = dir.filePath("stereo_scene.jpg");
    ASSERT_EQ(makePhoto(photo), "");
    testing::internal::CaptureStdout();
    const Export exported = exportWithDepth(photo, dir.path());
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(exported.error, "");
    ASSERT_TRUE(QFile::exists(exported.exr)) << exported.exr.toStdString();

    cv::Mat r, g, b, depth;
    int width = 0, height = 0;
    tarsin::readColorDepthExr(exported.exr.toStdString(), r, g, b, depth, width, height);
    ASSERT_EQ(cv::Size(width, height), cv::Size(kOutW, kOutH));
    const cv::Mat colour = exrColour(r, g, b);
    cv::imwrite(std::string(withModel ? "with" : "without") + "_model_colour.png", colour);
    cv::Mat preview;
    depth.convertTo(preview, CV_8U, 3);
    cv::imwrite(std::string(withModel ? "with" : "without") + "_model_depth.png", preview);

    // With the model its flow carries the depth; the stitcher's matcher only
    // mends the pixels where the pair does not bear the flow out (a flow of
    // the wrong eye, say, fails nearly everywhere). Without it the matcher
    // gives the whole depth.
    const std::string mended = "flow matched again at ";
    const size_t at = printed.find(mended);
    if (withModel) {
        ASSERT_NE(printed.find("caffe_cpu_calc"), std::string::npos) << printed;
        const double share = at == std::string::npos ? 0 : std::atof(printed.c_str() + at + mended.size());
        std::printf("with the model: %.2f %% of the flow matched again\n", share);
        EXPECT_LT(share, 50.0);
    } else {
        EXPECT_EQ(printed.find("caffe_cpu_calc"), std::string::npos) << printed;
        EXPECT_EQ(at, std::string::npos) << printed;
    }

    const std::vector<RigCamera> lenses = cameras();
    Measured m = measure(depth, colour, lenses);
    // The referee: the colour lies where the true scene says, so the rays
    // that the depth is measured along are the output's own.
    std::printf("%s the model: colour against the ray-cast scene %.2f dB\n", withModel ? "with" : "without",
                m.colourPsnr);
    EXPECT_GT(m.colourPsnr, 19.0);
    for (int k = 0; k < kObjects; ++k) {
        Errors& e = m.objects[k];
        std::printf("  %-15s %7zu px: median %.3f px, p90 %.3f px, %.1f %% within 1 px\n", kObjectNames[k],
                    e.values.size(), e.median(), e.quantile(0.9), 100 * e.within(1.0));
        ASSERT_GT(e.values.size(), 1000u) << kObjectNames[k];
        EXPECT_LE(e.median(), 0.5) << kObjectNames[k];
        EXPECT_LE(e.quantile(0.9), 2.0) << kObjectNames[k];
        EXPECT_GE(e.within(1.0), 0.85) << kObjectNames[k];
    }

}

}  // namespace
