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
