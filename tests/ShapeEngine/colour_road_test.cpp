// The colour road of an export on real FFmpeg files: the reader's Y, U, V
// planes -> the GPU conversion to RGB -> (the stitch) -> I420 packing ->
// encoding -> decoding, refereed by FFmpeg's own conversion (swscale with
// accurate rounding and full chroma interpolation, BT.601 video range).

#include "ShapeEngine/CvtColorEngine.h"
#include "ShapeEngine/Stitch360Engines.h"

#include "media/FFmpegReader.h"
#include "orvica/OrvicaStitcher.h"

#include "../orvica/stitch_test_support.h"
#include "gl_test_support.h"
#include "tests/support/ProcessOutput.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace shapeengine_test;
using test_support::runProcess;

namespace {

std::string scratch(const std::string& name)
{
    static const std::string dir = [] {
        const auto path = std::filesystem::temp_directory_path() / ("orvica_colour_road_" + std::to_string(getpid()));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        return path.string();
    }();
    return dir + "/" + name;
}

// ffmpeg quietly with the given arguments; its standard output (raw
// pictures when asked for), or "" with a test failure when it fails.
std::string ffmpeg(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const test_support::ProcessOutput out = runProcess(command);
    EXPECT_EQ(out.exitStatus, 0) << "ffmpeg failed";
    return out.exitStatus == 0 ? out.standardOutput : std::string();
}

// The first frame of a video as the editor's reader hands it out: Y, U, V
// planes, or one BGR plane without yuvOutput.
tarsin::ffmpeg::pAVData readFirstFrame(const std::string& video, bool yuvOutput)
{
    tarsin::ffmpeg::FFmpegReader reader;
    reader.state.yuvOutput = yuvOutput ? 1 : 0;
    tarsin::ffmpeg::pAVData frame;
    EXPECT_TRUE(reader.open(video, 0, false, false, -1));
    EXPECT_TRUE(reader.readVideoFrame(frame, true, false));
    return frame;
}

// The lens picture of the camera: lens 1 (the left half) upside down.
cv::Mat asRecorded(const cv::Mat& upright)
{
    cv::Mat recorded = upright.clone();
    cv::Mat left = recorded(cv::Rect(0, 0, recorded.cols / 2, recorded.rows));
    cv::flip(left, left, 0);
    return recorded;
}

// Mean of a - b per channel (B, G, R), in levels.
cv::Scalar meanDifference(const cv::Mat& a, const cv::Mat& b)
{
    cv::Mat fa, fb;
    a.convertTo(fa, CV_64F);
    b.convertTo(fb, CV_64F);
    return cv::mean(fa - fb);
}

class ColourRoadTest : public GlTest {
protected:
    void TearDown() override
    {
        for (FrameBuffer* b : {&rgb, &packed, &stitched})
            delete b->fbo;
        GlTest::TearDown();
    }

    // The planes drawn into an 8-bit RGB target as the render worker does
    // for a video-range source (conversion type 1); the target stays bound.
    cv::Mat convert(const tarsin::ffmpeg::AVData& frame)
    {
        const cv::Size size = frame.planes[0].size();
        engine.ensureFbo(rgb, size.width, size.height, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, false);
        QOpenGLTexture* planes[3] = {upload(frame.planes[0]), upload(frame.planes[1]), upload(frame.planes[2])};
        for (int unit = 2; unit >= 0; --unit) {
            gl.glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
            engine.bindTexture(planes[unit]);
        }
        CvtColorEngine cvt("cvtcolor");
        cvt.initGeometry(&parent, 1);
        engine.bindFbo(rgb, rgb.size);
        cvt.draw();
        return engine.readFbo(rgb);
    }

    // The RGB target packed for the encoder (conversion type 4), as one
    // contiguous I420 picture.
    cv::Mat packI420(const FrameBuffer& picture)
    {
        CvtColorEngine pack("cvtcolor");
        pack.initGeometry(&parent, 4);
        const QSize size = picture.size;
        engine.ensureFbo(packed, size.width(), size.height() * 3 / 2, GL_R8, GL_RED, GL_UNSIGNED_BYTE, false);
        gl.glActiveTexture(GL_TEXTURE0);
        engine.bindFboTexture(picture);
        engine.bindFbo(packed, packed.size);
        pack.draw();
        return engine.readFboI420(packed);
    }

