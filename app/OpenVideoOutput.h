#pragma once
// The opening of a video output that the editor's and the live writer share:
// the container, the video stream with the encoder settings each writer
// chooses, the sound stream copied from the source's, and the header.

#include "media/InputStream.h"
#include "media/OutputStream.h"

#include <functional>
#include <string>

namespace tarsin::ffmpeg {
class FFmpegWriter;
}

// openVideoOutput's result when the container itself did not open.
constexpr int kVideoOutputNotOpened = 1;

// Opens `writer` at `path` in the container `format`, adds the video stream
// and lets `setVideo` set its encoder, adds a sound stream copied from
// `audioStream` when there is one, and writes the header (dumping the
// format). 0 when the output is open; otherwise the writer is closed, the
// failure logged as a warning ("open ffmpeg_writer failed: " with the path,
// a stream's key left out, or "ffmpeg_writer open output IO failed"), and
// the result is kVideoOutputNotOpened or writeHeader's own (negative) one.
int openVideoOutput(tarsin::ffmpeg::FFmpegWriter& writer, const std::string& path, const std::string& format,
                    const std::function<void(tarsin::ffmpeg::OutputStream& video)>& setVideo,
                    const tarsin::ffmpeg::pInputStream& audioStream);
