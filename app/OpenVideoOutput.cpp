/*
 * Drives the writer through open, stream setup and header in that order, since the streams must
 * exist before the header is written; each failure path closes the writer before it returns.
 */
#include "app/OpenVideoOutput.h"

#include "media/FFmpegWriter.h"

#include <glog/logging.h>

int openVideoOutput(tarsin::ffmpeg::FFmpegWriter& writer, const std::string& path, const std::string& format,
                    const std::function<void(tarsin::ffmpeg::OutputStream& video)>& setVideo,
                    const tarsin::ffmpeg::pInputStream& audioStream)
{
    using tarsin::ffmpeg::FFmpegWriter;
    if (!writer.open(path, format)) {
        writer.close();
        LOG(WARNING) << "open ffmpeg_writer failed: " << FFmpegWriter::urlForLog(path, writer.logSecret());
        return kVideoOutputNotOpened;
    }
    setVideo(*writer.addVideoStream());
    if (audioStream)
        writer.addAudioStream()->copyFrom(audioStream);
    // The header's result doubles as this function's own, so zero means success.
    const int header = writer.writeHeader(true);
    if (header == 0)
        return 0;
    writer.close();
    LOG(WARNING) << "ffmpeg_writer open output IO failed";
    return header;
}
