#pragma once
// The settings of one output file or stream, passed by value from the window
// through the source reader to the writer. For a video export the source
// reader adds the source's stream descriptions, from which the writer sizes
// its video and copies its audio.

#include "media/InputStream.h"

#include <QMetaType>
#include <QSize>
#include <QString>

#include <string>

struct OutputInfo {
    QString outputDir;
    QString baseName;   // also the render queue row's name
    QString extension;  // with its dot
    QString filePath;
    std::string filePathLocal8Bit;
    // Text of filePath that no log line shows: a stream key typed apart
    // from the address, or the key field's part of a recording's path, whose
    // names stay hidden once the writer cleans or numbers them
    // (FFmpegWriter::urlForLog).
    std::string logSecret;
    int outputType = 0;   // 0 video, 1 image, 2 EXR
    int imageFormat = 0;  // 0 JPEG, 1 PNG, 2 TIFF, 3 BMP
    int quality = 0;      // 0..2 quality steps, 3 fixed bit rate
    int bitRateMbps = 60;
    double fps = 29.97;
    bool aspectLocked = false;
    double aspectRatio = 1.0;  // width / height
    int customWidth = 0;
    int customHeight = 0;
    QSize outputSize{-1, -1};  // (-1, -1) until a size is chosen
    std::string videoCodec = "libx264";
    std::string audioCodec = "aac";
    std::string formatName = "jpg";
    bool writeDepth = false;
    // Encoder hardware: 0 software, 1 Intel Quick Sync, 2 NVIDIA. Live mode
    // takes it from the kind of decoder its camera's input opened with.
    int hardwareMode = 0;
    tarsin::ffmpeg::pInputStream videoStream;
    tarsin::ffmpeg::pInputStream audioStream;
};

Q_DECLARE_METATYPE(OutputInfo)
