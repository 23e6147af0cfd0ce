// The stereo 180° stage on the stereo frame the fixture generator drew: the
// warp into the output projection (with and without the border mask, and the
// raw fisheye pair) against the CPU rasteriser of the same meshes, the depth
// computed once per stitcher, and the refocus passes.
#include "ShapeEngine/Stereo180Engine.h"

#include "ShapeEngine/DisplayEngines.h"

#include "../orvica/imu_test_support.h"
#include "../stereo/synthetic_pair.h"
#include "gl_test_support.h"
#include "tools/RecordingFixtures.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <memory>

using namespace shapeengine_test;

namespace {

constexpr int kW = 1920;
constexpr int kH = 960;

std::string stereoFramesDir()
{
    return std::string(ORVICA_BINARY_DIR) + "/tests/orvica/stereo_frames";
}

// Read-backs are bottom row first, as are the meshes' targets: row 0 of a
// read-back is the row the rasteriser puts at y = -1, so no flip is needed.
class Stereo180Test : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        frame = cv::imread(stereoFramesDir() + "/stereo.jpg", cv::IMREAD_COLOR);
        ASSERT_EQ(frame.size(), cv::Size(kW, kH));
        stitcher = makeStitcher();
        config.outputWidth = kW;
        config.outputHeight = kH;
        stage = std::make_unique<Stereo180Engine>("stereo180");
        QObject::connect(stage.get(), &Stereo180Engine::depthCalcStarted, [this] { ++started; });
        QObject::connect(stage.get(), &Stereo180Engine::depthCalcStopped, [this] { ++stopped; });

        // The frame as the fisheye border pass leaves it: a BGR target.
        engine.ensureFbo(target, kW, kH, GL_RGB, GL_BGR, GL_UNSIGNED_BYTE, false);
        gl.glBindTexture(GL_TEXTURE_2D, target.fbo->texture());
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kW, kH, GL_BGR, GL_UNSIGNED_BYTE, frame.data);
    }
    void TearDown() override
    {
        stage.reset();
        GlTest::TearDown();
    }

    static QSharedPointer<OrvicaStitcher> makeStitcher()
    {
        tarsin::Rig rig;
        rig.cameras = tarsin::fixtures::defaultCameras(kW, kH);
        rig.count = static_cast<int32_t>(rig.cameras.size());
        auto s = QSharedPointer<OrvicaStitcher>::create();
        s->init180(rig, kW, kH, 1024, 1024);
        float fov = 0;
        s->createEquirectOutputMesh(cv::Matx33d::eye(), kW, kH, 0, 0, fov);
        return s;
    }

    // Covered by the mesh, a few pixels in from its edges.
    cv::Mat inner(const Mesh& mesh) const
    {
        cv::Mat cover = orvica_test::meshCoverage(mesh, frame.size(), frame.size());
        cv::erode(cover, cover, cv::Mat(), cv::Point(-1, -1), 3);
        return cover;
    }

    cv::Mat frame;
    QSharedPointer<OrvicaStitcher> stitcher;
    Stereo180Config config;
    std::unique_ptr<Stereo180Engine> stage;
    int started = 0;
    int stopped = 0;
};

