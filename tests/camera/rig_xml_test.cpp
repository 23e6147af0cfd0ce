// refined.xml: the number texts, the document we write (checked whole and by
// Python's xml.etree), hand-written files, the rig rotation folded into R,
// files that must be refused, numbers no lens can have, failed saves and a
// comma-decimal user locale.

#include "camera/Rig.h"
#include "base/string_utils.h"
#include "tests/camera/rig_test_support.h"
#include "tests/support/ProcessOutput.h"
#include "base/angles.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <map>
#include <sstream>

namespace tarsin {
namespace {

using test::readFile;
using test::writeFile;
using test_support::argumentsFrom;
using test_support::runProcess;
using test_support::StandardError;

const std::string kDataDir = ORVICA_SOURCE_DIR "/tests/camera/data/refined/";

cv::Matx33d rodrigues(double x, double y, double z)
{
    cv::Matx33d R;
    cv::Rodrigues(cv::Vec3d(x, y, z), R);
    return R;
}

RigCamera makeCamera(double f, double cx, double cy, const cv::Vec4d& D, const cv::Matx33d& R, const cv::Vec3d& t,
                     int w, int h, double fov, int flip)
{
    RigCamera c;
    c.setIntrinsics(cv::Matx33d(f, 0, cx, 0, f * 1.0001, cy, 0, 0, 1), D);
    c.setExtrinsics(R, t);
    c.w = w;
    c.h = h;
    c.fov = fov;
    c.flip = flip;
    return c;
}

Rig makeRig(const std::string& info, std::vector<RigCamera> cameras)
{
    Rig rig;
    rig.info = info;
    rig.cameras = std::move(cameras);
    rig.count = static_cast<int32_t>(rig.cameras.size());
    return rig;
}

// A three-lens rig whose numbers need more than six decimals.
Rig typicalRig()
{
    return makeRig(
        "Orvica \"360\" <test> & co, 中文",
        {makeCamera(960.123456789012, 1920.5, 1919.75, {0.0521, -1.2e-7, 3.3e-9, -0.00041}, rodrigues(0.1, 0.2, 0.3),
                    {0.0123456789, -1e-6, 0}, 3840, 3840, 200.5, 0),
         makeCamera(958.9, 1921, 1918, {0.05, -0.01, 0.001, -0.0001},
                    rodrigues(0, tarsin::kPi, 0) * rodrigues(1e-4, -2e-4, 3e-5), {-0.0123, 2e-6, 1e-7}, 3840, 3840, 201,
                    1),
         makeCamera(1 / 3.0, 2 / 3.0, 1e-300, {0, 0, 0, 0}, cv::Matx33d::eye(), {1e20, -0.0, 5e-324}, 1, 1, 0, 3)});
}

void expectSameRig(const Rig& a, const Rig& b)
{
    EXPECT_EQ(a.count, b.count);
    EXPECT_EQ(a.info, b.info);
    EXPECT_EQ(a.rig_rotation, b.rig_rotation);
    EXPECT_EQ(a.orientation, b.orientation);
    EXPECT_EQ(a.relRotations.size(), b.relRotations.size());
    ASSERT_EQ(a.cameras.size(), b.cameras.size());
    for (size_t i = 0; i < a.cameras.size(); ++i) {
        SCOPED_TRACE("camera " + std::to_string(i));
        test::expectSameCamera(a.cameras[i], b.cameras[i]);
    }
}

TEST(RigXmlNumbers, ListsAreWrittenInFixedNotationWithEveryNeededDigit)
{
    EXPECT_EQ(vec3ToText({1, -0.25, 0}), "1.000000, -0.250000, 0.000000");
    EXPECT_EQ(vec3ToText({0.1, 180, -0.0}), "0.100000, 180.000000, -0.000000");
    EXPECT_EQ(vec4ToText({1.2e-7, 0.1234567, 123456.789, 1e20}),
              "0.00000012, 0.1234567, 123456.789000, 100000000000000000000.000000");
    EXPECT_EQ(mat33ToText(cv::Matx33d(1 / 3.0, 0, 0, 0, 1, 0, 0, 0, -2.5)),
              "0.3333333333333333, 0.000000, 0.000000, 0.000000, 1.000000, 0.000000, 0.000000, 0.000000, -2.500000");
}

TEST(RigXmlNumbers, ListsAreReadLikeAtofInTheCLocale)
{
    struct Case {
        std::string text;
        cv::Vec4d expected;
    };
    const Case cases[] = {
        {"1, 2, 3, 4", {1, 2, 3, 4}},
        {"1, 2", {1, 2, 0, 0}},
        {"", {0, 0, 0, 0}},
        {" 1e-3,  -4, +5.5x, junk", {0.001, -4, 5.5, 0}},
        {"1,5, 2,5", {1, 5, 2, 5}},  // a comma is always a separator
        {"0.00000012,0.1234567,7,8,9,10", {1.2e-7, 0.1234567, 7, 8}},
        {"\t-0.5\n, 2.", {-0.5, 2, 0, 0}},
    };
    for (const Case& c : cases) {
        cv::Vec4d v(9, 9, 9, 9);
        textToVec4(c.text, v);
        EXPECT_EQ(v, c.expected) << "'" << c.text << "'";
    }

    cv::Matx33d m = cv::Matx33d::eye() * 7;
    textToMat33("1, 2, 3, 4, 5", m);  // a short list: the rest is 0
    EXPECT_EQ(m, cv::Matx33d(1, 2, 3, 4, 5, 0, 0, 0, 0));
    textToMat33("1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12", m);  // the extra three are ignored
    EXPECT_EQ(m, cv::Matx33d(1, 2, 3, 4, 5, 6, 7, 8, 9));
    cv::Vec3d v;
    textToVec3("1.5, nope, 2.5e2", v);
    EXPECT_EQ(v, cv::Vec3d(1.5, 0, 250));
}

TEST(RigXmlFile, WrittenDocument)
{
    RigCamera c = makeCamera(0.1, 3.5, 4, {1.2e-7, 0, 0, 0}, cv::Matx33d::eye(), {0, 0, 0.25}, 1920, 1080, 180, 3);
    c.setFocalAndCenter(0.1, 2, 3.5, 4);
    const Rig rig = makeRig("one lens", {c});
    const std::string dir = test::scratchDir("xml_document");
    ASSERT_TRUE(rig.saveXml(dir + "/refined.xml"));
    EXPECT_EQ(readFile(dir + "/refined.xml"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<rig>\n"
              "\t<info>one lens</info>\n"
              "\t<rig_rotation>0.000000, 0.000000, 0.000000</rig_rotation>\n"
              "\t<cameras>\n"
              "\t\t<camera type=\"opencv-fisheye\" fx=\"0.10000000000000001\" fy=\"2\" cx=\"3.5\" cy=\"4\" "
              "skew=\"0\" fov=\"180\" w=\"1920\" h=\"1080\" flip=\"both\">\n"
              "\t\t\t<K>0.100000, 0.000000, 3.500000, 0.000000, 2.000000, 4.000000, 0.000000, 0.000000, 1.000000</K>\n"
              "\t\t\t<D>0.00000012, 0.000000, 0.000000, 0.000000</D>\n"
              "\t\t\t<R>1.000000, 0.000000, 0.000000, 0.000000, 1.000000, 0.000000, 0.000000, 0.000000, 1.000000</R>\n"
              "\t\t\t<t>0.000000, 0.000000, 0.250000</t>\n"
              "\t\t</camera>\n"
              "\t</cameras>\n"
              "</rig>\n");

    // Without cameras there is no <cameras> element, and such a file is refused.
    ASSERT_TRUE(makeRig("", {}).saveXml(dir + "/empty.xml"));
    EXPECT_EQ(readFile(dir + "/empty.xml").find("cameras"), std::string::npos);
    Rig loaded;
    EXPECT_FALSE(loaded.loadXml(dir + "/empty.xml"));
}

TEST(RigXmlFile, RoundTripIsExact)
{
    Rig oneLens = makeRig("", {typicalRig().cameras[0]});
    Rig pinhole = typicalRig();
    pinhole.cameras[1].type = 5;  // written as "opencv-fisheye", read back as 0
    pinhole.cameras[1].skew = 0.25;
    pinhole.cameras[1].K(0, 1) = 0.25;
    pinhole.cameras[1].K(2, 2) = 0;  // as the calibration-record decoder leaves it
    const Rig cases[] = {typicalRig(), oneLens, pinhole};

    const std::string dir = test::scratchDir("xml_round_trip");
    int n = 0;
    for (const Rig& rig : cases) {
        SCOPED_TRACE("rig " + std::to_string(n));
        const std::string path = dir + "/refined" + std::to_string(n++) + ".xml";
        ASSERT_TRUE(rig.saveXml(path));
        Rig loaded;
        ASSERT_TRUE(loaded.loadXml(path));
        Rig expected = rig;
        for (RigCamera& c : expected.cameras)
            c.type = 0;
        expectSameRig(loaded, expected);
        // Rotations stay orthonormal to the last bit they had.
        for (size_t i = 0; i < rig.cameras.size(); ++i)
            EXPECT_EQ(cv::norm(loaded.cameras[i].R.t() * loaded.cameras[i].R - cv::Matx33d::eye()),
                      cv::norm(rig.cameras[i].R.t() * rig.cameras[i].R - cv::Matx33d::eye()));
    }
}

TEST(RigXmlFile, PythonReadsTheSameNumbers)
{
    const Rig rig = typicalRig();
    const std::string dir = test::scratchDir("xml_python");
    const std::string path = dir + "/refined.xml";
    ASSERT_TRUE(rig.saveXml(path));
    const auto result = runProcess(
        argumentsFrom("/usr/bin/python3 {} {}", {ORVICA_SOURCE_DIR "/tests/camera/read_refined_xml.py", path}));
    ASSERT_EQ(result.exitStatus, 0) << result.standardOutput;

    std::istringstream lines(result.standardOutput);
    std::string line;
    std::vector<std::vector<std::string>> records;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> record;
        std::string word;
        while (words >> word)
            record.push_back(word);
        records.push_back(record);
    }
    const auto number = [](const std::string& s) { return std::strtod(s.c_str(), nullptr); };
    const auto expectNumbers = [&](const std::vector<std::string>& record, const char* name, const double* values,
                                   size_t n) {
        ASSERT_EQ(record.size(), n + 1);
        EXPECT_EQ(record[0], name);
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ(number(record[i + 1]), values[i]) << name << " " << i;
    };

    ASSERT_EQ(records.size(), 2 + 5 * rig.cameras.size());
    EXPECT_EQ(records[0],
              (std::vector<std::string>{"info", bytesToHex(reinterpret_cast<const uint8_t*>(rig.info.data()),
                                                           static_cast<int>(rig.info.size()))}));
    expectNumbers(records[1], "rig_rotation", rig.rig_rotation.val, 3);
    for (size_t i = 0; i < rig.cameras.size(); ++i) {
        SCOPED_TRACE("camera " + std::to_string(i));
        const RigCamera& c = rig.cameras[i];
        const std::vector<std::string>& head = records[2 + 5 * i];
        ASSERT_EQ(head.size(), 12u);
        EXPECT_EQ(head[1], "camera");
        EXPECT_EQ(head[2], "opencv-fisheye");
        EXPECT_EQ(head[3], c.flipName());
        EXPECT_EQ(head[4], std::to_string(c.w));
        EXPECT_EQ(head[5], std::to_string(c.h));
        const double attributes[] = {c.fx, c.fy, c.cx, c.cy, c.skew, c.fov};
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(number(head[6 + k]), attributes[k]) << "attribute " << k;
        expectNumbers(records[3 + 5 * i], "K", c.K.val, 9);
        expectNumbers(records[4 + 5 * i], "D", c.D.val, 4);
        expectNumbers(records[5 + 5 * i], "R", c.R.val, 9);
        expectNumbers(records[6 + 5 * i], "t", c.t.val, 3);
    }
}

TEST(RigXmlFile, HandWrittenFiles)
{
    Rig rig;
    ASSERT_TRUE(rig.loadXml(kDataDir + "minimal.xml"));
    EXPECT_EQ(rig.info, "bench rig");
    EXPECT_EQ(rig.rig_rotation, cv::Vec3d(0, 0, 0));
    ASSERT_EQ(rig.count, 1);
    ASSERT_EQ(rig.cameras.size(), 1u);
    const RigCamera& m = rig.cameras[0];
    EXPECT_EQ(m.type, 0);
    EXPECT_EQ(m.fov, 180.0);
    EXPECT_EQ(m.w, -1);
    EXPECT_EQ(m.h, -1);
    EXPECT_EQ(m.flip, 0);
    EXPECT_EQ(m.fx, 950.5);
    EXPECT_EQ(m.fy, 951.25);
    EXPECT_EQ(m.cx, 1920);
    EXPECT_EQ(m.cy, 1918.5);
    EXPECT_EQ(m.K, cv::Matx33d(950.5, 0, 1920, 0, 951.25, 1918.5, 0, 0, 1));
    EXPECT_EQ(m.D, cv::Vec4d(0.05, -0.01, 0.002, -0.0003));
    EXPECT_EQ(m.R, cv::Matx33d::eye());
    EXPECT_EQ(m.t, cv::Vec3d(0, 0, 0.015));

    // Any child element of <cameras> is a camera; comments and attributes are not.
    ASSERT_TRUE(rig.loadXml(kDataDir + "lens_child.xml"));
    EXPECT_EQ(rig.info, "");
    ASSERT_EQ(rig.count, 2);
    const RigCamera& lens = rig.cameras[0];
    EXPECT_EQ(lens.type, 0) << "pinhole reads as the one known kind";
    EXPECT_EQ(lens.fov, 180.0) << "fov=\"wide\" counts as absent";
    EXPECT_EQ(lens.w, -1) << "w=\"abc\" counts as absent";
    EXPECT_EQ(lens.h, 960);
    EXPECT_EQ(lens.flip, 3);
    EXPECT_EQ(lens.skew, 0.5);
    EXPECT_EQ(lens.K, cv::Matx33d(800, 0.5, 640, 0, 810, 480, 0, 0, 0));
    EXPECT_EQ(lens.D, cv::Vec4d(0.1, 0, 0.3, 0.4));
    EXPECT_EQ(lens.R, cv::Matx33d::eye());
    EXPECT_EQ(lens.t, cv::Vec3d(0.001, -4, 0));
    EXPECT_EQ(rig.cameras[1].fx, 700) << "blanks around an attribute number are allowed";
    EXPECT_EQ(rig.cameras[1].flip, 2);

    // Written back, the kind is the one known kind.
    const std::string dir = test::scratchDir("xml_hand_written");
    ASSERT_TRUE(rig.saveXml(dir + "/refined.xml"));
    const std::string text = readFile(dir + "/refined.xml");
    EXPECT_EQ(text.find("pinhole"), std::string::npos);
    EXPECT_NE(text.find("<camera type=\"opencv-fisheye\" fx=\"800\""), std::string::npos);
}

TEST(RigXmlFile, RigRotationIsFoldedIntoEveryLens)
{
    // Rig rotations in degrees (roll about z, pitch about x, yaw about y,
    // roll applied first) and the matrix M they stand for, written out by hand.
    struct Case {
        const char* element;
        cv::Matx33d M;
    };
    const Case cases[] = {
        {"", cv::Matx33d::eye()},
        {"<rig_rotation>0, 0, 0</rig_rotation>", cv::Matx33d::eye()},
        {"<rig_rotation>90, 0, 0</rig_rotation>", {0, -1, 0, 1, 0, 0, 0, 0, 1}},
        {"<rig_rotation>0, -90, 0</rig_rotation>", {1, 0, 0, 0, 0, 1, 0, -1, 0}},
        {"<rig_rotation>0, 0, 90</rig_rotation>", {0, 0, 1, 0, 1, 0, -1, 0, 0}},
        {"<rig_rotation>90, 0, 90</rig_rotation>", {0, 0, 1, 1, 0, 0, 0, 1, 0}},
    };
    const cv::Matx33d Q = rodrigues(0.3, -0.2, 0.1);
    const std::string dir = test::scratchDir("xml_rig_rotation");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        const std::string path = dir + "/refined.xml";
        writeFile(path, std::string("<rig>") + c.element +
                            "<cameras><camera fx=\"1\" fy=\"1\" cx=\"0\" cy=\"0\" skew=\"0\">"
                            "<K>1, 0, 0, 0, 1, 0, 0, 0, 1</K><D>0, 0, 0, 0</D><R>" +
                            mat33ToText(Q) + "</R><t>1, 2, 3</t></camera></cameras></rig>");
        Rig rig;
        ASSERT_TRUE(rig.loadXml(path));
        EXPECT_EQ(rig.rig_rotation, cv::Vec3d(0, 0, 0));
        EXPECT_LT(cv::norm(rig.cameras[0].R - Q * c.M.t(), cv::NORM_INF), 1e-7);
        EXPECT_EQ(rig.cameras[0].t, cv::Vec3d(1, 2, 3)) << "t is not rotated";

        // Written back the rotation is already in R: a second read keeps it.
        ASSERT_TRUE(rig.saveXml(path));
        EXPECT_NE(readFile(path).find("<rig_rotation>0.000000, 0.000000, 0.000000</rig_rotation>"), std::string::npos);
        Rig again;
        ASSERT_TRUE(again.loadXml(path));
        expectSameRig(again, rig);
    }

