// The two export progress dialogs: the statistics line, the running,
// canceling and end states, and that neither keys nor the window system can
// close them.

#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStackedWidget>

#include <memory>

#include "tests/widgets/widgets_test_support.h"
#include "widgets/MyPushButton.h"
#include "widgets/ProgressDialog.h"
#include "widgets/ProgressDialogBatchRender.h"
#include "widgets/formatHms.h"

using widgets_test::child;

namespace {

// True only when the named child and every ancestor up to its window are shown, so each test shows
// the dialog and waits for it to be exposed before checking with this.
bool shown(QWidget& dialog, const char* name)
{
    return child<QWidget>(dialog, name)->isVisible();
}
QString text(QWidget& dialog, const char* name)
{
    return child<QLabel>(dialog, name)->text();
}
// Reads the named QPushButton's text; the state checks use it to see whether the OK button reads
// "OK" or "Failed" and whether Cancel keeps a custom text.
QString buttonText(QWidget& dialog, const char* name)
{
    return child<QPushButton>(dialog, name)->text();
}
// Current index of the dialog's stackedWidget; in the batch dialog 0 is the running page and 1 is
// the prompt page shown after Cancel or in an end state.
int page(QWidget& dialog)
{
    return child<QStackedWidget>(dialog, "stackedWidget")->currentIndex();
}

}  // namespace

class ProgressDialogsTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before all tests, so any test that switches to the zh catalogue must switch back
    // to en before it ends, or later English expectations fail.
    void initTestCase() { QVERIFY(widgets_test::useCatalogue(QStringLiteral("en"))); }

    // formatHms truncates fractions instead of rounding: 59.99 gives 00:00:59 and 3599.999 gives
    // 00:59:59. 3725.9 is 3600 + 2*60 + 5.9, which gives 01:02:05. Hours are neither capped at two
    // digits nor wrapped at a day: 360000 s is 100 h, shown as 100:00:00.
    void hoursMinutesSeconds()
    {
        struct Case {
            double seconds;
            const char* text;
        };
        const Case cases[] = {{0, "00:00:00"},      {59.99, "00:00:59"}, {60, "00:01:00"},     {3599.999, "00:59:59"},
                              {3725.9, "01:02:05"}, {86399, "23:59:59"}, {360000, "100:00:00"}};
        for (const Case& c : cases)
            QCOMPARE(formatHms(c.seconds), QString::fromLatin1(c.text));
    }

    // The time goes through the same truncation as formatHms, so 0.5 s still shows as 00:00:00,
    // while the rate is rounded to two decimals: 29.971 gives 29.97fps and 59.999 gives 60.00fps.
    // A time of zero or below hides the row and all three labels.
    void statistics()
    {
        struct Case {
            double sec, fps;
            bool visible;
            const char* time;
            const char* rate;
        };
        const Case cases[] = {
            {3725.9, 29.971, true, "01:02:05", "29.97fps"},
            {360000, 30, true, "100:00:00", "30.00fps"},
            {0.5, 59.999, true, "00:00:00", "60.00fps"},
            {0, 25, false, nullptr, nullptr},
            {-1, 25, false, nullptr, nullptr},
        };
        ProgressDialog single;
        ProgressDialogBatchRender batch;
        single.show();
        batch.show();
        QVERIFY(QTest::qWaitForWindowExposed(&single));
        QVERIFY(QTest::qWaitForWindowExposed(&batch));
        // Hidden until the first estimate.
        QVERIFY(!shown(single, "layoutStatistics"));
        // Both dialogs are driven by name through QMetaObject::invokeMethod, so one loop covers
        // two unrelated classes; the argument types must be exactly double and bool to match the
        // slots.
        for (QDialog* d : {static_cast<QDialog*>(&single), static_cast<QDialog*>(&batch)}) {
            for (const Case& c : cases) {
                // Start from a shown row so that hiding is seen.
                QMetaObject::invokeMethod(d, "setStatistics", Q_ARG(double, 1), Q_ARG(double, 1));
                // The call before this one shows the row with (1, 1), so a case that should hide
                // it is really seen going from shown to hidden.
                QMetaObject::invokeMethod(d, "setStatistics", Q_ARG(double, c.sec), Q_ARG(double, c.fps));
                QCOMPARE(shown(*d, "layoutStatistics"), c.visible);
                for (const char* label : {"labelInfo", "labelTime", "labelFPS"})
                    QCOMPARE(shown(*d, label), c.visible);
                if (!c.visible)
                    continue;
                QCOMPARE(text(*d, "labelTime"), QString::fromLatin1(c.time));
                QCOMPARE(text(*d, "labelFPS"), QString::fromLatin1(c.rate));
                QCOMPARE(text(*d, "labelInfo"), QStringLiteral("Estimated time left:"));
            }
            // The labels alone; the row keeps its own state.
            QMetaObject::invokeMethod(d, "setStatistics", Q_ARG(double, 1), Q_ARG(double, 1));
            // showorhide_time_fps toggles only the labels, so layoutStatistics stays visible while
            // labelTime is hidden.
            QMetaObject::invokeMethod(d, "showorhide_time_fps", Q_ARG(bool, false));
            QVERIFY(!shown(*d, "labelTime"));
            QVERIFY(shown(*d, "layoutStatistics"));
            QMetaObject::invokeMethod(d, "showorhide_time_fps", Q_ARG(bool, true));
            QVERIFY(shown(*d, "labelTime"));
        }
    }

    void neitherKeysNorTheWindowSystemClose()
    {
        ProgressDialog single;
        ProgressDialogBatchRender batch;
        for (QDialog* d : {static_cast<QDialog*>(&single), static_cast<QDialog*>(&batch)}) {
            d->show();
            QVERIFY(QTest::qWaitForWindowExposed(d));
            QVERIFY(d->isModal());
            // QSignalSpy can be neither copied nor moved, so the spy for whichever dialog is under
            // test is built on the heap and held by one pointer; the two canceled signals belong
            // to different classes.
            const std::unique_ptr<QSignalSpy> canceled(
                d == &single ? new QSignalSpy(&single, &ProgressDialog::canceled)
                             : new QSignalSpy(&batch, &ProgressDialogBatchRender::canceled));
            // Each key is sent both to the dialog and straight to its Cancel button: neither may
            // close the dialog or emit canceled.
            for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
                widgets_test::typeKey(*d, key);
                QTest::keyClick(child<QWidget>(*d, "pushButton_Cancel"), key);
            }
            widgets_test::closeFromWindowSystem(*d);
            // Lets any queued close or hide take effect before visibility is checked, so a delayed
            // close would still be caught.
            QCoreApplication::processEvents();
            QVERIFY(d->isVisible());
            QCOMPARE(canceled->size(), 0);

            // The same holds in the end state, whose only way out is OK.
            QMetaObject::invokeMethod(d, "setStateOK");
            // After setStateOK the keys and the window-system close still do nothing; only a mouse
            // click on OK hides the dialog.
            for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Space})
                QTest::keyClick(child<QWidget>(*d, "pushButton_OK"), key);
            widgets_test::closeFromWindowSystem(*d);
            QVERIFY(d->isVisible());
            QTest::mouseClick(child<QPushButton>(*d, "pushButton_OK"), Qt::LeftButton);
            QVERIFY(!d->isVisible());
        }
    }

    // The single dialog starts hidden and frameless, with the running look: Cancel shown, OK and
    // the image hidden, and the bar at 0.
    void singleDialogStates()
    {
        ProgressDialog d;
        QVERIFY(!d.isVisible());
        QVERIFY(d.windowFlags() & Qt::FramelessWindowHint);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(text(d, "label_Title"), QStringLiteral("Progress"));
        QVERIFY(shown(d, "pushButton_Cancel"));
        QVERIFY(!shown(d, "pushButton_OK"));
        QVERIFY(!shown(d, "labImage"));
        QCOMPARE(child<QProgressBar>(d, "progressBar")->value(), 0);

        // Cancel: every click is reported, the dialog stays.
        QSignalSpy canceled(&d, &ProgressDialog::canceled);
        // Two clicks give two canceled signals: Cancel does not disable itself, and it changes the
        // title to "Canceling" without closing.
        QTest::mouseClick(child<QPushButton>(d, "pushButton_Cancel"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(d, "pushButton_Cancel"), Qt::LeftButton);
        QCOMPARE(canceled.size(), 2);
        QVERIFY(d.isVisible());
        QCOMPARE(text(d, "label_Title"), QStringLiteral("Canceling"));

        // Statistics are set first so the row is shown; the failed state then hides its three
        // labels but keeps layoutStatistics itself visible.
        d.setStatistics(100, 25);
        d.setStateFail();
        QCOMPARE(buttonText(d, "pushButton_OK"), QStringLiteral("Failed"));
        QVERIFY(shown(d, "pushButton_OK"));
        QVERIFY(!shown(d, "pushButton_Cancel"));
        QVERIFY(!shown(d, "progressBar"));
        QVERIFY(shown(d, "labImage"));
        // The end image is chosen by the label's style sheet, which names fail.png here and ok.png
        // after setStateOK.
        QVERIFY(child<QLabel>(d, "labImage")->styleSheet().contains(QStringLiteral("fail.png")));
        for (const char* label : {"labelInfo", "labelTime", "labelFPS"})
            QVERIFY(!shown(d, label));
        QVERIFY(shown(d, "layoutStatistics"));

        d.setStateOK();
        QCOMPARE(buttonText(d, "pushButton_OK"), QStringLiteral("OK"));
        QVERIFY(child<QLabel>(d, "labImage")->styleSheet().contains(QStringLiteral("ok.png")));

        // A later value brings the running look back, with "Cancel".
        d.setCancelButtonText(QStringLiteral("Stop"));
        d.setValue(42);
        // setValue restores the running look and puts back the default "Cancel" text, so a custom
        // Cancel text lasts only until the next value.
        QCOMPARE(buttonText(d, "pushButton_Cancel"), QStringLiteral("Cancel"));
        QVERIFY(shown(d, "pushButton_Cancel"));
        QVERIFY(!shown(d, "pushButton_OK"));
        QVERIFY(!shown(d, "labImage"));
        QVERIFY(shown(d, "progressBar"));
        QCOMPARE(child<QProgressBar>(d, "progressBar")->value(), 42);
        // The title stays as the slots last set it.
        QCOMPARE(text(d, "label_Title"), QStringLiteral("Canceling"));
        d.setLabelText(QStringLiteral("Exporting VID_0001.mp4"));
        QCOMPARE(text(d, "label_Title"), QStringLiteral("Exporting VID_0001.mp4"));

        // In the failed state OK hides the dialog.
        d.setStateFail();
        QTest::mouseClick(child<QPushButton>(d, "pushButton_OK"), Qt::LeftButton);
        QVERIFY(!d.isVisible());
    }

    // The batch dialog opens on page 0 with the defaults "Name" and "0/0", and OK hidden.
    void batchDialogStates()
    {
        ProgressDialogBatchRender d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(page(d), 0);
        QCOMPARE(text(d, "label_Name"), QStringLiteral("Name"));
        QCOMPARE(text(d, "label_progress"), QStringLiteral("0/0"));
        QVERIFY(!shown(d, "pushButton_OK"));

        d.setTaskname(QStringLiteral("VID_0001"));
        d.setlabel_progressText(QStringLiteral("2/5"));
        d.setSingleProgress(30);
        d.setTotalProgress(45);
        QCOMPARE(text(d, "label_Name"), QStringLiteral("VID_0001"));
        QCOMPARE(text(d, "label_progress"), QStringLiteral("2/5"));
        QCOMPARE(child<QProgressBar>(d, "progressBar")->value(), 30);
        QCOMPARE(child<QProgressBar>(d, "progressBar_Toal")->value(), 45);

        // Cancel switches to the prompt page at once and stays open.
        QSignalSpy canceled(&d, &ProgressDialogBatchRender::canceled);
        // One click emits canceled once and switches to page 1 at once, where the prompt reads
        // "Canceling".
        QTest::mouseClick(child<QPushButton>(d, "pushButton_Cancel"), Qt::LeftButton);
        QCOMPARE(canceled.size(), 1);
        QCOMPARE(page(d), 1);
        QCOMPARE(text(d, "label_prompt"), QStringLiteral("Canceling"));
        QVERIFY(d.isVisible());

        // The total bar keeps a custom Cancel text; the item bar resets it.
        d.setCancelButtonText(QStringLiteral("Stop all"));
        // setTotalProgress goes back to page 0 but keeps "Stop all"; setSingleProgress below
        // resets the text to "Cancel".
        d.setTotalProgress(50);
        QCOMPARE(page(d), 0);
        QCOMPARE(buttonText(d, "pushButton_Cancel"), QStringLiteral("Stop all"));
        d.setSingleProgress(10);
        QCOMPARE(buttonText(d, "pushButton_Cancel"), QStringLiteral("Cancel"));

        // setStateOK leaves label_prompt alone, so the prompt must be set before or after it; here
        // "Completed" survives the call.
        d.setlabel_promptText(QStringLiteral("Completed"));
        d.setStateOK();
        QCOMPARE(page(d), 1);
        QCOMPARE(text(d, "label_prompt"), QStringLiteral("Completed"));
        QCOMPARE(buttonText(d, "pushButton_OK"), QStringLiteral("OK"));
        QVERIFY(shown(d, "labImage"));
        QVERIFY(!shown(d, "pushButton_Cancel"));
        d.setStateFail();
        QCOMPARE(buttonText(d, "pushButton_OK"), QStringLiteral("Failed"));
        QVERIFY(child<QLabel>(d, "labImage")->styleSheet().contains(QStringLiteral("fail.png")));

        // A new item returns to the running page.
        d.setSingleProgress(0);
        QCOMPARE(page(d), 0);
        QVERIFY(!shown(d, "pushButton_OK"));
        QVERIFY(shown(d, "pushButton_Cancel"));

        d.setStateFail();
        QTest::mouseClick(child<QPushButton>(d, "pushButton_OK"), Qt::LeftButton);
        QVERIFY(!d.isVisible());
    }

    void batchDialogRetranslates()
    {
        ProgressDialogBatchRender d;
        QVERIFY(widgets_test::useCatalogue(QStringLiteral("zh")));
        // retranslate is passed 1 with the zh catalogue and 0 with en. Texts set later, such as
        // "Failed" from setStateFail, follow the catalogue loaded at that moment.
        d.retranslate(1);
        QCOMPARE(text(d, "label_Name_2"), QStringLiteral("总进度"));
        QCOMPARE(text(d, "labelInfo"), QStringLiteral("预计剩余时间："));
        d.setStateFail();
        QCOMPARE(buttonText(d, "pushButton_OK"), QStringLiteral("失败"));
        QVERIFY(widgets_test::useCatalogue(QStringLiteral("en")));
        d.retranslate(0);
        QCOMPARE(text(d, "label_Name_2"), QStringLiteral("Total"));
    }

    // MyPushButton ignores Space, Return and Enter; only a mouse click emits clicked, here exactly
    // once.
    void keyboardCannotPressTheButtons()
    {
        QWidget window;
        auto* button = new MyPushButton(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy clicks(button, &QPushButton::clicked);
        for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter})
            QTest::keyClick(button, key);
        QCOMPARE(clicks.size(), 0);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicks.size(), 1);
    }
};

WIDGETS_TEST_MAIN(ProgressDialogsTest)
#include "progress_dialogs_test.moc"
