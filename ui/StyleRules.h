#pragma once
// The pieces the windows' style sheets are made of: references to the
// program's images under ":/OrvicaStudio/ImageResource/", buttons and
// indicators drawn by those images, and the dark fields, lists and sliders
// that the editor and the live window share.

#include <QString>

#include <vector>

namespace style_rules {

// "url(:/OrvicaStudio/ImageResource/<name>)".
QString img(const char* name);

// A button of `type` (a class selector) drawn by the border images
// "<prefix>_nor.png", "_hover.png" and, when asked, "_press.png" and a
// disabled image ("_dis.png" unless named); `extra` goes into the base rule.
QString imageButton(const char* type, const char* prefix, bool pressed, bool disabled,
                    const char* disabledImage = nullptr, const QString& extra = QString());

// Check-box indicator images of w x h pixels: unchecked and checked, each
// normal, hover, pressed, disabled (a null name leaves that state without a
// rule). Without `outline` the box draws no focus outline.
QString indicator(int w, int h, const std::vector<const char*>& unchecked, const std::vector<const char*>& checked,
                  bool outline);

// Radio buttons with the round select images, 18 x 18.
QString radioIndicators(bool outline);

// Combo boxes with the down arrow and the dark popup list; `field` gives the
// border and background of the closed box.
QString comboRules(const QString& field);

// Integer spin boxes with the arrow images, on a dark field.
QString spinBox();

// Horizontal sliders: a thin groove, teal on the left of a round handle.
QString settingsSliders();

}  // namespace style_rules
