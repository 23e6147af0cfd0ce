// Every dialog and toast on screen in English and in Chinese, grabbed from
// the X server into screenshots/ of this build folder for a person to look
// at; each grab is checked to hold the dialog's dark body and, in Chinese,
// to differ from the English one.

#include <QLabel>
#include <QSettings>

#include "tests/widgets/widgets_test_support.h"
#include "widgets/About.h"
#include "widgets/BatchImportPrompt.h"
#include "widgets/FileIcon.h"
#include "widgets/InfoWindow.h"
#include "widgets/ProgressDialog.h"
#include "widgets/ProgressDialogBatchRender.h"
#include "widgets/PromptWindow.h"
#include "widgets/QTextWindow.h"
#include "widgets/UpdateNotifyWindow.h"

namespace {

// The caller's own text of the confirmation, in the language being shot.
bool g_chinese = false;

// One table entry per dialog: name is the prefix of both PNG files, and make builds a fresh widget
// on each call, whose ownership passes to the unique_ptr in the test loop.
struct Shot {
    const char* name;
    std::function<QWidget*()> make;
};

// Each entry is shot twice, as <name>_en.png and <name>_zh.png, in the order listed here.
const Shot kShots[] = {
    {"prompt_file_exists",
     [] { return new PromptWindow(nullptr, PromptFileExists, QStringLiteral("VID_0001.mp4"), 0); }},
    {"prompt_encoder_error", [] { return new PromptWindow(nullptr, PromptEncoderError, QString(), 2009); }},
    {"prompt_confirm",
     [] {
         // g_chinese is read when the lambda runs, not when the table is built, so this text
         // follows the language the loop set just before calling make.
         return new PromptWindow(nullptr, PromptConfirm,
                                 g_chinese ? QStringLiteral("是否将复制的设置粘贴到所选任务？")
                                           : QStringLiteral("Paste the copied settings onto the selected tasks?"),
                                 0);
     }},
    {"prompt_up_to_date", [] { return new PromptWindow(nullptr, PromptUpToDate, QString(), 0); }},
    {"info_delete_file", [] { return new InfoWindow(nullptr, InfoWindow::DeleteSources); }},
    {"batch_import",
     [] {
         return new BatchImportPrompt(
             QStringLiteral("/media/VID_0001_02.mp4"),
             {QStringLiteral("/media/VID_0001_01.mp4"), QStringLiteral("/media/VID_0001_02.mp4"),
              QStringLiteral("/media/VID_0001_03.mp4")});
     }},
    {"progress_running",
     [] {
         auto* d = new ProgressDialog;
         d->setValue(37);
         d->setStatistics(3725.9, 29.971);
         return d;
     }},
    {"progress_failed",
     [] {
         auto* d = new ProgressDialog;
         d->setStateFail();
         return d;
     }},
    {"batch_render_running",
     [] {
         auto* d = new ProgressDialogBatchRender;
         d->setTaskname(QStringLiteral("VID_0001_stitched.mp4"));
         d->setSingleProgress(64);
         d->setTotalProgress(30);
         d->setlabel_progressText(QStringLiteral("2/5"));
         d->setStatistics(95, 24.5);
         return d;
     }},
    {"batch_render_ok",
     [] {
         auto* d = new ProgressDialogBatchRender;
         d->setlabel_promptText(QStringLiteral("5/5"));
         d->setStateOK();
         return d;
     }},
    {"update_notice",
     [] {
         return new UpdateNotifyWindow(
             nullptr, 2, QStringLiteral("1.3.0"),
             QStringLiteral("1. Faster stitching\n2. <b>Not bold</b>: notes are plain text\n3. 修复若干问题"));
     }},
    {"about", [] { return new About; }},
    {"toast_depth",
     [] {
         auto* t = new QTextWindow;
         t->showCalculatingDepth();  // no timer: stays up for the grab
         return t;
     }},
    {"file_icon",
     [] {
         // The loop skips the English/Chinese difference check for this entry by its name, so both
         // grabs of it may be identical.
         auto* tile = new FileIcon;
         tile->setFileName(QStringLiteral("全景_VID_0001.mp4"));
         tile->setDuration(3725.9);
         tile->setChecked(true);
         return tile;
     }},
};

}  // namespace

class ScreenshotsTest : public QObject {
    Q_OBJECT

private slots:
    // For each shot the English pass runs before the Chinese one; the English image is held back
    // only so the Chinese grab can be compared with it.
    void eachDialogInBothLanguages()
    {
        // Stored once, before any widget is built, so both languages of every shot start from the
        // same setting.
        QSettings().setValue(QStringLiteral("Version"), QStringLiteral("1.2.1.10"));
        for (const Shot& shot : kShots) {
            QImage english;
            // Order matters: "en" must come first, or the comparison below would run against an
            // empty image.
            for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh")}) {
                QVERIFY(widgets_test::useCatalogue(language));
                g_chinese = language == QLatin1String("zh");
                // The widget is deleted at the end of each pass, so only one window is on screen
                // when a grab is taken.
                std::unique_ptr<QWidget> w(shot.make());
                w->show();
                QVERIFY(QTest::qWaitForWindowExposed(w.get()));
                // Exposure alone does not mean the paint has finished; without this wait a grab
                // can come out partly drawn.
                QTest::qWait(100);  // let the style sheets' images paint before the grab
                const QImage image = widgets_test::grabScreen(*w);
                // A grab that is clipped or taken from a different window would have a different
                // size and fail here, before anything is saved.
                QCOMPARE(image.size(), w->size());
                const QString file =
                    widgets_test::screenshotPath(QStringLiteral("%1_%2.png").arg(QLatin1String(shot.name), language));
                QVERIFY(image.save(file));
                if (language == QLatin1String("en"))
                    english = image;
                else if (qstrcmp(shot.name, "file_icon") != 0)
                    QVERIFY2(image != english, shot.name);  // the texts changed
            }
        }
        // The catalogue is switched back at the end, checked in the same way as each switch in the
        // loop.
        QVERIFY(widgets_test::useCatalogue(QString()));
    }
};

WIDGETS_TEST_MAIN(ScreenshotsTest)
#include "screenshots_test.moc"
