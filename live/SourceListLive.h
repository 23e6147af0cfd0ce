#pragma once
// The live window's table of sources: parallel lists of what is known of
// each source, its render settings and its stream output. In practice it
// holds the camera alone: it is emptied whenever the camera's preview stops.

#include "app/OutputInfo.h"
#include "app/RenderJob.h"
#include "app/SourceInfo.h"

#include <QList>
#include <QMutex>
#include <QString>

struct RenderItemLive {
    float position = 0.0f;  // preview position, fraction 0..1
    float startFraction = 0.0f;
    float endFraction = 1.0f;
    QString fileName;  // of the input URL, and its folder
    QString folder;
    OutputInfo output;  // stream URL, output size, codec, bit rate
};

struct SourceListLive {
    int count = 0;
    QList<SourceInfo> sources;
    QList<RenderConfig> configs;
    QList<RenderItemLive> items;
    QMutex mutex;  // held while a source is registered

    bool contains(int index) const { return index >= 0 && index < count; }
    // Appends the input `url` with the live render defaults; its index.
    int registerSource(const QString& url);
    void clear();
};
