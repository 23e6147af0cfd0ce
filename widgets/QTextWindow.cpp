/*
 * Builds a fixed-size framed label and keeps the untranslated source of its text so that it can be
 * translated again. Only after the "Add Successfully" text does a single-shot timer hide the
 * window.
 */
#include "widgets/QTextWindow.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int kAddedToastMs = 750;
}

QTextWindow::QTextWindow(QWidget* parent) : QDialog(parent)
{
    setupUi();
    // Frameless and with a translucent background, only the styled frame is visible.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &QTextWindow::changeTimeout);
}

void QTextWindow::showCalculatingDepth()
{
    // Only the source text is stored; retranslateUi looks it up with tr() each time, so a later
    // language change still applies.
    m_message = QT_TR_NOOP("Calculating depth...");
    retranslateUi();
}

void QTextWindow::showAddSuccessfully()
{
    m_message = QT_TR_NOOP("Add Successfully");
    retranslateUi();
    // start() on a running timer restarts it, so repeated adds each get the full 750 ms.
    m_timer.start(kAddedToastMs);
}

void QTextWindow::retranslate()
{
    retranslateUi();
}

void QTextWindow::changeTimeout()
{
    hide();
}

void QTextWindow::setupUi()
{
    setObjectName(QStringLiteral("QTextWindow"));
    resize(422, 50);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    frame->setStyleSheet(
        QStringLiteral("QFrame\n{\nbackground-color: rgb(51, 51, 51);\n"
                       "border: 1px solid #494949;\n border-radius:2px;\n}"));
    layout->addWidget(frame);
    m_text = new QLabel(frame);
    m_text->setObjectName(QStringLiteral("label_MainPrompt"));
    m_text->setGeometry(2, 13, 410, 20);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setStyleSheet(QStringLiteral("QLabel\n{\nfont:14px;\ncolor:#bababa;\nborder: 0px solid   #383838;\n}\n"));
    // The label shows the translation of m_message, which is "None" until one of the show methods
    // sets it.
    retranslateUi();
    QMetaObject::connectSlotsByName(this);
}

void QTextWindow::retranslateUi()
{
    setWindowTitle(QCoreApplication::translate("QTextWindow", "QTextWindow"));
    m_text->setText(tr(m_message));
}
