// The editor window's form: every object by class and name, the first pages,
// states, ranges and texts that setupUi leaves, what retranslateUi does on a
// language switch, and both catalogues complete.

#include "tests/widgets/widgets_test_support.h"
#include "ui/OrvicaStudioForm.h"

#include <QMap>
#include <QRegularExpression>
#include <QSignalSpy>

#include <memory>

namespace {

struct Named {
    const char* className;
    const char* name;
};

// Every object the form keeps, in creation order (spacers are not kept).
const Named kObjects[] = {
    {"QAction", "actionAddFile"}, {"QAction", "actionExit"}, {"QAction", "actionAbout_Orvica"},
    {"QAction", "actionAbout_Studio"}, {"QAction", "actionLanguage_Chinese"},
    {"QAction", "actionLanguage_English"}, {"QAction", "actionUpdata"}, {"QAction", "actionAbout"},
    {"QAction", "actionFeedback"}, {"QWidget", "centralWidget"}, {"QVBoxLayout", "verticalLayout"},
    {"QWidget", "horizontalWidget"}, {"QHBoxLayout", "horizontalLayout_9"},
    {"QWidget", "widgetTopMenu"}, {"QVBoxLayout", "verticalLayout_9"}, {"QWidget", "widget_4"},
    {"QHBoxLayout", "horizontalLayout_12"}, {"QFrame", "frame_2"}, {"QWidget", "widgetMenu"},
    {"QMenuBar", "menuBar"}, {"QMenu", "menu123"}, {"QMenu", "menu"},
    {"QToolButton", "toolButtonWinMin"}, {"QPushButton", "toolButtonWinMaxNor"},
    {"QToolButton", "toolButtonWinClose"}, {"QFrame", "line_3"},
    {"QStackedWidget", "Page_MainView"}, {"QWidgetHomePage", "page_welcome"},
    {"QHBoxLayout", "horizontalLayout_3"}, {"QWidget", "widget_2"},
    {"QVBoxLayout", "verticalLayout_4"}, {"QWidget", "widget_13"}, {"QWidget", "widget_editor"},
    {"QPushButton", "pushButton_editor"}, {"QLabel", "label_EDITOR"}, {"QWidget", "widget_10"},
    {"QPushButton", "pushButton_Live"}, {"QLabel", "label_LIVE"}, {"QWidget", "horizontalWidget1"},
    {"QHBoxLayout", "layout_dummy"}, {"QWidget", "page_main"}, {"QVBoxLayout", "verticalLayout_3"},
    {"QWidget", "navigator_main"}, {"QHBoxLayout", "horizontalLayout_Navigator"},
    {"QWidget", "widget"}, {"QHBoxLayout", "horizontalLayout_6"},
    {"QToolButton", "toolButton_return"}, {"QFrame", "line_2"}, {"QWidget", "widget_7"},
    {"QLabel", "LabelNavigatorEDIT"}, {"QWidget", "widget_11"},
    {"QPushButton", "radioButton_NavigatorEditor"}, {"QButtonGroup", "buttonGroup"},
    {"QPushButton", "radioButton_NavigatorRender"}, {"QStackedWidget", "stackedWidgetMain"},
    {"QWidget", "pageEdit"}, {"QVBoxLayout", "verticalLayout_5"},
    {"QVBoxLayout", "verticalLayoutEdit"}, {"QHBoxLayout", "horizontalLayoutEdit_1"},
    {"QSplitter", "splitter"}, {"QWidget", "horizontalLayoutWidget_2"},
    {"QVBoxLayout", "verticalLayout_12"}, {"QWidget", "SetLeftWidget"},
    {"QVBoxLayout", "verticalLayout_Source"}, {"QWidget", "widget_22"},
    {"QHBoxLayout", "horizontalLayout_2"}, {"QPushButton", "pushButton_AddFile"},
    {"QPushButton", "pushButton_Delete"}, {"QFrame", "line"},
    {"QStackedWidget", "stackedWidget_editor_left"}, {"QWidget", "page_editor_left_default"},
    {"QVBoxLayout", "verticalLayout_16"}, {"QLabel", "label_4"}, {"QWidget", "page_2"},
    {"QVBoxLayout", "verticalLayout_15"}, {"QScrollArea", "scrollArea"},
    {"QWidget", "scrollAreaWidgetContents"}, {"QWidget", "horizontalWidget2"},
    {"QVBoxLayout", "verticalLayout_Edit_1_1"}, {"QStackedWidget", "stackedWidget_mainpreview"},
    {"QWidget", "page_priview_default"}, {"QHBoxLayout", "horizontalLayout_7"},
    {"QWidget", "widget_3"}, {"QVBoxLayout", "verticalLayout_10"}, {"QLabel", "label_17"},
    {"QWidget", "page"}, {"QVBoxLayout", "verticalLayout_6"}, {"QWidget", "horizontalWidget3"},
    {"QVBoxLayout", "verticalLayout_Edit_1_11"}, {"QWidget", "widget_selectitemname"},
    {"QHBoxLayout", "horizontalLayout_26"}, {"QGridLayout", "gridLayoutEditTop"},
    {"QWidget", "widget_editor_toptool"}, {"QHBoxLayout", "horizontalLayout_28"},
    {"QComboBox", "comboBox_Rgbdepth"}, {"QComboBox", "comboBox_eyes_editor"}, {"QFrame", "line_8"},
    {"QGridLayout", "horizontalLayoutPreview"}, {"QWidget", "layoutSeekTool"},
    {"QHBoxLayout", "horizontalLayout_16"}, {"QWidget", "widget_6"},
    {"QToolButton", "toolButtonSetStart"}, {"QToolButton", "toolButtonSetEnd"},
    {"QToolButton", "toolButtonGo2Start"}, {"QCheckBox", "checkBoxPlay"},
    {"QToolButton", "toolButtonGo2End"}, {"QWidget", "widget_360PreviewCheck"},
    {"QCheckBox", "checkBox_360preview"}, {"QWidget", "widget_16"},
    {"WidgetImageAngle", "widget_video_angle360"}, {"QWidget", "layoutSeekBar"},
    {"QHBoxLayout", "horizontalLayout_5"}, {"QLabel", "labelCurrentTime"},
    {"QxtSpanSlider", "slider_SeekBar"}, {"QLabel", "labelDurationTime"},
    {"QWidget", "widget_bottomPreview"}, {"QHBoxLayout", "horizontalLayout_25"},
    {"WidgetImageAngle", "widget_image_angle360"}, {"QCheckBox", "checkBox_360preview_image"},
    {"QFrame", "MainBottomline"}, {"QStackedWidget", "stackedWidgetViewConfig"},
    {"QWidget", "page_tool_Home"}, {"QVBoxLayout", "verticalLayout_18"}, {"QFrame", "line_7"},
    {"QWidget", "widget_12"}, {"QHBoxLayout", "horizontalLayout_4"}, {"QLabel", "label"},
    {"QWidget", "page_Tool_360Video"}, {"QLabel", "label_8"}, {"QToolButton", "toolButtonRefresh"},
    {"QLabel", "labelYawTxt"}, {"QLabel", "labelYawValue"}, {"QSlider", "horizontalSliderYaw"},
    {"QLabel", "labelPitchTxt"}, {"QLabel", "labelPitchValue"},
    {"QSlider", "horizontalSliderPitch"}, {"QLabel", "labelRollTxt"}, {"QLabel", "labelRollValue"},
    {"QSlider", "horizontalSliderRoll"}, {"QLabel", "label_10"}, {"QGroupBox", "groupBox_5"},
    {"QHBoxLayout", "horizontalLayout_15"}, {"QRadioButton", "radioButtonStabNone"},
    {"QRadioButton", "radioButtonStabAnti"}, {"QRadioButton", "radioButtonStabFull"},
    {"QLabel", "label_19"}, {"QGroupBox", "groupBox_3"}, {"QHBoxLayout", "horizontalLayout_32"},
    {"QRadioButton", "radioButton_editor_360video_Colorcalibration_OFF"},
    {"QRadioButton", "radioButton_editor_360video_Colorcalibration_ON"},
    {"QPushButton", "pushButton_focus"}, {"QWidget", "page_Tool_180Image"}, {"QLabel", "label_2"},
    {"QToolButton", "toolButtonRefreshBlurWeight"}, {"QCheckBox", "checkBoxrefocus_switch"},
    {"QCheckBox", "checkBoxDefocus"}, {"QSlider", "horizontalSliderBlurWeight"},
    {"QLabel", "label_BlurWeight"}, {"QLabel", "label_11"}, {"QGroupBox", "groupBox_7"},
    {"QHBoxLayout", "horizontalLayout_17"}, {"QRadioButton", "radioButton_equirectangular_image"},
    {"QRadioButton", "radioButton_cylindrical_image"},
    {"QRadioButton", "radioButton_perspective_image"},
    {"QRadioButton", "radioButton_fisheye_image"}, {"QLabel", "label_12"},
    {"QGroupBox", "groupBox"}, {"QHBoxLayout", "horizontalLayout_21"},
    {"QRadioButton", "radioButtonScale1_1"}, {"QRadioButton", "radioButtonScale4_3"},
    {"QRadioButton", "radioButtonScale3_2"}, {"QRadioButton", "radioButtonScale16_9"},
    {"QRadioButton", "radioButtonScale21_9"}, {"QLabel", "label_18"}, {"QGroupBox", "groupBox_2"},
    {"QHBoxLayout", "horizontalLayout_31"},
    {"QRadioButton", "radioButton_editor_180image_Colorcalibration_OFF"},
    {"QRadioButton", "radioButton_editor_180image_Colorcalibration_ON"},
    {"QWidget", "page_Tool_360Image"}, {"QLabel", "label_13"},
    {"QToolButton", "toolButtonRefresh_image"}, {"QLabel", "labelYawTxt_2"},
    {"QLabel", "labelYawValue_image"}, {"QSlider", "horizontalSliderYaw_image"},
    {"QLabel", "labelPitchTxt_2"}, {"QLabel", "labelPitchValue_image"},
    {"QSlider", "horizontalSliderPitch_image"}, {"QLabel", "labelRollTxt_2"},
    {"QLabel", "labelRollValue_image"}, {"QSlider", "horizontalSliderRoll_image"},
    {"QLabel", "label_21"}, {"QGroupBox", "groupBox_6"}, {"QHBoxLayout", "horizontalLayout_34"},
    {"QRadioButton", "radioButton_editor_360image_Colorcalibration_OFF"},
    {"QRadioButton", "radioButton_editor_360image_Colorcalibration_ON"},
    {"QWidget", "page__Tool_180video"}, {"QLabel", "label_15"}, {"QGroupBox", "groupBox_8"},
    {"QHBoxLayout", "horizontalLayout_13"}, {"QRadioButton", "radioButton_equirectangular_video"},
    {"QRadioButton", "radioButton_cylindrical_video"},
    {"QRadioButton", "radioButton_perspective_video"},
    {"QRadioButton", "radioButton_fisheye_video"}, {"QLabel", "label_14"},
    {"QGroupBox", "groupBox_9"}, {"QHBoxLayout", "horizontalLayout_18"},
    {"QRadioButton", "radioButtonScale1_1_video"}, {"QRadioButton", "radioButtonScale4_3_video"},
    {"QRadioButton", "radioButtonScale3_2_video"}, {"QRadioButton", "radioButtonScale16_9_video"},
    {"QRadioButton", "radioButtonScale21_9_video"}, {"QLabel", "label_16"},
    {"QGroupBox", "groupBox_10"}, {"QHBoxLayout", "horizontalLayout_14"},
    {"QRadioButton", "radioButtonStabNone_180"}, {"QRadioButton", "radioButtonStabAnti_180"},
    {"QLabel", "label_20"}, {"QGroupBox", "groupBox_4"}, {"QHBoxLayout", "horizontalLayout_33"},
    {"QRadioButton", "radioButton_editor_180video_Colorcalibration_OFF"},
    {"QRadioButton", "radioButton_editor_180video_Colorcalibration_ON"},
    {"QWidget", "widget_bottom"}, {"QHBoxLayout", "horizontalLayout"},
    {"QPushButton", "pushButton_AddToQueue"}, {"QPushButton", "pushButton_Render"},
    {"QWidget", "pageRender"}, {"QVBoxLayout", "verticalLayout_2"},
    {"QHBoxLayout", "horizontalLayoutRender"}, {"QWidget", "verticalLayoutRenderList_2"},
    {"QVBoxLayout", "verticalLayoutRenderList"}, {"QWidget", "renderlefttoptool"},
    {"QHBoxLayout", "horizontalLayout_8"}, {"QPushButton", "pushButton_render_rename"},
    {"QPushButton", "pushButton_render_del"}, {"QStackedWidget", "page_render_left_default"},
    {"QWidget", "page_renderleft_default"}, {"QHBoxLayout", "horizontalLayout_23"},
    {"QWidget", "page_Tab"}, {"QVBoxLayout", "verticalLayout_8"}, {"MyTableView", "tableView"},
    {"QFrame", "line_4"}, {"QVBoxLayout", "verticalLayoutRenderConfig"},
    {"QHBoxLayout", "horizontalLayout_11"}, {"QStackedWidget", "stackedWidget_rendermainpreview"},
    {"QWidget", "page_Preview_default"}, {"QHBoxLayout", "horizontalLayout_22"},
    {"QLabel", "label_3"}, {"QWidget", "page_preview_render"}, {"QVBoxLayout", "verticalLayout_7"},
    {"QWidget", "widget_Render_top"}, {"QHBoxLayout", "horizontalLayout_27"},
    {"QGridLayout", "gridLayoutRenderTop"}, {"QWidget", "widget_render_toptool"},
    {"QHBoxLayout", "horizontalLayout_30"}, {"QComboBox", "comboBox_Rgbdepth_render"},
    {"QComboBox", "comboBox_eyes_render"}, {"QFrame", "line_10"},
    {"QHBoxLayout", "horizontalLayoutRenderPreview"}, {"QFrame", "line_9"},
    {"QWidget", "widget_Render_bottom"}, {"QHBoxLayout", "horizontalLayout_19"},
    {"QStackedWidget", "stackedWidget_render_tool_bottom"}, {"QWidget", "page_remder_edit_default"},
    {"QHBoxLayout", "horizontalLayout_10"}, {"QWidget", "widget_20"},
    {"QWidget", "page_render_video360"}, {"QLabel", "render_lab_Resolution_2"},
    {"QLabel", "render_lab_Format_2"}, {"QLabel", "render_lab_Bit_2"},
    {"QComboBox", "comboBox_Resolution_video360"},
    {"LineEditUserControl", "lineEdit_width_video360"}, {"QCheckBox", "checkBox_lock_video360"},
    {"LineEditUserControl", "lineEdit_height_video360"},
    {"QComboBox", "comboBox_render_Format_video360"},
    {"QComboBox", "comboBox_render_Format_video360_limit"},
    {"QSpinBoxControl", "comboBox_render_video360_Bitrate"}, {"QWidget", "page_render_video180"},
    {"QLabel", "render_lab_Type"}, {"QLabel", "render_lab_Format"}, {"QLabel", "render_lab_Bit"},
    {"QWidget", "widget_15"}, {"QRadioButton", "radioButton_OutputMono_video180"},
    {"QRadioButton", "radioButton_OutputStereo_video180"},
    {"QComboBox", "comboBox_render_video180_stereo"},
    {"QComboBox", "comboBox_render_Format_video180"},
    {"QComboBox", "comboBox_render_Format_video180_limit"},
    {"QSpinBoxControl", "comboBox_render_video180_Bitrate"}, {"QLabel", "render_lab_Resolution"},
    {"QComboBox", "comboBox_Resolution_video180"},
    {"LineEditUserControl", "lineEdit_width_video180"}, {"QCheckBox", "checkBox_lock_video180"},
    {"LineEditUserControl", "lineEdit_height_video180"}, {"QWidget", "page_render_image360"},
    {"QLabel", "render_lab_Resolution_3"}, {"QLabel", "render_lab_Format_4"},
    {"QComboBox", "comboBox_Resolution_image360"},
    {"LineEditUserControl", "lineEdit_width_image360"}, {"QCheckBox", "checkBox_lock_image360"},
    {"LineEditUserControl", "lineEdit_height_image360"},
    {"QComboBox", "comboBox_render_Format_image360"}, {"QWidget", "page_rebderimage180"},
    {"QLabel", "render_lab_Type_2"}, {"QLabel", "render_lab_format"}, {"QWidget", "widget_18"},
    {"QRadioButton", "radioButton_OutputMono_image180"},
    {"QRadioButton", "radioButton_OutputStereo_image180"},
    {"QComboBox", "comboBox_render_image180_stereo"},
    {"QComboBox", "comboBox_render_Format_image180"}, {"QLabel", "render_lab_Resolution_4"},
    {"QLabel", "render_lab_Format_5"}, {"QComboBox", "comboBox_Resolution_image180"},
    {"LineEditUserControl", "lineEdit_width_image180"}, {"QCheckBox", "checkBox_lock_image180"},
    {"LineEditUserControl", "lineEdit_height_image180"}, {"QWidget", "widget_17"},
    {"QRadioButton", "radioButton_depthNo_image180"},
    {"QRadioButton", "radioButton_depthYes_image180"}, {"QLineEdit", "lineEdit"},
    {"QStackedWidget", "stackedWidget_render_output"}, {"QWidget", "page_render_bottom_default"},
    {"QHBoxLayout", "horizontalLayout_29"}, {"QWidget", "widget_21"},
    {"QWidget", "page_render_all"}, {"QHBoxLayout", "horizontalLayout_20"},
    {"QWidget", "widget_14"}, {"QVBoxLayout", "verticalLayout_19"}, {"QLabel", "lab_render_Output"},
    {"QWidget", "verticalWidget"}, {"QVBoxLayout", "verticalLayout_17"},
    {"LineEditUserControl", "lineEdit_OutputFile"}, {"QWidget", "widget_19"},
    {"QToolButton", "toolButton_OutputPath"}, {"QPushButton", "pushButton_RenderSelected"},
    {"QPushButton", "pushButton_RenderAll"}, {"QWidget", "page_Live"},
    {"QVBoxLayout", "verticalLayout_13"}, {"QWidget", "widget_5"},
    {"QVBoxLayout", "verticalLayout_11"}, {"QWidget", "widget_8"},
    {"QHBoxLayout", "horizontalLayout_24"}, {"QToolButton", "toolButton_returntohomepage"},
    {"QFrame", "line_5"}, {"QWidget", "widget_9"}, {"QLabel", "label_7"}, {"QFrame", "line_6"},
    {"QStackedWidget", "stackedWidget"}, {"QWidget", "page_live"},
    {"QVBoxLayout", "verticalLayout_14"}, {"QVBoxLayout", "verticalLayout_live"},
    {"QWidget", "page_3"},
};

// Qt's own helpers: "qt_" names, and the main window's "_layout".
bool isQtInternal(const QString& name)
{
    return name.startsWith(QLatin1String("qt_")) || name == QLatin1String("_layout");
}

struct Window {
    QMainWindow window;
    Ui::OrvicaStudioClass ui;
    Window() { ui.setupUi(&window); }
};

// The texts a user can see: labels, buttons, group titles, combo items,
// actions, menu titles and the window title.
QStringList visibleTexts(QMainWindow& window)
{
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
    texts.removeAll(QString());
    return texts;
}

std::unique_ptr<QTranslator> installCatalogue(const QString& language)
{
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QCoreApplication::applicationDirPath() + QStringLiteral("/orvicastudio_") +
                          language + QStringLiteral(".qm")))
        return nullptr;
    QCoreApplication::installTranslator(translator.get());
    return translator;
}

} // namespace

