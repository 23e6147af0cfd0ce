/*
 * Holds the dark dialog style sheets and builds the shared title bar and frame. buildFrame makes
 * the title bar through buildTitleBar and stacks it over an empty body in a margin-less layout. It
 * returns the pieces a dialog fills in; the bar widget itself is reachable only through the
 * layout. kButton and buttonFor carry the same button rules, once for every QPushButton and once
 * for a single named button.
 */
#include "widgets/DialogStyle.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

namespace dialog_style {

namespace {

// These rules have no leading selector. buttonFor prepends one and fills each %1 with it for the
// hover and pressed states.
const char kButtonRules[] =
    "{\n  background-color: transparent;\n  color: #bababa;\n  font: 14px;\n"
    "  border: 1px solid #383838;\n  border-radius: 2px;\n  min-width: 70px;\n  height: 25px;\n"
    "  padding: 0px 8px;\n"
    "  top: 2px;\n}\n"
    "%1:hover\n{\n  background-color: #444444;\n  color: #d8d8d8;\n  border: none;\n}\n"
    "%1:pressed\n{\n  background-color: #333333;\n  color: #8e8e8e;\n  border: none;\n}\n";

}  // namespace

const char kButton[] =
    "QPushButton\n{\n  background-color: transparent;\n  color: #bababa;\n  font: 14px;\n"
    "  border: 1px solid #383838;\n  border-radius: 2px;\n  min-width: 70px;\n  height: 25px;\n"
    "  padding: 0px 8px;\n"
    "  top: 2px;\n}\n"
    "QPushButton:hover\n{\n  background-color: #444444;\n  color: #d8d8d8;\n  border: none;\n}\n"
    "QPushButton:pressed\n{\n  background-color: #333333;\n  color: #8e8e8e;\n  border: none;\n}\n";

QString buttonFor(const QString& objectName)
{
    // Example: the object name ok gives rules for QPushButton#ok, then QPushButton#ok:hover and
    // QPushButton#ok:pressed.
    const QString selector = QStringLiteral("QPushButton#") + objectName;
    return selector + QString::fromLatin1(kButtonRules).arg(selector);
}

const char kCloseButton[] =
    "QToolButton\n{\n  border: none;\n  background: transparent;\n"
    "  image: url(:/OrvicaStudio/ImageResource/top_shut_nor.png);\n}\n"
    "QToolButton:hover\n{\n  image: url(:/OrvicaStudio/ImageResource/top_shut_hover.png);\n}\n"
    "QToolButton:pressed\n{\n  image: url(:/OrvicaStudio/ImageResource/top_shut_press.png);\n}\n";

const char kBodyLabels[] = "\nQLabel\n{\nfont:14px;\ncolor:#bababa;\n}\n";

const char kTitleBar[] = "background-color: rgb(35, 35, 35);";

TitleBar buildTitleBar(QWidget* parent, const QString& titleName, const QString& closeName, int closeX, int closeY,
                       int closeWidth, int closeHeight)
{
    TitleBar t;
    t.bar = new QWidget(parent);
    t.bar->setObjectName(QStringLiteral("widget"));
    // The fixed height keeps the frame layout from stretching the bar, so the body takes all the
    // remaining height.
    t.bar->setFixedHeight(34);
    t.bar->setStyleSheet(QString::fromLatin1(kTitleBar));
    t.title = new QLabel(t.bar);
    t.title->setObjectName(titleName);
    // The bar has no layout, so the title and close button are placed absolutely. The close
    // button's position must therefore suit the dialog's width.
    t.title->setGeometry(10, 5, 54, 21);
    t.close = new QToolButton(t.bar);
    t.close->setObjectName(closeName);
    t.close->setGeometry(closeX, closeY, closeWidth, closeHeight);
    t.close->setStyleSheet(QString::fromLatin1(kCloseButton));
    t.close->setIconSize(QSize(20, 20));
    return t;
}

Frame buildFrame(QWidget* dialog, const QString& layoutName, const QString& titleName, const QString& closeName,
                 const QRect& closeAt, const QString& bodyStyle)
{
    auto* layout = new QVBoxLayout(dialog);
    layout->setObjectName(layoutName);
    layout->setSpacing(0);
    // No margins or spacing, so the bar touches the window edges and the body starts right under
    // it.
    layout->setContentsMargins(0, 0, 0, 0);

    const TitleBar bar =
        buildTitleBar(dialog, titleName, closeName, closeAt.x(), closeAt.y(), closeAt.width(), closeAt.height());
    layout->addWidget(bar.bar);

    auto* body = new QWidget(dialog);
    body->setObjectName(QStringLiteral("widget_2"));
    body->setStyleSheet(bodyStyle);
    // Added after the bar, so it sits below it.
    layout->addWidget(body);
    return {bar.title, bar.close, body};
}

}  // namespace dialog_style
