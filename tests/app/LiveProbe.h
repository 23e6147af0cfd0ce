#pragma once
// What a viewer sees in a recorded stream or file, as ffprobe reports it:
// when the picture flashes, when the sound beeps, which pictures are key
// frames and of which type.

#include "tests/media/WriterTestTools.h"
#include "tests/support/ProcessOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace live_probe {

// One key=value map per frame of ffprobe's compact output (tags as "tag:<name>").
inline std::vector<std::map<std::string, std::string>> frames(std::vector<std::string> command)
{
    const std::vector<std::string> options = {"-v", "error", "-of", "compact=p=0"};
    command.insert(command.begin() + 1, options.begin(), options.end());
    std::vector<std::map<std::string, std::string>> rows;
    std::istringstream lines(test_support::runProcess(command, test_support::StandardError::kDiscard).standardOutput);
    std::string line;
    while (std::getline(lines, line)) {
        std::map<std::string, std::string> row;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '|')) {
            const size_t eq = cell.find('=');
            if (eq != std::string::npos)
                row[cell.substr(0, eq)] = cell.substr(eq + 1);
        }
        if (!row.empty())
            rows.push_back(row);
    }
    return rows;
}

inline double number(const std::map<std::string, std::string>& row, const std::string& key, double otherwise)
{
    const auto found = row.find(key);
    if (found == row.end() || found->second.find_first_of("0123456789") == std::string::npos ||
        found->second.find("inf") != std::string::npos)
        return otherwise;
    return std::stod(found->second);
}

// Times (s) of the pictures whose mean luma is above 200 after a darker one.
// A first picture has none before it: bright from the start, it may be the
// end of a flash whose start was never written, and the sound from before
// the first picture is not written either, so its beep may lack its start.
inline std::vector<double> flashTimes(const std::string& file)
{
    std::vector<double> times;
    bool bright = true;
    for (const auto& row : frames({"ffprobe", "-f", "lavfi", "-i", "movie='" + file + "',signalstats", "-show_entries",
                                   "frame=pts_time:frame_tags=lavfi.signalstats.YAVG"})) {
        const bool now = number(row, "tag:lavfi.signalstats.YAVG", 0) > 200;
        if (now && !bright)
            times.push_back(number(row, "pts_time", -1));
        bright = now;
    }
    return times;
}

// Times (s) at which the sound turns loud (peak above -20 dBFS, 1 ms
// windows at 48 kHz) after at least 0.3 s of quiet.
inline std::vector<double> beepTimes(const std::string& file)
{
    std::vector<double> times;
    double lastLoud = -1e9;
    for (const auto& row : frames({"ffprobe", "-f", "lavfi", "-i",
                                   "amovie='" + file + "',aresample=48000,asetnsamples=n=48,astats=metadata=1:reset=1",
                                   "-show_entries", "frame=pts_time:frame_tags=lavfi.astats.Overall.Peak_level"})) {
        if (number(row, "tag:lavfi.astats.Overall.Peak_level", -1000) <= -20)
            continue;
        const double t = number(row, "pts_time", -1);
        if (t - lastLoud > 0.3)
            times.push_back(t);
        lastLoud = t;
    }
    return times;
}

// Time (s) of the last sound frame of the first audio stream.
inline double lastSoundTime(const std::string& file)
{
    const auto rows = frames({"ffprobe", "-select_streams", "a:0", "-show_entries", "frame=pts_time", file});
    return rows.empty() ? -1 : number(rows.back(), "pts_time", -1);
}

struct Picture {
    double time = 0;
    bool key = false;
    char type = '?';
};

// Every picture of the first video stream in presentation order.
inline std::vector<Picture> pictures(const std::string& file)
{
    std::vector<Picture> out;
    for (const auto& row :
         frames({"ffprobe", "-select_streams", "v:0", "-show_entries", "frame=pts_time,key_frame,pict_type", file})) {
        Picture picture;
        picture.time = number(row, "pts_time", -1);
        picture.key = number(row, "key_frame", 0) == 1;
        const auto type = row.find("pict_type");
        picture.type = type == row.end() || type->second.empty() ? '?' : type->second[0];
        out.push_back(picture);
    }
    return out;
}

// The value of one option in the settings x264 writes into the first
// picture ("keyint=30"); -1 when the file carries no such setting.
inline int x264Option(const std::string& file, const std::string& name)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t settings = bytes.find("x264 - core");
    if (settings == std::string::npos)
        return -1;
    const size_t at = bytes.find(" " + name + "=", settings);
    if (at == std::string::npos || at > bytes.find('\0', settings))
        return -1;
    return std::atoi(bytes.c_str() + at + name.size() + 2);
}

// The longest run of pictures from one key frame to the next; 0 when the
// first picture is no key frame.
inline int longestKeyFrameGap(const std::vector<Picture>& pictures)
{
    if (pictures.empty() || !pictures[0].key)
        return 0;
    int longest = 0;
    int last = 0;
    for (int k = 1; k < int(pictures.size()); ++k) {
        if (!pictures[size_t(k)].key)
            continue;
        longest = std::max(longest, k - last);
        last = k;
    }
    return longest;
}

// What a viewer of a live recording or stream sees, whatever its pictures:
// H.264 and AAC at `width` x `height`, more than 60 pictures, a key frame
// every 30 pictures (a scene cut such as a flash may start one sooner), no
// B-frames, nothing that fails to decode; the pictures into `seen` when
// given. Call it in ASSERT_NO_FATAL_FAILURE.
inline void expectLiveRecording(const std::string& file, int width, int height, std::vector<Picture>* seen = nullptr)
{
    ASSERT_TRUE(std::ifstream(file).good()) << file;
    auto video = writer_test::probeStream(file, "v:0");
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["width"], std::to_string(width));
    EXPECT_EQ(video["height"], std::to_string(height));
    EXPECT_EQ(writer_test::probeStream(file, "a:0")["codec_name"], "aac");
    const std::vector<Picture> all = pictures(file);
    ASSERT_GT(all.size(), 60u);
    EXPECT_EQ(x264Option(file, "keyint"), 30);
    EXPECT_EQ(x264Option(file, "bframes"), 0);
    EXPECT_LE(longestKeyFrameGap(all), 30);
    EXPECT_GT(longestKeyFrameGap(all), 0);
    for (size_t k = 0; k < all.size(); ++k)
        EXPECT_NE(all[k].type, 'B') << k;
    EXPECT_EQ(writer_test::decodeErrors(file), "");
    if (seen)
        *seen = all;
}

}  // namespace live_probe
