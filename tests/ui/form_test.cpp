// The editor window's form: the object names the program looks up, the first
// pages, states, ranges and texts that setupUi leaves, what retranslateUi does
// on a language switch, and both catalogues complete.

#include "tests/widgets/widgets_test_support.h"
#include "ui/OrvicaStudioForm.h"

#include <QRegularExpression>
#include <QSignalSpy>

#include <memory>

namespace {

// The window's handlers that Qt connects by name when the form is set up:
// on_<object>_<signal>, with the arguments the handler takes.
const char* const kHandlersByName[] = {
    "on_toolButton_returntohomepage_clicked()",
    "on_pushButton_Live_clicked()",
    "on_pushButton_editor_clicked()",
    "on_toolButtonWinMaxNor_clicked()",
    "on_toolButtonWinMin_clicked()",
    "on_actionAddFile_triggered()",
    "on_pushButton_Delete_clicked()",
    "on_radioButton_NavigatorRender_toggled(bool)",
    "on_radioButton_NavigatorEditor_toggled(bool)",
    "on_lineEdit_OutputFile_editingFinished()",
    "on_radioButtonStabNone_toggled(bool)",
    "on_radioButtonStabAnti_toggled(bool)",
    "on_radioButtonStabFull_toggled(bool)",
    "on_radioButtonStabNone_180_toggled(bool)",
    "on_radioButtonStabAnti_180_toggled(bool)",
    "on_radioButton_equirectangular_image_toggled(bool)",
    "on_radioButton_cylindrical_image_toggled(bool)",
    "on_radioButton_perspective_image_toggled(bool)",
    "on_radioButton_fisheye_image_toggled(bool)",
    "on_radioButton_equirectangular_video_toggled(bool)",
    "on_radioButton_cylindrical_video_toggled(bool)",
    "on_radioButton_perspective_video_toggled(bool)",
    "on_radioButton_fisheye_video_toggled(bool)",
    "on_radioButtonScale1_1_toggled(bool)",
    "on_radioButtonScale3_2_toggled(bool)",
    "on_radioButtonScale4_3_toggled(bool)",
    "on_radioButtonScale16_9_toggled(bool)",
    "on_radioButtonScale21_9_toggled(bool)",
    "on_radioButtonScale1_1_video_toggled(bool)",
    "on_radioButtonScale3_2_video_toggled(bool)",
    "on_radioButtonScale4_3_video_toggled(bool)",
    "on_radioButtonScale16_9_video_toggled(bool)",
    "on_radioButtonScale21_9_video_toggled(bool)",
    "on_horizontalSliderYaw_valueChanged(int)",
    "on_horizontalSliderPitch_valueChanged(int)",
    "on_horizontalSliderRoll_valueChanged(int)",
    "on_toolButtonRefresh_clicked()",
    "on_horizontalSliderYaw_image_valueChanged(int)",
    "on_horizontalSliderPitch_image_valueChanged(int)",
    "on_horizontalSliderRoll_image_valueChanged(int)",
    "on_toolButtonRefresh_image_clicked()",
    "on_checkBox_360preview_stateChanged()",
    "on_checkBox_360preview_image_stateChanged()",
    "on_slider_SeekBar_middleValueChanged()",
    "on_slider_SeekBar_lowerValueChanged()",
    "on_slider_SeekBar_upperValueChanged()",
    "on_toolButtonSetStart_clicked()",
    "on_toolButtonSetEnd_clicked()",
    "on_toolButtonGo2Start_clicked()",
    "on_toolButtonGo2End_clicked()",
    "on_checkBoxDefocus_stateChanged()",
    "on_checkBoxrefocus_switch_stateChanged()",
    "on_comboBox_Rgbdepth_currentIndexChanged(int)",
    "on_horizontalSliderBlurWeight_valueChanged(int)",
    "on_toolButtonRefreshBlurWeight_clicked()",
    "on_comboBox_eyes_editor_currentIndexChanged(int)",
    "on_checkBoxPlay_stateChanged()",
    "on_pushButton_Render_clicked()",
    "on_pushButton_AddToQueue_clicked()",
    "on_pushButton_RenderSelected_clicked()",
    "on_pushButton_RenderAll_clicked()",
    "on_pushButton_render_del_clicked()",
    "on_pushButton_render_rename_clicked()",
    "on_comboBox_Rgbdepth_render_currentIndexChanged(int)",
    "on_radioButton_OutputMono_image180_toggled(bool)",
    "on_radioButton_OutputStereo_image180_toggled(bool)",
    "on_radioButton_OutputMono_video180_toggled(bool)",
    "on_radioButton_OutputStereo_video180_toggled(bool)",
    "on_comboBox_render_image180_stereo_currentIndexChanged(int)",
    "on_comboBox_render_video180_stereo_currentIndexChanged(int)",
    "on_radioButton_depthYes_image180_toggled(bool)",
    "on_radioButton_depthNo_image180_toggled(bool)",
    "on_comboBox_Resolution_image180_currentIndexChanged(int)",
    "on_comboBox_Resolution_image360_currentIndexChanged(int)",
    "on_comboBox_Resolution_video180_currentIndexChanged(int)",
    "on_comboBox_Resolution_video360_currentIndexChanged(int)",
    "on_comboBox_render_Format_video360_currentIndexChanged(int)",
    "on_comboBox_render_Format_video180_currentIndexChanged(int)",
    "on_comboBox_render_Format_image360_currentIndexChanged(int)",
    "on_comboBox_render_Format_image180_currentIndexChanged(int)",
    "on_comboBox_render_video360_Bitrate_valueChanged(int)",
    "on_comboBox_render_video180_Bitrate_valueChanged(int)",
    "on_checkBox_lock_video360_toggled(bool)",
    "on_checkBox_lock_video180_toggled(bool)",
    "on_checkBox_lock_image360_toggled(bool)",
    "on_checkBox_lock_image180_toggled(bool)",
    "on_lineEdit_width_video360_textChanged(QString)",
    "on_lineEdit_height_video360_textChanged(QString)",
    "on_lineEdit_width_video180_textChanged(QString)",
    "on_lineEdit_height_video180_textChanged(QString)",
    "on_lineEdit_width_image360_textChanged(QString)",
    "on_lineEdit_height_image360_textChanged(QString)",
    "on_lineEdit_width_image180_textChanged(QString)",
    "on_lineEdit_height_image180_textChanged(QString)",
    "on_lineEdit_width_video360_editingFinished()",
    "on_lineEdit_height_video360_editingFinished()",
    "on_lineEdit_width_video180_editingFinished()",
    "on_lineEdit_height_video180_editingFinished()",
    "on_lineEdit_width_image360_editingFinished()",
    "on_lineEdit_height_image360_editingFinished()",
    "on_lineEdit_width_image180_editingFinished()",
    "on_lineEdit_height_image180_editingFinished()",
    "on_toolButton_return_clicked()",
    "on_actionUpdata_triggered()",
    "on_actionAbout_triggered()",
    "on_actionFeedback_triggered()",
    "on_comboBox_render_Format_video360_limit_currentIndexChanged(int)",
    "on_comboBox_render_Format_video180_limit_currentIndexChanged(int)",
    "on_actionLanguage_Chinese_triggered()",
    "on_actionLanguage_English_triggered()",
    "on_toolButton_OutputPath_clicked()",
    "on_splitter_splitterMoved(int,int)",
};

// Qt's own helpers: "qt_" names, and the main window's "_layout".
bool isQtInternal(const QString& name)
{
    // Matches "qt_" only as a prefix but "_layout" only as the whole name, so a widget named
    // "_layout2" is still checked.
    return name.startsWith(QLatin1String("qt_")) || name == QLatin1String("_layout");
}

// Each test slot builds its own Window, so a checked button, a changed page or a retranslation
// from one slot never reaches another; setupUi runs in the constructor body, once both members
// exist.
struct Window {
    QMainWindow window;
    Ui::OrvicaStudioClass ui;
    Window() { ui.setupUi(&window); }
};

// The texts a user can see: labels, buttons, group titles, combo items,
// actions, menu titles and the window title.
QStringList visibleTexts(QMainWindow& window)
{
    // The title is taken first, then each kind of child in turn; findChildren searches
    // recursively, so texts on every page of every stacked widget are included, shown or not.
    QStringList texts{window.windowTitle()};
    for (QLabel* l : window.findChildren<QLabel*>())
        texts << l->text();
    for (QAbstractButton* b : window.findChildren<QAbstractButton*>())
        texts << b->text();
    for (QGroupBox* g : window.findChildren<QGroupBox*>())
        texts << g->title();
    for (QComboBox* c : window.findChildren<QComboBox*>())
        for (int i = 0; i < c->count(); ++i)
            texts << c->itemText(i);
    for (QAction* a : window.findChildren<QAction*>())
        texts << a->text();
    // Drops entries with no text, such as icon-only buttons, so each remaining entry has at least
    // one character for the language checks to scan.
    texts.removeAll(QString());
    return texts;
}

// Loads orvicastudio_<language>.qm from the executable's directory, for example
// ".../orvicastudio_zh.qm" for "zh"; if loading fails, nothing is installed and null is returned,
// so callers check the result before retranslating.
std::unique_ptr<QTranslator> installCatalogue(const QString& language)
{
    auto translator = std::make_unique<QTranslator>();
    // The file name is built from the language code alone, so a code with no matching .qm file
    // makes load() fail.
    if (!translator->load(QCoreApplication::applicationDirPath() + QStringLiteral("/orvicastudio_") + language +
                          QStringLiteral(".qm")))
        return nullptr;
    // Installation is application-wide: every tr lookup made by a later retranslateUi goes through
    // this catalogue until the caller removes it, which is why each language test removes it
    // before returning.
    QCoreApplication::installTranslator(translator.get());
    return translator;
}

}  // namespace

