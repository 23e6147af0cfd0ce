/*
 * Builds Qt style-sheet text out of fixed rule templates whose %-placeholders are filled with
 * sizes, selectors and image urls. img turns a file name into a url under the shared resource
 * folder, and the other functions call it for every image they reference, so all images resolve
 * against kImages. Each function returns a self-contained string of rules that a caller can
 * concatenate with others and set as a widget's sheet. None of them keeps state between calls.
 */
#include "ui/StyleRules.h"

namespace style_rules {
namespace {

// Every image path built here starts with this prefix, so changing it moves all images at once,
// including those that imageButton's state lambda composes.
const QString kImages = QStringLiteral(":/OrvicaStudio/ImageResource/");

}  // namespace

QString img(const char* name)
{
    // For "arrow_on_nor.png" this yields url(:/OrvicaStudio/ImageResource/arrow_on_nor.png), the
    // form that every rule below puts after image: or border-image:.
    return QStringLiteral("url(%1%2)").arg(kImages, QLatin1String(name));
}

QString imageButton(const char* type, const char* prefix, bool pressed, bool disabled, const char* disabledImage,
                    const QString& extra)
{
    const QString t = QLatin1String(type);
    // Joins prefix and suffix into one url, so prefix "btn_x" with "_hover.png" names the file
    // btn_x_hover.png in the resource folder.
    const auto state = [prefix](const char* suffix) {
        return QStringLiteral("url(%1%2%3)").arg(kImages, QLatin1String(prefix), QLatin1String(suffix));
    };
    // The base and hover rules are always emitted, and %1 repeats the selector in both. `extra` is
    // pasted verbatim inside the base braces, so it must be complete declarations, each ending in
    // a semicolon.
    QString s = QStringLiteral("%1{border-image:%2;border:none;%3}%1:hover{border-image:%4;}")
                    .arg(t, state("_nor.png"), extra, state("_hover.png"));
    // Pressed and disabled rules are appended only on request, so without them the widget keeps
    // its base or hover image in those states.
    if (pressed)
        s += QStringLiteral("%1:pressed{border-image:%2;}").arg(t, state("_press.png"));
    if (disabled)
        s += QStringLiteral("%1:disabled{border-image:%2;}")
                 .arg(t, disabledImage ? img(disabledImage) : state("_dis.png"));
    return s;
}

QString indicator(int w, int h, const std::vector<const char*>& unchecked, const std::vector<const char*>& checked,
                  bool outline)
{
    // Without outline the base rule gains "outline:none;", and the later .arg calls fill %2 and %3
    // with the indicator width and height.
    QString s = QStringLiteral(
                    "QCheckBox{font-size:14px;spacing:5px;%1}"
                    "QCheckBox::indicator{width:%2px;height:%3px;}")
                    .arg(outline ? QString() : QStringLiteral("outline:none;"))
                    .arg(w)
                    .arg(h);
    // The index order is normal, hover, pressed, disabled. Both vectors are read at indices 0 to
    // 3, so each must hold at least four entries.
    const char* states[] = {"", ":hover", ":pressed", ":disabled"};
    for (int i = 0; i < 4; ++i) {
        // A null name skips only that one rule; the other states are still written.
        if (unchecked[i])
            s += QStringLiteral("QCheckBox::indicator:unchecked%1{image:%2;}")
                     .arg(QLatin1String(states[i]), img(unchecked[i]));
        if (checked[i])
            s += QStringLiteral("QCheckBox::indicator:checked%1{image:%2;}")
                     .arg(QLatin1String(states[i]), img(checked[i]));
    }
    return s;
}

QString radioIndicators(bool outline)
{
    // The single multi-argument arg fills %1 to %9 in order: the outline clause, then the four
    // unchecked and the four checked state images.
    return QStringLiteral(
               "QRadioButton{font-size:14px;color:rgb(186,186,186);spacing:5px;%1}"
               "QRadioButton:disabled{color:#383838;}"
               "QRadioButton::indicator{width:18px;height:18px;}"
               "QRadioButton::indicator:unchecked{image:%2;}"
               "QRadioButton::indicator:unchecked:hover{image:%3;}"
               "QRadioButton::indicator:unchecked:pressed{image:%4;}"
               "QRadioButton::indicator:unchecked:disabled{image:%5;}"
               "QRadioButton::indicator:checked{image:%6;}"
               "QRadioButton::indicator:checked:hover{image:%7;}"
               "QRadioButton::indicator:checked:pressed{image:%8;}"
               "QRadioButton::indicator:checked:disabled{image:%9;}")
        .arg(outline ? QString() : QStringLiteral("outline:none;"), img("btn_select1_nor.png"),
             img("btn_select1_hover.png"), img("btn_select1_2_press.png"), img("btn_select1_dis.png"),
             img("btn_select1_2nor.png"), img("btn_select1_2hover.png"), img("btn_select1_press.png"),
             img("btn_select1_2dis.png"));
}

// `field` lands inside the closed box's base rule, and the disabled rule then overrides its border
// and background.
QString comboRules(const QString& field)
{
    return QStringLiteral(
               "QComboBox{border-radius:3px;padding:0px 2px 1px 5px;font-size:14px;height:24px;"
               "color:rgb(186,186,186);%1}"
               "QComboBox:disabled{border:1px solid #383838;color:#383838;background:transparent;}"
               "QComboBox:pressed{background:#666666;color:#45a4a1;}"
               "QComboBox::drop-down{subcontrol-origin:padding;subcontrol-position:top right;"
               "width:20px;border-left:none;border-top-right-radius:3px;"
               "border-bottom-right-radius:3px;}"
               "QComboBox::down-arrow{image:%2;width:12px;}"
               "QComboBox::down-arrow:disabled{image:%3;}"
               "QComboBox QAbstractItemView{border-radius:2px;selection-background-color:#666666;"
               "outline:none;color:#bababa;background:#333333;padding:0px;}")
        .arg(field, img("arrow_uder_nor.png"), img("arrow_uder_dis.png"));
}

QString spinBox()
{
    // Both buttons sit at the right edge, shifted 7 pixels up and down from centre so that the two
    // 20-pixel buttons stack.
    return QStringLiteral(
               "QSpinBox{height:24px;color:rgb(186,186,186);background:rgb(56,56,56);border:none;}"
               "QSpinBox:disabled{border:1px solid #383838;color:#383838;background:transparent;}"
               "QSpinBox::up-button{subcontrol-origin:border;subcontrol-position:right;"
               "width:12px;height:20px;top:-7px;border:none;}"
               "QSpinBox::down-button{subcontrol-origin:border;subcontrol-position:right;"
               "width:12px;height:20px;bottom:-7px;border:none;}"
               "QSpinBox::up-arrow{image:%1;}QSpinBox::up-arrow:pressed{image:%2;}"
               "QSpinBox::up-arrow:disabled{image:%3;}"
               "QSpinBox::down-arrow{image:%4;}QSpinBox::down-arrow:pressed{image:%5;}"
               "QSpinBox::down-arrow:disabled{image:%6;}")
        .arg(img("arrow_on_nor.png"), img("arrow_on_press.png"), img("arrow_on_dis.png"), img("arrow_uder_nor.png"),
             img("arrow_uder_press.png"), img("arrow_uder_dis.png"));
}

QString settingsSliders()
{
    return QStringLiteral(
        "QSlider::groove:horizontal{height:4px;border-radius:2px;}"
        "QSlider::sub-page:horizontal{background:#2e6663;height:10px;border-radius:2px;}"
        "QSlider::add-page:horizontal{background:#383838;height:10px;border-radius:2px;}"
        "QSlider::handle:horizontal{background:#2e6663;width:12px;margin:-4px 0;border-radius:6px;}"
        "QSlider::handle:horizontal:hover{background:#45a4a1;width:11px;margin:-3px 0;"
        "border-radius:5px;}");
}

}  // namespace style_rules
