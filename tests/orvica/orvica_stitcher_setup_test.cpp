// The 360° set-up: band and output geometry for the sizes the camera and the
// live stream use, re-set-up keeping the colour, and rigs or calibrations the
// set-up must refuse without ending the program.

#include "orvica/OrvicaStitcher.h"

#include "camera/rotation.h"
#include "tools/RecordingFixtures.h"
#include "base/angles.h"
#include "tests/support/GlogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Uses the fixture cameras and sets count to the length of the list. The refused-rig cases break
// exactly this agreement or one camera's size.
tarsin::Rig cameraRig(int width, int height)
{
    tarsin::Rig rig;
    rig.cameras = tarsin::fixtures::defaultCameras(width, height);
    rig.count = static_cast<int32_t>(rig.cameras.size());
    return rig;
}

// Copies a repeated protobuf field into a vector, so whole fields compare with EXPECT_EQ.
std::vector<float> values(const google::protobuf::RepeatedField<float>& field)
{
    return {field.begin(), field.end()};
}

TEST(OrvicaStitcherSetup, NewStitcherIsNotReady)
{
    // The stitcher is const, so ready360 and the member reads below must work on a const object.
    const OrvicaStitcher stitcher;
    EXPECT_FALSE(stitcher.metadata.rigReady);
    EXPECT_FALSE(stitcher.metadata.imuReady);
    EXPECT_FALSE(stitcher.ready360());
    EXPECT_FLOAT_EQ(stitcher.flowBlendWeight, 0.15f);
    EXPECT_TRUE(stitcher.equi_info_.seamEnabled);
    EXPECT_TRUE(stitcher.equi_info_.flowReset);
    EXPECT_TRUE(stitcher.equi_info_.lensColor.empty());
    EXPECT_TRUE(stitcher.cameraProjectors.empty());
    EXPECT_FALSE(stitcher.equi_info_.bandProjector);

    OrvicaStitcher notSetUp;
    OverlapFlows flows;
    // Without init360, a frame must be refused and the caller's flow list left empty.
    EXPECT_FALSE(notSetUp.updateFlowAndColor(cv::Mat(64, 128, CV_8UC3, cv::Scalar::all(90)), &flows, true, true, false,
                                             false, false));
    EXPECT_TRUE(flows.empty());
}

struct BandCase {
    int width, height;
    int bandWidth, bandHeight;
};

TEST(OrvicaStitcherSetup, BandAndOutputFollowTheLensSize)
{
    const std::vector<BandCase> cases{
        {3840, 1920, 960, 120},                      // the live stream
        {3839, 1920, 1919, 240},                     // 3839 x 0.5 = 1919.5, truncated
        {2880, 1440, 1440, 180}, {60, 100, 30, 20},  // 100 x 0.125 = 12.5, raised to the minimum
        {5760, 2880, 1440, 180},
    };
    // The expected band rotation is a pitch of minus a quarter turn, flattened in matrix element
    // order to compare with the band's rotation field.
    const cv::Mat turn = tarsin::rotationFromRollPitchYaw(0.0f, static_cast<float>(-tarsin::kPi / 2), 0.0f);
    const std::vector<float> bandRotation(turn.begin<float>(), turn.end<float>());
    for (const BandCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        OrvicaStitcher stitcher;
        ASSERT_TRUE(stitcher.init360(cameraRig(c.width, c.height), c.width, c.height));
        EXPECT_TRUE(stitcher.metadata.rigReady);
        EXPECT_TRUE(stitcher.ready360());
        const EquiInfo& info = stitcher.equi_info_;
        EXPECT_EQ(info.bandWidth, c.bandWidth);
        EXPECT_EQ(info.bandHeight, c.bandHeight);

        const auto& band = info.overlapBand.equirectangular_parameter();
        EXPECT_EQ(info.overlapBand.observation_type(), tarsin::ObservationParameter::EQUIRECTANGULAR);
        // The band covers -165 to 165 degrees across and 80 to 100 degrees down, while the output
        // covers the full 360 by 180.
        EXPECT_EQ(values(band.h_fov()), (std::vector<float>{-165, 165}));
        EXPECT_EQ(values(band.v_fov()), (std::vector<float>{80, 100}));
        EXPECT_EQ(values(band.rotation()), bandRotation);
        // The band sizes are stored as floats in the parameter and must match the integer band
        // size.
        EXPECT_EQ(band.width(), static_cast<float>(c.bandWidth));
        EXPECT_EQ(band.height(), static_cast<float>(c.bandHeight));

        const auto& output = info.outputParam.equirectangular_parameter();
        EXPECT_EQ(values(output.h_fov()), (std::vector<float>{-180, 180}));
        EXPECT_EQ(values(output.v_fov()), (std::vector<float>{0, 180}));
        // The output has no rotation, unlike the band.
        EXPECT_TRUE(output.rotation().empty());
        ASSERT_TRUE(info.outputProjector);
        EXPECT_EQ(info.outputProjector->width(), c.width);
        EXPECT_EQ(info.outputProjector->height(), c.height);

        // The four tables are the Warpers' own, band-sized.
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(info.warpMaps[k].mat().size(), cv::Size(c.bandWidth, c.bandHeight));
            EXPECT_EQ(info.warpMaps[k].mat().type(), CV_32F);
        }
        // Equal data pointers show that the maps share storage with the warpers: entry 0 is
        // warper_0's x map and entry 3 is warper_1's y map.
        EXPECT_EQ(info.warpMaps[0].mat().data, info.warper_0.xmap().mat().data);
        EXPECT_EQ(info.warpMaps[3].mat().data, info.warper_1.ymap().mat().data);
        // Each of the rig's three cameras gets a projector.
        EXPECT_EQ(stitcher.cameraProjectors.size(), 3u);
    }
}

