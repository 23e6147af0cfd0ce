#include "editor/RenderQueue.h"

#include "app/SourceInfo.h"
#include "editor/SourceList.h"

#include <cstdio>

namespace render_queue {

QString cleanName(const QString& typed)
{
    QString name = typed.trimmed();
    for (QChar& c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    int dots = 0;
    while (dots < name.size() && name.at(dots) == QLatin1Char('.'))
        ++dots;
    return name.mid(dots).trimmed();
}

QString durationText(int frameCount, double fps, float startFraction, float endFraction)
{
    const float rate = static_cast<float>(fps);
    const int seconds = rate > 0 ? static_cast<int>(frameCount * (endFraction - startFraction) / rate) : 0;
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds % 3600 / 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%02d:%02d", seconds / 60, seconds % 60);
    return QString::fromLatin1(text);
}

CopiedSettings copySettings(const SourceList& queue, int row)
{
    const SourceInfo& info = queue.sources.at(row);
    const OutputInfo& output = queue.items.at(row).output;
    const RenderConfig& config = queue.configs.at(row);
    CopiedSettings c;
    c.mediaType = info.mediaType;
    c.cameraMode = info.cameraMode;
    c.bitRateMbps = output.bitRateMbps;
    c.audioCodec = output.audioCodec;
    c.quality = output.quality;
    c.videoCodec = output.videoCodec;
    c.fps = output.fps;
    c.imageFormat = output.imageFormat;
    c.aspectLocked = output.aspectLocked;
    c.customWidth = output.customWidth;
    c.customHeight = output.customHeight;
    c.aspectRatio = output.aspectRatio;
    c.outputType = output.outputType;
    c.outputSize = output.outputSize;
    c.writeDepth = output.writeDepth;
    c.stereoOutput = config.stereo_output;
    c.stereoListIndex = config.stereo_list_index;
    return c;
}

bool pasteApplies(const CopiedSettings& copied, const SourceInfo& target)
{
    return target.mediaType == copied.mediaType && target.cameraMode == copied.cameraMode;
}

void pasteSettings(const CopiedSettings& c, SourceList& queue, int row)
{
    if (!pasteApplies(c, queue.sources.at(row)))
        return;
    OutputInfo& output = queue.items[row].output;
    output.bitRateMbps = c.bitRateMbps;
    output.audioCodec = c.audioCodec;
    output.quality = c.quality;
    output.videoCodec = c.videoCodec;
    output.fps = c.fps;
    output.imageFormat = c.imageFormat;
    output.aspectLocked = c.aspectLocked;
    output.customWidth = c.customWidth;
    output.customHeight = c.customHeight;
    output.aspectRatio = c.aspectRatio;
    output.outputType = c.outputType;
    output.outputSize = c.outputSize;
    output.writeDepth = c.writeDepth;
    RenderConfig& config = queue.configs[row];
    if (c.writeDepth)
        config.depth_on = true;
    config.stereo_output = c.stereoOutput;
    config.stereo_list_index = c.stereoListIndex;
}

QString pastePromptText(int language, int mediaType, int cameraMode)
{
    const QString kind = cameraMode == 2 ? QStringLiteral("180°") : QStringLiteral("360°");
    const bool video = mediaType == 2;
    if (language == 1)
        return QStringLiteral("%1 %2").arg(QStringLiteral("This Settings just take effect at "),
                                           kind + (video ? QStringLiteral("Video(s)") : QStringLiteral("Photo(s)")));
    if (language == 0)
        return QStringLiteral("%1 %2 %3")
            .arg(QStringLiteral("该设置参数仅对选中的 "),
                 kind + (video ? QStringLiteral("视频") : QStringLiteral("图片")), QStringLiteral(" 素材生效"));
    return QString();
}

}  // namespace render_queue
