/*
 * Builds and installs the Qt style sheets for the editor's main window. Helpers in the anonymous
 * namespace build style-sheet text from colours, image paths from style_rules and shared rule
 * blocks. sheets() pairs each child object name with its full sheet text, and apply() finds each
 * named child under a window and installs its sheet; windowSheet() separately returns window-wide
 * rules for the caller to set. A widget holds a single style sheet, so one entry often joins
 * several rule blocks. Names in the table must match the object names of the window's widgets, and
 * a name with no match only logs a warning.
 */
#include "ui/OrvicaStudioStyle.h"

#include "ui/StyleRules.h"

#include <QWidget>

#include <utility>
#include <vector>

namespace editor_style {
namespace {

using namespace style_rules;

// Combo-box variants passed to comboRules: the top-bar one has a 1px #383838 border over a
// transparent fill, and the page one has no border and a solid rgb(56,56,56) fill. Only the two
// top bars use kTopCombo; widget_Render_bottom uses kPageCombo.
const QString kTopCombo = QStringLiteral("border:1px solid #383838;background:transparent;");
const QString kPageCombo = QStringLiteral("border:none;background:rgb(56,56,56);");

// Uses a type selector, so when it is appended to a container's sheet it styles every QLineEdit
// under that container, not just one named field.
QString lineEditRules()
{
    return QStringLiteral(
        "QLineEdit{border:none;background:rgb(56,56,56);color:#bababa;}"
        "QLineEdit:hover{background:#666666;}"
        "QLineEdit:pressed{background:#383838;}"
        "QLineEdit:disabled{background:#383838;color:#2a2b2b;}");
}

// The owner type is put before every rule as a descendant selector, so only vertical scroll bars
// inside that kind of widget are restyled. For example, scrollBar("QTableView") yields rules such
// as "QTableView QScrollBar:vertical{...}". The multi-argument arg() fills %1 to %7 in one pass,
// so %1 repeats across rules and text inserted from img() is not scanned again for placeholders.
// owner goes through QLatin1String, so it must be a Latin-1 class name.
QString scrollBar(const char* owner)
{
    // Hover and pressed share one arrow image (%3 at the bottom, %6 at the top), and only the
    // disabled state has its own image.
    return QStringLiteral(
               "%1 QScrollBar:vertical{width:13px;background:#1c1c1c;padding-top:12px;"
               "padding-bottom:12px;border:none;}"
               "%1 QScrollBar::handle:vertical{width:14px;background:#383838;border-radius:4px;"
               "min-height:30px;}"
               "%1 QScrollBar::handle:vertical:hover{background:#494949;}"
               "%1 QScrollBar::add-page:vertical,%1 QScrollBar::sub-page:vertical{background:#191919;}"
               "%1 QScrollBar::add-line:vertical{height:10px;width:13px;subcontrol-position:bottom;"
               "subcontrol-origin:margin;border-image:%2;}"
               "%1 QScrollBar::add-line:vertical:hover,%1 QScrollBar::add-line:vertical:pressed"
               "{border-image:%3;}"
               "%1 QScrollBar::add-line:vertical:disabled{border-image:%4;}"
               "%1 QScrollBar::sub-line:vertical{height:10px;width:13px;subcontrol-position:top;"
               "subcontrol-origin:margin;border-image:%5;}"
               "%1 QScrollBar::sub-line:vertical:hover,%1 QScrollBar::sub-line:vertical:pressed"
               "{border-image:%6;}"
               "%1 QScrollBar::sub-line:vertical:disabled{border-image:%7;}")
        .arg(QLatin1String(owner), img("bottom_arrow_nor.png"), img("bottom_arrow_press.png"),
             img("bottom_arrow_dis.png"), img("top_arrow_nor.png"), img("top_arrow_press.png"),
             img("top_arrow_dis.png"));
}

// Teal call-to-action style, used by the add-to-queue and render-selected buttons.
QString primaryButton()
{
    return QStringLiteral(
        "QPushButton{background:#45a4a1;color:#e2e2e2;font-size:14px;border:none;"
        "border-radius:2px;outline:none;}"
        "QPushButton:hover{background:#5ebcb5;}"
        "QPushButton:pressed{background:#2e6663;}"
        "QPushButton:disabled{background:#383838;color:#2a2b2b;}");
}

// When disabled, the text colour equals the background (#383838 on #383838), so the label
// disappears. The primary style keeps a dimmed #2a2b2b label instead.
QString secondaryButton()
{
    return QStringLiteral(
        "QPushButton{background:#383838;color:#bababa;font-size:14px;border:none;"
        "border-radius:2px;outline:none;}"
        "QPushButton:hover{background:#666666;}"
        "QPushButton:pressed{background:#333333;}"
        "QPushButton:disabled{background:#383838;color:#383838;"
        "border:1px solid #383838;}");
}

// left rounds the two left corners to 5px and squares the right ones, and !left does the reverse.
// The Editor (left) and Render (right) buttons use one value each so that together they read as
// one segmented control.
QString navigatorButton(bool left)
{
    const QString corners = left ? QStringLiteral(
                                       "border-top-left-radius:5px;border-bottom-left-radius:5px;"
                                       "border-top-right-radius:0px;border-bottom-right-radius:0px;")
                                 : QStringLiteral(
                                       "border-top-right-radius:5px;border-bottom-right-radius:5px;"
                                       "border-top-left-radius:0px;border-bottom-left-radius:0px;");
    // The corner radii are placed only in the base QPushButton rule. The checked, hover and
    // pressed rules never redeclare a radius, so the corners hold in every state while those rules
    // switch the border and colours.
    return QStringLiteral(
               "QPushButton{background:#232323;color:#383838;font-size:14px;"
               "border:1px solid #383838;outline:none;%1}"
               "QPushButton:checked{background:#666666;color:#bababa;border:none;}"
               "QPushButton:hover{background:#444444;color:#bababa;border:none;}"
               "QPushButton:pressed{background:#333333;color:#45a4a1;border:1px solid #383838;}"
               "QPushButton:disabled:checked{background:#666666;color:#45a4a1;}")
        .arg(corners);
}

// One sheet styles both QMenuBar and QMenu. Bar items get a 1px border only when selected; menu
// items sit on #535353 and turn #666666 when selected.
QString menuBarSheet()
{
    return QStringLiteral(
        "QMenuBar,QMenu{font-size:13px;background:rgb(35,35,35);color:#D9CBCA;border:none;margin:0px;}"
        "QMenuBar:disabled,QMenu:disabled{background:rgb(35,35,35);color:#D9CBCA;}"
        "QMenuBar::item{color:#bababa;background:rgb(35,35,35);margin:0px;padding:3px 10px;border:none;}"
        "QMenuBar::item:selected{border:1px solid #383838;background:#1c1c1c;}"
        "QMenu::item{padding:5px 25px;background:#535353;}"
        "QMenu::item:selected{color:#dbd8a9;border:1px solid #494949;background:#666666;}"
        "QMenu::indicator{width:40px;height:5px;}"
        "QMenu::separator{height:1px;background:#242424;}");
}

// A declaration with no selector, for the widget that receives it; for example,
// background("#191919") gives "background:#191919;".
QString background(const char* colour)
{
    return QStringLiteral("background:%1;").arg(QLatin1String(colour));
}

// Same selector-free form, with the image path from img().
QString borderImage(const char* name)
{
    return QStringLiteral("border-image:%1;").arg(img(name));
}

// Rebuilt on each call. Blocks used by more than one widget (back, del, reset, lock, view360, the
// line colours) are built once and shared by value. apply() sets each pair separately with
// setStyleSheet, so each string must be the complete sheet for that object.
std::vector<std::pair<const char*, QString>> sheets()
{
    const QString back = imageButton("QToolButton", "btn_back", true, true, "btn_back_nor.png");
    const QString del = imageButton("QPushButton", "btn_delete", true, true, nullptr, QStringLiteral("outline:none;"));
    const QString reset = imageButton("QToolButton", "btn_reset", true, true);
    // The two four-image lists follow the same normal, hover, press, disabled naming, and only the
    // first image of each differs (btn_link_nor and btn_link_sel). The hover, press and disabled
    // images are shared across both lists.
    const QString lock =
        indicator(18, 18, {"btn_link_nor.png", "btn_link_hover.png", "btn_link_press.png", "btn_link_dis.png"},
                  {"btn_link_sel.png", "btn_link_hover.png", "btn_link_press.png", "btn_link_dis.png"}, true);
    const QString view360 =
        indicator(22, 22, {"btn_360_nor.png", "btn_360_hover.png", "btn_360_press.png", "btn_360_dis.png"},
                  {"btn_Tiling_nor.png", "btn_Tiling_hover.png", "btn_Tiling_press.png", "btn_Tiling_dis.png"}, false);
    // rgb(25, 25, 25) is #191919, so hLine25 and hLine19 name the same colour written two ways.
    const QString hLine25 = background("rgb(25, 25, 25)");
    const QString hLine19 = background("#191919");
    // Appended after an imageButton result, so where its border and outline meet a rule of equal
    // specificity from imageButton, this later rule wins.
    const QString textButton = QStringLiteral("QToolButton{border:none;outline:none;}");

    return {
        {"centralWidget", background("#2a2b2b")},
        {"widgetTopMenu", background("rgb(35, 35, 35)")},
        {"widget", background("rgb(35, 35, 35)")},
        {"widget_5", background("rgb(35, 35, 35)")},
        {"SetLeftWidget", background("#1c1c1c")},
        {"layoutSeekBar", background("#2a2b2b")},
        {"widget_2", background("transparent")},
        {"page_renderleft_default", QStringLiteral("QWidget{background:#1c1c1c;}")},
        {"line_3", hLine25},
        {"line_6", hLine25},
        {"line_10", hLine25},
        {"line_7", hLine19},
        {"line_8", hLine19},
        {"line_9", hLine19},
        {"MainBottomline", hLine19},
        {"line", background("#383838")},
        {"line_2", background("rgb(0, 0, 0)")},
        {"line_5", background("rgb(0, 0, 0)")},
        {"frame_2", borderImage("top_logo.png")},
        {"label_17", borderImage("middle_logo.png")},
        {"label_3", borderImage("middle_logo.png")},
        {"LabelNavigatorEDIT", QStringLiteral("color:rgb(186, 186, 186);font-size:14px;")},
        {"label_7", QStringLiteral("color:rgb(186, 186, 186);font-size:14px;")},
        {"label_4", QStringLiteral("font-size:16px;color:rgb(56, 56, 56);")},
        {"label", QStringLiteral("font-size:16px;color:rgb(56, 56, 56);")},
        {"label_EDITOR", QStringLiteral("font-size:24px;")},
        {"label_LIVE", QStringLiteral("QLabel{font-size:24px;}")},
        {"menuBar", menuBarSheet()},
        {"toolButtonWinMin",
         imageButton("QToolButton", "top_narrow", true, false, nullptr, QStringLiteral("width:20px;height:20px;"))},
        {"toolButtonWinClose",
         imageButton("QToolButton", "top_shut", true, false, nullptr, QStringLiteral("width:20px;height:20px;"))},
        {"pushButton_editor", imageButton("QPushButton", "edit", false, false)},
        {"pushButton_Live", imageButton("QPushButton", "live", false, false)},
        {"toolButton_return", back},
        {"toolButton_returntohomepage", back},
        {"pushButton_Delete", del},
        {"pushButton_render_del", del},
        {"toolButtonSetStart", imageButton("QToolButton", "btn_trim_left", true, true) + textButton},
        {"toolButtonSetEnd", imageButton("QToolButton", "btn_trim_right", true, true) + textButton},
        {"toolButtonGo2Start", imageButton("QToolButton", "btn_middle_left", true, true) + textButton},
        {"toolButtonGo2End", imageButton("QToolButton", "btn_middle_right", true, true) + textButton},
        {"toolButtonRefresh", reset},
        {"toolButtonRefresh_image", reset},
        {"toolButtonRefreshBlurWeight", reset},
        {"toolButton_OutputPath", imageButton("QToolButton", "bottom_btn_file", true, true)},
        {"checkBoxPlay",
         indicator(
             22, 18, {"btn_playing_nor.png", "btn_playing_hover.png", "btn_playing_press.png", "btn_playing_dis.png"},
             {"btn_play_stop_nor.png", "btn_play_stop_hover.png", "btn_play_stop_press.png", "btn_play_stop_dis.png"},
             false)},
        {"checkBox_360preview", view360},
        {"checkBox_360preview_image", view360},
        {"checkBox_lock_video360", lock},
        {"checkBox_lock_video180", lock},
        {"checkBox_lock_image360", lock},
        {"checkBox_lock_image180", lock},
        // One image per check state, whatever the hover, press or enabled state.
        {"checkBoxrefocus_switch", QStringLiteral("QCheckBox{font-size:14px;spacing:5px;outline:none;}"
                                                  "QCheckBox::indicator{width:40px;height:18px;}"
                                                  "QCheckBox::indicator:unchecked{image:%1;}"
                                                  "QCheckBox::indicator:checked{image:%2;}")
                                       .arg(img("btn_select2_nor.png"), img("btn_select2_2nor.png"))},
        // Images only while enabled: disabled, the platform's indicator shows.
        {"checkBoxDefocus", QStringLiteral("QCheckBox{font-size:14px;spacing:5px;outline:none;}"
                                           "QCheckBox::indicator:enabled{width:24px;height:26px;}"
                                           "QCheckBox::indicator:unchecked:enabled{image:%1;}"
                                           "QCheckBox::indicator:unchecked:enabled:hover{image:%2;}"
                                           "QCheckBox::indicator:unchecked:enabled:pressed{image:%3;}"
                                           "QCheckBox::indicator:checked:enabled{image:%4;}"
                                           "QCheckBox::indicator:checked:enabled:hover{image:%2;}"
                                           "QCheckBox::indicator:checked:enabled:pressed{image:%3;}")
                                .arg(img("btn_refocus_nor.png"), img("btn_refocus_hover.png"),
                                     img("btn_refocus_press.png"), img("btn_refocus_sel.png"))},
        {"stackedWidgetViewConfig", radioIndicators(false) + lineEditRules() + settingsSliders()},
        {"radioButton_equirectangular_image", radioIndicators(true)},
        {"radioButton_cylindrical_image", radioIndicators(true)},
        {"radioButton_perspective_image", radioIndicators(true)},
        {"radioButton_fisheye_image", radioIndicators(true)},
        {"stackedWidget_render_tool_bottom", radioIndicators(false) + lineEditRules()},
        {"lineEdit_OutputFile", lineEditRules()},
        // The lists of the top bars lie over the centred name of the source
        // or queue row: their own strip stays see-through.
        {"widget_selectitemname",
         comboRules(kTopCombo) + QStringLiteral("QWidget#widget_editor_toptool{background:transparent;}")},
        {"widget_Render_top",
         comboRules(kTopCombo) + QStringLiteral("QWidget#widget_render_toptool{background:transparent;}")},
        {"widget_Render_bottom", comboRules(kPageCombo)},
        {"comboBox_render_video360_Bitrate", spinBox()},
        {"comboBox_render_video180_Bitrate", spinBox()},
        {"pushButton_AddToQueue", primaryButton()},
        {"pushButton_RenderSelected", primaryButton()},
        {"pushButton_Render", secondaryButton()},
        {"pushButton_RenderAll", secondaryButton()},
        {"pushButton_AddFile", QStringLiteral("QPushButton{background:transparent;color:#45a4a1;font-size:14px;"
                                              "border:1px solid #383838;border-radius:2px;outline:none;}"
                                              "QPushButton:hover{background:#444444;border:none;}"
                                              "QPushButton:pressed{background:#333333;border:none;}")},
        {"pushButton_render_rename",
         QStringLiteral("QPushButton{background:transparent;color:#bababa;font-size:14px;"
                        "border:1px solid #383838;border-radius:2px;outline:none;width:70px;height:25px;}"
                        "QPushButton:hover{background:#444444;color:#d8d8d8;border:none;}"
                        "QPushButton:pressed{background:#333333;color:#8e8e8e;border:none;}"
                        "QPushButton:disabled{background:transparent;color:#383838;"
                        "border:1px solid #383838;}")},
        {"radioButton_NavigatorEditor", navigatorButton(true)},
        {"radioButton_NavigatorRender", navigatorButton(false)},
        {"slider_SeekBar",
         QStringLiteral("QSlider::groove:horizontal{background:#383838;height:10px;border-radius:2px;}"
                        "QSlider::sub-page:horizontal{background:#2e6663;height:10px;border-radius:2px;}"
                        "QSlider::add-page:horizontal{background:#383838;height:10px;border-radius:2px;}"
                        "QSlider::handle:horizontal{border-image:%1;width:20px;height:20px;"
                        "margin-top:-10px;margin-left:-10px;margin-bottom:-10px;}")
             .arg(img("middle_frame.png"))},
        {"scrollArea", QStringLiteral("QScrollArea{background:#1c1c1c;border:none;}"
                                      "QWidget#scrollAreaWidgetContents{background:#1c1c1c;border:none;}") +
                           scrollBar("QScrollArea")},
        {"tableView", QStringLiteral("QTableView{background:#1c1c1c;border:none;}"
                                     "QTableView::item{background:#383838;color:#bababa;border:none;"
                                     "border-bottom:1px solid #191919;}"
                                     "QTableView::item:selected{color:#45a4a1;background:#666666;}") +
                          scrollBar("QTableView")},
    };
}

}  // namespace

// #232323 equals rgb(35, 35, 35), and #1c1c1c is the same value sheets() gives SetLeftWidget, so
// these rules agree with the per-widget backgrounds. The QLabel colour rgb(186, 186, 186) is the
// #bababa used elsewhere for text.
QString windowSheet()
{
    // QGroupBox reserves a 10px top margin, and the title is placed in that margin 10px from the
    // left, so the caption sits above the box's transparent border.
    return QStringLiteral(
        "QWidget#widgetTopMenu{background:#232323;}"
        "QLabel{color:rgb(186, 186, 186);font-size:14px;}"
        "QGroupBox{border:1px solid transparent;margin-top:10px;font-size:14px;}"
        "QGroupBox::title{subcontrol-origin:margin;subcontrol-position:top left;left:10px;"
        "padding:0 1px;color:rgb(186, 186, 186);}"
        "QWidget#SetLeftWidget{background:#1c1c1c;}");
}

// window must be non-null. Each call rebuilds the table and replaces any sheet the named children
// already hold, so calling it twice leaves the same result.
void apply(QWidget* window)
{
    for (const auto& entry : sheets()) {
        // findChild searches all descendants, not just direct children, and returns one match. If
        // several widgets share an object name, only the one it returns is styled.
        QWidget* w = window->findChild<QWidget*>(QLatin1String(entry.first));
        // A name with no matching widget is only logged, and the loop goes on to the next entry. A
        // renamed widget therefore keeps its default look without stopping the rest of the
        // styling.
        if (w)
            w->setStyleSheet(entry.second);
        else
            qWarning("editor style: no object %s", entry.first);
    }
}

}  // namespace editor_style
