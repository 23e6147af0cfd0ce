// The editor window as a user drives it: recordings added by the file dialog
// and by a drop, each previewed stitched (the preview's own frame buffer
// against orvica_export's picture of the same frame and settings), a drag
// in the preview turning the view, and the seek bar moving the preview to
// the frame asked for. Screenshots of each step in both languages.

#include "EditorTestSupport.h"

#include "widgets/FileIcon.h"

#include <QAbstractButton>
#include <QPixmap>
#include <QSettings>

#include <glog/logging.h>

namespace {

using namespace editor_test;

class EditorPreviewTest : public testing::TestWithParam<const char*> {
protected:
    QString lang() const { return QString::fromLatin1(GetParam()); }
};

FileIcon* iconOf(Window& w, int source)
{
    return w->sources().items.at(source).icon;
}

// The picture of frame `frame` of `source` as orvica_export stitches it with
// the settings a new source of its kind has in the editor.
cv::Mat referee(const std::string& source, int frame, const char* stabilization)
{
    return exportedFrame(source, frame,
                         "--size " + std::to_string(editor_media::kWidth) + "x" +
                             std::to_string(editor_media::kHeight) + " --stabilization " + stabilization);
}

TEST_P(EditorPreviewTest, RecordingsAddedByDialogAndDropPreviewStitched)
{
    Window w(lang());
    screenshot(QStringLiteral("01_home"));
    w.openEditor();
    screenshot(QStringLiteral("02_editor_empty"));

    // Add File: the window's own press handler opens the dialog, the test
    // types the path into it and presses Enter.
    const QString video = QString::fromStdString(editor_media::video360());
    w.modals.answerFileDialog({video});
    w.modals.shotPrefix = QStringLiteral("03_file_dialog");
    send(w.ui().pushButton_AddFile, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    send(w.ui().pushButton_AddFile, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton, Qt::NoButton);
    ASSERT_TRUE(w.waitAdded());
    ASSERT_EQ(w->sources().count, 1);
    EXPECT_EQ(w->sources().sources.at(0).filePath, video);
    // The next dialog starts in this folder.
    EXPECT_EQ(QSettings().value(QStringLiteral("input_dir")).toString(), video);
    ASSERT_TRUE(waitFor([&] { return iconOf(w, 0)->labelPreview()->pixmap() != nullptr; }));
    ASSERT_TRUE(w.waitShown(0));
    EXPECT_EQ(w->currentSourceIndex(), 0);
    EXPECT_EQ(w->sources().configs.at(0).render_mode, RenderConfig::RENDER_360);
    screenshot(QStringLiteral("04_360_preview"));

    const cv::Mat first = w.previewPicture();
    expectSamePicture(first, referee(editor_media::video360(), 0, "2"), "360");

    // A drop of a 180° recording and a 360° photo: one batch, the last
    // file selected at its end.
    const QString stereo = QString::fromStdString(editor_media::video180());
    const QString photo = QString::fromStdString(editor_media::photo360());
    ASSERT_TRUE(dropFiles(w.window.get(), {stereo, photo}));
    ASSERT_TRUE(w.waitAdded());
    ASSERT_EQ(w->sources().count, 3);
    // Every tile gets its picture; the view ends on the selected photo, also
    // when the other file's first picture comes last.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(waitFor([&] { return iconOf(w, i)->labelPreview()->pixmap() != nullptr; })) << i;
    EXPECT_EQ(w->currentSourceIndex(), 2);
    ASSERT_TRUE(w.waitShown(0));
    EXPECT_EQ(w->sources().configs.at(1).render_mode, RenderConfig::RENDER_180);
    EXPECT_EQ(w->sources().configs.at(2).stabilization, RenderConfig::STAB_GRAVITY_ONLY);
    const cv::Mat photoShown = w.previewPicture();
    screenshot(QStringLiteral("05_photo_preview"));
    expectSamePicture(photoShown, referee(editor_media::photo360(), 0, "3"), "photo");

    // The 180° recording, chosen by a click on its tile.
    click(iconOf(w, 1));
    ASSERT_TRUE(waitFor([&] { return w->currentSourceIndex() == 1 && w.shownFrame() == 0; }));
    const cv::Mat stereoShown = w.previewPicture();
    screenshot(QStringLiteral("06_180_preview"));
    expectSamePicture(stereoShown, referee(editor_media::video180(), 0, "1"), "180");
}

// The column shift that best lays `after` over `before` (rows compared as
// they are, columns wrapping round), in pixels to the right.
int bestShift(const cv::Mat& before, const cv::Mat& after)
{
    cv::Mat a, b;
    before.convertTo(a, CV_32F);
    after.convertTo(b, CV_32F);
    const int band = a.rows / 4;  // about the equator, where a turn about the vertical is a pure shift
    const cv::Range rows(a.rows / 2 - band / 2, a.rows / 2 + band / 2);
    double best = 0;
    int bestShift = 0;
    for (int s = 0; s < a.cols; ++s) {
        cv::Mat shifted;
        if (s > 0)
            cv::hconcat(a(rows, cv::Range(a.cols - s, a.cols)), a(rows, cv::Range(0, a.cols - s)), shifted);
        else
            shifted = a(rows, cv::Range::all());
        const double distance = cv::norm(shifted, b(rows, cv::Range::all()), cv::NORM_L1);
        if (s == 0 || distance < best) {
            best = distance;
            bestShift = s;
        }
    }
    return bestShift > a.cols / 2 ? bestShift - a.cols : bestShift;
}

TEST_P(EditorPreviewTest, TheSeekBarSeeksAndDraggingTurnsTheView)
{
    Window w(lang());
    w.openEditor();
    ASSERT_TRUE(w.dropAndShow(editor_media::video360()));

    // The play handle dragged to about two thirds: released, the preview
    // shows the frame of the handle's value, as the tool stitches it.
    QxtSpanSlider* seekBar = w.ui().slider_SeekBar;
    drag(seekBar, handleAt(seekBar, seekBar->middleValue()), handleAt(seekBar, seekBar->maximum() * 2 / 3));
    const float ratio = seekBar->middleValue() / float(seekBar->maximum());
    ASSERT_GT(ratio, 0.5f);
    ASSERT_LT(ratio, 0.8f);
    const int frame = static_cast<int>((editor_media::kFrames - 1) * ratio);
    ASSERT_TRUE(w.waitShown(frame)) << "asked for frame " << frame << ", shown " << w.shownFrame();
    EXPECT_EQ(w->sources().items.at(0).frameIndex, frame);
    EXPECT_EQ(w.ui().labelCurrentTime->text(), QStringLiteral("00:00.%1").arg(frame));
    const cv::Mat before = w.previewPicture();
    screenshot(QStringLiteral("07_seeked"));
    expectSamePicture(before, referee(editor_media::video360(), frame, "2"), "seeked");

    // A drag along the middle of the view to the right by a quarter of its
    // width: the scene follows the pointer, a quarter turn about the vertical.
    RenderEngine* view = w->renderEngine();
    drag(view, QPoint(view->width() * 3 / 8, view->height() / 2), QPoint(view->width() * 5 / 8, view->height() / 2));
    const RenderConfig& config = w->sources().configs.at(0);
    EXPECT_NEAR(std::fabs(config.yaw), 90, 3) << config.yaw;
    EXPECT_NEAR(config.pitch, 0, 3);
    EXPECT_NEAR(config.roll, 0, 3);
    ASSERT_TRUE(waitFor([&] {
        const pRenderJob job = w->renderEngine()->currentJob();
        return w.shownFrame() == frame && job->view_only;
    }));
    ASSERT_TRUE(w.waitShown(frame));
    const cv::Mat after = w.previewPicture();
    screenshot(QStringLiteral("08_dragged"));
    cv::imwrite(scratch("dragged.png"), after);
    const int shift = bestShift(before, after);
    EXPECT_NEAR(shift, before.cols / 4, before.cols / 60) << "the picture moved by " << shift << " columns";
}

INSTANTIATE_TEST_SUITE_P(Languages, EditorPreviewTest, testing::Values("en", "zh"));

}  // namespace