TEST(OrvicaStitcherSetup, SecondSetUpRebuildsGeometryAndKeepsColour)
{
    OrvicaStitcher stitcher;
    ASSERT_TRUE(stitcher.init360(cameraRig(3840, 1920), 3840, 1920));
    // The colour is set between the two set-ups, so the second one has to keep it while replacing
    // the geometry.
    stitcher.equi_info_.lensColor.resize(2);
    stitcher.equi_info_.lensColor[1].exposure = 1.07;
    ASSERT_TRUE(stitcher.init360(cameraRig(2880, 1440), 2880, 1440));
    EXPECT_EQ(stitcher.equi_info_.bandWidth, 1440);
    EXPECT_EQ(stitcher.equi_info_.bandHeight, 180);
    EXPECT_EQ(stitcher.equi_info_.warpMaps[2].mat().size(), cv::Size(1440, 180));
    // The stored rig is the second one, so camera sizes follow the latest call.
    EXPECT_EQ(stitcher.metadata.rig.cameras[0].w, 2880);
    ASSERT_EQ(stitcher.equi_info_.lensColor.size(), 2u);
    EXPECT_EQ(stitcher.equi_info_.lensColor[1].exposure, 1.07);
}

struct BadRigCase {
    std::string name;
    // Changes the good rig and the requested output size in place before the refused set-up.
    void (*spoil)(tarsin::Rig&, int& width, int& height);
    std::string message;  // part of what the set-up prints
};

TEST(OrvicaStitcherSetup, RefusedRigsNeverReachTheFramePasses)
{
    const std::vector<BadRigCase> cases{
        {"two lenses",
         [](tarsin::Rig& r, int&, int&) {
             r.cameras.pop_back();
             r.count = 2;
         },
         "3 expected"},
        {"count says three, list holds two", [](tarsin::Rig& r, int&, int&) { r.cameras.pop_back(); }, "3 expected"},
        {"four lenses",
         [](tarsin::Rig& r, int&, int&) {
             r.cameras.push_back(r.cameras[2]);
             r.count = 4;
         },
         "3 expected"},
        {"lens 0 without image", [](tarsin::Rig& r, int&, int&) { r.cameras[0].w = 0; },
         "init from observations failed. equi_info_.warper_0\n"},
        {"lens 1 without image", [](tarsin::Rig& r, int&, int&) { r.cameras[1].h = -4; },
         "init from observations failed. equi_info_.warper_1\n"},
        {"lens 2 without image", [](tarsin::Rig& r, int&, int&) { r.cameras[2].w = 0; }, "rig camera 2"},
        {"no output size", [](tarsin::Rig&, int& w, int&) { w = 0; }, "not positive"},
    };
    const cv::Mat frame(512, 1024, CV_8UC3, cv::Scalar(40, 90, 140));
    for (const BadRigCase& c : cases) {
        SCOPED_TRACE(c.name);
        OrvicaStitcher stitcher;
        // A good set-up first: a refused one must not leave it half in place.
        ASSERT_TRUE(stitcher.init360(cameraRig(1024, 512), 1024, 512));
        // Two lens colours are added after the good set-up, and the refused set-up must keep them.
        stitcher.equi_info_.lensColor.resize(2);
        tarsin::Rig rig = cameraRig(1024, 512);
        int width = 1024, height = 512;
        c.spoil(rig, width, height);
        bool ok = true;
        // Collects what the set-up prints while it runs, so the expected message can be searched
        // for.
        const std::string printed = test_support::logOf([&] { ok = stitcher.init360(rig, width, height); }, 0);
        EXPECT_FALSE(ok);
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        // A refusal clears readiness even after an earlier good set-up.
        EXPECT_FALSE(stitcher.metadata.rigReady);
        EXPECT_FALSE(stitcher.ready360());
        EXPECT_EQ(stitcher.equi_info_.lensColor.size(), 2u);
        OverlapFlows flows;
        // After a refusal, frames are rejected just as on a stitcher that was never set up.
        EXPECT_FALSE(stitcher.updateFlowAndColor(frame, &flows, true, true, false, false, false));
        EXPECT_TRUE(flows.empty());
    }
}

}  // namespace
