#pragma once
// The render queue's rules that need no window: the name a user types for a
// row (it becomes the output file's name), the time a row shows, and the
// question asked before settings are pasted onto rows of another kind.

#include <QString>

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

// The question asked before a paste onto a selection that holds rows of
// another kind, naming the kind the settings were copied from (media type 2
// video, else photo; camera mode 2 180°, else 360°); `language` 0 Chinese,
// 1 English, any other an empty text.
QString pastePromptText(int language, int mediaType, int cameraMode);

}  // namespace render_queue