    Rig rotated;
    ASSERT_TRUE(rotated.loadXml(kDataDir + "rotated.xml"));
    ASSERT_EQ(rotated.count, 2);
    EXPECT_LT(cv::norm(rotated.cameras[0].R - cv::Matx33d(0, 0, -1, 0, 1, 0, 1, 0, 0), cv::NORM_INF), 1e-7);
    EXPECT_LT(cv::norm(rotated.cameras[1].R - cv::Matx33d(0, 0, 1, 0, 1, 0, -1, 0, 0), cv::NORM_INF), 1e-7);
    EXPECT_EQ(rotated.cameras[1].flip, 1);
    EXPECT_EQ(rotated.cameras[1].w, 1920);
    EXPECT_EQ(rotated.cameras[1].fov, 200);
}

std::string cameraElement(const std::string& attributes, const std::string& children)
{
    return "<camera " + attributes + ">" + children + "</camera>";
}

const std::string kGoodAttributes = "fx=\"1000\" fy=\"1000\" cx=\"960\" cy=\"960\" skew=\"0\"";
const std::string kGoodChildren =
    "<K>1000, 0, 960, 0, 1000, 960, 0, 0, 1</K><D>0, 0, 0, 0</D>"
    "<R>1, 0, 0, 0, 1, 0, 0, 0, 1</R><t>0, 0, 0</t>";

std::string rigDocument(const std::string& attributes, const std::string& children)
{
    return "<?xml version=\"1.0\"?><rig><info>bad</info><cameras>" + cameraElement(attributes, children) +
           "</cameras></rig>";
}

TEST(RigXmlFile, RefusedFilesLeaveTheRigAsItWas)
{
    const std::string dir = test::scratchDir("xml_refused");
    const std::string good = readFile(kDataDir + "rotated.xml");
    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    std::string huge = "<!--" + std::string(2 << 20, ' ') + "-->";

    struct Case {
        std::string name, content;
    };
    const Case cases[] = {
        {"empty file", ""},
        {"not XML", "hello, world\n"},
        {"binary", std::string("\0\xff<rig\x01", 7)},
        {"truncated", good.substr(0, good.size() / 2)},
        {"unclosed element", "<rig><cameras>" + cameraElement(kGoodAttributes, kGoodChildren) + "</rig>"},
        {"other root", "<config><cameras>" + cameraElement(kGoodAttributes, kGoodChildren) + "</cameras></config>"},
        {"no cameras element", "<rig><info>x</info><rig_rotation>0, 0, 0</rig_rotation></rig>"},
        {"cameras element without camera", "<rig><cameras note=\"x\"><!-- none --></cameras></rig>"},
        {"camera without fx", rigDocument("fy=\"1000\" cx=\"960\" cy=\"960\" skew=\"0\"", kGoodChildren)},
        {"camera without skew", rigDocument("fx=\"1000\" fy=\"1000\" cx=\"960\" cy=\"960\"", kGoodChildren)},
        {"fx not a number", rigDocument("fx=\"10o0\" fy=\"1000\" cx=\"960\" cy=\"960\" skew=\"0\"", kGoodChildren)},
        {"cx with a comma", rigDocument("fx=\"1000\" fy=\"1000\" cx=\"960,5\" cy=\"960\" skew=\"0\"", kGoodChildren)},
        {"fx zero", rigDocument("fx=\"0\" fy=\"1000\" cx=\"960\" cy=\"960\" skew=\"0\"", kGoodChildren)},
        {"fy negative", rigDocument("fx=\"1000\" fy=\"-1000\" cx=\"960\" cy=\"960\" skew=\"0\"", kGoodChildren)},
        {"fx infinite", rigDocument("fx=\"1e999\" fy=\"1000\" cx=\"960\" cy=\"960\" skew=\"0\"", kGoodChildren)},
        {"w zero", rigDocument(kGoodAttributes + " w=\"0\" h=\"1920\"", kGoodChildren)},
        {"h negative", rigDocument(kGoodAttributes + " w=\"1920\" h=\"-1920\"", kGoodChildren)},
        {"w minus two", rigDocument(kGoodAttributes + " w=\"-2\" h=\"1920\"", kGoodChildren)},
        {"no K", rigDocument(kGoodAttributes, "<D>0, 0, 0, 0</D><R>1, 0, 0, 0, 1, 0, 0, 0, 1</R><t>0, 0, 0</t>")},
        {"no t", rigDocument(kGoodAttributes, "<K>1</K><D>0, 0, 0, 0</D><R>1, 0, 0, 0, 1, 0, 0, 0, 1</R>")},
        {"second camera bad", "<rig><cameras>" + cameraElement(kGoodAttributes, kGoodChildren) +
                                  cameraElement("fx=\"1\"", kGoodChildren) + "</cameras></rig>"},
        {"nested 200000 deep", "<rig><cameras>" + deep},
        {"larger than any calibration",
         "<rig>" + huge + "<cameras>" + cameraElement(kGoodAttributes, kGoodChildren) + "</cameras></rig>"},
    };

    Rig sentinel = typicalRig();
    sentinel.rig_rotation = cv::Vec3d(1, 2, 3);
    sentinel.orientation = 1;
    sentinel.relRotations = {cv::Matx33d::eye()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/refined.xml";
        writeFile(path, c.content);
        Rig rig = sentinel;
        EXPECT_FALSE(rig.loadXml(path));
        expectSameRig(rig, sentinel);
    }

    Rig rig = sentinel;
    EXPECT_FALSE(rig.loadXml(dir + "/missing.xml"));
    EXPECT_FALSE(rig.loadXml(dir));
    EXPECT_FALSE(rig.loadXml(""));
    expectSameRig(rig, sentinel);

    // Blanks around an attribute number are fine, and a good file at the same path loads.
    writeFile(dir + "/refined.xml", rigDocument(kGoodAttributes + " w=\" 1920 \"", kGoodChildren));
    ASSERT_TRUE(rig.loadXml(dir + "/refined.xml"));
    EXPECT_EQ(rig.cameras[0].w, 1920);
    // -1 is the unknown size that a file without w and h is written back with.
    writeFile(dir + "/refined.xml", rigDocument(kGoodAttributes + " w=\"-1\" h=\"-1\"", kGoodChildren));
    ASSERT_TRUE(rig.loadXml(dir + "/refined.xml"));
    EXPECT_EQ(rig.cameras[0].w, -1);
    EXPECT_EQ(rig.cameras[0].h, -1);
}

// Numbers no lens can have, and their neighbours that a lens can. Each
// refusal names the file and the field; the bounds are listed in RigXml.cpp.
TEST(RigXmlFile, NumbersNoLensCanHaveAreRefusedNamingTheField)
{
    const std::string K = "<K>1000, 0, 960, 0, 1000, 960, 0, 0, 1</K>";
    const std::string D = "<D>0.05, -0.01, 0.001, -0.0001</D>";
    const std::string R = "<R>1, 0, 0, 0, 1, 0, 0, 0, 1</R>";
    const std::string t = "<t>0.01, 0, 0</t>";
    const auto attributes = [](const std::string& fx, const std::string& extra = "") {
        return "fx=\"" + fx + "\" fy=\"1000\" cx=\"960\" cy=\"960\" skew=\"0\"" + extra;
    };
    const std::string good = cameraElement(attributes("1000"), K + D + R + t);
    // Three lenses, the middle one as given, under the given rig rotation.
    const auto threeLenses = [&](const std::string& lens, const std::string& rotation = "0, 0, 0") {
        return "<rig><rig_rotation>" + rotation + "</rig_rotation><cameras>" + good + lens + good + "</cameras></rig>";
    };
    const auto middle = [&](const std::string& children, const std::string& fx = "1000",
                            const std::string& extra = "") {
        return threeLenses(cameraElement(attributes(fx, extra), children));
    };
    // A rotation written with six decimals, as every earlier writer did.
    const cv::Matx33d rounded = rodrigues(0.3, -1.2, 2.5);
    char sixDecimals[512] = "";
    std::snprintf(sixDecimals, sizeof sixDecimals, "<R>%.6f, %.6f, %.6f, %.6f, %.6f, %.6f, %.6f, %.6f, %.6f</R>",
                  rounded.val[0], rounded.val[1], rounded.val[2], rounded.val[3], rounded.val[4], rounded.val[5],
                  rounded.val[6], rounded.val[7], rounded.val[8]);

    struct Case {
        std::string name, content;
        const char* field;  // in the message; nullptr: the file loads
    };
    const Case cases[] = {
        {"distortion NaN", middle(K + "<D>0.05, nan, 0, 0</D>" + R + t), "camera 1, D: nan is not a finite"},
        {"distortion infinite", middle(K + "<D>0, 0, -1e999, 0</D>" + R + t), "camera 1, D: -inf"},
        {"distortion 1e300", middle(K + "<D>1e300, 0, 0, 0</D>" + R + t), "camera 1, D: 1e+300"},
        {"distortion -101", middle(K + "<D>0, -101, 0, 0</D>" + R + t), "camera 1, D"},
        {"distortion 100", middle(K + "<D>100, -100, 0, 0</D>" + R + t), nullptr},
        {"focal 1e300", middle(K + D + R + t, "1e300"), "camera 1, fx: 1e+300 pixels is not a focal length"},
        {"focal just beyond 1e6", middle(K + D + R + t, "1000000.5"), "camera 1, fx"},
        {"focal 1e6", middle(K + D + R + t, "1e6"), nullptr},
        {"focal NaN", middle(K + D + R + t, "nan"), "camera 1, fx: \"nan\" is not a number"},
        {"focal zero", middle(K + D + R + t, "0"), "camera 1, fx: 0 pixels"},
        {"focal negative", middle(K + D + R + t, "-1"), "camera 1, fx"},
        {"focal a millionth", middle(K + D + R + t, "1e-6"), nullptr},
        {"focal in K 1e300", middle("<K>1e300, 0, 960, 0, 1000, 960, 0, 0, 1</K>" + D + R + t), "camera 1, K"},
        {"K NaN", middle("<K>1000, nan, 960, 0, 1000, 960, 0, 0, 1</K>" + D + R + t), "camera 1, K: nan"},
        {"principal point 1e300",
         threeLenses(cameraElement("fx=\"1000\" fy=\"1000\" cx=\"960\" cy=\"1e300\" skew=\"0\"", K + D + R + t)),
         "camera 1, cy: 1e+300"},
        {"skew 1e7",
         threeLenses(cameraElement("fx=\"1000\" fy=\"1000\" cx=\"960\" cy=\"960\" skew=\"1e7\"", K + D + R + t)),
         "camera 1, skew"},
        {"principal point beyond any image",
         threeLenses(cameraElement("fx=\"1000\" fy=\"1000\" cx=\"-2e6\" cy=\"960\" skew=\"0\"", K + D + R + t)),
         "camera 1, cx: -2e+06 pixels is outside ±1e+06 pixels"},
        {"fov beyond a full turn", middle(K + D + R + t, "1000", " fov=\"1e300\""), "camera 1, fov"},
        {"fov not limited", middle(K + D + R + t, "1000", " fov=\"-1\""), nullptr},
        {"fov a full turn", middle(K + D + R + t, "1000", " fov=\"360\""), nullptr},
        {"rotation NaN", middle(K + D + "<R>nan, 0, 0, 0, 1, 0, 0, 0, 1</R>" + t), "camera 1, R: nan"},
        {"rotation zero", middle(K + D + "<R>0, 0, 0, 0, 0, 0, 0, 0, 0</R>" + t), "camera 1, R: not a rotation"},
        {"rotation 1e308", middle(K + D + "<R>1e308, 0, 0, 0, 1e308, 0, 0, 0, 1e308</R>" + t),
         "camera 1, R: not a rotation"},
        {"rotation scaled by 2", middle(K + D + "<R>2, 0, 0, 0, 2, 0, 0, 0, 2</R>" + t), "camera 1, R"},
        {"rotation mirrored", middle(K + D + "<R>-1, 0, 0, 0, 1, 0, 0, 0, 1</R>" + t), "camera 1, R"},
        {"rotation sheared", middle(K + D + "<R>1, 0.1, 0, 0, 1, 0, 0, 0, 1</R>" + t), "camera 1, R"},
        {"rotation with six decimals", middle(K + D + sixDecimals + t), nullptr},
        {"rotation a turn about y", middle(K + D + "<R>-1, 0, 0, 0, 1, 0, 0, 0, -1</R>" + t), nullptr},
        {"translation NaN", middle(K + D + R + "<t>0, nan, 0</t>"), "camera 1, t: nan"},
        {"translation infinite", middle(K + D + R + "<t>0, 0, inf</t>"), "camera 1, t: inf"},
        {"rig rotation NaN", threeLenses(good, "0, nan, 0"), "rig_rotation: nan"},
        {"rig rotation 1e30", threeLenses(good, "1e30, 0, 0"), "rig_rotation: 1e+30 degrees is outside ±360 degrees"},
        {"rig rotation -361", threeLenses(good, "0, 0, -361"), "rig_rotation"},
        {"rig rotation a full turn", threeLenses(good, "360, -360, 180"), nullptr},
        {"missing D", middle(K + R + t), "camera 1, D: missing"},
        {"missing fy", threeLenses(cameraElement("fx=\"1\" cx=\"960\" cy=\"960\" skew=\"0\"", K + D + R + t)),
         "camera 1, fy: missing"},
        {"w zero", middle(K + D + R + t, "1000", " w=\"0\" h=\"5\""), "camera 1, w x h: 0 x 5"},
    };

    const std::string dir = test::scratchDir("xml_no_lens");
    const std::string path = dir + "/refined.xml";
    const Rig sentinel = typicalRig();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, c.content);
        Rig rig = sentinel;
        std::string error = "unchanged";
        const bool loaded = rig.loadXml(path, &error);
        if (!c.field) {
            EXPECT_TRUE(loaded) << error;
            EXPECT_EQ(rig.count, 3);
            EXPECT_EQ(error, "unchanged");
            continue;
        }
        EXPECT_FALSE(loaded);
        expectSameRig(rig, sentinel);
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.field), std::string::npos) << error;
    }

    // Files that are not calibrations at all say so too.
    std::string error;
    EXPECT_FALSE(Rig().loadXml(dir + "/missing.xml", &error));
    EXPECT_EQ(error, dir + "/missing.xml: not a file");
    writeFile(path, "<rig><info>x</info></rig>");
    EXPECT_FALSE(Rig().loadXml(path, &error));
    EXPECT_NE(error.find("cameras"), std::string::npos) << error;
    writeFile(path, "<rig><cameras>");
    EXPECT_FALSE(Rig().loadXml(path, &error));
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
}

