/*
 * Builds a frameless yes/no dialog whose message depends on its kind, and records the answer in
 * result before closing. setupUi gives the widgets object names that connectSlotsByName matches to
 * the on_..._clicked slots. Renaming such an object therefore disconnects its slot without any
 * error.
 */
#include "widgets/InfoWindow.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "widgets/DialogStyle.h"

InfoWindow::InfoWindow(QWidget* parent, int kind) : QDialog(parent), m_kind(kind)
{
    setupUi();
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // Other kinds leave the message empty until setText is called. setText also replaces these
    // texts.
    if (m_kind == DeleteSources)
        m_message->setText(tr("Are you sure to delete the file?"));
    else if (m_kind == DeleteTask)
        m_message->setText(tr("Are you sure to delete the task?"));
}

void InfoWindow::setText(const QString& text)
{
    m_message->setText(text);
}

void InfoWindow::on_pushButton_YES_clicked()
{
    // close() ends a running exec(); the caller reads result afterwards.
    result = 1;
    close();
}

void InfoWindow::on_pushButton_NO_clicked()
{
    result = 2;
    close();
}

void InfoWindow::on_toolButton_clicked()
{
    result = 2;
    close();
}

void InfoWindow::setupUi()
{
    setObjectName(QStringLiteral("InfoWindow"));
    resize(400, 209);
    setStyleSheet(QString::fromLatin1(dialog_style::kBodyLabels));

    // The title's close button is named toolButton, so on_toolButton_clicked reaches it.
    const dialog_style::Frame frame = dialog_style::buildFrame(
        this, QStringLiteral("verticalLayout"), QStringLiteral("label"), QStringLiteral("toolButton"),
        QRect(360, 5, 33, 22), QStringLiteral("QWidget{background-color:#333333;}"));
    m_title = frame.title;
    QWidget* body = frame.body;

    m_message = new QLabel(body);
    m_message->setObjectName(QStringLiteral("LabInfo"));
    m_message->setGeometry(0, 60, 401, 20);
    m_message->setAlignment(Qt::AlignCenter);

    auto* strip = new QWidget(body);
    strip->setObjectName(QStringLiteral("horizontalLayoutWidget"));
    strip->setGeometry(30, 120, 351, 41);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setObjectName(QStringLiteral("horizontalLayout"));
    stripLayout->setSpacing(10);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    // The expanding spacer pushes both buttons to the right end of the strip.
    stripLayout->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_yes = new QPushButton(strip);
    m_yes->setObjectName(QStringLiteral("pushButton_YES"));
    m_no = new QPushButton(strip);
    m_no->setObjectName(QStringLiteral("pushButton_NO"));
    for (QPushButton* b : {m_yes, m_no}) {
        b->setMinimumSize(60, 25);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        b->setStyleSheet(QString::fromLatin1(dialog_style::kButton));
        stripLayout->addWidget(b);
    }

    retranslateUi();
    // Runs after every object exists and is named; an object created later would not be connected.
    QMetaObject::connectSlotsByName(this);
}

void InfoWindow::retranslateUi()
{
    setWindowTitle(QCoreApplication::translate("InfoWindow", "InfoWindow"));
    m_title->setText(QCoreApplication::translate("InfoWindow", "Info"));
    m_yes->setText(QCoreApplication::translate("InfoWindow", "Yes"));
    m_no->setText(QCoreApplication::translate("InfoWindow", "No"));
}
