// The about box and the toasts: version line, language switch, closing by a
// click, and the self-hiding "Add Successfully" toast.

#include <QElapsedTimer>
#include <QLabel>
#include <QSettings>
#include <QThread>
#include <QToolButton>

#include "tests/widgets/widgets_test_support.h"
#include "widgets/About.h"
#include "widgets/QTextWindow.h"

using widgets_test::child;

namespace {

// Timers are coarse by default: they may fire up to 5 % early.
constexpr qint64 kToastEarliestMs = 750 * 95 / 100;
// Only a guard against a hang; a loaded machine hides the toast later, never sooner.
constexpr int kToastGuardMs = 30000;

}  // namespace

class NoticesTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(widgets_test::useCatalogue(QStringLiteral("en")));
        QSettings().remove(QStringLiteral("Version"));
    }

    void aboutShowsTheStoredVersion()
    {
        struct Case {
            QVariant stored;
            QString shown;
        };
        const Case cases[] = {{QVariant(), QStringLiteral("v ")},
                              {QStringLiteral("1.2.1.10"), QStringLiteral("v 1.2.1.10")}};
        for (const Case& c : cases) {
            if (c.stored.isValid())
                QSettings().setValue(QStringLiteral("Version"), c.stored);
            About about;
            QCOMPARE(child<QLabel>(about, "label_Ver")->text(), c.shown);
        }
    }

    void aboutAfterLanguageSwitch()
    {
        QSettings().setValue(QStringLiteral("Version"), QStringLiteral("1.2.1.10"));
        QWidget editor;
        auto* about = new About(&editor);
        QCOMPARE(child<QLabel>(*about, "label")->text(), QStringLiteral("About"));
        QVERIFY(widgets_test::useCatalogue(QStringLiteral("zh")));
        about->changeLanguage(1);
        QCOMPARE(child<QLabel>(*about, "label")->text(), QStringLiteral("关于"));
        QCOMPARE(child<QLabel>(*about, "label_Ver")->text(), QStringLiteral("v 1.2.1.10"));
        QVERIFY(widgets_test::useCatalogue(QStringLiteral("en")));
        about->changeLanguage(0);
        QCOMPARE(child<QLabel>(*about, "label")->text(), QStringLiteral("About"));
        QCOMPARE(child<QLabel>(*about, "label_Ver")->text(), QStringLiteral("v 1.2.1.10"));
    }

    void aboutClosesOnAnyClickAndShowsAgain()
    {
        QWidget editor;
        auto* about = new About(&editor);
        QVERIFY(about->isWindow());
        QVERIFY(about->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(!about->isModal());
        const QString version = child<QLabel>(*about, "label_Ver")->text();
        for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
            about->show();
            QVERIFY(QTest::qWaitForWindowExposed(about));
            QTest::mouseClick(child<QWidget>(*about, "label_name"), button);
            QVERIFY(!about->isVisible());
        }
        about->show();
        QVERIFY(QTest::qWaitForWindowExposed(about));
        QTest::mouseClick(child<QToolButton>(*about, "toolButton"), Qt::LeftButton);
        QVERIFY(!about->isVisible());
        about->show();
        QCOMPARE(child<QLabel>(*about, "label_Ver")->text(), version);
        QCOMPARE(editor.findChildren<About*>().size(), 1);
    }

    void addedToastHidesItself()
    {
        QTextWindow toast;
        toast.showAddSuccessfully();
        QElapsedTimer sinceCall;
        sinceCall.start();
        toast.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toast));
        QCOMPARE(child<QLabel>(toast, "label_MainPrompt")->text(), QStringLiteral("Add Successfully"));
        // Modal: the editor gets no input while it is up.
        QCOMPARE(QApplication::activeModalWidget(), &toast);
        QTRY_VERIFY_WITH_TIMEOUT(!toast.isVisible(), kToastGuardMs);
        QVERIFY2(sinceCall.elapsed() >= kToastEarliestMs, qPrintable(QString::number(sinceCall.elapsed())));
    }

    void secondAddRestartsTheToast()
    {
        QTextWindow toast;
        toast.showAddSuccessfully();
        toast.show();
        // The event loop does not run here, so the first timer cannot hide
        // the toast however long this takes.
        QThread::msleep(500);
        QVERIFY(toast.isVisible());
        toast.showAddSuccessfully();
        QElapsedTimer sinceSecond;
        sinceSecond.start();
        // Without the restart the first timer would hide it about 250 ms from here.
        QTRY_VERIFY_WITH_TIMEOUT(!toast.isVisible(), kToastGuardMs);
        QVERIFY2(sinceSecond.elapsed() >= kToastEarliestMs,
                 qPrintable(QString::number(sinceSecond.elapsed())));
    }

    void depthToastOnlyChangesItsText()
    {
        QTextWindow toast;
        toast.showCalculatingDepth();
        QVERIFY(!toast.isVisible());
        QCOMPARE(child<QLabel>(toast, "label_MainPrompt")->text(),
                 QStringLiteral("Calculating depth..."));
        toast.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toast));
        toast.showCalculatingDepth();
        // No timer runs for it: still up after the added toast would have gone.
        QTest::qWait(1000);
        QVERIFY(toast.isVisible());
        toast.hide();

        QVERIFY(widgets_test::useCatalogue(QStringLiteral("zh")));
        toast.showCalculatingDepth();
        QCOMPARE(child<QLabel>(toast, "label_MainPrompt")->text(), QStringLiteral("正在计算深度…"));
        toast.showAddSuccessfully();
        QCOMPARE(child<QLabel>(toast, "label_MainPrompt")->text(), QStringLiteral("添加成功"));
    }
};

WIDGETS_TEST_MAIN(NoticesTest)
#include "notices_test.moc"
