/*
 * A 100 ms timer advances a tick counter and repaints the bar, and each paint draws the block from
 * that counter.
 */
#include "widgets/QScrollLabel.h"

#include <QPainter>
#include <QTimer>

namespace {
constexpr int kBlockWidth = 138;
}

QScrollLabel::QScrollLabel(QWidget* parent) : QLabel(parent)
{
    setMinimumWidth(174);
    setMaximumWidth(174);
    setMinimumHeight(4);
    setMaximumHeight(4);
    QPalette p = palette();
    p.setColor(QPalette::All, QPalette::Window, QColor(25, 25, 25));
    setPalette(p);
    setAutoFillBackground(true);
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, [this] { advance(); });
}

QScrollLabel::~QScrollLabel()
{
    delete m_timer;
}

void QScrollLabel::startScrolling()
{
    show();
    m_timer->start(100);
}

void QScrollLabel::stopScrolling()
{
    m_timer->stop();
    hide();
}

void QScrollLabel::advance()
{
    update();
    ++m_counter;
    // With step 6 on 174 pixels, tick 30 gives 180 > 174 and wraps to 0, so ticks 0 to 29 make one
    // pass.
    if (m_step * m_counter > width())
        m_counter = 0;
}

void QScrollLabel::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    QPainter painter(this);
    // The block's right edge sits at counter × step: at tick 0 it spans -138 to 0 and is hidden,
    // at tick 29 it spans 36 to 174.
    painter.fillRect(m_counter * m_step - kBlockWidth, 0, kBlockWidth, 4, QColor(69, 164, 161));
}