// QtTest runs each private slot as its own test; no slot depends on another's leftovers, because
// each one constructs a fresh Window.
class FormTest : public QObject {
    Q_OBJECT

private slots:
    // The form's look finds its objects by name and warns about a name it
    // cannot find; the window's handlers find theirs by name too, and each
    // needs exactly one object of that name with a signal that fits.
    void namesTheCodeLooksUp()
    {
        // Static because the handler must convert to a plain function pointer and so cannot
        // capture; clear() empties it in case the slot runs more than once in one process.
        static QStringList warnings;
        warnings.clear();
        // While installed, this handler swallows every message, not only the matched ones, since
        // nothing is forwarded to the previous handler.
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
                // Only warnings whose text begins with "editor style:" are collected; other
                // warnings during setup do not fail the test.
                if (type == QtWarningMsg && text.startsWith(QLatin1String("editor style:")))
                    warnings << text;
            });
        Window w;
        // Restored straight after construction, so only messages raised while the form is being
        // set up are filtered, and later output goes through the usual handler.
        qInstallMessageHandler(previous);
        // An empty list means every object the style looked up by name was found.
        QCOMPARE(warnings, QStringList());
        QCOMPARE(w.window.objectName(), QStringLiteral("OrvicaStudioClass"));

        for (const char* handler : kHandlersByName) {
            // As connectSlotsByName: the signal's name follows the last "_",
            // and the signal takes at least the handler's arguments.
            const QByteArray slot(handler);
            // Example: for "on_horizontalSliderYaw_valueChanged(int)", open is the index of '('
            // and split is the last '_' before it, so object becomes "horizontalSliderYaw"
            // (skipping "on_") and signalPrefix becomes "valueChanged(int" once ')' is chopped.
            const int open = slot.indexOf('(');
            // Searching backward from '(' splits at the last underscore, so object names that
            // contain underscores, such as "toolButton_returntohomepage", stay whole; signal names
            // here have none.
            const int split = slot.lastIndexOf('_', open);
            const QString object = QString::fromLatin1(slot.mid(3, split - 3));
            // The closing ')' is dropped so the match is by prefix: "clicked(" fits clicked(bool),
            // and "stateChanged(" fits stateChanged(int), matching signals that carry more
            // arguments than the handler takes.
            const QByteArray signalPrefix = slot.mid(split + 1).chopped(1);
            // An exact-name, recursive search; a missing name gives zero matches and a doubled
            // name gives two, and either fails with the handler text as the message.
            const QList<QObject*> named = w.window.findChildren<QObject*>(object);
            QVERIFY2(named.size() == 1, handler);
            const QMetaObject* meta = named.first()->metaObject();
            bool fits = false;
            // methodCount includes inherited methods, so signals declared on base classes such as
            // QAbstractButton count; the loop stops at the first signal that fits.
            for (int i = 0; i < meta->methodCount() && !fits; ++i) {
                const QMetaMethod method = meta->method(i);
                fits = method.methodType() == QMetaMethod::Signal && method.methodSignature().startsWith(signalPrefix);
            }
            QVERIFY2(fits, handler);
        }
    }

    void firstPagesAndStates()
    {
        Window w;
        struct Page {
            const char* stack;
            int index;
            const char* page;
        };
        // Each row gives a stack, the index setupUi must leave current and that page's object
        // name; for example "stackedWidgetViewConfig" must open on index 2, whose page is
        // "page_Tool_180Image".
        const Page pages[] = {
            {"Page_MainView", 1, "page_main"},
            {"stackedWidgetMain", 0, "pageEdit"},
            {"stackedWidget_editor_left", 1, "page_2"},
            {"stackedWidget_mainpreview", 1, "page"},
            {"stackedWidgetViewConfig", 2, "page_Tool_180Image"},
            {"page_render_left_default", 1, "page_Tab"},
            {"stackedWidget_rendermainpreview", 1, "page_preview_render"},
            {"stackedWidget_render_tool_bottom", 1, "page_render_video360"},
            {"stackedWidget_render_output", 1, "page_render_all"},
            {"stackedWidget", 1, "page_3"},
        };
        for (const Page& p : pages) {
            auto* stack = w.window.findChild<QStackedWidget*>(QLatin1String(p.stack));
            QVERIFY2(stack, p.stack);
            QCOMPARE(stack->currentIndex(), p.index);
            // Checking the page name as well as the index catches a page that was reordered within
            // its stack while the index stayed the same.
            QCOMPARE(stack->currentWidget()->objectName(), QLatin1String(p.page));
        }

        // Exactly these buttons start checked; every other button found below, checkable or not,
        // must report unchecked.
        const QSet<QString> checked{"radioButton_NavigatorEditor",
                                    "radioButtonStabFull",
                                    "radioButtonStabNone_180",
                                    "radioButton_editor_360video_Colorcalibration_OFF",
                                    "radioButton_editor_180image_Colorcalibration_OFF",
                                    "radioButton_editor_360image_Colorcalibration_OFF",
                                    "radioButton_editor_180video_Colorcalibration_OFF",
                                    "radioButtonScale1_1",
                                    "radioButtonScale1_1_video",
                                    "radioButton_equirectangular_image",
                                    "radioButton_equirectangular_video",
                                    "radioButton_OutputMono_video180",
                                    "radioButton_OutputMono_image180",
                                    "radioButton_depthNo_image180"};
        for (QAbstractButton* b : w.window.findChildren<QAbstractButton*>())
            QCOMPARE(b->isChecked(), checked.contains(b->objectName()));
        // Every named widget except Qt's own helpers must lack the disabled attribute, and
        // pushButton_Live must carry it.
        for (QWidget* widget : w.window.findChildren<QWidget*>())
            if (!isQtInternal(widget->objectName()))
                QCOMPARE(widget->testAttribute(Qt::WA_Disabled),
                         widget->objectName() == QLatin1String("pushButton_Live"));
    }

    void rangesValuesAndItems()
    {
        Window w;
        struct Range {
            const char* name;
            int minimum, maximum, value;
            const char* label;
        };
        // Values are read through properties, so sliders and the bitrate controls share one path;
        // a null label means the control has no value label to check.
        const Range ranges[] = {
            {"horizontalSliderYaw", -180, 180, 0, "labelYawValue"},
            {"horizontalSliderPitch", -180, 180, 0, "labelPitchValue"},
            {"horizontalSliderRoll", -180, 180, 0, "labelRollValue"},
            {"horizontalSliderYaw_image", -180, 180, 0, "labelYawValue_image"},
            {"horizontalSliderPitch_image", -180, 180, 0, "labelPitchValue_image"},
            {"horizontalSliderRoll_image", -180, 180, 0, "labelRollValue_image"},
            {"horizontalSliderBlurWeight", 1, 100, 50, "label_BlurWeight"},
            {"comboBox_render_video360_Bitrate", 10, 200, 60, nullptr},
            {"comboBox_render_video180_Bitrate", 1, 200, 60, nullptr},
        };
        for (const Range& r : ranges) {
            QObject* o = w.window.findChild<QObject*>(QLatin1String(r.name));
            QVERIFY2(o, r.name);
            QCOMPARE(o->property("minimum").toInt(), r.minimum);
            QCOMPARE(o->property("maximum").toInt(), r.maximum);
            QCOMPARE(o->property("value").toInt(), r.value);
            // The bitrate rows stop here; only slider rows have a value label to compare and to
            // move.
            if (!r.label)
                continue;
            auto* label = w.window.findChild<QLabel*>(QLatin1String(r.label));
            // Before any move, the label shows the value as a plain number, for example "0" for
            // yaw and "50" for blur weight.
            QCOMPARE(label->text(), QString::number(r.value));
            // The value label follows its slider, also when code moves it.
            o->setProperty("value", -35);
            // Example: yaw allows -180..180, so it takes -35 and its label reads "-35"; blur
            // weight's minimum is 1, so the slider clamps to 1 and its label reads "1".
            QCOMPARE(label->text(), QString::number(qMax(-35, r.minimum)));
        }

        // An empty item list paired with -1 describes a combo that setupUi leaves with no items
        // and so no current item.
        struct Items {
            const char* name;
            QStringList items;
            int current;
        };
        const Items combos[] = {
            {"comboBox_Rgbdepth", {"RGB", "DEPTH"}, 0},
            {"comboBox_eyes_editor", {"LEFT", "RIGHT", "BOTH"}, 0},
            {"comboBox_Rgbdepth_render", {"RGB", "DEPTH"}, 0},
            {"comboBox_eyes_render", {"LEFT", "RIGHT", "BOTH"}, 0},
            {"comboBox_Resolution_video360", {"3840x1920", "2880x1440"}, 0},
            {"comboBox_render_Format_video360", {".mp4(h264)", ".mp4(h265)", ".mov(ProRes)"}, 0},
            {"comboBox_render_Format_video360_limit", {"高", "中", "低", "custom"}, 0},
            {"comboBox_render_video180_stereo", {"3dh", "3dv", "3dtv"}, 0},
            {"comboBox_render_Format_video180", {".mp4(h264)", ".mp4(h265)", ".mov(ProRes)"}, 0},
            {"comboBox_render_Format_video180_limit", {"高", "中", "低", "custom"}, 0},
            {"comboBox_Resolution_video180", {}, -1},
            {"comboBox_Resolution_image360", {}, -1},
            {"comboBox_render_Format_image360", {".jpg", ".png"}, 0},
            {"comboBox_render_image180_stereo", {"3dh", "3dv", "3dtv"}, 0},
            {"comboBox_render_Format_image180", {".jpg", ".png", ".exr"}, 0},
            {"comboBox_Resolution_image180", {}, -1},
        };
        for (const Items& c : combos) {
            auto* combo = w.window.findChild<QComboBox*>(QLatin1String(c.name));
            QVERIFY2(combo, c.name);
            QStringList items;
            for (int i = 0; i < combo->count(); ++i)
                items << combo->itemText(i);
            // Items are compared as an ordered list, so a reordered entry fails just as a renamed
            // one does.
            QCOMPARE(items, c.items);
            QCOMPARE(combo->currentIndex(), c.current);
        }
    }

    void geometryAndShell()
    {
        Window w;
        struct Geometry {
            const char* name;
            QRect rect;
        };
        // Each rectangle is the widget's geometry relative to its parent, as the form leaves it on
        // a window not yet shown.
        const Geometry placed[] = {
            {"menuBar", {1, 3, 160, 26}},
            {"widget_editor", {40, 0, 145, 220}},
            {"widget_10", {400, 0, 145, 220}},
            {"pushButton_Live", {0, 0, 135, 135}},
            {"radioButton_NavigatorRender", {100, 7, 80, 26}},
            {"checkBoxPlay", {112, 7, 22, 18}},
            {"horizontalSliderYaw", {80, 47, 319, 17}},
            {"groupBox_7", {20, 80, 541, 48}},
            {"comboBox_render_video360_Bitrate", {570, 45, 50, 25}},
            {"checkBox_lock_image180", {210, 123, 20, 21}},
            {"pushButton_RenderAll", {213, 30, 135, 26}},
            {"label_7", {10, 0, 28, 40}},
        };
        for (const Geometry& g : placed)
            QCOMPARE(w.window.findChild<QWidget*>(QLatin1String(g.name))->geometry(), g.rect);
        // The window's starting size and the smallest size it can be shrunk to.
        QCOMPARE(w.window.size(), QSize(997, 780));
        QCOMPARE(w.window.minimumSize(), QSize(500, 460));
        QVERIFY(!w.window.windowIcon().isNull());
        QCOMPARE(w.window.windowTitle(), QStringLiteral("Orvica Studio"));
        // The only menu bar is the one in the title bar; four actions are in no menu.
        QCOMPARE(w.window.menuWidget(), nullptr);
        // The order is checked too: the language menu comes first, then the menu holding update,
        // about and feedback.
        QCOMPARE(w.ui.menuBar->actions(), (QList<QAction*>{w.ui.menu123->menuAction(), w.ui.menu->menuAction()}));
        QCOMPARE(w.ui.menu123->actions(), (QList<QAction*>{w.ui.actionLanguage_Chinese, w.ui.actionLanguage_English}));
        QCOMPARE(w.ui.menu->actions(), (QList<QAction*>{w.ui.actionUpdata, w.ui.actionAbout, w.ui.actionFeedback}));
        // An empty associatedWidgets list means the action was added to no menu or widget.
        for (QAction* hidden : {w.ui.actionAddFile, w.ui.actionExit, w.ui.actionAbout_Orvica, w.ui.actionAbout_Studio})
            QVERIFY(hidden->associatedWidgets().isEmpty());
        QCOMPARE(w.ui.actionAddFile->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
        // The splitter's handle is 4 px wide, and neither pane can be collapsed to nothing by
        // dragging.
        QCOMPARE(w.ui.splitter->handleWidth(), 4);
        QVERIFY(!w.ui.splitter->childrenCollapsible());
        // The scroll area must own the form's contents widget, not an empty viewport.
        QCOMPARE(w.ui.scrollArea->widget(), w.ui.scrollAreaWidgetContents);
    }

    void radioGroupsAreExclusive()
    {
        Window w;
        // Sibling radio buttons are auto-exclusive, so checking ON must clear OFF without any
        // button group.
        w.ui.radioButton_editor_360video_Colorcalibration_ON->setChecked(true);
        QVERIFY(!w.ui.radioButton_editor_360video_Colorcalibration_OFF->isChecked());
        w.ui.radioButtonScale16_9->setChecked(true);
        QVERIFY(!w.ui.radioButtonScale1_1->isChecked());
        w.ui.radioButton_depthYes_image180->setChecked(true);
        QVERIFY(!w.ui.radioButton_depthNo_image180->isChecked());
        // depthYes and OutputMono sit under different parents, so checking depthYes leaves
        // OutputMono checked.
        QVERIFY(w.ui.radioButton_OutputMono_image180->isChecked());  // another parent widget
        // click() is used here so the button behaves as a user press does, emitting clicked as
        // well as toggled.
        w.ui.radioButton_NavigatorRender->click();
        QVERIFY(!w.ui.radioButton_NavigatorEditor->isChecked());
        // The group is parented to the window, so it is destroyed along with the window.
        QCOMPARE(w.ui.buttonGroup->parent(), &w.window);
    }

    void closeButtonClosesTheWindow()
    {
        Window w;
        w.window.show();
        // The click is only delivered once the window is actually exposed on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QTest::mouseClick(w.ui.toolButtonWinClose, Qt::LeftButton);
        // No code other than setupUi touches this window, so the form's own wiring must connect
        // the close button to hiding the window.
        QVERIFY(!w.window.isVisible());
    }

    // Texts drawn through the sheets: a label without a sheet of its own
    // takes the window's 14 px light grey; the hints and home labels differ.
    void sheetTextColoursAndSizes()
    {
        Window w;
        struct Text {
            const char* name;
            QRgb colour;
            int pixels;
        };
        const Text texts[] = {
            {"label_8", qRgb(186, 186, 186), 14},
            {"labelCurrentTime", qRgb(186, 186, 186), 14},
            {"render_lab_Format_5", qRgb(186, 186, 186), 14},
            {"LabelNavigatorEDIT", qRgb(186, 186, 186), 14},
            {"label_4", qRgb(56, 56, 56), 16},
            {"label", qRgb(56, 56, 56), 16},
            {"label_EDITOR", qRgb(186, 186, 186), 24},
            {"label_LIVE", qRgb(186, 186, 186), 24},
        };
        for (const Text& t : texts) {
            auto* label = w.window.findChild<QLabel*>(QLatin1String(t.name));
            // Polishing applies the style sheets now, so the palette and font read below are the
            // ones the sheets set rather than the defaults.
            label->ensurePolished();
            // Only RGB is compared, since rgb() forces alpha to opaque.
            QCOMPARE(label->palette().color(QPalette::WindowText).rgb(), t.colour);
            QCOMPARE(label->font().pixelSize(), t.pixels);
        }
    }

    // The live entry starts disabled and has no disabled image: it shows its
    // normal tile (a lit plate), not the darker disabled one.
    void disabledLiveEntryShowsItsNormalTile()
    {
        Window w;
        // Moves Page_MainView off its starting index 1 so that index 0 is current when the window
        // is shown and the button is grabbed.
        w.ui.Page_MainView->setCurrentIndex(0);
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY(!w.ui.pushButton_Live->isEnabled());
        const QImage tile = w.ui.pushButton_Live->grab().toImage();
        const QImage normal = QImage(QStringLiteral(":/OrvicaStudio/ImageResource/live_nor.png"));
        // The sample point is scaled by width: the button is 135 px wide, so x is 10 on the tile;
        // on a 270-px image the same point is x = 20; both images are sampled at mid height.
        const QRgb seen = tile.pixel(10 * tile.width() / 135, tile.height() / 2);
        const QRgb plate = normal.pixel(10 * normal.width() / 135, normal.height() / 2);
        // Only grey levels are compared, so the check is about brightness: a darker disabled tile
        // would give a lower value.
        QCOMPARE(qGray(seen), qGray(plate));
    }

    // A language switch puts nine combo boxes back on their first item,
    // empties one line edit and never changes an item count.
    void retranslateResetsWhatItSets()
    {
        Window w;
        w.ui.comboBox_render_Format_video360_limit->setCurrentIndex(2);
        w.ui.comboBox_render_image180_stereo->setCurrentIndex(1);
        // Rgbdepth is set away from its first item to show that retranslateUi leaves combos
        // outside the nine alone.
        w.ui.comboBox_Rgbdepth->setCurrentIndex(1);  // not among the nine
        // The combo starts empty, so these items are added by the test; after retranslation the
        // count stays 2 and the current index stays 1.
        w.ui.comboBox_Resolution_video180->addItems({"4096x2048", "2048x1024"});
        w.ui.comboBox_Resolution_video180->setCurrentIndex(1);
        // Of the two line edits, only lineEdit_width_image180 is expected to be emptied; video360
        // keeps "3840".
        w.ui.lineEdit_width_image180->setText(QStringLiteral("1920"));
        w.ui.lineEdit_width_video360->setText(QStringLiteral("3840"));
        // No translator is installed, so this isolates what retranslateUi resets, apart from any
        // change in wording.
        w.ui.retranslateUi(&w.window);
        QCOMPARE(w.ui.comboBox_render_Format_video360_limit->currentIndex(), 0);
        QCOMPARE(w.ui.comboBox_render_image180_stereo->currentIndex(), 0);
        QCOMPARE(w.ui.comboBox_Rgbdepth->currentIndex(), 1);
        QCOMPARE(w.ui.comboBox_Resolution_video180->count(), 2);
        QCOMPARE(w.ui.comboBox_Resolution_video180->currentIndex(), 1);
        QCOMPARE(w.ui.lineEdit_width_image180->text(), QString());
        QCOMPARE(w.ui.lineEdit_width_video360->text(), QStringLiteral("3840"));
    }

    // In Chinese no visible text is left in English: the Latin words that
    // remain are names and formats.
    void chineseLeavesNoEnglishText()
    {
        Window w;
        // The catalogue must load, or the test stops here before any text is checked.
        auto zh = installCatalogue(QStringLiteral("zh"));
        QVERIFY(zh);
        w.ui.retranslateUi(&w.window);
        // These fragments are what [A-Za-z]+ leaves of names and formats: ".mp4(h264)" gives "mp"
        // and "h", "3dtv" gives "dtv", "3840x1920" gives "x", and "Ctrl+O" gives "Ctrl" and "O".
        const QSet<QString> kept{"Orvica", "Studio", "English", "RGB", "mp",   "h", "jpg",  "png", "exr",
                                 "dh",     "dv",     "dtv",     "x",   "Ctrl", "O", "Mbps", "mov", "ProRes"};
        const QRegularExpression word(QStringLiteral("[A-Za-z]+"));
        for (const QString& text : visibleTexts(w.window)) {
            auto it = word.globalMatch(text);
            while (it.hasNext()) {
                const QString latin = it.next().captured();
                // Each Latin run must be in the kept set; on failure the whole text is printed,
                // not just the run.
                QVERIFY2(kept.contains(latin), qPrintable(text));
            }
        }
        QCOMPARE(w.ui.label->text(), QStringLiteral("请选择要编辑的媒体"));
        QCOMPARE(w.ui.menu->title(), QStringLiteral("帮助"));
        // Removed before returning, so the next slot's window starts with no catalogue installed.
        QCoreApplication::removeTranslator(zh.get());
    }

    // In English the Chinese source texts get their English wording; only
    // the Chinese language choice stays in Chinese.
    void englishLeavesNoChineseText()
    {
        Window w;
        auto en = installCatalogue(QStringLiteral("en"));
        QVERIFY(en);
        w.ui.retranslateUi(&w.window);
        // \p{Han} matches any Han character, so a single one left in a text fails the check.
        const QRegularExpression han(QStringLiteral("\\p{Han}"));
        for (const QString& text : visibleTexts(w.window))
            if (text != QStringLiteral("中文"))
                QVERIFY2(!text.contains(han), qPrintable(text));
        QCOMPARE(w.ui.menu123->title(), QStringLiteral("Language"));
        // Item 1 of the limit combo, untranslated "中", must read "Medium" in the English
        // catalogue.
        QCOMPARE(w.ui.comboBox_render_Format_video180_limit->itemText(1), QStringLiteral("Medium"));
        // Removed before the translator goes out of scope, so no later test sees the English
        // catalogue.
        QCoreApplication::removeTranslator(en.get());
    }
};

WIDGETS_TEST_MAIN(FormTest)
#include "form_test.moc"
