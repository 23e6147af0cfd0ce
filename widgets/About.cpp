/*
 * Builds the about box by hand: a shared dialog frame with a title bar and close button, then six
 * centred label rows placed at fixed heights in the body. setupUi fills the labels through
 * retranslateUi. showVersion must run after every retranslateUi, because retranslateUi writes a
 * fixed version text that showVersion replaces with the stored setting. A mouse press anywhere
 * inside the window, or the close button, closes it.
 */
#include "widgets/About.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>

#include "widgets/DialogStyle.h"

namespace {

// One full-width row centring `label` between two spacers.
QLabel* centredRow(QWidget* body, const char* rowName, const char* layoutName, const char* labelName,
                   const QRect& geometry, bool margins)
{
    // The row is placed absolutely in body, not through a layout, so each caller passes its own
    // geometry. The expanding spacers on both sides share the free width and keep the label in the
    // middle.
    auto* row = new QWidget(body);
    row->setObjectName(QLatin1String(rowName));
    row->setGeometry(geometry);
    auto* layout = new QHBoxLayout(row);
    layout->setObjectName(QLatin1String(layoutName));
    layout->setSpacing(6);
    // With margins, 11-pixel contents margins leave a 41-high row 19 pixels for the label; without
    // them the label gets the full row height.
    if (margins)
        layout->setContentsMargins(11, 11, 11, 11);
    else
        layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(row);
    label->setObjectName(QLatin1String(labelName));
    layout->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addWidget(label);
    layout->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    return label;
}

}  // namespace

About::About(QWidget* parent) : QWidget(parent)
{
    setupUi();
    // Frameless, so the only title bar is the one the dialog frame in setupUi draws.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    showVersion();
}

void About::mousePressEvent(QMouseEvent* /*event*/)
{
    // Any mouse button pressed inside the window closes it.
    close();
}

void About::changeLanguage(int /*value*/)
{
    // This order matters: retranslateUi resets the version label, and showVersion puts the stored
    // version back.
    retranslateUi();
    showVersion();
}

void About::showVersion()
{
    // QSettings() uses the application's organization and name. An absent Version gives an empty
    // string, so the label reads "v ".
    m_version->setText(QStringLiteral("v ") + QSettings().value(QStringLiteral("Version")).toString());
}

void About::setupUi()
{
    setObjectName(QStringLiteral("About"));
    resize(421, 344);
    setStyleSheet(QStringLiteral(" font:14px;\ncolor:#bababa;"));
    // The close button spans x 382 to 415 in the 421-wide window. The body gets the dark
    // background here, while the 14 px grey text comes from the window's own sheet.
    const dialog_style::Frame frame = dialog_style::buildFrame(
        this, QStringLiteral("verticalLayout_2"), QStringLiteral("label"), QStringLiteral("toolButton"),
        QRect(382, 5, 33, 22), QStringLiteral("background-color: rgb(51, 51, 51);"));
    m_title = frame.title;
    connect(frame.close, &QToolButton::clicked, this, &QWidget::close);
    QWidget* body = frame.body;

    QLabel* logo =
        centredRow(body, "horizontalWidget_41", "horizontalLayout_7", "label_2", QRect(0, 25, 421, 91), true);
    logo->setMinimumSize(80, 80);
    logo->setStyleSheet(QStringLiteral("border-image: url(:/OrvicaStudio/ImageResource/logo3x.png);"));
    m_name =
        centredRow(body, "horizontalLayoutWidget_2", "horizontalLayout_2", "label_name", QRect(0, 120, 421, 22), false);
    m_name->setStyleSheet(QStringLiteral("font:16px;"));
    m_version =
        centredRow(body, "horizontalLayoutWidget", "horizontalLayout", "label_Ver", QRect(0, 150, 421, 31), false);
    m_url =
        centredRow(body, "horizontalWidget_3", "horizontalLayout_4", "label_version_url", QRect(0, 200, 421, 41), true);
    m_company =
        centredRow(body, "horizontalWidget_4", "horizontalLayout_3", "label_version_4", QRect(0, 229, 421, 41), true);
    m_rights =
        centredRow(body, "horizontalWidget_5", "horizontalLayout_6", "label_version_3", QRect(0, 258, 418, 41), true);

    // Fills every text once; the constructor then calls showVersion to replace the fixed version
    // text.
    retranslateUi();
}

void About::retranslateUi()
{
    setWindowTitle(QCoreApplication::translate("About", "About"));
    m_title->setText(QCoreApplication::translate("About", "关于"));
    m_name->setText(QCoreApplication::translate("About", "Orvica Studio"));
    m_version->setText(QStringLiteral("v 1.0.0.1"));
    m_url->setText(QCoreApplication::translate("About", "www.tarsin.invalid"));
    m_company->setText(QCoreApplication::translate("About", "塔辛科技有限公司 版权所有"));
    m_rights->setText(QCoreApplication::translate("About", "Copyright © Tarsin Technology. All Rights Reserved."));
}
