// Decoded media records: defaults, chain release, re-timing, the Qt meta-type;
// and log-safe URLs.

#include <QVariant>

#include <gtest/gtest.h>

#include "media/AVData.h"
#include "media/AVDataMetaType.h"
#include "media/redactUrl.h"

using tarsin::ffmpeg::AVData;
using tarsin::ffmpeg::pAVData;

TEST(AVData, NewRecordHasItsDefaults)
{
    const pAVData record = AVData::create();
    EXPECT_EQ(record->sourceIndex, 0);
    EXPECT_EQ(record->streamIndex, 0);
    EXPECT_EQ(record->mediaType, 0);
    EXPECT_EQ(record->pixelFormat, -1);
    EXPECT_EQ(record->width, -1);
    EXPECT_EQ(record->height, -1);
    EXPECT_EQ(record->sampleFormat, 1);
    EXPECT_EQ(record->gotFrame, 0);
    EXPECT_EQ(record->frameIndex, 0);
    EXPECT_EQ(record->timeBase.num, 0);
    EXPECT_EQ(record->timeBase.den, 0);
    ASSERT_NE(record->packet, nullptr);
    EXPECT_EQ(record->packet->data, nullptr);
    EXPECT_EQ(record->packet->size, 0);
    EXPECT_EQ(record->frame, nullptr);
    for (const cv::Mat& plane : record->planes)
        EXPECT_TRUE(plane.empty());
}

TEST(AVData, ReleaseChainFreesTheMediaOfEveryRecord)
{
    std::vector<pAVData> records;
    for (int i = 0; i < 3; ++i) {
        records.push_back(AVData::create());
        ASSERT_EQ(av_new_packet(records.back()->packet, 64), 0);
        records.back()->frame = av_frame_alloc();
        records.back()->planes[0] = cv::Mat(2, 2, CV_8UC1, cv::Scalar(i));
        records.back()->streamIndex = 5 + i;
        if (i > 0)
            records[i - 1]->next = records.back();
    }
    AVData::releaseChain(records[0]);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i]->packet->data, nullptr);
        EXPECT_EQ(records[i]->packet->size, 0);
        EXPECT_EQ(records[i]->frame, nullptr);
        EXPECT_EQ(records[i]->next, nullptr);
        EXPECT_EQ(records[i]->streamIndex, 5 + i) << "fields stay";
        EXPECT_EQ(records[i]->planes[0].at<uint8_t>(1, 1), i) << "planes stay";
    }
    AVData::releaseChain(nullptr);
}

TEST(AVData, LongChainsAreReleasedWithoutRecursion)
{
    pAVData head = AVData::create();
    AVData* tail = head.get();
    for (int i = 0; i < 200000; ++i) {
        tail->next = AVData::create();
        tail = tail->next.get();
    }
    AVData::releaseChain(head);
    EXPECT_EQ(head->next, nullptr);
}

TEST(AVData, TimeChangesGoToTheFrameWhenThereIsOne)
{
    struct Case {
        bool withFrame;
        const char* operation;
        double seconds;
        int64_t ticks;
        int64_t expected;
    };
    const Case cases[] = {
        {true, "addTime", 1.5, 0, 1000 + 135000},  {false, "addTime", 1.5, 0, 1000 + 135000},
        {true, "setTime", 2.00001, 0, 180000},  // truncated to whole ticks
        {false, "setTime", 2.0, 0, 180000},        {true, "addPts", 0, -400, 600},
        {false, "addTime", -0.5, 0, 1000 - 45000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + (c.withFrame ? " with frame" : " without frame"));
        pAVData record = AVData::create();
        record->timeBase = AVRational{1, 90000};
        record->packet->pts = 1000;
        record->packet->dts = 900;
        if (c.withFrame) {
            record->frame = av_frame_alloc();
            record->frame->pts = 1000;
        }
        if (std::string(c.operation) == "addTime")
            record->addTime(c.seconds);
        else if (std::string(c.operation) == "setTime")
            record->setTime(c.seconds);
        else
            record->addPts(c.ticks);
        if (c.withFrame) {
            EXPECT_EQ(record->frame->pts, c.expected);
            EXPECT_EQ(record->packet->pts, 1000) << "the packet is left alone";
            EXPECT_EQ(record->packet->dts, 900) << "the packet is left alone";
        } else {
            EXPECT_EQ(record->packet->pts, c.expected);
            // A muxer refuses a packet decoded after it is shown: the
            // packet moves as a whole.
            EXPECT_EQ(record->packet->dts, c.expected - 100) << "the decoding time moves with it";
        }
    }
}

TEST(AVData, TravelsInQueuedSignalsUnderTheNamePAVData)
{
    tarsin::ffmpeg::registerAVDataMetaType();
    const int id = QMetaType::type("pAVData");
    ASSERT_NE(id, int(QMetaType::UnknownType));
    EXPECT_EQ(id, qMetaTypeId<pAVData>());
    const pAVData record = AVData::create();
    const QVariant carried(id, &record);
    EXPECT_EQ(carried.value<pAVData>(), record) << "the same record, shared";
}

// Credentials are hidden, whatever they hold; an '@' past the server's end
// may end a password that holds a '/' as well as stand in a path, so then
// nothing past the scheme is shown.
TEST(RedactUrl, HidesCredentialsOnly)
{
    struct Case {
        const char* url;
        const char* shown;
    };
    const Case cases[] = {
        {"rtsp://admin:secret@192.168.1.10:554/live", "rtsp://***@192.168.1.10:554/live"},
        {"rtmp://user@host/app/key", "rtmp://***@host/app/key"},
        {"rtsp://a:p@ss@host/x", "rtsp://***@host/x"},
        {"rtmp://user:pa/ss@host/live", "rtmp://***"},
        {"rtmp://user:pa?ss@host/live", "rtmp://***"},
        {"rtmp://user:pa#ss@host/live", "rtmp://***"},
        {"rtsp://a:p@h/x@y", "rtsp://***"},
        {"rtsp://host/path@x", "rtsp://***"},
        {"rtsp://192.168.1.10/live", "rtsp://192.168.1.10/live"},
        {"/home/user/clip@2x.mp4", "/home/user/clip@2x.mp4"},
        {"video=Orvica Camera", "video=Orvica Camera"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tarsin::ffmpeg::redactUrl(c.url), c.shown) << c.url;
}
