#include "editor/SourceList.h"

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

RenderConfig newSourceConfig(int cameraMode)
{
    // The defaults of RenderConfig are the new source's but for these.
    RenderConfig config;
    config.stabilization = cameraMode == 1   ? RenderConfig::STAB_FULL
                           : cameraMode == 2 ? RenderConfig::STAB_ANTI_SHAKE
                                             : RenderConfig::STAB_NONE;
    return config;
}