TEST(RigXmlFile, FailedSaveReportsFalseAndKeepsTheOldFile)
{
    const std::string dir = test::scratchDir("xml_save_fail");
    const std::string path = dir + "/refined.xml";
    const Rig old = makeRig("old", {typicalRig().cameras[0]});
    ASSERT_TRUE(old.saveXml(path));
    const std::string oldText = readFile(path);
    writeFile(dir + "/file", "x");

    const Rig rig = typicalRig();
    {
        test::FileSizeLimit limit(512);  // the new document needs about 2 KB
        EXPECT_FALSE(rig.saveXml(path));
    }
    EXPECT_FALSE(rig.saveXml(dir + "/missing/refined.xml"));
    EXPECT_FALSE(rig.saveXml(dir + "/file/refined.xml"));
    EXPECT_FALSE(rig.saveXml(dir));
    EXPECT_FALSE(rig.saveXml(""));
    EXPECT_EQ(readFile(path), oldText);
    EXPECT_EQ(runProcess({"ls", "-A", dir}).standardOutput, "file\nrefined.xml\n") << "no temporary file left";

    // A save that works replaces the old file whole.
    ASSERT_TRUE(rig.saveXml(path));
    Rig loaded;
    ASSERT_TRUE(loaded.loadXml(path));
    expectSameRig(loaded, rig);
}

