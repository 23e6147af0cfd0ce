/*
 * Picks the output sizes offered for a row. resolutionKind maps the source's media type, camera
 * mode and stereo layout to a kind 1..10. offered turns a kind, a scale type and the
 * high-frame-rate flag into a list of "width*height" texts; highFrameRate derives that flag from a
 * frame rate. Kinds 1 and 6 have fixed lists that ignore the scale, while kinds 2..5 and 7..10
 * read one row of a static table indexed by scale type.
 */
#include "editor/OutputSizes.h"

#include "app/RenderJob.h"
#include "app/SourceInfo.h"

#include <cmath>

namespace output_sizes {

namespace {

// Rows: scale type 1:1, 4:3, 3:2, 16:9, 21:9. The entries are the offered
// texts exactly; a few (2880*1230, 2880*2460, 1920*822) are not the exact
// product of their ratio.
struct ScaleRow {
    const char* videoMono[3];   // kinds 2 and 5
    const char* videoSide[3];   // kind 3
    const char* videoStack[3];  // kind 4
    const char* photoMono;      // kinds 7 and 10
    const char* photoSide;      // kind 8
    const char* photoStack;     // kind 9
    const char* fastMono;       // high frame rate, kinds 2 and 5
    const char* fastSide;       // kind 3
    const char* fastStack;      // kind 4
};

// The table is indexed without a check, so scaleType must already be within 0..4; offered ensures
// that before calling.
const ScaleRow& scaleRow(int scaleType)
{
    static const ScaleRow rows[5] = {
        {{"1920*1920", "1440*1440", "1080*1080"},
         {"3840*1920", "2880*1440", "2160*1080"},
         {"3840*3840", "2880*2880", "2160*2160"},
         "2160*2160",
         "4320*2160",
         "4320*4320",
         "960*960",
         "1920*960",
         "1920*1920"},
        {{"1920*1440", "1440*1080", "1080*810"},
         {"3840*1440", "2880*1230", "2160*810"},
         {"3840*2880", "2880*2460", "2160*1620"},
         "2160*1620",
         "4320*1620",
         "4320*3240",
         "960*720",
         "1920*720",
         "1920*1440"},
        {{"1920*1280", "1440*960", "1080*720"},
         {"3840*1280", "2880*960", "2160*720"},
         {"3840*2560", "2880*1920", "2160*1440"},
         "2160*1440",
         "4320*1440",
         "4320*2880",
         "960*640",
         "1920*640",
         "1920*1280"},
        {{"1920*1080", "1440*810", "1080*608"},
         {"3840*1080", "2880*810", "2160*608"},
         {"3840*2160", "2880*1620", "2160*1215"},
         "2160*1215",
         "4320*1215",
         "4320*2430",
         "960*540",
         "1920*540",
         "1920*1080"},
        {{"1920*823", "1440*618", "1080*463"},
         {"3840*823", "2880*617", "2160*463"},
         {"3840*1646", "2880*1234", "2160*926"},
         "2160*926",
         "4320*926",
         "4320*1851",
         "960*412",
         "1920*412",
         "1920*822"},
    };
    return rows[scaleType];
}

// Taking the array by reference lets only three-entry arrays bind. The texts are read as Latin-1,
// which fits the digits and '*' they hold.
QStringList list(const char* const (&entries)[3])
{
    return {QLatin1String(entries[0]), QLatin1String(entries[1]), QLatin1String(entries[2])};
}

}  // namespace

bool highFrameRate(double fps)
{
    // Example: 119.88 counts as 120 (0.12 off) and 99.9 as 100, while 59.94 and 60 count as
    // neither.
    return std::fabs(fps - 120) < 0.5 || std::fabs(fps - 100) < 0.5;
}

int resolutionKind(const SourceInfo& info, const RenderConfig& config)
{
    const bool video = info.mediaType == 2;
    // Camera mode 1 decides the kind alone, before the stereo layout is looked at. Any media type
    // but 2 counts as a photo.
    if (info.cameraMode == 1)
        return video ? 1 : 6;
    switch (config.stereo_output) {
    case RenderConfig::LEFT_EYE: return video ? 2 : 7;
    case RenderConfig::SIDE_BY_SIDE: return video ? 3 : 8;
    case RenderConfig::TOP_BOTTOM: return video ? 4 : 9;
    case RenderConfig::SIDE_BY_SIDE_HALF: return video ? 5 : 10;
    // A layout outside the four gives kind 1, the 360° video kind, even for a photo.
    default: return 1;
    }
}

QStringList offered(int kind, int scaleType, bool fast)
{
    // Kinds 1 and 6 are answered before the scale check, so an out-of-range scale still gets their
    // list.
    if (kind == 1)
        return fast
                   ? QStringList{QStringLiteral("1920*960")}
                   : QStringList{QStringLiteral("3840*1920"), QStringLiteral("2880*1440"), QStringLiteral("2160*1080")};
    if (kind == 6)
        return {QStringLiteral("4320*2160")};
    // This check must come before scaleRow, which indexes its table unchecked.
    if (kind < 2 || kind > 10 || scaleType < 0 || scaleType > 4)
        return {};
    const ScaleRow& row = scaleRow(scaleType);
    switch (kind) {
    case 2:
    // Kinds 2 and 5 share the mono entries. Example: kind 3 at scale 3 without high frame rate
    // gives the fourth table row's three side-by-side texts; with high frame rate, only its single
    // fast one.
    case 5: return fast ? QStringList{QLatin1String(row.fastMono)} : list(row.videoMono);
    case 3: return fast ? QStringList{QLatin1String(row.fastSide)} : list(row.videoSide);
    case 4: return fast ? QStringList{QLatin1String(row.fastStack)} : list(row.videoStack);
    // Photos have no high frame rate: none is offered then.
    case 7:
    case 10: return fast ? QStringList() : QStringList{QLatin1String(row.photoMono)};
    case 8: return fast ? QStringList() : QStringList{QLatin1String(row.photoSide)};
    // Only kind 9 reaches default, because kinds outside 2..10 have already returned above.
    default: return fast ? QStringList() : QStringList{QLatin1String(row.photoStack)};
    }
}

}  // namespace output_sizes
