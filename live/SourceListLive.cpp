/*
 * Fills and empties the three parallel lists under the shared mutex, so an index from
 * registerSource addresses the same source in sources, configs and items.
 */
#include "live/SourceListLive.h"

#include <QMutexLocker>

int SourceListLive::registerSource(const QString& url)
{
    QMutexLocker lock(&mutex);
    SourceInfo info;
    info.setFile(url);
    sources.append(info);
    // The job machinery sets render mode, layout, size, range and output kind
    // before each request; these are the rest.
    RenderConfig config;
    config.stereo_warp = true;
    config.render_mode = RenderConfig::RENDER_RAW;
    config.projection = 3;
    config.stereo_output = RenderConfig::SIDE_BY_SIDE;
    config.refocus_target = -1.0f;
    config.previous_refocus_target = -1.0f;
    config.blur_weight = 2.5f;
    config.vr_fov = 0.75f;
    config.source_width = config.output_width = config.camera_width = 3840;
    config.source_height = config.output_height = 1920;
    config.output_kind = RenderConfig::OUTPUT_IMAGE;
    configs.append(config);
    items.append(RenderItemLive());
    // count follows the list sizes, so the new source's index is count - 1: 0 for the first
    // source.
    count = sources.size();
    return count - 1;
}

void SourceListLive::clear()
{
    QMutexLocker lock(&mutex);
    count = 0;
    sources.clear();
    configs.clear();
    items.clear();
}