// A user locale with a comma as decimal separator and '.' as digit grouping,
// set the way the GUI sets it (C and C++ global locales).
class RigXmlCommaLocale : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
            std::setlocale(LC_ALL, "C");
            return;
        }
        // Not generated on this machine: build it into the build tree.
        const std::string dir = std::string(ORVICA_BINARY_DIR) + "/tests/camera/locales";
        std::error_code error;
        std::filesystem::create_directories(dir, error);
        if (!std::filesystem::is_directory(dir + "/de_DE.UTF-8", error))
            runProcess(argumentsFrom("localedef -c -i de_DE -f UTF-8 {}", {dir + "/de_DE.UTF-8"}),
                       StandardError::kDiscard);
        ::setenv("LOCPATH", dir.c_str(), 1);
    }

    void SetUp() override
    {
        ASSERT_TRUE(std::setlocale(LC_ALL, "de_DE.UTF-8")) << "the de_DE locale (package locales) is needed";
        std::locale::global(std::locale("de_DE.UTF-8"));
        char text[32];
        std::snprintf(text, sizeof text, "%f", 0.5);
        ASSERT_STREQ(text, "0,500000") << "the locale is in force";
    }

    void TearDown() override
    {
        std::setlocale(LC_ALL, "C");
        std::locale::global(std::locale::classic());
    }
};

