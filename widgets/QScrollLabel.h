#pragma once
// A thin busy bar (174 x 4) across which a block slides, one step every
// 100 ms, a pass every 3 s.

#include <QLabel>

class QTimer;

class QScrollLabel : public QLabel {
    Q_OBJECT

public:
    explicit QScrollLabel(QWidget* parent = nullptr);
    ~QScrollLabel() override;

public slots:
    // Shows the bar and moves the block on from where it stopped.
    void startScrolling();
    void stopScrolling();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void advance();

    int m_step = 6;     // pixels per tick
    int m_counter = 0;  // ticks since the block last wrapped
    QTimer* m_timer = nullptr;
};
