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
