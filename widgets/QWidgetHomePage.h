#pragma once
// The welcome page: the home picture scaled to cover the whole page,
// centred, cut at the two sides that stick out.

#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QWidget>

class QWidgetHomePage : public QWidget {
    Q_OBJECT

public:
    QWidgetHomePage();

    // Where a picture of `picture` size lands on a page of `page` size:
    // scaled with its aspect ratio kept until it covers the page, centred.
    static QRect coverRect(const QSize& page, const QSize& picture);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    QPixmap m_pixmap;
};
