/*
 * Carries a render-queue row's output settings through a CopiedRenderSettings value. copy reads
 * them from the row's SourceInfo, OutputInfo and RenderConfig entries, which sit at the same
 * index. paste writes them into another row's OutputInfo and RenderConfig. matches tells whether a
 * target row is of the kind recorded at copy time. paste does not compare kinds itself; matches is
 * the separate check.
 */
#include "editor/OutputSettings.h"

#include "editor/SourceList.h"

namespace output_settings {

CopiedRenderSettings copy(const SourceList& queue, int row)
{
    CopiedRenderSettings s;
    // A row outside the queue yields the struct's defaults, with media type and camera mode 0.
    if (!queue.contains(row))
        return s;
    const SourceInfo& info = queue.sources.at(row);
    const OutputInfo& output = queue.items.at(row).output;
    const RenderConfig& config = queue.configs.at(row);
    // Media type and camera mode are recorded only for matches; paste never writes them back.
    s.mediaType = info.mediaType;
    s.cameraMode = info.cameraMode;
    s.outputType = output.outputType;
    s.imageFormat = output.imageFormat;
    s.quality = output.quality;
    s.bitRateMbps = output.bitRateMbps;
    s.fps = output.fps;
    s.aspectLocked = output.aspectLocked;
    s.aspectRatio = output.aspectRatio;
    s.customWidth = output.customWidth;
    s.customHeight = output.customHeight;
    s.outputSize = output.outputSize;
    s.videoCodec = output.videoCodec;
    s.audioCodec = output.audioCodec;
    s.writeDepth = output.writeDepth;
    s.stereoType = config.stereo_output;
    s.stereoListIndex = config.stereo_list_index;
    return s;
}

void paste(SourceList& queue, int row, const CopiedRenderSettings& s)
{
    if (!queue.contains(row))
        return;
    OutputInfo& output = queue.items[row].output;
    RenderConfig& config = queue.configs[row];
    output.outputType = s.outputType;
    output.imageFormat = s.imageFormat;
    output.quality = s.quality;
    output.bitRateMbps = s.bitRateMbps;
    output.fps = s.fps;
    output.aspectLocked = s.aspectLocked;
    output.aspectRatio = s.aspectRatio;
    output.customWidth = s.customWidth;
    output.customHeight = s.customHeight;
    output.outputSize = s.outputSize;
    output.videoCodec = s.videoCodec;
    output.audioCodec = s.audioCodec;
    output.writeDepth = s.writeDepth;
    // Depth is only ever switched on here: pasting settings without depth leaves the row's
    // depth_on as it was.
    if (s.writeDepth)
        config.depth_on = true;
    config.stereo_output = s.stereoType;
    config.stereo_list_index = s.stereoListIndex;
}

bool matches(const SourceList& queue, int row, const CopiedRenderSettings& s)
{
    return queue.contains(row) && queue.sources.at(row).mediaType == s.mediaType &&
           queue.sources.at(row).cameraMode == s.cameraMode;
}

}  // namespace output_settings