    // The 360 stitch (no flow, unit gains) of the picture bound on unit 0.
    cv::Mat stitch(const tarsin::Rig& rig, OrvicaStitcher& stitcher, cv::Size size)
    {
        gl.glActiveTexture(GL_TEXTURE0);
        GLint picture = 0;
        gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &picture);
        engine.ensureFbo(stitched, size.width, size.height, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, true);
        QOpenGLTexture* zeroFlow = upload(cv::Mat::zeros(4, 4, CV_32FC1));
        for (GLenum k = 0; k < 4; ++k) {
            gl.glActiveTexture(GL_TEXTURE1 + k);
            engine.bindTexture(zeroFlow);
        }
        gl.glActiveTexture(GL_TEXTURE0);
        gl.glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(picture));
        Stitch360StabFlowEngine pass("Stitch360StabFlow");
        pass.initGeometry(&parent);
        pass.setStitcherParameters(rig, stitcher.equi_info_.bandProjector);
        engine.bindFbo(stitched, stitched.size);
        pass.draw(cv::Matx33d::eye(), {});
        return engine.readFbo(stitched);
    }

    FrameBuffer rgb, packed, stitched;
};

}  // namespace

// Every grey of video range, made into an H.264 clip by ffmpeg, decoded by
// the reader, converted, packed, encoded and decoded again (losslessly, so
// that only our conversions can move a level), comes back as it went in.
TEST_F(ColourRoadTest, AGreyRampSurvivesTheRoad)
{
    const int w = 440, h = 32;  // luma 16 + column / 2: 16 .. 235
    const std::string input = scratch("grey_ramp.mp4");
    ffmpeg({"-f", "lavfi", "-i",
            "color=c=black:s=" + std::to_string(w) + "x" + std::to_string(h) +
                ":d=0.1,format=yuv420p,geq=lum='16+floor(X/2)':cb=128:cr=128",
            "-frames:v", "1", "-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv420p", input});
    const tarsin::ffmpeg::pAVData frame = readFirstFrame(input, true);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->planes[0].size(), cv::Size(w, h));
    double lowest = 0, highest = 0;
    cv::minMaxLoc(frame->planes[0], &lowest, &highest);
    ASSERT_EQ(lowest, 16);
    ASSERT_EQ(highest, 235);

    const cv::Mat picture = convert(*frame);
    const cv::Mat i420 = packI420(rgb);
    ASSERT_EQ(i420.total(), static_cast<size_t>(w * h * 3 / 2));
    const std::string raw = scratch("grey_ramp.yuv");
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(i420.data), i420.total());
    const std::string output = scratch("grey_ramp_out.mp4");
    ffmpeg({"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", std::to_string(w) + "x" + std::to_string(h), "-i", raw,
            "-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv420p", output});
    const std::string decoded = ffmpeg({"-i", output, "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
    ASSERT_EQ(decoded.size(), static_cast<size_t>(w * h * 3 / 2));

    // The picture between the passes is grey too: blue and red do not lean
    // away from green.
    std::vector<cv::Mat> channels;
    cv::split(picture, channels);
    const double blueLean = meanDifference(channels[0], channels[1])[0];
    const double redLean = meanDifference(channels[2], channels[1])[0];
    std::printf("RGB between the passes: mean B - G %+.3f, R - G %+.3f levels\n", blueLean, redLean);
    EXPECT_LE(std::abs(blueLean), 0.25);
    EXPECT_LE(std::abs(redLean), 0.25);

    const cv::Mat back(h * 3 / 2, w, CV_8UC1, const_cast<char*>(decoded.data()));
    const cv::Mat luma = back.rowRange(0, h);
    const cv::Mat chroma = back.rowRange(h, h * 3 / 2);
    const double lumaError = cv::norm(luma, frame->planes[0], cv::NORM_INF);
    const double chromaError = cv::norm(chroma, cv::Mat(chroma.size(), CV_8UC1, cv::Scalar(128)), cv::NORM_INF);
    std::printf("grey ramp after the road: largest luma error %.0f, chroma error %.0f levels\n", lumaError,
                chromaError);
    // Levels are whole numbers: within half a level means unchanged.
    EXPECT_EQ(lumaError, 0);
    EXPECT_EQ(chromaError, 0);
}

// A picture that ffmpeg's v360 drew into the camera's dual-fisheye layout,
// as an H.264 clip: the reader's planes converted on the GPU against
// ffmpeg's accurate conversion of the same clip (the editor's road, which
// decodes to planes), beside the reader's own BGR frames; and the stitched
// panorama from the clip against the one from the lossless frame and the
// one from ffmpeg's conversion. Bilinear chroma, as the samplers would
// read it, scores about 42 dB here: the picture's colours change fast.
TEST_F(ColourRoadTest, AV360PictureDecodesAsFfmpegConvertsIt)
{
    const cv::Mat upright = orvica_test::readStitchFrame("frame.png");
    const cv::Mat scene = orvica_test::readStitchFrame("scene.png");
    ASSERT_FALSE(upright.empty()) << "the orvica_stitch_frames fixture makes it";
    ASSERT_FALSE(scene.empty());
    const cv::Mat lossless = asRecorded(upright);
    const std::string png = scratch("v360_frame.png");
    ASSERT_TRUE(cv::imwrite(png, lossless));
    const std::string clip = scratch("v360_frame.mp4");
    ffmpeg({"-i", png, "-frames:v", "1", "-c:v", "libx264", "-crf", "18", "-pix_fmt", "yuv420p", clip});

    const std::string size = std::to_string(lossless.cols) + "x" + std::to_string(lossless.rows);
    const std::string accurate = ffmpeg(
        {"-i", clip, "-sws_flags", "accurate_rnd+full_chroma_int+bicubic", "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
    ASSERT_EQ(accurate.size(), lossless.total() * 3);
    const cv::Mat reference(lossless.size(), CV_8UC3, const_cast<char*>(accurate.data()));

    const tarsin::ffmpeg::pAVData planes = readFirstFrame(clip, true);
    const tarsin::ffmpeg::pAVData bgr = readFirstFrame(clip, false);
    ASSERT_TRUE(planes && bgr);
    const cv::Mat converted = convert(*planes);
    ASSERT_EQ(converted.size(), reference.size());

    const double gpuPsnr = orvica_test::psnr(converted, reference);
    const cv::Scalar gpuMean = meanDifference(converted, reference);
    const double bgrPsnr = orvica_test::psnr(bgr->planes[0], reference);
    const cv::Scalar bgrMean = meanDifference(bgr->planes[0], reference);
    std::printf(
        "decoded picture vs ffmpeg's accurate conversion (BT.601 video range):\n"
        "  planes converted on the GPU: %.2f dB, mean B %+.3f G %+.3f R %+.3f levels\n"
        "  the reader's BGR frames:     %.2f dB, mean B %+.3f G %+.3f R %+.3f levels\n",
        gpuPsnr, gpuMean[0], gpuMean[1], gpuMean[2], bgrPsnr, bgrMean[0], bgrMean[1], bgrMean[2]);
    RecordProperty("gpu_vs_ffmpeg_psnr_db", std::to_string(gpuPsnr));
    EXPECT_GE(gpuPsnr, 48.0);
    for (int k = 0; k < 3; ++k)
        EXPECT_LE(std::abs(gpuMean[k]), 0.25) << "channel " << k << " (B, G, R)";

    // The stitch of each, against the scene v360 drew the frame from.
    const tarsin::Rig rig = orvica_test::cameraRig(lossless.cols, lossless.rows);
    OrvicaStitcher stitcher;
    ASSERT_TRUE(stitcher.init360(rig, lossless.cols, lossless.rows));
    gl.glActiveTexture(GL_TEXTURE0);
    engine.bindFboTexture(rgb);
    const cv::Mat fromClip = stitch(rig, stitcher, scene.size());
    gl.glActiveTexture(GL_TEXTURE0);
    engine.bindTexture(upload(reference.clone()));
    const cv::Mat fromFfmpeg = stitch(rig, stitcher, scene.size());
    gl.glActiveTexture(GL_TEXTURE0);
    engine.bindTexture(upload(lossless));
    const cv::Mat fromLossless = stitch(rig, stitcher, scene.size());
    const double clipPsnr = orvica_test::psnr(fromClip, scene);
    const double losslessPsnr = orvica_test::psnr(fromLossless, scene);
    const double sameDecode = orvica_test::psnr(fromClip, fromFfmpeg);
    std::printf(
        "stitched panorama against the scene: from the H.264 clip (crf 18) %.2f dB, from the lossless "
        "frame %.2f dB; from the clip as decoded here vs as ffmpeg converts it %.2f dB\n",
        clipPsnr, losslessPsnr, sameDecode);
    RecordProperty("stitched_from_h264_psnr_db", std::to_string(clipPsnr));
    RecordProperty("stitched_from_lossless_psnr_db", std::to_string(losslessPsnr));
    // What the clip loses is the codec's: stitched, our decoding of it is
    // ffmpeg's.
    EXPECT_GE(sameDecode, 48.0);
    EXPECT_GT(clipPsnr, losslessPsnr - 3.0);
}
