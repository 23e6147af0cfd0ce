// The live window's form in the states the window puts it in, in English
// and in Chinese, kept as screenshots in screenshots/ here, with the look's
// colours sampled where the sheets paint them.

#include "tests/live/LiveFormTestSupport.h"

namespace {

using live_test::Window;

enum class State { Idle, Connecting, Live, Mode180 };

struct Shot {
    const char* name;
    State state;
};

const Shot kShots[] = {
    {"idle", State::Idle},
    {"connecting", State::Connecting},
    {"live", State::Live},
    {"mode180", State::Mode180},
};

// A point of an object where its sheet (or its image) paints `colour` and no
// text lies.
struct Sample {
    const char* shot;
    const char* object;
    QPoint at;
    QRgb colour;
};

const Sample kSamples[] = {
    {"idle", "widget_live_bottom", {4, 100}, qRgb(0x2a, 0x2b, 0x2b)},
    {"idle", "lineEdit_Key", {200, 12}, qRgb(56, 56, 56)},
    {"idle", "comboBoxAudio", {30, 12}, qRgb(56, 56, 56)},
    {"idle", "toolButton_livedefault", {95, 6}, qRgb(0x2e, 0x66, 0x63)},
    {"live", "toolButton_livestop", {95, 6}, qRgb(0x38, 0x38, 0x38)},
    {"connecting", "toolButton_livedefault", {95, 6}, qRgb(0x2e, 0x66, 0x63)},
};

bool near(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) <= 3 && qAbs(qGreen(a) - qGreen(b)) <= 3 && qAbs(qBlue(a) - qBlue(b)) <= 3;
}

QString hex(QRgb c)
{
    return QStringLiteral("#%1").arg(c & 0xffffff, 6, 16, QLatin1Char('0'));
}

// The controls the window disables while it connects or streams.
QList<QWidget*> streamSettings(Ui::OrvicaLiveClass& ui)
{
    return {ui.toolButtonconnect_Refresh,
            ui.radioButton_mode360,
            ui.radioButton_mode180,
            ui.comboBoxResolution,
            ui.spinBoxBitrate,
            ui.comboBoxAudio,
            ui.toolButton_AudioRefresh,
            ui.lineEdit_OutputFile,
            ui.lineEdit_Key,
            ui.comboBox_Mode};
}

// Puts the form where the window would have it in `state`.
void enter(Window& w, State state)
{
    Ui::OrvicaLiveClass& ui = w.ui;
    w.asTheWindowShowsIt();
    ui.label_loop->stopScrolling();
    ui.comboBoxResolution->clear();
    ui.comboBoxResolution->addItems({"3840x2160", "3840x1920", "2880x1440"});
    ui.comboBoxResolution->setCurrentIndex(1);
    ui.comboBoxAudio->clear();
    ui.comboBoxAudio->addItem(QStringLiteral("Orvica Audio"));
    ui.radioButton_mode360->setChecked(true);
    ui.lineEdit_Key->setText(QStringLiteral("live_8431_secretkey"));
    for (QWidget* control : streamSettings(ui))
        control->setEnabled(control != ui.comboBox_Mode);
    ui.rb_Connect->setEnabled(true);
    ui.rb_Connect->setText(QStringLiteral("OV2207A0001"));
    w.showOnly(ui.toolButton_livedefault);

    switch (state) {
    case State::Idle: break;
    case State::Connecting:
        ui.rb_Connect->setEnabled(false);
        ui.rb_Connect->setText(QCoreApplication::translate("OrvicaLiveClass", "Disconnected"));
        for (QWidget* control : streamSettings(ui))
            control->setEnabled(false);
        ui.label_loop->startScrolling();
        break;
    case State::Live:
        for (QWidget* control : streamSettings(ui))
            control->setEnabled(false);
        w.showOnly(ui.toolButton_livestop);
        w.setStatusVisible(true);
        ui.lablostframes->setNum(0);
        ui.labfps->setText(QStringLiteral("29.97"));
        ui.labbitrate->setText(QStringLiteral("4.02"));
        ui.labLiveTime->setText(QStringLiteral("00:01:23"));
        break;
    case State::Mode180:
        ui.radioButton_mode180->setChecked(true);
        ui.comboBox_Mode->setEnabled(true);
        ui.comboBox_Mode->setCurrentIndex(0);
        ui.comboBoxResolution->clear();
        ui.comboBoxResolution->addItems({"1920x2160", "1920x1920", "1440x1440"});
        ui.comboBoxResolution->setCurrentIndex(1);
        break;
    }
}

}  // namespace

class ScreenshotsTest : public QObject {
    Q_OBJECT

private slots:
    void everyStateInBothLanguages_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("zh") << QStringLiteral("zh");
    }

    void everyStateInBothLanguages()
    {
        QFETCH(QString, language);
        live_test::Catalogue catalogue(language);
        QVERIFY(catalogue.loaded());
        Window w;
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));

        for (const Shot& shot : kShots) {
            enter(w, shot.state);
            const QImage image = w.window.grab().toImage();
            QVERIFY(image.save(widgets_test::screenshotPath(
                QStringLiteral("live_%1_%2.png").arg(QLatin1String(shot.name), language))));

            for (const Sample& s : kSamples) {
                if (qstrcmp(s.shot, shot.name) != 0)
                    continue;
                auto* widget = w.window.findChild<QWidget*>(QLatin1String(s.object));
                QVERIFY2(widget && widget->isVisible(), s.object);
                const QRgb seen = image.pixel(widget->mapTo(&w.window, s.at) * image.devicePixelRatio());
                QVERIFY2(near(seen, s.colour), qPrintable(QStringLiteral("%1 at %2,%3: %4, expected %5")
                                                              .arg(QLatin1String(s.object))
                                                              .arg(s.at.x())
                                                              .arg(s.at.y())
                                                              .arg(hex(seen), hex(s.colour))));
            }
        }
    }

    // Under the pointer the Live button lights up (its hover picture, whose
    // name has a blank in it) and a press darkens the Stop Live button.
    void streamButtonsAnswerThePointer()
    {
        Window w;
        enter(w, State::Idle);
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QToolButton* live = w.ui.toolButton_livedefault;
        QTest::mouseMove(live, QPoint(50, 20));
        QTRY_VERIFY(live->underMouse());
        const QImage lit = live->grab().toImage();
        lit.save(widgets_test::screenshotPath(QStringLiteral("live_button_hover.png")));
        QVERIFY2(near(lit.pixel(95, 6), qRgb(0x45, 0xa4, 0xa1)), qPrintable(hex(lit.pixel(95, 6))));

        w.showOnly(w.ui.toolButton_livestop);
        QToolButton* stop = w.ui.toolButton_livestop;
        const QRgb before = stop->grab().toImage().pixel(95, 6);
        stop->setDown(true);
        const QRgb pressed = stop->grab().toImage().pixel(95, 6);
        QVERIFY2(qGray(pressed) < qGray(before), qPrintable(hex(pressed) + QLatin1Char(' ') + hex(before)));
    }
};

WIDGETS_TEST_MAIN(ScreenshotsTest)
#include "screenshots_test.moc"
