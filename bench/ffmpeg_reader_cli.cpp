// Reads every picture of a file's first video stream with the FFmpeg reader, as a
// program of its own, so that ffmpeg_reader_bench can time it as a cold process
// beside `ffmpeg -f null`. The reader's packet trace goes to standard output.
// Usage: ffmpeg_reader_cli <file> <yuv|bgr> [decoder threads, 0 automatic]
// Prints the number of pictures read on standard error.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "media/FFmpegReader.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <file> <yuv|bgr> [threads]\n", argv[0]);
        return 2;
    }
    tarsin::ffmpeg::FFmpegReader reader;
    reader.state.yuvOutput = std::string(argv[2]) == "yuv" ? 1 : 0;
    reader.setDecoderThreads(argc > 3 ? std::atoi(argv[3]) : 0);
    if (!reader.open(argv[1], 0, false, false, -1))
        return 1;
    long frames = 0;
    tarsin::ffmpeg::pAVData frame;
    while (reader.readVideoFrame(frame, true, false))
        ++frames;
    std::fprintf(stderr, "%ld\n", frames);
    return 0;
}
