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
#include "tests/support/GlogCapture.h"

#include "ReaderHarness.h"
#include "Stereo180Scene.h"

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
using namespace stereo180_scene;

constexpr int kOutW = 2048, kOutH = 1024;  // the export: the depth's own size, no resampling
constexpr double kRectifiedPixelsPerRadian = 1024 / tarsin::kPi;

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
    QMetaObject::invokeMethod(
        reader, [=] { reader->quit(); }, Qt::BlockingQueuedConnection);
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
                truthColour.at<cv::Vec3b>(y, h * half + x) =
                    cv::Vec3b(cv::saturate_cast<uchar>(c[0] * 255), cv::saturate_cast<uchar>(c[1] * 255),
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
    const bool withModel = QFile::exists(QCoreApplication::applicationDirPath() + "/models/upwc2.0_bidir_cpu.txt");
    EXPECT_EQ(withModel, ORVICA_EXPECT_MODEL != 0) << "the program's folder is not the one this build meant";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString photo = dir.filePath("stereo_scene.jpg");
    ASSERT_EQ(makePhoto(photo.toStdString()), "");
    // The depth road's lines, verbose ones included (the writer service
    // still prints a line of its own on standard output).
    const test_support::VerboseLog verbose(1);
    const test_support::GlogCapture log;
    const Export exported = exportWithDepth(photo, dir.path());
    const std::string printed = log.text();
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
