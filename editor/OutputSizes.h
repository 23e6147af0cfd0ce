#pragma once
// The output sizes the editor offers for a render-queue row, by kind of
// output, picture scale and frame rate. Each entry reads "width*height".

#include <QStringList>

struct RenderConfig;
struct SourceInfo;

namespace output_sizes {

// 1 video 360°; 2..5 video 180° mono, side by side, top and bottom, half-width
// side by side; 6 photo 360°; 7..10 the same four layouts as photos.
int resolutionKind(const SourceInfo& info, const RenderConfig& config);

// The entries of a kind, largest first, for the row's scale type (0 1:1,
// 1 4:3, 2 3:2, 3 16:9, 4 21:9) and whether it runs at 100 or 120 frames
// per second; empty for a kind or scale outside the table.
QStringList offered(int kind, int scaleType, bool highFrameRate);

// 100 or 120 frames per second, within half a frame.
bool highFrameRate(double fps);

}  // namespace output_sizes
