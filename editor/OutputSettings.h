#pragma once
// The output settings of a render-queue row that copy and paste carry from
// one row to others: what its file is (type, codec, quality, size) and its
// stereo layout, never where it goes (folder and name stay the row's).

#include "app/OutputInfo.h"

#include <QSize>

#include <string>

struct SourceList;

struct CopiedRenderSettings {
    // The kind of source the settings were copied from: a paste applies to
    // rows of the same media type (2 video, 1 photo) and camera mode only.
    int mediaType = 0;
    int cameraMode = 0;
    int outputType = 0;  // OutputInfo's fields, same meaning and defaults
    int imageFormat = 0;
    int quality = 0;
    int bitRateMbps = 60;
    double fps = 29.97;
    bool aspectLocked = false;
    double aspectRatio = 1.0;
    int customWidth = 0;
    int customHeight = 0;
    QSize outputSize{-1, -1};
    std::string videoCodec = "libx264";
    std::string audioCodec = "aac";
    bool writeDepth = false;
    int stereoType = 2;  // RenderConfig::stereo_output
    int stereoListIndex = 0;
};

namespace output_settings {

CopiedRenderSettings copy(const SourceList& queue, int row);
// Writes `settings` into row `row` of `queue`; a depth output also turns on
// the row's depth. Does nothing for a row outside the queue.
void paste(SourceList& queue, int row, const CopiedRenderSettings& settings);
// Row `row` is of the kind of source the settings were copied from.
bool matches(const SourceList& queue, int row, const CopiedRenderSettings& settings);

}  // namespace output_settings
