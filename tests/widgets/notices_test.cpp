// The about box and the toasts: version line, language switch, closing by a
// click, and the self-hiding "Add Successfully" toast.

#include <QElapsedTimer>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QToolButton>

#include "tests/widgets/widgets_test_support.h"
#include "widgets/About.h"
#include "widgets/QTextWindow.h"

using widgets_test::child;

namespace {

constexpr int kToastMs = 750;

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
        const QTimer& timer = toast.hideTimer();
        // Shown first here: the event loop that shows it cannot then run
        // into the timer on a slow machine.
        toast.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toast));
        QVERIFY(!timer.isActive());
        QSignalSpy fired(&timer, &QTimer::timeout);
        toast.showAddSuccessfully();
        QVERIFY(timer.isActive());
        QVERIFY(timer.isSingleShot());
        QCOMPARE(timer.interval(), kToastMs);
        QCOMPARE(child<QLabel>(toast, "label_MainPrompt")->text(), QStringLiteral("Add Successfully"));
        // Modal: the editor gets no input while it is up.
        QCOMPARE(QApplication::activeModalWidget(), &toast);
        // The timer hides it.
        QTRY_VERIFY_WITH_TIMEOUT(!toast.isVisible(), widgets_test::kHangGuardMs);
        QCOMPARE(fired.count(), 1);
        QVERIFY(!timer.isActive());
    }

    void secondAddRestartsTheToast()
    {
        QTextWindow toast;
        const QTimer& timer = toast.hideTimer();
        toast.showAddSuccessfully();
        toast.show();
        // Until part of the first call's time has run out. The event loop
        // does not run here, so the timer cannot fire and hide the toast.
        constexpr int kLeftAtSecondCallMs = 600;
        while (timer.remainingTime() > kLeftAtSecondCallMs)
            QTest::qSleep(5);
        QElapsedTimer sinceSecond;
        sinceSecond.start();
        toast.showAddSuccessfully();
        // Restarted: the whole interval (a coarse timer may be 5 % short)
        // counts from the second call, where without the restart no more
        // than kLeftAtSecondCallMs would.
        QVERIFY(timer.isActive());
        QCOMPARE(timer.interval(), kToastMs);
        const int fromSecondCall = timer.remainingTime() + int(sinceSecond.elapsed());
        QVERIFY2(fromSecondCall >= kToastMs * 90 / 100, qPrintable(QString::number(fromSecondCall)));
        QTRY_VERIFY_WITH_TIMEOUT(!toast.isVisible(), widgets_test::kHangGuardMs);
    }

    void depthToastOnlyChangesItsText()
    {
        QTextWindow toast;
        toast.showCalculatingDepth();
        QVERIFY(!toast.isVisible());
        QCOMPARE(child<QLabel>(toast, "label_MainPrompt")->text(), QStringLiteral("Calculating depth..."));
        toast.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toast));
        toast.showCalculatingDepth();
        // No timer runs for it: it stays up until the editor hides it.
        QVERIFY(!toast.hideTimer().isActive());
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
