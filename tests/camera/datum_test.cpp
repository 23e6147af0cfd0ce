// Serializable values: Datum and its record codec, Options, Observation,
// FeaturePoint / PointsPair, and the byte-string entry points of their base.

#include "camera/Datum.h"
#include "camera/Observation.h"
#include "camera/Options.h"
#include "camera/PointsPair.h"
#include "camera/parameter_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tarsin::Datum;
using tarsin::DatumProto;

cv::Mat patterned(int rows, int cols, int type)
{
    cv::Mat m(rows, cols, type);
    cv::randu(m, cv::Scalar::all(-50), cv::Scalar::all(200));
    return m;
}

bool equalMats(const cv::Mat& a, const cv::Mat& b)
{
    if (a.size() != b.size() || a.type() != b.type())
        return false;
    return a.empty() || cv::norm(a, b, cv::NORM_INF) == 0;
}

TEST(DatumRecord, WritesOneValuePerRowAndReadsBack)
{
    const cv::Mat wide = patterned(3, 10, CV_32F);
    struct Case {
        const char* name;
        cv::Mat m;
        DatumProto::Depth depth;
        size_t rowBytes;
    };
    const std::vector<Case> cases = {
        {"8UC3 2x3", patterned(2, 3, CV_8UC3), DatumProto::UCHAR_8, 9},
        {"32F sub-matrix 4 of 10 columns", wide(cv::Rect(3, 0, 4, 3)), DatumProto::FLOAT_32, 16},
        {"64FC2", patterned(4, 5, CV_64FC2), DatumProto::DOUBLE_64, 80},
        {"8UC1 single pixel", patterned(1, 1, CV_8U), DatumProto::UCHAR_8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatumProto proto;
        Datum(c.m).toProto(&proto);
        EXPECT_EQ(proto.width(), c.m.cols);
        EXPECT_EQ(proto.height(), c.m.rows);
        EXPECT_EQ(proto.channels(), c.m.channels());
        EXPECT_EQ(proto.depth(), c.depth);
        ASSERT_EQ(proto.data_bytes_size(), c.m.rows);
        for (const std::string& row : proto.data_bytes())
            EXPECT_EQ(row.size(), c.rowBytes);

        Datum back;
        EXPECT_TRUE(back.fromProto(proto));
        EXPECT_TRUE(equalMats(back.mat(), c.m));
        EXPECT_EQ(back.width(), c.m.cols);
        EXPECT_EQ(back.height(), c.m.rows);
        EXPECT_FALSE(back.fresh());

        // Through bytes as well.
        Datum fromBytes;
        EXPECT_TRUE(fromBytes.fromString(Datum(c.m).toString()));
        EXPECT_TRUE(equalMats(fromBytes.mat(), c.m));
    }
}

TEST(DatumRecord, DepthsWithoutRecordFormKeepShapeOnly)
{
    DatumProto proto;
    proto.set_depth(DatumProto::DOUBLE_64);
    Datum(patterned(2, 2, CV_16S)).toProto(&proto);
    EXPECT_EQ(proto.width(), 2);
    EXPECT_EQ(proto.height(), 2);
    EXPECT_EQ(proto.channels(), 1);
    EXPECT_EQ(proto.data_bytes_size(), 0);
    EXPECT_EQ(proto.depth(), DatumProto::DOUBLE_64);

    // An empty Datum clears the record, depth included.
    Datum().toProto(&proto);
    EXPECT_EQ(proto.ByteSizeLong(), 0u);
}

TEST(DatumRecord, ShortAndOddRecordsDecodeWithoutFault)
{
    auto record = [](int w, int h, int channels, DatumProto::Depth depth, std::vector<std::string> rows) {
        DatumProto p;
        p.set_width(w);
        p.set_height(h);
        p.set_channels(channels);
        p.set_depth(depth);
        for (const std::string& r : rows)
            p.add_data_bytes(r);
        return p;
    };
    struct Case {
        const char* name;
        DatumProto proto;
        cv::Size size;
        int type;  // -1: empty result
    };
    const std::vector<Case> cases = {
        {"one row of three", record(2, 3, 1, DatumProto::UCHAR_8, {"ab"}), {2, 3}, CV_8U},
        {"no rows at all", record(2, 2, 1, DatumProto::UCHAR_8, {}), {2, 2}, CV_8U},
        {"row longer than width", record(1, 1, 1, DatumProto::UCHAR_8, {"xyz"}), {1, 1}, CV_8U},
        {"INT_32 is 16-bit signed",
         record(2, 1, 1, DatumProto::INT_32, {std::string("\x01\x00\x02\x00zzzz", 8)}),
         {2, 1},
         CV_16S},
        {"width 0", record(0, 4, 1, DatumProto::UCHAR_8, {"a"}), {0, 0}, -1},
        {"no channels", record(2, 2, 0, DatumProto::UCHAR_8, {"ab", "cd"}), {0, 0}, -1},
        {"too many channels", record(1, 1, 100000, DatumProto::UCHAR_8, {}), {0, 0}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Datum d;
        EXPECT_TRUE(d.fromProto(c.proto));
        EXPECT_FALSE(d.fresh());
        EXPECT_EQ(d.size(), c.size);
        if (c.type < 0)
            EXPECT_TRUE(d.empty());
        else
            EXPECT_EQ(d.type(), c.type);
    }
    Datum first;
    first.fromProto(cases[0].proto);
    EXPECT_EQ(first.mat().at<uchar>(0, 0), 'a');
    EXPECT_EQ(first.mat().at<uchar>(0, 1), 'b');
    Datum int32;
    int32.fromProto(cases[3].proto);
    EXPECT_EQ(int32.mat().at<short>(0, 0), 1);
    EXPECT_EQ(int32.mat().at<short>(0, 1), 2);
}

TEST(DatumBytes, MalformedBytesLeaveTheValue)
{
    Datum d(patterned(2, 2, CV_8U));
    const cv::Mat before = d.mat().clone();
    EXPECT_FALSE(d.fromString("\xff\xff\xff not a record"));
    EXPECT_TRUE(equalMats(d.mat(), before));

    Datum small(cv::Mat(1, 1, CV_8U, cv::Scalar(0xAB)));
    const std::string hex = small.toHexString();
    EXPECT_EQ(hex, tarsin::stringToHexUpper(small.toString()));
    EXPECT_NE(hex.find("AB"), std::string::npos);
}

TEST(DatumSharing, CopiesShareAndDeepOperationsDoNot)
{
    Datum a(cv::Mat(2, 2, CV_8U, cv::Scalar(1)));
    Datum shared = a;
    EXPECT_EQ(shared.mat().data, a.mat().data);

    // Same size and type: written into the existing buffer, the sharer sees it.
    a.copyFromMat(cv::Mat(2, 2, CV_8U, cv::Scalar(7)));
    EXPECT_EQ(shared.mat().at<uchar>(1, 1), 7);
    // Another size: a new buffer, the sharer keeps the old pixels.
    a.copyFromMat(cv::Mat(3, 3, CV_8U, cv::Scalar(9)));
    EXPECT_EQ(shared.mat().at<uchar>(1, 1), 7);
    EXPECT_EQ(a.width(), 3);

    // Into a rectangle.
    a.copyFromMat(cv::Mat(1, 2, CV_8U, cv::Scalar(4)), cv::Rect(1, 2, 2, 1));
    EXPECT_EQ(a.mat().at<uchar>(2, 1), 4);
    EXPECT_EQ(a.mat().at<uchar>(1, 1), 9);

    const Datum c = a.clone();
    EXPECT_NE(c.mat().data, a.mat().data);
    EXPECT_TRUE(equalMats(c.mat(), a.mat()));

    const Datum neverAssigned = Datum().clone();
    EXPECT_TRUE(neverAssigned.empty());
    EXPECT_FALSE(neverAssigned.fresh());
    EXPECT_TRUE(neverAssigned.valid());

    // Direct writes leave the cached size stale until size() refreshes it.
    Datum direct;
    direct.mat().create(4, 5, CV_8U);
    EXPECT_EQ(direct.width(), 0);
    EXPECT_EQ(direct.size(), cv::Size(5, 4));
    EXPECT_EQ(direct.width(), 5);
}

TEST(DatumRegistry, CountsDatumsBuiltFromMatricesAndRecords)
{
    const int before = Datum::liveCount();
    {
        Datum plain;
        Datum copy = plain;
        Datum cloned = plain.clone();
        EXPECT_EQ(Datum::liveCount(), before);
        Datum fromMat(cv::Mat(1, 1, CV_8U));
        EXPECT_EQ(Datum::liveCount(), before + 1);
        DatumProto proto;
        fromMat.toProto(&proto);
        Datum fromRecord(proto);
        EXPECT_EQ(Datum::liveCount(), before + 2);
    }
    EXPECT_EQ(Datum::liveCount(), before);
}

TEST(DatumArithmetic, OperandsAreBroughtToTheFirstSizeAndType)
{
    const Datum a(cv::Mat(2, 2, CV_32F, cv::Scalar(6)));
    const Datum sameType(cv::Mat(4, 4, CV_32F, cv::Scalar(2)));
    const Datum otherType(cv::Mat(2, 2, CV_8U, cv::Scalar(3)));
    const Datum empty;
    struct Case {
        const char* name;
        const Datum& other;
        bool divide;
        float expected;  // < 0: output released
    };
    const std::vector<Case> cases = {
        {"add, resized", sameType, false, 8},    {"divide, resized", sameType, true, 3},
        {"add, converted", otherType, false, 9}, {"divide, converted", otherType, true, 2},
        {"add, empty other", empty, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Datum out(cv::Mat(1, 1, CV_8U));
        if (c.divide)
            a.divide(c.other, out);
        else
            a.add(c.other, out);
        if (c.expected < 0) {
            EXPECT_TRUE(out.empty());
            EXPECT_EQ(out.width(), 0);
            continue;
        }
        ASSERT_EQ(out.type(), CV_32F);
        ASSERT_EQ(out.size(), cv::Size(2, 2));
        EXPECT_FLOAT_EQ(out.mat().at<float>(1, 1), c.expected);
    }

    // Sums start from zero, whatever the output held before.
    Datum sum(cv::Mat(2, 2, CV_32F, cv::Scalar(100)));
    Datum::sumDatums({a, a, Datum(cv::Mat(2, 2, CV_32F, cv::Scalar(1)))}, sum);
    EXPECT_FLOAT_EQ(sum.mat().at<float>(0, 1), 13);
    Datum::sumDatums({}, sum);
    EXPECT_TRUE(sum.empty());

    Datum target(cv::Mat(3, 3, CV_32F, cv::Scalar(1)));
    a.addInRect(target, cv::Rect(1, 1, 2, 2));
    EXPECT_FLOAT_EQ(target.mat().at<float>(0, 0), 1);
    EXPECT_FLOAT_EQ(target.mat().at<float>(2, 2), 7);

    Datum masked(cv::Mat(2, 2, CV_8U, cv::Scalar(5)));
    cv::Mat mask = (cv::Mat_<uchar>(2, 2) << 0, 1, 0, 0);
    masked.setTo(cv::Scalar(42), mask);
    EXPECT_EQ(masked.mat().at<uchar>(0, 1), 42);
    EXPECT_EQ(masked.mat().at<uchar>(0, 0), 5);
}

TEST(OptionsRecord, PairsKeysWithValuesAndWritesInKeyOrder)
{
    tarsin::OptionsProto proto;
    for (const char* k : {"a", "b", "a"})
        proto.add_key(k);
    for (const char* v : {"1", "2"})
        proto.add_value(v);
    tarsin::Options options;
    options.get("stale") = "x";
    EXPECT_TRUE(options.fromProto(proto));
    ASSERT_EQ(options.entries().size(), 2u);
    EXPECT_EQ(options.get("a"), "1");
    EXPECT_EQ(options.get("b"), "2");

    tarsin::Options built;
    built.get("b") = "2";
    built.get("a") = "1";
    EXPECT_EQ(built.get("x"), "");  // reading inserts the key
    tarsin::OptionsProto written;
    built.toProto(&written);
    ASSERT_EQ(written.key_size(), 3);
    EXPECT_EQ(written.key(0), "a");
    EXPECT_EQ(written.key(1), "b");
    EXPECT_EQ(written.key(2), "x");
    EXPECT_EQ(written.value(2), "");

    tarsin::Options back;
    EXPECT_TRUE(back.fromString(built.toString()));
    EXPECT_EQ(back.entries(), built.entries());
}

TEST(ObservationRecord, ImagesAndParameterTravelTogether)
{
    tarsin::Observation fresh;
    tarsin::ObservationProto proto;
    fresh.toProto(&proto);
    EXPECT_TRUE(proto.has_frame_proto());
    EXPECT_TRUE(proto.has_mask_proto());
    EXPECT_FALSE(proto.has_observation_parameter());

    tarsin::ObservationParameter parameter;
    parameter.set_observation_type(tarsin::ObservationParameter::RECTILINEAR);
    fresh.setParameter(parameter);
    fresh.frame = cv::Mat(2, 3, CV_8UC3, cv::Scalar(1, 2, 3));
    fresh.toProto(&proto);
    EXPECT_TRUE(proto.has_observation_parameter());
    EXPECT_EQ(proto.frame_proto().width(), 3);

    tarsin::Observation loaded;
    loaded.mask = cv::Mat(5, 5, CV_8U);
    proto.clear_mask_proto();
    EXPECT_TRUE(loaded.fromProto(proto));
    EXPECT_TRUE(loaded.mask.empty());
    EXPECT_EQ(loaded.mask.width(), 0);
    EXPECT_EQ(loaded.frame.mat().at<cv::Vec3b>(1, 2), cv::Vec3b(1, 2, 3));
    EXPECT_EQ(loaded.record().observation_parameter().observation_type(), tarsin::ObservationParameter::RECTILINEAR);
}

TEST(PointsPairRecord, ReplacesOnReadAndAppendsOnWrite)
{
    tarsin::PointsPair pair(tarsin::PointsPairProto::FEATURE_MATCHING);
    for (int i = 0; i < 5; ++i)
        pair.points.emplace_back(i, 1.0f * i, 2.0f * i);
    tarsin::PointsPairProto three;
    for (int i = 0; i < 3; ++i) {
        auto* p = three.add_point();
        p->set_camera_idx(7);
        p->set_x(0.5f);
    }
    EXPECT_TRUE(pair.fromProto(three));
    EXPECT_EQ(pair.points.size(), 3u);
    EXPECT_EQ(pair.point_type, tarsin::PointsPairProto::USER_CLICK);
    EXPECT_EQ(pair.indexOfCamera(7), 0);
    EXPECT_EQ(pair.indexOfCamera(1), -1);
    EXPECT_EQ(tarsin::PointsPair().indexOfCamera(0), -1);

    tarsin::PointsPairProto two;
    two.add_point();
    two.add_point();
    tarsin::PointsPair written;
    written.points = {tarsin::FeaturePoint(1, 3, 4), tarsin::FeaturePoint(2, 5, 6)};
    written.toProto(&two);
    ASSERT_EQ(two.point_size(), 4);
    EXPECT_EQ(two.point(3).camera_idx(), 2);
    EXPECT_FLOAT_EQ(two.point(3).y(), 6);
}

TEST(AppendMat33, AppendsRowByRowAsFloats)
{
    google::protobuf::RepeatedField<float> field;
    tarsin::appendMat33(&field, cv::Matx33d::eye());
    EXPECT_EQ(std::vector<float>(field.begin(), field.end()), (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    tarsin::appendMat33(&field, cv::Matx33d(0.1, 2, 3, 4, 5, 6, 7, 8, 9));
    ASSERT_EQ(field.size(), 18);
    EXPECT_EQ(field.Get(9), 0.1f);
    EXPECT_EQ(field.Get(10), 2.0f);
}

}  // namespace
