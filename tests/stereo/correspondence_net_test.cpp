/*
 * Tests for CorrespondenceNet, which loads a model definition file and computes a two-channel
 * correspondence field for a pair of views. A test creates a net, calls init with the definition
 * path, an optional weights path and the input width and height, and then calls calc, which fills
 * a first and a second result and reports through its bool whether the second one was written. The
 * tests cover how a model name is read as bidirectional, how init fails and reports lastError for
 * each bad setting, which candidate model paths are searched, and the median accuracy on synthetic
 * shifted pairs set beside MobStereo's SGBM path. Model files for single cases are written into
 * the build tree and removed afterwards.
 */
#include "stereo/CorrespondenceNet.h"
#include "stereo/MobStereo.h"
#include "synthetic_pair.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// An absolute path under the build tree, since init refuses relative definition paths.
const std::string kModelDir = std::string(ORVICA_BINARY_DIR) + "/bin/models";
const std::string kModel = kModelDir + "/upwc2.0_bidir_cpu.txt";

TEST(CorrespondenceNetTest, BidirectionalNamesEndInBidirAfterTheLastHyphen)
{
    struct Case {
        const char* name;
        bool bidirectional;
    };
    // A name is bidirectional only when the text after its last hyphen is exactly "bidir"; a name
    // with no hyphen, such as "bidir" or "", never is.
    const Case cases[] = {
        {"matchweave-dis-bidir", true}, {"x-bidir", true}, {"-bidir", true}, {"bidir", false}, {"x-bidirx", false},
        {"x-bidir-y", false},           {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(CorrespondenceNet::isBidirectionalName(c.name), c.bidirectional) << c.name;
}

TEST(CorrespondenceNetTest, InitFailsQuietlyAndCanSucceedLater)
{
    CorrespondenceNet net;
    // Each failure returns false without throwing, and the same object still loads its model
    // later.
    EXPECT_FALSE(net.init("/nonexistent/models/x.txt", "", 64, 64, "0", true));
    // Relative paths are never looked up in the working directory.
    EXPECT_FALSE(net.init("models/upwc2.0_bidir_cpu.txt", "", 64, 64, "0", true));
    // A weights path that does not exist fails the init even when the definition is good.
    EXPECT_FALSE(net.init(kModel, "/nonexistent/upwc-2.0.h5", 64, 64, "0", true));
    ASSERT_TRUE(net.init(kModel, "", 64, 64, "0", true));
    EXPECT_EQ(net.name(), "matchweave-dis-bidir");
    EXPECT_EQ(net.inputWidth, 64);
}

TEST(CorrespondenceNetTest, UnidirectionalModelLeavesTheSecondResult)
{
    // The name lacks the "-bidir" ending, so the model runs one way only.
    const std::string path = std::string(ORVICA_BINARY_DIR) + "/tests/stereo/unidir_model.txt";
    {
        std::ofstream out(path);
        out << "name matchweave-dis\npreset fast\n";
    }
    CorrespondenceNet net;
    ASSERT_TRUE(net.init(path, "", 64, 64, "0", true));
    cv::Mat a, b;
    stereo_test::makeShiftedPair(64, 64, 3, a, b);
    // The 9s let the test see that calc leaves the second result untouched.
    cv::Mat first, second(2, 2, CV_8U, cv::Scalar(9));
    bool bidir = true;
    net.calc(a, b, first, second, bidir);
    // calc clears bidir when the model is unidirectional.
    EXPECT_FALSE(bidir);
    EXPECT_EQ(first.type(), CV_32FC2);
    EXPECT_EQ(second.size(), cv::Size(2, 2));
    EXPECT_EQ(second.at<uchar>(0, 0), 9);
    std::remove(path.c_str());
}

// Model values DIS cannot run with, and their neighbours that it can: a
// refused file names itself and the setting, a loaded one computes a flow on
// a 64 x 64 pair (patch 8 gives that input the levels 0 and 1).
TEST(CorrespondenceNetTest, ModelValuesOutOfRangeAreRefusedNamingTheSetting)
{
    struct Case {
        const char* lines;
        const char* refusal;  // in lastError after the path; nullptr: the model loads
        // Cases whose limits depend on the input size override the default of 64.
        int size = 64;
    };
    const Case cases[] = {
        {"patch_size 0", "patch_size 0 is not in 2..16"},
        {"patch_size -3", "patch_size -3"},
        {"patch_size 1", "patch_size 1"},
        {"patch_size 2\npatch_stride 1", nullptr},
        {"patch_size 16\npatch_stride 15", nullptr},
        {"patch_size 17", "patch_size 17"},
        {"patch_size 99999999999", "patch_size \"99999999999\" is not an integer"},
        {"patch_size 8x", "patch_size \"8x\""},
        {"patch_size", "patch_size \"\""},
        {"patch_size 12\npatch_stride 4", "patch_size 12 is larger than the input", 10},
        {"patch_stride 0", "patch_stride 0 is not in 1..7"},
        {"patch_stride -1", "patch_stride -1"},
        {"patch_stride 8", "patch_stride 8"},
        {"patch_stride 7", nullptr},
        {"finest_scale -1", "finest_scale -1 is not in 0..1"},
        {"finest_scale 0", nullptr},
        {"finest_scale 1", nullptr},
        {"finest_scale 2", "finest_scale 2 is not in 0..1"},
        {"finest_scale 5", nullptr, 1024},
        {"finest_scale 6", "finest_scale 6 is not in 0..5", 1024},
        {"gradient_iterations -1", "gradient_iterations -1"},
        {"gradient_iterations 0", nullptr},
        {"gradient_iterations 1001", "gradient_iterations 1001"},
        {"variational_iterations 0", nullptr},
        {"variational_iterations 101", "variational_iterations 101"},
        {"mean_normalization 2", "mean_normalization 2 is not in 0..1"},
        {"spatial_propagation -1", "spatial_propagation -1"},
        {"preset slow", "preset \"slow\" is not ultrafast, fast or medium"},
        {"patch_sise 0", "patch_sise is not a setting of the model"},
        {"finest_scale 0", "input size 0 x 0", 0},
        {"finest_scale 0", "input size 20000 x 20000", 20000},
    };
    const std::string path = std::string(ORVICA_BINARY_DIR) + "/tests/stereo/hostile_model.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lines << " at " << c.size);
        {
            std::ofstream out(path);
            // Each file starts with the same bidirectional name and preset, so only the case's own
            // lines differ.
            out << "name matchweave-dis-bidir\npreset fast\n" << c.lines << "\n";
        }
        CorrespondenceNet net;
        const bool loaded = net.init(path, "", c.size, c.size, "0", true);
        cv::Mat first, second;
        bool bidir = false;
        if (c.refusal) {
            EXPECT_FALSE(loaded);
            EXPECT_FALSE(net.loaded());
            // The error must begin with the file path and ": ".
            EXPECT_EQ(net.lastError.rfind(path + ": ", 0), 0u) << net.lastError;
            EXPECT_NE(net.lastError.find(c.refusal), std::string::npos) << net.lastError;
            // The wrapper computes nothing without a model.
            net.calc(cv::Mat(16, 16, CV_8UC3), cv::Mat(16, 16, CV_8UC3), first, second, bidir);
            EXPECT_FALSE(bidir);
            EXPECT_TRUE(first.empty());
            EXPECT_TRUE(second.empty());
            continue;
        }
        ASSERT_TRUE(loaded) << net.lastError;
        EXPECT_TRUE(net.lastError.empty());
        cv::Mat a, b;
        stereo_test::makeShiftedPair(c.size, c.size, 3, a, b);
        net.calc(a, b, first, second, bidir);
        // A loaded bidirectional model sets bidir.
        EXPECT_TRUE(bidir);
        ASSERT_EQ(first.type(), CV_32FC2);
        EXPECT_EQ(first.size(), a.size());
        // checkRange fails on NaN or infinite values.
        EXPECT_TRUE(cv::checkRange(first));
        EXPECT_TRUE(cv::checkRange(second));
    }
    std::remove(path.c_str());

    // A later failed init keeps the loaded model, as the caller expects.
    CorrespondenceNet net;
    ASSERT_TRUE(net.init(kModel, "", 64, 64, "0", true));
    {
        std::ofstream out(path);
        out << "name x\npatch_stride 0\n";
    }
    // This init fails, yet the model loaded earlier stays.
    EXPECT_FALSE(net.init(path, "", 64, 64, "0", true));
    EXPECT_NE(net.lastError.find("patch_stride 0"), std::string::npos) << net.lastError;
    EXPECT_EQ(net.name(), "matchweave-dis-bidir");
    std::remove(path.c_str());

    // Never initialised: nothing computed, nothing touched.
    CorrespondenceNet empty;
    EXPECT_FALSE(empty.loaded());
    cv::Mat first(2, 2, CV_8U, cv::Scalar(4)), second;
    bool bidir = true;
    // first is both an input and an output; its value 4 shows that calc wrote nothing.
    empty.calc(first, first, first, second, bidir);
    EXPECT_FALSE(bidir);
    EXPECT_EQ(first.at<uchar>(1, 1), 4);
    EXPECT_TRUE(second.empty());
}

TEST(CorrespondenceNetTest, ModelCandidatesStayInTheProgramsFolder)
{
    // An empty or relative program folder yields no candidates.
    EXPECT_TRUE(correspondenceModelCandidates("").empty());
    EXPECT_TRUE(correspondenceModelCandidates("relative/bin").empty());
    const auto c = correspondenceModelCandidates("/opt/orvica");
    ASSERT_EQ(c.size(), 2u);
    // The models subfolder is tried before the program folder itself.
    EXPECT_EQ(c[0].definition, "/opt/orvica/models/upwc2.0_bidir_cpu.txt");
    EXPECT_EQ(c[1].definition, "/opt/orvica/upwc2.0_bidir_cpu.txt");
}

// The shipped model on constant-shift pairs, measured next to SGBM: channel 0
// of each result is the horizontal correspondence, handed back crossed: the
// first result is the second eye's (+d), the second the first eye's (-d).
TEST(CorrespondenceNetTest, MedianDisparityErrorNextToSgbm)
{
    struct Case {
        int size, twiceD;
    };
    // The depth road's views are 1024 wide and its disparities reach 56. On
    // views of 256 DIS loses shifts beyond about 8% of the width (20.5 px:
    // median error 28 px one way), so the small view keeps a small shift.
    for (const Case c : {Case{256, 13}, Case{1024, 49}, Case{1024, 113}}) {
        const int size = c.size;
        // Shifts are given in half pixels: a twiceD of 13 is d = 6.5 px.
        const float d = c.twiceD / 2.f;
        CorrespondenceNet net;
        ASSERT_TRUE(net.init(kModel, "", size, size, "0", true));
        cv::Mat left, right;
        stereo_test::makeHalfPixelShiftedPair(size, size, c.twiceD, left, right);
        cv::Mat r1, r2;
        bool bidir = false;
        net.calc(left, right, r1, r2, bidir);
        ASSERT_TRUE(bidir);
        cv::Mat ch1[2], ch2[2];
        cv::split(r1, ch1);
        cv::split(r2, ch2);
        // The second result belongs to the first eye and holds −d, so it is negated before the
        // comparison.
        const float e1 = stereo_test::medianAbsError(-ch2[0], d, 64);
        const float e2 = stereo_test::medianAbsError(ch1[0], d, 64);

        tarsin::MobStereo engine;
        engine.param = std::make_shared<tarsin::MobStereoParam>();
        engine.param->rectSize = size;
        // The SGBM path of MobStereo runs at the view size, with empty matrices for its other
        // inputs.
        auto sgbm = engine.calcDepthFromPair(cv::Mat(), left, right, cv::Mat(), cv::Mat());
        const float s1 = stereo_test::medianAbsError(sgbm->disparity[0], d, 64);
        const float s2 = stereo_test::medianAbsError(sgbm->disparity[1], d, 64);
        // The key takes the form "256_d6.500000_matchweave", since std::to_string prints six
        // decimals.
        RecordProperty(std::to_string(size) + "_d" + std::to_string(c.twiceD / 2.0) + "_matchweave",
                       std::to_string(e1) + "/" + std::to_string(e2));
        RecordProperty(std::to_string(size) + "_d" + std::to_string(c.twiceD / 2.0) + "_sgbm",
                       std::to_string(s1) + "/" + std::to_string(s2));
        std::printf("%d px, d=%.1f median |error| px: matchweave %.4f / %.4f, sgbm %.4f / %.4f\n", size, d, e1, e2, s1,
                    s2);
        // Only the model's errors are checked; the SGBM errors are only recorded and printed.
        EXPECT_LE(e1, 1.0f);
        EXPECT_LE(e2, 1.0f);
    }
}

}  // namespace
