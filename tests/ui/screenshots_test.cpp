// Every page of the editor window in English and in Chinese, kept as
// screenshots in screenshots/ here, with the look's colours sampled where the
// sheets paint them.

#include "tests/widgets/widgets_test_support.h"
#include "ui/OrvicaStudioForm.h"

#include <memory>

namespace {

// One state of the window: an index for each of four stacked widgets. The name becomes the
// screenshot file's prefix and the key that kSamples entries refer to.
struct Shot {
    const char* name;
    int mainView;   // Page_MainView
    int workspace;  // stackedWidgetMain
    int settings;   // stackedWidgetViewConfig
    int output;     // stackedWidget_render_tool_bottom
};

// For example, "render_video360" shows main view page 1, the render workspace (1), settings page 2
// and output page 1. Rows where a stack is not on screen still set it, mostly to 2 for settings
// and 1 for output.
const Shot kShots[] = {
    {"home", 0, 0, 2, 1},
    {"editor_none", 1, 0, 0, 1},
    {"editor_360video", 1, 0, 1, 1},
    {"editor_180image", 1, 0, 2, 1},
    {"editor_360image", 1, 0, 3, 1},
    {"editor_180video", 1, 0, 4, 1},
    {"render_none", 1, 1, 2, 0},
    {"render_video360", 1, 1, 2, 1},
    {"render_video180", 1, 1, 2, 2},
    {"render_image360", 1, 1, 2, 3},
    {"render_image180", 1, 1, 2, 4},
    {"live", 2, 0, 2, 1},
};

// A point of an object, where its sheet paints `colour` and no text lies.
struct Sample {
    const char* shot;
    const char* object;
    QPoint at;
    QRgb colour;
};

// Each point is in the named widget's own coordinates and is mapped to window pixels when checked;
// the colours are compared through near, not exactly.
const Sample kSamples[] = {
    {"editor_180image", "widgetTopMenu", {600, 12}, qRgb(0x23, 0x23, 0x23)},
    {"editor_180image", "widget", {300, 20}, qRgb(35, 35, 35)},
    {"editor_180image", "scrollAreaWidgetContents", {150, 300}, qRgb(0x1c, 0x1c, 0x1c)},
    {"editor_180image", "layoutSeekBar", {5, 3}, qRgb(0x2a, 0x2b, 0x2b)},
    {"editor_180image", "pushButton_AddToQueue", {4, 4}, qRgb(0x45, 0xa4, 0xa1)},
    {"editor_180image", "pushButton_Render", {4, 4}, qRgb(0x38, 0x38, 0x38)},
    {"editor_180image", "radioButton_NavigatorEditor", {40, 3}, qRgb(0x66, 0x66, 0x66)},
    {"editor_180image", "radioButton_NavigatorRender", {40, 3}, qRgb(0x23, 0x23, 0x23)},
    {"editor_180image", "line_2", {0, 20}, qRgb(0, 0, 0)},
    {"render_video360", "tableView", {150, 200}, qRgb(0x1c, 0x1c, 0x1c)},
    {"render_video360", "pushButton_RenderSelected", {4, 4}, qRgb(0x45, 0xa4, 0xa1)},
    {"render_video360", "comboBox_render_Format_video360", {60, 2}, qRgb(56, 56, 56)},
    {"live", "widget_8", {600, 20}, qRgb(35, 35, 35)},
    {"home", "pushButton_editor", {10, 67}, qRgb(56, 56, 56)},
};

// Each of red, green and blue must be within 2 of the other's value and alpha is ignored: 0x23
// against 0x25 passes, against 0x26 it fails.
bool near(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) <= 2 && qAbs(qGreen(a) - qGreen(b)) <= 2 && qAbs(qBlue(a) - qBlue(b)) <= 2;
}

}  // namespace

class ScreenshotsTest : public QObject {
    Q_OBJECT

private slots:
    void everyPageInBothLanguages_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("zh") << QStringLiteral("zh");
    }

    // The catalogue is installed before setupUi, whose retranslation then gives every label the
    // row's language; every shot of that language is saved and sampled from the same window.
    void everyPageInBothLanguages()
    {
        QFETCH(QString, language);
        QTranslator catalogue;
        QVERIFY(catalogue.load(QCoreApplication::applicationDirPath() + QStringLiteral("/orvicastudio_") + language +
                               QStringLiteral(".qm")));
        QCoreApplication::installTranslator(&catalogue);

        QMainWindow window;
        Ui::OrvicaStudioClass ui;
        ui.setupUi(&window);
        // As the window's constructor leaves it: the live entry usable.
        ui.pushButton_Live->setEnabled(true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        for (const Shot& shot : kShots) {
            ui.Page_MainView->setCurrentIndex(shot.mainView);
            (shot.workspace == 0 ? ui.radioButton_NavigatorEditor : ui.radioButton_NavigatorRender)->setChecked(true);
            ui.stackedWidgetMain->setCurrentIndex(shot.workspace);
            ui.stackedWidgetViewConfig->setCurrentIndex(shot.settings);
            ui.stackedWidget_render_tool_bottom->setCurrentIndex(shot.output);
            // grab() paints the whole window after the index changes, so the saved file and the
            // sampled pixels come from the same picture.
            const QImage image = window.grab().toImage();
            QVERIFY(image.save(
                widgets_test::screenshotPath(QStringLiteral("%1_%2.png").arg(QLatin1String(shot.name), language))));

            for (const Sample& s : kSamples) {
                if (qstrcmp(s.shot, shot.name) != 0)
                    continue;
                auto* w = window.findChild<QWidget*>(QLatin1String(s.object));
                QVERIFY2(w && w->isVisible(), s.object);
                const QPoint p = w->mapTo(&window, s.at);
                // Widget coordinates are logical while the grabbed image is in device pixels: at a
                // ratio of 2, a point mapped to (600, 12) is read at pixel (1200, 24).
                const QRgb seen = image.pixel(p * image.devicePixelRatio());
                QVERIFY2(near(seen, s.colour), qPrintable(QStringLiteral("%1 at %2,%3: #%4, expected #%5")
                                                              .arg(QLatin1String(s.object))
                                                              .arg(s.at.x())
                                                              .arg(s.at.y())
                                                              .arg(seen & 0xffffff, 6, 16, QLatin1Char('0'))
                                                              .arg(s.colour & 0xffffff, 6, 16, QLatin1Char('0'))));
            }
        }
        // Removing the catalogue before it goes out of scope leaves the next row to start from no
        // installed catalogue.
        QCoreApplication::removeTranslator(&catalogue);
    }
};

WIDGETS_TEST_MAIN(ScreenshotsTest)
#include "screenshots_test.moc"
