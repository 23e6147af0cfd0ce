/*
 * Grows the per-source stitcher list on demand and configures one entry. setUpStitcher gets its
 * entry from stitcherFor, so a first set-up at index 5 of an empty list makes six fresh stitchers.
 */
#include "app/StitcherSetup.h"

#include <glog/logging.h>

QSharedPointer<OrvicaStitcher> stitcherFor(QList<QSharedPointer<OrvicaStitcher>>& stitchers, int source_idx)
{
    if (source_idx < 0)
        return {};
    while (stitchers.size() <= source_idx)
        stitchers.append(QSharedPointer<OrvicaStitcher>(new OrvicaStitcher));
    // The check's text names its operands: "stitchers.size() > source_idx".
    CHECK_GT(stitchers.size(), source_idx);
    return stitchers[source_idx];
}

bool setUpStitcher(QList<QSharedPointer<OrvicaStitcher>>& stitchers, int source_idx,
                   const tarsin::OrvicaMetadata& metadata)
{
    const QSharedPointer<OrvicaStitcher> stitcher = stitcherFor(stitchers, source_idx);
    if (!stitcher)
        return false;
    const tarsin::Rig& rig = metadata.rig;
    // Without three cameras in both fields no mesh is built, yet the IMU track is still processed
    // and true is returned.
    if (rig.count == 3 && rig.cameras.size() == 3) {
        stitcher->init360(rig, rig.cameras[0].w, rig.cameras[0].h);
        stitcher->init180(rig, rig.cameras[0].w, rig.cameras[0].h, 1024, 1024);
    }
    stitcher->processImu(metadata);
    return true;
}
