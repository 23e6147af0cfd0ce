#pragma once
// The editor window's tables of sources: parallel lists of what is known of
// each source (SourceInfo), its render settings (RenderConfig) and its editor
// state with its output settings (RenderItem). The window holds two, the
// editor's sources and the render queue. Indices never shift: a removed
// source keeps its entries with its `removed` flag set, so a late report of
// the reader for it still finds its slot.

#include "app/OutputInfo.h"
#include "app/RenderJob.h"
#include "app/SourceInfo.h"

#include <QList>
#include <QMutex>
#include <QString>

#include <vector>

class FileIcon;

// The editor state of one source and the file its export writes.
struct RenderItem {
    FileIcon* icon = nullptr;    // the source's tile in the editor; null once removed (not owned)
    float position = 0.0f;       // last preview position, fraction 0..1 of the frames
    float startFraction = 0.0f;  // export range, fractions of the frames
    float endFraction = 1.0f;
    int frameIndex = 0;  // frame of the last single-frame preview
    QString fileName;    // source file name with extension
    QString folder;      // canonical folder of the source file
    OutputInfo output;
    // The stabilisation chosen before the 180° fisheye layout, which forces
    // none; leaving fisheye gives it back.
    int stabilizationBeforeFisheye = RenderConfig::STAB_NONE;
};

struct SourceList {
    int count = 0;  // entries in each list
    QList<SourceInfo> sources;
    QList<RenderConfig> configs;
    QList<RenderItem> items;
    std::vector<int> sourceIndices;  // render queue only: the editor source of each row
    QMutex mutex;                    // held while an entry is appended

    bool contains(int index) const { return index >= 0 && index < count; }
    // The first entry that is not removed whose first file is `path`
    // (case-sensitive); -1 when none.
    int findSource(const QString& path) const;
    // Appends a snapshot of editor source `index` as a new row of this
    // (render-queue) table; the row's output takes the source's frame rate.
    void appendFrom(const SourceList& editor, int index);
    // Render queue: the row dragged from `from` lands where the view inserts
    // it, `to` counting rows before `from` is taken out (row to - 1 when
    // from < to); the rows between close up. False, and nothing moved, when
    // either row is outside the queue.
    bool moveRow(int from, int to);
    // Render queue: takes row `row` out; the rows after it move up.
    void removeRow(int row);
    // Writes the sizes, frame, range and flags of a job of work mode `type`
    // into entry `index` and builds the job from them (a type without a
    // frame rule is logged and stands at frame 0). A `position` in 0..1
    // becomes the entry's preview position first.
    pRenderJob buildJob(int index, int type, float position);
};
