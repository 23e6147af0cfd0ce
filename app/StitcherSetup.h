#pragma once
// The stitchers of a render thread (RenderWorker, RenderWorkerLive): one per
// source index, set up from the source's metadata. Called under the render
// thread's lock.

#include "camera/OrvicaMetadata.h"
#include "orvica/OrvicaStitcher.h"

#include <QList>
#include <QSharedPointer>

// The stitcher of a source index, made for every index up to it when
// missing; null for a frame without a source (index -1), which would index
// the list from its end.
QSharedPointer<OrvicaStitcher> stitcherFor(QList<QSharedPointer<OrvicaStitcher>>& stitchers, int source_idx);

// Sets the stitcher of a source index up from the source's metadata: the
// 360 and 180 meshes of a three-lens rig, at the size of its lens images (the
// size the rig has been fitted to: 3840 x 1920 for the camera's own live
// stream), then the IMU track. False, with nothing done, for index -1.
bool setUpStitcher(QList<QSharedPointer<OrvicaStitcher>>& stitchers, int source_idx,
                   const tarsin::OrvicaMetadata& metadata);