class FormTest : public QObject {
    Q_OBJECT

private slots:
    void everyObjectHasItsClassAndName()
    {
        Window w;
        QSet<QString> seen;
        for (const Named& n : kObjects) {
            const QString name = QLatin1String(n.name);
            QObject* o = w.window.findChild<QObject*>(name);
            QVERIFY2(o, n.name);
            QCOMPARE(QLatin1String(o->metaObject()->className()), QLatin1String(n.className));
            QVERIFY2(!seen.contains(name), n.name);
            seen.insert(name);
        }
        // Nothing else carries a name.
        for (QObject* o : w.window.findChildren<QObject*>()) {
            const QString name = o->objectName();
            if (!name.isEmpty() && !isQtInternal(name))
                QVERIFY2(seen.contains(name), qPrintable(name));
        }
        QCOMPARE(w.window.objectName(), QStringLiteral("OrvicaStudioClass"));
    }

    // The class counts of the form, spacers included: 384 objects.
    void classCounts()
    {
        Window w;
        const QMap<QString, int> expected{
            {"QWidget", 73}, {"QLabel", 50}, {"QHBoxLayout", 39}, {"QRadioButton", 37},
            {"QVBoxLayout", 26}, {"QComboBox", 16}, {"QPushButton", 14}, {"QFrame", 12},
            {"QToolButton", 12}, {"QStackedWidget", 10}, {"QGroupBox", 10}, {"QAction", 9},
            {"QCheckBox", 9}, {"LineEditUserControl", 9}, {"QSlider", 7}, {"QGridLayout", 3},
            {"QMenu", 2}, {"WidgetImageAngle", 2}, {"QSpinBoxControl", 2}, {"QMenuBar", 1},
            {"QSplitter", 1}, {"QScrollArea", 1}, {"QButtonGroup", 1}, {"QLineEdit", 1},
            {"QxtSpanSlider", 1}, {"MyTableView", 1}, {"QWidgetHomePage", 1}};
        QMap<QString, int> counted;
        for (QObject* o : w.window.findChildren<QObject*>())
            if (!o->objectName().isEmpty() && !isQtInternal(o->objectName()))
                ++counted[QLatin1String(o->metaObject()->className())];
        QCOMPARE(counted, expected);
        int spacers = 0;
        // The form's own layouts (a combo box's popup has spacers of its own).
        for (QLayout* layout : w.window.findChildren<QLayout*>())
            for (int i = 0; !layout->objectName().isEmpty() && !isQtInternal(layout->objectName()) &&
                            i < layout->count();
                 ++i)
                spacers += layout->itemAt(i)->spacerItem() != nullptr;
        QCOMPARE(spacers, 34);
        int total = spacers;
        for (int c : counted)
            total += c;
        QCOMPARE(total, 384);
    }

