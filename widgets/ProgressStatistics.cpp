/*
 * Holds the style sheets shared by both progress dialogs and the helper for their statistics row.
 * build creates the row widget and its three labels, which their Qt parents own. The struct keeps
 * only raw pointers, so build must run before setFormTexts, set or showLabels uses them. set shows
 * or hides the whole row, while showLabels changes only its labels.
 */
#include "widgets/ProgressStatistics.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>

#include "widgets/formatHms.h"

namespace progress_style {
// Plain char arrays, which callers turn into sheets with QString::fromLatin1, so they must stay
// Latin-1.
const char kLabel[] = "font:14px;\ncolor:#bababa;";
const char kStatistics[] = " color:#45a4a1;\n  font: 10px;";
const char kBar[] =
    "QProgressBar{\n        border: none;\n        color: white;\n        text-align: center;\n"
    "        background:rgb(68, 69, 73);\n}\nQProgressBar::chunk {\n        border: none;\n"
    "        background: #45a4a1;\n}";
const char kOkImage[] = "QLabel{border-image: url(:/OrvicaStudio/ImageResource/ok.png);}";
const char kFailImage[] = "QLabel{border-image: url(:/OrvicaStudio/ImageResource/fail.png);}";
}  // namespace progress_style

void ProgressStatistics::build(QWidget* parent, int x, int y, int width, int height)
{
    row = new QWidget(parent);
    row->setObjectName(QStringLiteral("layoutStatistics"));
    row->setGeometry(x, y, width, height);
    row->setMinimumHeight(25);
    auto* layout = new QHBoxLayout(row);
    layout->setObjectName(QStringLiteral("horizontalLayout_1"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    info = new QLabel(row);
    info->setObjectName(QStringLiteral("labelInfo"));
    time = new QLabel(row);
    time->setObjectName(QStringLiteral("labelTime"));
    fps = new QLabel(row);
    fps->setObjectName(QStringLiteral("labelFPS"));
    fps->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (QLabel* l : {info, time, fps}) {
        l->setMinimumHeight(22);
        l->setStyleSheet(QString::fromLatin1(progress_style::kStatistics));
        layout->addWidget(l);
    }
}

void ProgressStatistics::setFormTexts(const QString& estimatedTimeLeft)
{
    info->setText(estimatedTimeLeft);
    time->setText(QStringLiteral("00:00:00"));
    fps->setText(QStringLiteral("15fps"));
}

// Frame rate example: 29.97 gives "29.97fps", and 30 gives "30.00fps".
void ProgressStatistics::set(double sec, double framesPerSecond)
{
    if (sec <= 0) {
        row->hide();
        showLabels(false);
        return;
    }
    // The labels are shown again here, so a showLabels(false) from an end state or from
    // showorhide_time_fps lasts only until the next positive estimate.
    showLabels(true);
    row->show();
    time->setText(formatHms(sec));
    fps->setText(QString::number(framesPerSecond, 'f', 2) + QStringLiteral("fps"));
}

void ProgressStatistics::showLabels(bool visible)
{
    // The row keeps its place in the parent; only the labels disappear.
    for (QLabel* l : {info, time, fps})
        l->setVisible(visible);
}
