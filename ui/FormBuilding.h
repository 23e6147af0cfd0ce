#pragma once
// Small helpers with which the windows' forms build their widget trees.
// Included by form sources only: NEW is a short macro name on purpose.

#include <QFrame>
#include <QLayout>
#include <QSpacerItem>
#include <QWidget>

// Creates `name` as a child of `parent` and names it after the member, so the
// object name and the member can never drift apart.
#define NEW(Type, name, parent) \
    name = new Type(parent);    \
    name->setObjectName(QStringLiteral(#name))

namespace form {

inline void box(QLayout* layout, int spacing, int left, int top, int right, int bottom)
{
    layout->setSpacing(spacing);
    layout->setContentsMargins(left, top, right, bottom);
}

inline void fixedHeight(QWidget* w, int h)
{
    w->setMinimumHeight(h);
    w->setMaximumHeight(h);
}

inline void fixedWidth(QWidget* w, int width)
{
    w->setMinimumWidth(width);
    w->setMaximumWidth(width);
}

inline void fixedSize(QWidget* w, int width, int height)
{
    w->setMinimumSize(width, height);
    w->setMaximumSize(width, height);
}

inline QSpacerItem* stretch()
{
    return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}
inline QSpacerItem* vStretch()
{
    return new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
}
// A horizontal spacer of a given size hint.
inline QSpacerItem* spacer(int w, int h)
{
    return new QSpacerItem(w, h, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

inline void makeLine(QFrame* frame, QFrame::Shape shape)
{
    frame->setFrameShape(shape);
    frame->setFrameShadow(QFrame::Sunken);
}

}  // namespace form