    void firstPagesAndStates()
    {
        Window w;
        struct Page {
            const char* stack;
            int index;
            const char* page;
        };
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
            QCOMPARE(stack->currentWidget()->objectName(), QLatin1String(p.page));
        }

        const QSet<QString> checked{
            "radioButton_NavigatorEditor", "radioButtonStabFull", "radioButtonStabNone_180",
            "radioButton_editor_360video_Colorcalibration_OFF",
            "radioButton_editor_180image_Colorcalibration_OFF",
            "radioButton_editor_360image_Colorcalibration_OFF",
            "radioButton_editor_180video_Colorcalibration_OFF", "radioButtonScale1_1",
            "radioButtonScale1_1_video", "radioButton_equirectangular_image",
            "radioButton_equirectangular_video", "radioButton_OutputMono_video180",
            "radioButton_OutputMono_image180", "radioButton_depthNo_image180"};
        for (QAbstractButton* b : w.window.findChildren<QAbstractButton*>())
            QCOMPARE(b->isChecked(), checked.contains(b->objectName()));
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
            if (!r.label)
                continue;
            auto* label = w.window.findChild<QLabel*>(QLatin1String(r.label));
            QCOMPARE(label->text(), QString::number(r.value));
            // The value label follows its slider, also when code moves it.
            o->setProperty("value", -35);
            QCOMPARE(label->text(), QString::number(qMax(-35, r.minimum)));
        }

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
            {"comboBox_render_Format_video360", {".mp4(h264)"}, 0},
            {"comboBox_render_Format_video360_limit", {"高", "中", "低", "custom"}, 0},
            {"comboBox_render_video180_stereo", {"3dh", "3dv", "3dtv"}, 0},
            {"comboBox_render_Format_video180", {".mp4(h264)"}, 0},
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
        QCOMPARE(w.window.size(), QSize(997, 780));
        QCOMPARE(w.window.minimumSize(), QSize(500, 460));
        QVERIFY(!w.window.windowIcon().isNull());
        QCOMPARE(w.window.windowTitle(), QStringLiteral("Orvica Studio"));
        // The only menu bar is the one in the title bar; four actions are in no menu.
        QCOMPARE(w.window.menuWidget(), nullptr);
        QCOMPARE(w.ui.menuBar->actions(), (QList<QAction*>{w.ui.menu123->menuAction(), w.ui.menu->menuAction()}));
        QCOMPARE(w.ui.menu123->actions(), (QList<QAction*>{w.ui.actionLanguage_Chinese, w.ui.actionLanguage_English}));
        QCOMPARE(w.ui.menu->actions(),
                 (QList<QAction*>{w.ui.actionUpdata, w.ui.actionAbout, w.ui.actionFeedback}));
        for (QAction* hidden : {w.ui.actionAddFile, w.ui.actionExit, w.ui.actionAbout_Orvica, w.ui.actionAbout_Studio})
            QVERIFY(hidden->associatedWidgets().isEmpty());
        QCOMPARE(w.ui.actionAddFile->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
        QCOMPARE(w.ui.splitter->handleWidth(), 4);
        QVERIFY(!w.ui.splitter->childrenCollapsible());
        QCOMPARE(w.ui.scrollArea->widget(), w.ui.scrollAreaWidgetContents);
    }

    void radioGroupsAreExclusive()
    {
        Window w;
        w.ui.radioButton_editor_360video_Colorcalibration_ON->setChecked(true);
        QVERIFY(!w.ui.radioButton_editor_360video_Colorcalibration_OFF->isChecked());
        w.ui.radioButtonScale16_9->setChecked(true);
        QVERIFY(!w.ui.radioButtonScale1_1->isChecked());
        w.ui.radioButton_depthYes_image180->setChecked(true);
        QVERIFY(!w.ui.radioButton_depthNo_image180->isChecked());
        QVERIFY(w.ui.radioButton_OutputMono_image180->isChecked()); // another parent widget
        w.ui.radioButton_NavigatorRender->click();
        QVERIFY(!w.ui.radioButton_NavigatorEditor->isChecked());
        QCOMPARE(w.ui.buttonGroup->parent(), &w.window);
    }

    void closeButtonClosesTheWindow()
    {
        Window w;
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QTest::mouseClick(w.ui.toolButtonWinClose, Qt::LeftButton);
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
            label->ensurePolished();
            QCOMPARE(label->palette().color(QPalette::WindowText).rgb(), t.colour);
            QCOMPARE(label->font().pixelSize(), t.pixels);
        }
    }

    // The live entry starts disabled and has no disabled image: it shows its
    // normal tile (a lit plate), not the darker disabled one.
    void disabledLiveEntryShowsItsNormalTile()
    {
        Window w;
        w.ui.Page_MainView->setCurrentIndex(0);
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY(!w.ui.pushButton_Live->isEnabled());
        const QImage tile = w.ui.pushButton_Live->grab().toImage();
        const QImage normal = QImage(QStringLiteral(":/OrvicaStudio/ImageResource/live_nor.png"));
        const QRgb seen = tile.pixel(10 * tile.width() / 135, tile.height() / 2);
        const QRgb plate = normal.pixel(10 * normal.width() / 135, normal.height() / 2);
        QCOMPARE(qGray(seen), qGray(plate));
    }

    // A language switch puts nine combo boxes back on their first item,
    // empties one line edit and never changes an item count.
    void retranslateResetsWhatItSets()
    {
        Window w;
        w.ui.comboBox_render_Format_video360_limit->setCurrentIndex(2);
        w.ui.comboBox_render_image180_stereo->setCurrentIndex(1);
        w.ui.comboBox_Rgbdepth->setCurrentIndex(1); // not among the nine
        w.ui.comboBox_Resolution_video180->addItems({"4096x2048", "2048x1024"});
        w.ui.comboBox_Resolution_video180->setCurrentIndex(1);
        w.ui.lineEdit_width_image180->setText(QStringLiteral("1920"));
        w.ui.lineEdit_width_video360->setText(QStringLiteral("3840"));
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
        auto zh = installCatalogue(QStringLiteral("zh"));
        QVERIFY(zh);
        w.ui.retranslateUi(&w.window);
        const QSet<QString> kept{"Orvica", "Studio", "English", "RGB", "mp", "h", "jpg", "png",
                                 "exr", "dh", "dv", "dtv", "x", "Ctrl", "O", "Mbps"};
        const QRegularExpression word(QStringLiteral("[A-Za-z]+"));
        for (const QString& text : visibleTexts(w.window)) {
            auto it = word.globalMatch(text);
            while (it.hasNext()) {
                const QString latin = it.next().captured();
                QVERIFY2(kept.contains(latin), qPrintable(text));
            }
        }
        QCOMPARE(w.ui.label->text(), QStringLiteral("请选择要编辑的媒体"));
        QCOMPARE(w.ui.menu->title(), QStringLiteral("帮助"));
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
        const QRegularExpression han(QStringLiteral("\\p{Han}"));
        for (const QString& text : visibleTexts(w.window))
            if (text != QStringLiteral("中文"))
                QVERIFY2(!text.contains(han), qPrintable(text));
        QCOMPARE(w.ui.menu123->title(), QStringLiteral("Language"));
        QCOMPARE(w.ui.comboBox_render_Format_video180_limit->itemText(1), QStringLiteral("Medium"));
        QCoreApplication::removeTranslator(en.get());
    }
};

WIDGETS_TEST_MAIN(FormTest)
#include "form_test.moc"
