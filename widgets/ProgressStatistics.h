#pragma once
// The "Estimated time left: hh:mm:ss  NN.NNfps" row shared by both progress
// dialogs, and the styles they share.

class QLabel;
class QString;
class QWidget;

namespace progress_style {
extern const char kLabel[];       // 14 px body labels
extern const char kStatistics[];  // the accent-coloured 10 px statistics
extern const char kBar[];
extern const char kOkImage[];
extern const char kFailImage[];
}  // namespace progress_style

struct ProgressStatistics {
    // Builds the row "layoutStatistics" inside `parent`; its texts are set by
    // setFormTexts(), with the caller's translation of "Estimated time left:".
    void build(QWidget* parent, int x, int y, int width, int height);
    void setFormTexts(const QString& estimatedTimeLeft);
    // `sec` <= 0 hides the row; otherwise the time left and the frame rate
    // with two decimals.
    void set(double sec, double fps);
    void showLabels(bool visible);

    QWidget* row = nullptr;
    QLabel* info = nullptr;
    QLabel* time = nullptr;
    QLabel* fps = nullptr;
};
