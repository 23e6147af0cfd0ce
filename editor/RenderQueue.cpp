/*
 * Text helpers for the render queue that keep no state. cleanName turns a typed name into an
 * output base name, durationText formats a row's export range as a clock, and pastePromptText
 * builds the paste question in one of two languages.
 */
#include "editor/RenderQueue.h"

#include <cstdio>

namespace render_queue {

QString cleanName(const QString& typed)
{
    QString name = typed.trimmed();
    // Replacing characters in place keeps the name's length and position of every other character.
    for (QChar& c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    // Example: "  ..hidden " is trimmed to "..hidden" and loses its dots, giving "hidden". A name
    // of only dots, such as "...", ends up empty.
    int dots = 0;
    while (dots < name.size() && name.at(dots) == QLatin1Char('.'))
        ++dots;
    return name.mid(dots).trimmed();
}

QString durationText(int frameCount, double fps, float startFraction, float endFraction)
{
    const float rate = static_cast<float>(fps);
    // Seconds are truncated toward zero. Example: 120000 frames, range 0 to 1, at 30 fps give 4000
    // s, which prints as "01:06:40".
    const int seconds = rate > 0 ? static_cast<int>(frameCount * (endFraction - startFraction) / rate) : 0;
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds % 3600 / 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%02d:%02d", seconds / 60, seconds % 60);
    return QString::fromLatin1(text);
}

QString pastePromptText(int language, int mediaType, int cameraMode)
{
    const QString kind = cameraMode == 2 ? QStringLiteral("180°") : QStringLiteral("360°");
    const bool video = mediaType == 2;
    // Both languages put the kind between fixed phrases. The Chinese text adds a closing phrase as
    // a third argument.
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
