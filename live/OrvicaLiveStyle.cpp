/*
 * Styles the live window by pairing each control's object name with a style sheet, and applying
 * the pairs after the editor's window-wide sheet. sheets() builds the whole list again on every
 * call. Controls that look alike share one string, such as the separators, combo boxes and refresh
 * buttons. apply() looks each name up anywhere under the window; a name with no object is warned
 * about and skipped, so the other controls still get their sheets.
 */
#include "live/OrvicaLiveStyle.h"

#include "ui/OrvicaStudioStyle.h"
#include "ui/StyleRules.h"

#include <QWidget>

#include <utility>
#include <vector>

namespace live_style {
namespace {

using namespace style_rules;

// One flat dark fill shared by every line separator entry below; changing it restyles them all at
// once.
const QString kSeparator = QStringLiteral("background-color:#1c1c1c;");

// The connection state: the camera mark, greyed while no camera is there;
// the text stays readable while the button is disabled.
QString statusRadio()
{
    // Checked and unchecked use the same picture, so the mark changes only with the enabled state;
    // one arg call fills %1 and %2 with the two image URLs.
    return QStringLiteral(
               "QRadioButton{spacing:5px;font-size:14px;color:rgb(186,186,186);}"
               "QRadioButton::indicator{width:18px;height:18px;padding-right:0px;}"
               "QRadioButton::indicator:unchecked,QRadioButton::indicator:checked{image:%1;}"
               "QRadioButton::indicator:unchecked:disabled,"
               "QRadioButton::indicator:checked:disabled{image:%2;}")
        .arg(img("icon_top.png"), img("icon_top_dis.png"));
}

// Shared by the output file and key fields: the fill lightens on hover, and fill and text both
// darken while the field is disabled.
QString lineEdit()
{
    return QStringLiteral(
        "QLineEdit{background:rgb(56,56,56);border:1px solid rgb(56,56,56);"
        "height:25px;font-size:14px;color:#bababa;}"
        "QLineEdit:hover{background:#666666;}"
        "QLineEdit:pressed{background:#383838;}"
        "QLineEdit:disabled{background:#383838;color:#666666;}");
}

// A stream button: its picture stretched over the button, the text after
// the glyph at the picture's left.
QString streamButton(const char* image, int textLeft, const QString& states = QString())
{
    // The three arg calls fill %1, %2 and %3 in turn. `states` comes after the base rule so its
    // pseudo-state rules refine it; an empty `states` gives a button that looks the same in every
    // state, as for the two wait buttons.
    return QStringLiteral(
               "QToolButton{border-image:%1;border:none;padding-left:%2px;color:#bababa;"
               "font-size:12px;}%3")
        .arg(img(image))
        .arg(textLeft)
        .arg(states);
}

// Pairs of object name and sheet, in the order apply() sets them; each name has to match a
// control's objectName in the window, or it is only warned about.
std::vector<std::pair<const char*, QString>> sheets()
{
    // Built once per call and reused by both refresh buttons, the connection's and the audio
    // list's.
    const QString refresh =
        imageButton("QToolButton", "btn_Refresh", true, true, nullptr, QStringLiteral("width:15px;height:15px;"));
    const QString modeRadio = radioIndicators(false);
    // One combo sheet for the mode, resolution and audio lists, passing a flat border and fill to
    // the shared combo rules.
    const QString combo = comboRules(QStringLiteral("border:0px solid gray;background:rgb(56,56,56);"));
    // The hover image's name has a blank before its suffix: quoted.
    const QString liveHover = QStringLiteral(
        "QToolButton:hover{border-image:url(\":/OrvicaStudio/ImageResource/btn_live1_hover .png\");"
        "color:#2a2b2b;}");

    // The stop and default stream buttons swap pictures on hover and press, and the default one
    // also darkens its text to the window colour there.
    return {
        {"centralWidget", QStringLiteral("background-color: #2a2b2b")},
        {"rb_Connect", statusRadio()},
        {"line_toplink", kSeparator},
        {"toolButtonconnect_Refresh", refresh},
        {"line_toplink2", kSeparator},
        {"line_7", kSeparator},
        {"checkBoxlive360",
         indicator(25, 25, {"btn_360_nor.png", "btn_360_hover.png", "btn_360_press.png", "btn_360_dis.png"},
                   {"btn_Tiling_nor.png", "btn_Tiling_hover.png", "btn_Tiling_press.png", "btn_Tiling_dis.png"}, true)},
        {"widget_live_bottom", QStringLiteral("background-color: #2a2b2b;")},
        {"line", kSeparator},
        {"radioButton_mode360", modeRadio},
        {"radioButton_mode180", modeRadio},
        {"comboBox_Mode", combo},
        {"comboBoxResolution", combo},
        {"spinBoxBitrate", spinBox()},
        {"line_2", kSeparator},
        {"widget_5", settingsSliders()},
        {"comboBoxAudio", combo},
        {"toolButton_AudioRefresh", refresh},
        // Checked is muted.
        {"checkBox_mic", indicator(18, 18,
                                   {"btn_microphone1_nor.png", "btn_microphone1_hover.png", "btn_microphone1_press.png",
                                    "btn_microphone1_dis.png"},
                                   {"btn_microphone1_sel.png", "btn_microphone2_hover.png", "btn_microphone2_press.png",
                                    "btn_microphone2_diss.png"},
                                   true)},
        {"checkBox_voice",
         indicator(
             18, 18, {"btn_volume1_nor.png", "btn_volume1_hover.png", "btn_volume1_press.png", "btn_volume1_dis.png"},
             {"btn_volume2_nor.png", "btn_volume2_hover.png", "btn_volume2_press.png", "btn_volume2_dis.png"}, true)},
        {"line_5", kSeparator},
        {"lineEdit_OutputFile", lineEdit()},
        {"lineEdit_Key", lineEdit()},
        {"line_6", kSeparator},
        {"toolButton_livestopwait", streamButton("btn_live2_waite.png", 35)},
        {"toolButton_livestop",
         streamButton("btn_live2_nor.png", 35,
                      QStringLiteral("QToolButton:hover{border-image:%1;}QToolButton:pressed{border-image:%2;}")
                          .arg(img("btn_live2_hover.png"), img("btn_live2_press.png")))},
        {"toolButton_livedefault",
         streamButton("btn_live1_nor.png", 20,
                      liveHover + QStringLiteral("QToolButton:pressed{border-image:%1;color:#2a2b2b;}")
                                      .arg(img("btn_live1_press.png")))},
        {"toolButton_livewait", streamButton("btn_live1_wait.png", 35)},
        {"label_livetext", QStringLiteral("QLabel{color:red;font-size:11px;}")},
        {"line_3", kSeparator},
    };
}

}  // namespace

// The window sheet goes first; a sheet set on a child afterwards carries that child's own rules,
// which Qt applies over those it inherits from the window.
void apply(QWidget* window)
{
    window->setStyleSheet(editor_style::windowSheet());
    for (const auto& entry : sheets()) {
        // findChild searches all descendants, not only direct children, and returns a single match
        // if several objects share the name.
        QWidget* w = window->findChild<QWidget*>(QLatin1String(entry.first));
        if (w)
            w->setStyleSheet(entry.second);
        else
            qWarning("live style: no object %s", entry.first);
    }
}

}  // namespace live_style
