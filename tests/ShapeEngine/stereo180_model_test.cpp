// The stage's model look-up, from a program whose folder holds no model while
// the working directory does: the model is not loaded from the working
// directory, and the depth still comes, from the stitcher's own matcher.
#include "ShapeEngine/Stereo180Engine.h"

#include "gl_test_support.h"
#include "tools/RecordingFixtures.h"

#include <QCoreApplication>
#include <QFile>

#include <opencv2/imgcodecs.hpp>

#include <string>

using namespace shapeengine_test;

namespace {

// Counts every match of what in text, overlapping ones included, because each search restarts one
// past the last match; for example "aaa" holds "aa" twice.
size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

class Stereo180ModelTest : public GlTest {};

TEST_F(Stereo180ModelTest, WorkingDirectoryModelIsNotLoadedAndDepthStillComes)
{
    // Both model copies must exist in the working directory, so a zero load count below shows they
    // were passed over rather than absent.
    ASSERT_TRUE(QFile::exists("models/upwc2.0_bidir_cpu.txt"));  // planted in the working directory
    ASSERT_TRUE(QFile::exists("upwc2.0_bidir_cpu.txt"));
    const std::string programDir = QCoreApplication::applicationDirPath().toStdString();

    // The model look-up logs to stderr, so only the construction is captured.
    testing::internal::CaptureStderr();
    Stereo180Engine stage("stereo180");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(stage.modelLoaded());
    // Exactly two look-ups, both under the program's folder: its models subfolder, then the folder
    // itself.
    EXPECT_EQ(count(log, "loading caffe from "), 2u) << log;
    EXPECT_EQ(count(log, "loading caffe from " + programDir + "/models/*"), 1u) << log;
    EXPECT_EQ(count(log, "loading caffe from " + programDir + "/*"), 1u) << log;
    EXPECT_EQ(count(log, "caffe model loaded"), 0u) << log;

    // Half the fixture frame's size, to keep the run short.
    const int w = 960, h = 480;
    const cv::Mat frame = cv::imread(std::string(ORVICA_BINARY_DIR) + "/tests/orvica/stereo_frames/stereo.jpg");
    ASSERT_FALSE(frame.empty());
    cv::Mat small;
    cv::resize(frame, small, cv::Size(w, h), 0, 0, cv::INTER_AREA);
    tarsin::Rig rig;
    rig.cameras = tarsin::fixtures::defaultCameras(w, h);
    rig.count = static_cast<int32_t>(rig.cameras.size());
    auto stitcher = QSharedPointer<OrvicaStitcher>::create();
    stitcher->init180(rig, w, h, 1024, 1024);
    float fov = 0;
    stitcher->createEquirectOutputMesh(cv::Matx33d::eye(), w, h, 0, 0, fov);

    // Uploads the frame into a BGR target. Unpack alignment 1 matches the tightly packed rows of
    // the cv::Mat.
    engine.ensureFbo(target, w, h, GL_RGB, GL_BGR, GL_UNSIGNED_BYTE, false);
    gl.glBindTexture(GL_TEXTURE_2D, target.fbo->texture());
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGR, GL_UNSIGNED_BYTE, small.data);

    Stereo180Config config;
    config.depthOn = true;
    config.outputWidth = w;
    config.outputHeight = h;
    stage.prepare(&parent, stitcher, config);
    cv::Mat depth;
    // Expected to succeed with no model loaded, since the depth comes from the stitcher's matcher.
    EXPECT_TRUE(stage.calcDepth(target, small, depth, true));
    stage.warpStereo(target, depth, config, true);
    // The warped depth is 2048 by 1024 even for a 960 by 480 input, and checkRange rejects any NaN
    // or infinity.
    ASSERT_EQ(depth.size(), cv::Size(2048, 1024));
    EXPECT_TRUE(cv::checkRange(depth));
}

}  // namespace
