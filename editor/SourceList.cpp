#include "editor/SourceList.h"

#include "editor/OutputSizes.h"

#include <glog/logging.h>

#include <algorithm>

int SourceList::findSource(const QString& path) const
{
    for (int i = 0; i < count; ++i) {
        const SourceInfo& info = sources.at(i);
        if (!info.removed && info.filePath == path)
            return i;
    }
    return -1;
}

void SourceList::appendFrom(const SourceList& editor, int index)
{
    sources.append(editor.sources.at(index));
    configs.append(editor.configs.at(index));
    items.append(editor.items.at(index));
    sourceIndices.push_back(index);
    ++count;
    items.last().output.fps = sources.last().fps;
}

bool SourceList::moveRow(int from, int to)
{
    const int target = from < to ? to - 1 : to;
    if (from < 0 || target < 0 || from >= count || target >= count)
        return false;
    sources.move(from, target);
    configs.move(from, target);
    items.move(from, target);
    const int source = sourceIndices.at(from);
    sourceIndices.erase(sourceIndices.begin() + from);
    sourceIndices.insert(sourceIndices.begin() + target, source);
    return true;
}

void SourceList::removeRow(int row)
{
    sources.removeAt(row);
    configs.removeAt(row);
    items.removeAt(row);
    sourceIndices.erase(sourceIndices.begin() + row);
    --count;
}

pRenderJob SourceList::buildJob(int index, int type, float position)
{
    const SourceInfo& info = sources.at(index);
    RenderConfig& config = configs[index];
    RenderItem& item = items[index];
    if (position >= 0.0f && position <= 1.0f)
        item.position = position;

    // The picture is rendered at the width of one lens image of the rig.
    const std::vector<tarsin::RigCamera>& cameras = info.metadata.rig.cameras;
    if (!cameras.empty()) {
        const int w = cameras.front().w;
        config.camera_width = w;
        config.source_width = info.width;
        config.source_height = info.height;
        config.output_width = w;
        const int h = static_cast<int>(static_cast<float>(w / 2) / config.aspect_ratio);
        config.output_height = h + h % 4;  // even
    }

    const int n = info.frameCount;
    int start = 0, end = 0, frame = 0;
    switch (type) {
    case State::PREVIEW_CONTINUE:
        start = frame = item.frameIndex;
        end = n - 1;
        LOG(INFO) << "preview #" << index << " from frame No." << start;
        break;
    case State::PREVIEW:
        frame = static_cast<int>(static_cast<float>(n - 1) * item.position);
        item.frameIndex = frame;
        start = frame;
        end = frame + 1;
        LOG(INFO) << "preview #" << index << " at frame No." << frame;
        break;
    case State::STITCHING:
    case State::PREPARE_TO_STITCH:
        start = frame = static_cast<int>(static_cast<float>(n - 1) * item.startFraction);
        end = static_cast<int>(static_cast<float>(n - 1) * item.endFraction);
        // Both jobs of an export render at the size chosen for the file: the
        // frames are drawn at it, as orvica_export draws them, not drawn at
        // the lens's size and scaled by the writer.
        if (type == State::PREPARE_TO_STITCH || item.output.outputSize.isValid()) {
            config.output_width = item.output.outputSize.width();
            config.output_height = item.output.outputSize.height();
        }
        break;
    default: LOG(INFO) << "Wrong job type to append"; break;
    }
    config.start_frame = std::max(0, std::min(start, n - 1));
    // A range of one frame takes in the next one too, where there is one: at
    // the last frame it is that frame alone, so that an export asks only for
    // frames the recording has.
    config.end_frame = std::max(config.start_frame, std::min(std::max(config.start_frame + 1, end), n - 1));
    const float fps = info.metadata.fps;
    // The window's jobs decode to planes, which the GPU converts, and read
    // export frames back as I420.
    config.decode_yuv = true;
    config.readback_i420 = true;
    config.output_kind = item.output.outputType;
    LOG(INFO) << "append job";
    return makeRenderJob(config, info.metadata, frame, static_cast<WorkMode>(type), false, false,
                         output_sizes::highFrameRate(fps), false);
}
