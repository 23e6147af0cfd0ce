// A render queue on screen for a real drag: four rows, the window at the
// screen's top-left corner. Prints "READY <x> <y>" with the global centre of
// row 0 once the window is shown, "ROWCHANGE <from> <to>" for every
// sigRowChange, and "ORDER <names>" when a drag has ended; then exits.

#include <QApplication>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>

#include <cstdio>

#include "widgets/MyTableView.h"

namespace {

void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// MyTableView's mouse-move handler returns once its drag has ended.
class ReportingView : public MyTableView {
protected:
    void mouseMoveEvent(QMouseEvent* event) override
    {
        MyTableView::mouseMoveEvent(event);
        if (!m_reported && model()->property("dragged").toBool()) {
            m_reported = true;
            QString names;
            for (int r = 0; r < model()->rowCount(); ++r)
                names += model()->index(r, 0).data().toString();
            say(QStringLiteral("ORDER ") + names);
            QTimer::singleShot(0, qApp, &QApplication::quit);
        }
    }

private:
    bool m_reported = false;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QStandardItemModel model;
    for (const char* name : {"A", "B", "C", "D"})
        model.appendRow({new QStandardItem(QString::fromLatin1(name)), new QStandardItem(QStringLiteral("waiting"))});
    ReportingView view;
    view.setStandardModel(&model);
    view.horizontalHeader()->hide();
    view.verticalHeader()->hide();
    view.verticalHeader()->setMinimumSectionSize(30);
    view.verticalHeader()->setDefaultSectionSize(30);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    QObject::connect(&view, &MyTableView::sigRowChange, [&model](int from, int to) {
        model.setProperty("dragged", true);
        say(QStringLiteral("ROWCHANGE %1 %2").arg(from).arg(to));
    });
    view.setGeometry(0, 0, 300, 200);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return 1;
    const QPoint row0 = view.viewport()->mapToGlobal(QPoint(60, 15));
    say(QStringLiteral("READY %1 %2").arg(row0.x()).arg(row0.y()));
    return app.exec();
}