TEST_F(RigXmlCommaLocale, FilesAreWrittenAndReadInTheCLocale)
{
    const std::string dir = test::scratchDir("xml_locale");
    const Rig rig = typicalRig();
    ASSERT_TRUE(rig.saveXml(dir + "/refined.xml"));
    Rig loaded;
    ASSERT_TRUE(loaded.loadXml(dir + "/refined.xml"));
    expectSameRig(loaded, rig);

    const std::string text = readFile(dir + "/refined.xml");
    EXPECT_NE(text.find("w=\"3840\""), std::string::npos) << "no digit grouping";
    EXPECT_NE(text.find("fx=\"960.12345678901204\""), std::string::npos);
    EXPECT_NE(text.find("<t>0.0123456789, -0.000001, 0.000000</t>"), std::string::npos);

    ASSERT_TRUE(loaded.loadXml(kDataDir + "minimal.xml"));
    EXPECT_EQ(loaded.cameras[0].fy, 951.25);
    EXPECT_EQ(loaded.cameras[0].D, cv::Vec4d(0.05, -0.01, 0.002, -0.0003));

    cv::Vec3d v;
    textToVec3("0.5, 1.25, -2.75", v);
    EXPECT_EQ(v, cv::Vec3d(0.5, 1.25, -2.75));
    EXPECT_EQ(vec3ToText(v), "0.500000, 1.250000, -2.750000");
}

}  // namespace
}  // namespace tarsin