TEST(StereoBorderMask, WhiteDiscsFallingOffToBlack)
{
    const cv::Mat mask = makeStereoBorderMask(3840, 1920);
    ASSERT_EQ(mask.type(), CV_8UC3);
    const auto at = [&](int x, int y) { return mask.at<cv::Vec3b>(y, x); };
    for (const int cx : {960, 2880}) {
        EXPECT_EQ(at(cx, 960), cv::Vec3b(255, 255, 255));
        EXPECT_EQ(at(cx + 690, 960), cv::Vec3b(255, 255, 255));  // inside the white disc
        const cv::Vec3b edge = at(cx + 815, 960);                // half-way down the fall-off
        EXPECT_GT(edge[0], 90);
        EXPECT_LT(edge[0], 165);
        EXPECT_EQ(edge[0], edge[2]);
        EXPECT_EQ(at(cx + 940, 960), cv::Vec3b(0, 0, 0));
    }
    EXPECT_EQ(at(0, 0), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(at(1920, 960), cv::Vec3b(0, 0, 0));  // between the discs
}

// Equirectangular output with the mask: the eyes where the rasteriser puts
// them, times the mask; without it: the eyes alone, black only where no
// triangle lies; the fisheye pair: both halves, each upright (the first lens
// stores its rows reversed, as the camera's first lens does, and is turned
// back).
TEST_F(Stereo180Test, WarpIntoTheOutputProjection)
{
    const Stitch180Info& info = stitcher->stitch180Info;
    const cv::Mat drawn = orvica_test::drawMesh(info.equirectMesh, frame, frame.size());
    const cv::Mat cover = inner(info.equirectMesh);
    cv::Mat depth;

    stage->prepare(&parent, stitcher, config);
    stage->warpStereo(target, depth, config, false);
    EXPECT_TRUE(depth.empty());
    const cv::Mat masked = stage->readFbo(stage->outputColour());
    cv::Mat expected;
    cv::multiply(drawn, makeStereoBorderMask(kW, kH), expected, 1.0 / 255);
    const double maskedPsnr = psnr(masked, expected, cover);
    const cv::Mat black = makeStereoBorderMask(kW, kH) == 0;
    std::vector<cv::Mat> blackChannels;
    cv::split(black, blackChannels);
    double outsideMax = 0;
    cv::Mat grey;
    cv::cvtColor(masked, grey, cv::COLOR_BGR2GRAY);
    cv::minMaxLoc(grey, nullptr, &outsideMax, nullptr, nullptr, blackChannels[0]);

    config.mixBorder = false;
    stage->warpStereo(target, depth, config, false);
    const double plainPsnr = psnr(stage->readFbo(stage->outputColour()), drawn, cover);

    // Cylindrical and perspective: the output meshes the render worker builds.
    float fov = 0;
    stitcher->createCylindricalOutputMesh(cv::Matx33d::eye(), kW, kH, 0, 0, fov);
    stitcher->createRectilinearOutputMesh(cv::Matx33d::eye(), kW, kH, 0, 0, fov);
    std::vector<double> projectionPsnr;
    for (const auto& [projection, mesh] : {std::pair{1, &info.cylindricalMesh}, std::pair{2, &info.rectilinearMesh}}) {
        config.projection = projection;
        stage->warpStereo(target, depth, config, false);
        projectionPsnr.push_back(psnr(stage->readFbo(stage->outputColour()),
                                      orvica_test::drawMesh(*mesh, frame, frame.size()), inner(*mesh)));
        EXPECT_GT(projectionPsnr.back(), 35.0) << "projection " << projection;
    }

    config.projection = 0;
    stitcher->halfWidthCameras[1].flip = 1;
    stage->warpStereo(target, depth, config, false);
    cv::Mat pair = frame.clone();
    cv::flip(frame.colRange(0, kW / 2), pair.colRange(0, kW / 2), 0);
    const double pairPsnr = psnr(stage->readFbo(stage->outputColour()), pair);

    std::printf(
        "warp against the rasteriser: masked %.2f dB, unmasked %.2f dB, cylindrical %.2f dB, "
        "perspective %.2f dB, raw pair %.2f dB; largest value where the mask is black %.0f\n",
        maskedPsnr, plainPsnr, projectionPsnr[0], projectionPsnr[1], pairPsnr, outsideMax);
    RecordProperty("stereo180_masked_warp_psnr_db", std::to_string(maskedPsnr));
    EXPECT_GT(maskedPsnr, 35.0);
    EXPECT_GT(plainPsnr, 35.0);
    EXPECT_GT(pairPsnr, 40.0);
    EXPECT_LE(outsideMax, 1.0);
}

// The first frame of a stitcher computes the depth, later frames re-bind it;
// a second stitcher computes its own. Every depth warp reports its end.
TEST_F(Stereo180Test, DepthOncePerStitcherAndRefocus)
{
    EXPECT_TRUE(stage->modelLoaded());
    config.depthOn = true;
    cv::Mat depth;
    stage->prepare(&parent, stitcher, config);
    EXPECT_TRUE(stage->calcDepth(target, frame, depth, true));
    EXPECT_EQ(started, 1);
    stage->warpStereo(target, depth, config, true);
    EXPECT_EQ(stopped, 1);
    ASSERT_EQ(depth.size(), cv::Size(2048, 1024));
    ASSERT_EQ(depth.type(), CV_32FC1);
    EXPECT_TRUE(cv::checkRange(depth));
    double lo = 0, hi = 0;
    cv::minMaxLoc(depth, &lo, &hi);
    EXPECT_GT(hi, lo);
    const cv::Mat firstWarp = depth.clone();

    // The depth preview: the warped depth times 3, saturating at 85.
    RawEngine raw("raw");
    raw.initGeometry(&parent, false);
    engine.ensureFbo(second, 2048, 1024, GL_RGB, GL_BGR, GL_UNSIGNED_BYTE, false);
    gl.glActiveTexture(GL_TEXTURE0);
    ASSERT_TRUE(stage->depthPreviewTexture());
    stage->depthPreviewTexture()->bind();
    engine.bindFbo(second, second.size);
    raw.draw();
    cv::Mat preview = engine.readFbo(second), expectedPreview;
    cv::cvtColor(preview, preview, cv::COLOR_BGR2GRAY);
    depth.convertTo(expectedPreview, CV_8U, 3);
    EXPECT_LE(maxDiff(preview, expectedPreview), 1.0);

    cv::Mat again;
    EXPECT_FALSE(stage->calcDepth(target, frame, again, true));
    EXPECT_EQ(started, 1);
    EXPECT_EQ(again.size(), cv::Size(2048, 1024));
    stage->warpStereo(target, again, config, true);
    EXPECT_EQ(stopped, 2);
    EXPECT_EQ(maxDiff(again, firstWarp), 0.0);
    EXPECT_FALSE(stage->calcDepth(target, frame, again, false));

    // Refocus off target: the bokeh pass copies, so only the two gamma
    // passes' float rounding separates the result from the warped picture.
    const cv::Mat warped = stage->readFbo(stage->outputColour());
    config.refocusOn = true;
    stage->drawRefocus(config, true, -1);
    cv::Mat refocused = stage->readFbo(stage->refocused());
    ASSERT_EQ(refocused.type(), CV_32FC4);
    cv::cvtColor(refocused, refocused, cv::COLOR_BGRA2BGR);
    refocused.convertTo(refocused, CV_32FC3, 255);
    cv::Mat warpedF;
    warped.convertTo(warpedF, CV_32FC3);
    const double copyDiff = maxDiff(refocused, warpedF);
    const double copyMean = cv::norm(refocused, warpedF, cv::NORM_L1) / refocused.total() / 3;

    // The generated scene lies at infinity (disparity near 0): focused well
    // in front of it, the whole picture blurs.
    const float focus = 20;
    stage->drawRefocus(config, true, focus);
    cv::Mat blurred = stage->readFbo(stage->refocused());
    cv::cvtColor(blurred, blurred, cv::COLOR_BGRA2BGR);
    blurred.convertTo(blurred, CV_8UC3, 255);
    const double blurPsnr = psnr(blurred, warped);
    cv::imwrite("stereo180_refocused.png", blurred);
    cv::imwrite("stereo180_warped.png", warped);
    std::printf(
        "depth range %.2f .. %.2f; refocus without target: largest difference %.4f of 255 (mean %.5f); "
        "focused at %.2f: %.2f dB against the warped picture\n",
        lo, hi, copyDiff, copyMean, focus, blurPsnr);
    EXPECT_LT(copyDiff, 1.0);  // within one step of the 8-bit picture
    EXPECT_LT(blurPsnr, 50.0);
    EXPECT_GT(blurPsnr, 15.0);

    // Shown depth suppresses the refocus: the refocused buffer keeps the last result.
    config.showDepth = true;
    stage->drawRefocus(config, true, -1);
    cv::Mat kept = stage->readFbo(stage->refocused());
    cv::cvtColor(kept, kept, cv::COLOR_BGRA2BGR);
    kept.convertTo(kept, CV_8UC3, 255);
    EXPECT_EQ(maxDiff(kept, blurred), 0.0);

    // A second source has a stitcher of its own and so a depth of its own.
    const QSharedPointer<OrvicaStitcher> other = makeStitcher();
    stage->prepare(&parent, other, config);
    cv::Mat otherDepth;
    EXPECT_TRUE(stage->calcDepth(target, frame, otherDepth, true));
    EXPECT_EQ(started, 2);
}

// Each view's half of the disparity belongs to that view: the strip of the
// near object that only the left eye sees carries the object's parallax in
// the left half, and the strip only the right eye sees in the right half.
// Read the other way round, each strip would show the background's.
TEST_F(Stereo180Test, EachViewGetsItsOwnDisparity)
{
    ASSERT_TRUE(stage->modelLoaded());
    struct Case {
        int background, object;
    };
    for (const Case c : {Case{2, 20}, Case{4, 14}}) {
        const cv::Rect object(400, 300, 240, 300);
        cv::Mat left, right;
        stereo_test::makeLayeredPair(1024, 1024, c.background, object, c.object, left, right);
        cv::Mat pair;
        cv::hconcat(left, right, pair);
        const cv::Mat disparity = stage->estimateDisparity(pair);
        ASSERT_EQ(disparity.size(), cv::Size(2048, 1024));
        const int strip = c.object - c.background;
        const int rows = object.y + 40, rowsEnd = object.br().y - 40;
        // Columns of each view's own strip, two pixels in from both sides.
        const cv::Mat leftStrip =
            cv::abs(disparity(cv::Range(rows, rowsEnd), cv::Range(object.br().x - strip + 2, object.br().x - 2)));
        const cv::Mat rightStrip = cv::abs(disparity(
            cv::Range(rows, rowsEnd), cv::Range(1024 + object.x - c.object + 2, 1024 + object.x - c.background - 2)));
        const float leftMedian = stereo_test::medianInterior(leftStrip, 0);
        const float rightMedian = stereo_test::medianInterior(rightStrip, 0);
        std::printf("parallax %d over %d: left strip %.2f, right strip %.2f\n", c.object, c.background, leftMedian,
                    rightMedian);
        EXPECT_NEAR(leftMedian, c.object, 1.0) << "background " << c.background << ", object " << c.object;
        EXPECT_NEAR(rightMedian, c.object, 1.0) << "background " << c.background << ", object " << c.object;
    }
}

}  // namespace
