// Encoder settings by identifier: text conversions, defaults and take-over
// from an input stream.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "media/EncoderParams.h"
#include "media/OutputStream.h"

using namespace tarsin::ffmpeg;

TEST(EncoderParamsTest, DefaultsReadBackThroughIdentifiers)
{
    OutputStream stream;
    const EncoderParams& p = stream.params;
    EXPECT_EQ(p.videoCodec, "libx264");
    EXPECT_EQ(p.audioCodec, "aac");
    EXPECT_EQ(p.width, 1920);
    EXPECT_EQ(p.height, 1080);
    EXPECT_DOUBLE_EQ(p.fps, 29.97);
    EXPECT_EQ(p.gopSize, 60);
    EXPECT_EQ(p.qmin, 10);
    EXPECT_EQ(p.qmax, 51);
    EXPECT_EQ(p.maxBFrames, 0);
    EXPECT_EQ(p.sampleRate, 44100);
    EXPECT_EQ(p.audioBitRate, 256000);

    struct Case {
        int id;
        const char* text;
    };
    const Case cases[] = {
        {1, ""},        {2, "high"}, {3, "5.2"},     {4, ""},      {5, "0"},     {6, "0"},
        {7, "0"},       {8, "0"},    {9, "libx264"}, {10, "1920"}, {11, "1080"}, {12, "29.969999999999999"},
        {13, "60"},     {14, "10"},  {15, "51"},     {16, "0"},    {17, "aac"},  {18, "44100"},
        {19, "256000"}, {0, ""},     {-1, ""},       {20, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stream.getParameter(c.id), c.text) << "id " << c.id;
}

TEST(EncoderParamsTest, SetParameterConvertsOrThrowsAndKeepsValue)
{
    struct Case {
        int id;
        std::string text;
        bool throws;
        std::string readBack;  // getParameter(id) afterwards
    };
    const Case cases[] = {
        {5, "8M", false, "8000000"},
        {6, "1500k", false, "1500000"},
        {7, "80000000", false, "80000000"},
        {5, "2m", false, "2000000"},
        {7, "3K", false, "3000"},
        {19, "128k", true, "256000"},  // no suffix rule for the audio bit rate
        {19, "128000", false, "128000"},
        {5, "2.5M", true, "0"},  // 2.5000000 is not an integer
        {5, "", true, "0"},
        {5, " 8", true, "0"},
        {5, "99999999999999999999", true, "0"},
        {8, "+22", false, "22"},
        {8, "-3", false, "-3"},
        {8, "22x", true, "0"},
        {10, "3840", false, "3840"},
        {10, "4294967296", true, "1920"},  // beyond 32 bits
        {12, "29.97", false, "29.969999999999999"},
        {12, "30", false, "30"},
        {12, "30fps", true, "29.969999999999999"},
        {12, "29,97", true, "29.969999999999999"},
        {9, "libx265", false, "libx265"},
        {1, "veryfast", false, "veryfast"},
        {18, "48000", false, "48000"},
    };
    for (const auto& c : cases) {
        OutputStream stream;
        if (c.throws)
            EXPECT_ANY_THROW(stream.setParameter(c.id, c.text)) << c.id << " " << c.text;
        else
            EXPECT_NO_THROW(stream.setParameter(c.id, c.text)) << c.id << " " << c.text;
        EXPECT_EQ(stream.getParameter(c.id), c.readBack) << c.id << " " << c.text;
    }
}

TEST(EncoderParamsTest, UnknownIdentifiersChangeNothing)
{
    OutputStream stream;
    stream.setParameter(0, "opus");
    stream.setParameter(20, "anything");
    stream.setParameter(-5, "x");
    EXPECT_EQ(stream.params.audioCodec, "aac");
    EXPECT_EQ(stream.params.videoCodec, "libx264");
    EXPECT_EQ(stream.params.preset, "");
}

TEST(EncoderParamsTest, ConvenienceFormsRoundTrip)
{
    OutputStream stream;
    stream.setParameter(kParamWidth, 3840);
    stream.setParameter(kParamBitRate, int64_t{50000000});
    stream.setParameter(kParamFps, 59.94);
    stream.setParameter(kParamTune, "zerolatency");
    EXPECT_EQ(stream.params.width, 3840);
    EXPECT_EQ(stream.params.bitRate, 50000000);
    EXPECT_EQ(stream.params.fps, 59.94);  // exact: 17 significant digits
    EXPECT_EQ(stream.params.tune, "zerolatency");
}

TEST(EncoderParamsTest, ParseBitRate)
{
    EXPECT_EQ(parseBitRate("8M"), 8000000);
    EXPECT_EQ(parseBitRate("-1k"), -1000);
    EXPECT_THROW(parseBitRate("8 M"), std::invalid_argument);
    EXPECT_THROW(parseBitRate("1.5k"), std::invalid_argument);
    EXPECT_THROW(parseBitRate("9223372036854775807k"), std::out_of_range);
}

TEST(EncoderParamsTest, CopyFromTakesOnlyTheSameMediaType)
{
    auto audio = std::make_shared<InputStream>();
    audio->codecType = AVMEDIA_TYPE_AUDIO;
    audio->sampleRate = 48000.0f;
    audio->timeBase = AVRational{1, 48000};

    OutputStream video;
    video.mediaType = AVMEDIA_TYPE_VIDEO;
    video.copyFrom(audio);
    EXPECT_EQ(video.params.sampleRate, 44100);
    EXPECT_EQ(video.timeBase.num, 0);
    EXPECT_EQ(video.timeBase.den, 0);
    video.copyFrom(nullptr);
    EXPECT_EQ(video.timeBase.den, 0);

    OutputStream sound;
    sound.mediaType = AVMEDIA_TYPE_AUDIO;
    sound.copyFrom(audio);
    EXPECT_EQ(sound.params.sampleRate, 48000);
    EXPECT_EQ(sound.timeBase.den, 48000);

    auto picture = std::make_shared<InputStream>();
    picture->codecType = AVMEDIA_TYPE_VIDEO;
    picture->fps = 59.94f;
    picture->timeBase = AVRational{1, 60000};
    video.copyFrom(picture);
    EXPECT_DOUBLE_EQ(video.params.fps, static_cast<double>(59.94f));
    EXPECT_EQ(video.params.width, 1920);  // no decoder context: size kept
    EXPECT_EQ(video.timeBase.den, 60000);
}
