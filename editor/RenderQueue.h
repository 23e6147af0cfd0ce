#pragma once
// The render queue's rules that need no window: the name a user types for a
// row (it becomes the output file's name), the time a row shows, and the
// output settings copied from one row and pasted onto others.

#include "app/OutputInfo.h"

#include <QString>

struct SourceInfo;
struct SourceList;

namespace render_queue {

// The typed name as the output file's base name in the row's folder: blanks
// around it trimmed, every "/" and "\" (and control character) turned into
// "_" so that the name stays one path component, and leading dots dropped so
// that it is neither "." nor ".." nor a hidden file. Empty when nothing is
// left (the caller keeps the row's old name then).
QString cleanName(const QString& typed);

// The time column of a video row: the whole seconds of its export range
// (single precision, as the row was always shown) as "mm:ss", from one hour
// on "hh:mm:ss". A rate of 0 or less counts no time.
QString durationText(int frameCount, double fps, float startFraction, float endFraction);

// The output settings of one queue row that a paste carries to others; the
// output folder and file name are not among them.
struct CopiedSettings {
    int mediaType = 0;   // of the row copied: 2 video, else photo
    int cameraMode = 0;  // 1 360°, 2 180°
    int bitRateMbps = 60;
    std::string audioCodec = "aac";
    int quality = 0;
    std::string videoCodec = "libx264";
    double fps = 29.97;
    int imageFormat = 0;
    bool aspectLocked = false;
    int customWidth = 0;
    int customHeight = 0;
    double aspectRatio = 1.0;
    int outputType = 0;
    QSize outputSize{-1, -1};
    bool writeDepth = false;
    int stereoOutput = 0;     // RenderConfig::stereo_output
    int stereoListIndex = 0;  // RenderConfig::stereo_list_index
};

CopiedSettings copySettings(const SourceList& queue, int row);
// A paste applies only to rows of the copied row's media type and camera mode.
bool pasteApplies(const CopiedSettings& copied, const SourceInfo& target);
// Writes the copied settings into row `row`; a copied depth output also turns
// on the row's depth. Nothing for a row it does not apply to.
void pasteSettings(const CopiedSettings& copied, SourceList& queue, int row);

// The question asked before a paste onto a selection that holds rows of
// another kind, naming the kind the settings were copied from (media type 2
// video, else photo; camera mode 2 180°, else 360°); `language` 0 Chinese,
// 1 English, any other an empty text.
QString pastePromptText(int language, int mediaType, int cameraMode);

}  // namespace render_queue
