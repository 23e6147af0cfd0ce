/*
 * Draws one source file as a fixed 154 x 100 checkable tile. It holds a preview area, a read-only
 * file-name line and two small right-aligned corner labels for duration and file count, all on a
 * container inset by the 2-pixel border. Selection goes through the radio button's checked state.
 * A plain click checks the tile, and auto-exclusivity then unchecks its sibling tiles. Ctrl-click
 * adds the tile to the selection, and Shift-click leaves the range to whoever receives
 * shiftselect. Every check emits selected(index) through _toggled, and every plain click also
 * emits selectchange.
 */
#include "widgets/FileIcon.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

#include "widgets/formatHms.h"

namespace {

const char kCornerLabelStyle[] = "color:#bababa;\nbackground-color: transparent;\nfont:10px;";

QLabel* cornerLabel(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setEnabled(true);
    // Right-to-left direction together with right alignment ends the text at the label's right
    // edge, so longer text grows leftward.
    label->setLayoutDirection(Qt::RightToLeft);
    label->setStyleSheet(QString::fromLatin1(kCornerLabelStyle));
    label->setFrameShape(QFrame::NoFrame);
    label->setFrameShadow(QFrame::Plain);
    label->setLineWidth(1);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

}  // namespace

FileIcon::FileIcon(QWidget* parent) : QRadioButton(parent)
{
    // The pointer signals may be queued to the editor window.
    qRegisterMetaType<QRadioButton*>("QRadioButton*");
    setupUi();
    // Only checking emits selected. A tile unchecked by a sibling emits nothing.
    connect(this, &QAbstractButton::toggled, this, &FileIcon::_toggled);
}

void FileIcon::setFileName(QString name)
{
    m_fileName->setText(name);
    // A name longer than the tile shows its start, not its end.
    m_fileName->setCursorPosition(0);
}

void FileIcon::setDuration(double seconds)
{
    // The text comes from formatHms; retranslateUi shows 00:00:00 until this is called.
    m_duration->setText(formatHms(seconds));
}

void FileIcon::_toggled(bool checked)
{
    if (checked)
        emit selected(index);
}

void FileIcon::mousePressEvent(QMouseEvent* event)
{
    // The base press handler is never called, so the tile changes state only through the code
    // below.
    if (event->button() != Qt::LeftButton)
        return;
    // Compared for equality: Ctrl together with Shift is a plain click.
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers == Qt::ControlModifier) {
        // Ctrl on a tile that is already checked does nothing; it does not uncheck it.
        if (!isChecked()) {
            // Added to the selection: the other checked tiles stay checked.
            setAutoExclusive(false);
            setChecked(true);
            // Restored so that a later plain click clears the other tiles again.
            setAutoExclusive(true);
        }
        return;
    }
    if (modifiers == Qt::ShiftModifier) {
        // The tile's own state is left unchanged.
        emit shiftselect(this);
        return;
    }
    // A click on a tile that is already checked does not toggle it, so selected is emitted
    // directly here. Otherwise setChecked emits it through toggled.
    if (isChecked())
        emit selected(index);
    else
        setChecked(true);
    // Sent for every plain left click, after the checked state has been updated.
    emit selectchange(this);
}

void FileIcon::keyPressEvent(QKeyEvent* event)
{
    // Every other key, including Space, stops here and never reaches the radio button's own key
    // handling.
    if (event->modifiers() == Qt::ControlModifier && event->key() == Qt::Key_A)
        emit selectallitem();
}

void FileIcon::setupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("FileIcon"));
    resize(154, 100);
    setMinimumSize(154, 100);
    setMaximumSize(154, 100);
    // Minimum, maximum and policy all pin the tile at 154 x 100, so layouts cannot stretch it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setStyleSheet(
        QStringLiteral("QRadioButton::indicator{\n  border: 0px solid   #45a4a1;\n}\n"
                       "QRadioButton::unchecked{\n  border: 0px solid   #45a4a1;\n}\n"
                       "QRadioButton::checked{\n  border: 2px solid   #45a4a1;\n}\n"
                       "QRadioButton{\n  spacing: 5px;\n  font-size: 14px;\n  border: 2px solid   #45a4a1;\n"
                       "  background-color:#0f0f0f;\n  color: rgb(186, 186, 186);\n  outline: none;\n}\n"
                       "QWidget{\n  background-color:#0f0f0f;\n  outline: none;\n}\n"));
    setChecked(false);

    auto* container = new QWidget(this);
    container->setObjectName(QStringLiteral("widget"));
    // Inset by 2 on each side for the 2-pixel border that the style sheet draws.
    container->setGeometry(2, 2, 150, 95);

    m_duration = cornerLabel(container, "labelDuration", QRect(95, 60, 51, 20));

    m_preview = new QLabel(container);
    m_preview->setObjectName(QStringLiteral("labelPreview"));
    m_preview->setGeometry(0, 0, 150, 75);
    m_preview->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_preview->setMinimumSize(150, 75);
    m_preview->setMaximumSize(150, 75);
    m_preview->setAlignment(Qt::AlignCenter);

    // A read-only line edit rather than a label, so a long name can be scrolled to its start in
    // setFileName.
    m_fileName = new QLineEdit(container);
    m_fileName->setObjectName(QStringLiteral("labelFilename"));
    m_fileName->setGeometry(2, 75, 151, 20);
    m_fileName->setStyleSheet(QStringLiteral("color:#bababa;\nfont:10px;\nbackground-color:transparent ;\nborder:0;"));
    m_fileName->setReadOnly(true);

    m_fileCount = cornerLabel(container, "labelFileCount", QRect(110, 0, 41, 20));

    // The count lies on top.
    m_preview->raise();
    m_duration->raise();
    m_fileName->raise();
    m_fileCount->raise();

    retranslateUi();
    // Runs after every child exists so that any on_..._... slot can find its object by name.
    QMetaObject::connectSlotsByName(this);
}

void FileIcon::retranslateUi()
{
    setWindowTitle(QCoreApplication::translate("FileIcon", "FileIcon"));
    m_duration->setText(QCoreApplication::translate("FileIcon", "00:00:00"));
    // The preview and count start empty, and the name starts as a placeholder.
    m_preview->setText(QString());
    m_fileName->setText(QCoreApplication::translate("FileIcon", "name"));
    m_fileCount->setText(QString());
}
