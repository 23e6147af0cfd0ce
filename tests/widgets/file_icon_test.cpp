// The source tiles: what a click with each modifier selects and reports,
// Ctrl+A, and the duration text.

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>

#include "tests/widgets/widgets_test_support.h"
#include "widgets/FileIcon.h"

using widgets_test::child;

namespace {

// Three tiles side by side under one parent, so that auto-exclusivity acts
// among them as in the editor's list; every signal goes into one log.
struct TileRow {
    // The parent owns the three tiles and deletes them with the row; sharing this one parent is
    // what lets auto-exclusivity treat them as a single group.
    QWidget parent;
    FileIcon* tiles[3];
    // One entry per signal, in the order the signals arrive, so a case can compare the whole
    // sequence in one check.
    QStringList log;

    TileRow()
    {
        // Each tile is 154 wide (see form), so a step of 160 px leaves a 6 px gap and no tile
        // covers another; 3 × 160 = 480 is the parent width set below.
        for (int i = 0; i < 3; ++i) {
            tiles[i] = new FileIcon(&parent);
            tiles[i]->move(160 * i, 0);
            // Indices 10, 11 and 12 differ from the positions 0, 1 and 2, so a "selected" line
            // shows that the signal carries the index field and not the tile's position.
            tiles[i]->index = 10 + i;
            // The position, used in the log lines of signals that carry a button pointer or no
            // argument.
            const QString n = QString::number(i);
            QObject::connect(tiles[i], &FileIcon::selected,
                             [this](int index) { log << QStringLiteral("selected %1").arg(index); });
            // A local copy so the lambdas can capture the pointer itself by value.
            FileIcon* tile = tiles[i];
            // The pointer signals must name the tile that was clicked.
            QObject::connect(tile, &FileIcon::selectchange, [this, n, tile](QRadioButton* b) {
                // "?" stands for a pointer other than the emitting tile, so a wrong argument makes
                // the log comparison fail.
                log << QStringLiteral("selectchange ") + (b == tile ? n : QStringLiteral("?"));
            });
            QObject::connect(tile, &FileIcon::shiftselect, [this, n, tile](QRadioButton* b) {
                log << QStringLiteral("shiftselect ") + (b == tile ? n : QStringLiteral("?"));
            });
            QObject::connect(tiles[i], &FileIcon::selectallitem,
                             [this, n] { log << QStringLiteral("selectallitem ") + n; });
        }
        // 480 × 100 covers all three tiles, so a click at any of them lands on the tile.
        parent.resize(480, 100);
    }
    // One character per tile in order, e.g. "x.x" when the first and third are checked, the same
    // form as the cases' before and after strings.
    QString checked() const
    {
        QString s;
        for (FileIcon* t : tiles)
            s += t->isChecked() ? QLatin1Char('x') : QLatin1Char('.');
        return s;
    }
};

}  // namespace

class FileIconTest : public QObject {
    Q_OBJECT

private slots:
    void clicks()
    {
        struct Case {
            const char* name;
            // Which tile gets the click, which button and which modifiers.
            const char* before;  // checked tiles, 'x' per tile
            int tile;
            Qt::MouseButton button;
            Qt::KeyboardModifiers modifiers;
            // The expected log lines in order; an empty list means no signal at all.
            QStringList log;
            // The expected result of checked() after the click.
            const char* after;
        };
        // Ctrl-click only adds, and only to an unchecked tile; Shift-click reports a range and
        // leaves the check states alone; Ctrl+Shift acts as a plain click; the right button does
        // nothing with or without Ctrl.
        const Case cases[] = {
            {"plain click selects this tile alone",
             "x..",
             1,
             Qt::LeftButton,
             Qt::NoModifier,
             {QStringLiteral("selected 11"), QStringLiteral("selectchange 1")},
             ".x."},
            {"plain click on the checked tile reports again",
             ".x.",
             1,
             Qt::LeftButton,
             Qt::NoModifier,
             {QStringLiteral("selected 11"), QStringLiteral("selectchange 1")},
             ".x."},
            {"ctrl-click adds to the selection",
             "x..",
             2,
             Qt::LeftButton,
             Qt::ControlModifier,
             {QStringLiteral("selected 12")},
             "x.x"},
            {"ctrl-click on a checked tile does nothing", "x.x", 2, Qt::LeftButton, Qt::ControlModifier, {}, "x.x"},
            {"shift-click asks for a range",
             "x..",
             2,
             Qt::LeftButton,
             Qt::ShiftModifier,
             {QStringLiteral("shiftselect 2")},
             "x.."},
            {"ctrl+shift-click is a plain click",
             "x..",
             1,
             Qt::LeftButton,
             Qt::ControlModifier | Qt::ShiftModifier,
             {QStringLiteral("selected 11"), QStringLiteral("selectchange 1")},
             ".x."},
            {"right click does nothing", "x..", 1, Qt::RightButton, Qt::NoModifier, {}, "x.."},
            {"ctrl right click does nothing", "x..", 1, Qt::RightButton, Qt::ControlModifier, {}, "x.."},
        };
        // A fresh row for each case, so neither check states nor log lines carry over between
        // cases.
        for (const Case& c : cases) {
            TileRow row;
            // Shown and exposed before the click so the synthesized mouse events reach the tile.
            row.parent.show();
            QVERIFY(QTest::qWaitForWindowExposed(&row.parent));
            for (int i = 0; i < 3; ++i) {
                if (c.before[i] == 'x') {
                    // Exclusivity is off while checking so that two tiles can both be set, as in
                    // "x.x"; with it on, checking the second would uncheck the first. It goes back
                    // on so the click meets the group as in normal use.
                    row.tiles[i]->setAutoExclusive(false);
                    row.tiles[i]->setChecked(true);
                    row.tiles[i]->setAutoExclusive(true);
                }
            }
            // Drops anything the setup emitted, so only the click's own signals are compared.
            row.log.clear();
            // (70, 30) lies inside the 154 × 100 tile.
            QTest::mouseClick(row.tiles[c.tile], c.button, c.modifiers, QPoint(70, 30));
            // On failure the message names the case and lists the actual log joined by commas.
            QVERIFY2(row.log == c.log, qPrintable(QString::fromLatin1(c.name) + QStringLiteral(": ") +
                                                  row.log.join(QStringLiteral(", "))));
            QVERIFY2(row.checked() == QLatin1String(c.after), c.name);
        }
    }

    void twoCtrlClicksKeepBothChecked()
    {
        TileRow row;
        row.parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row.parent));
        QTest::mouseClick(row.tiles[0], Qt::LeftButton, Qt::ControlModifier, QPoint(70, 30));
        QTest::mouseClick(row.tiles[2], Qt::LeftButton, Qt::ControlModifier, QPoint(70, 30));
        QCOMPARE(row.checked(), QStringLiteral("x.x"));
        // Ctrl-clicks report only "selected", never "selectchange".
        QCOMPARE(row.log, QStringList({QStringLiteral("selected 10"), QStringLiteral("selected 12")}));
        // Exclusivity is back on for the next plain click, which unchecks one
        // checked sibling and asks the window (selectchange) to clear the rest.
        row.log.clear();
        QTest::mouseClick(row.tiles[1], Qt::LeftButton, Qt::NoModifier, QPoint(70, 30));
        QVERIFY(row.tiles[1]->isChecked());
        // Exclusivity unchecks just one of the two earlier tiles, so two stay checked; which one
        // remains is not fixed here.
        QCOMPARE(row.checked().count(QLatin1Char('x')), 2);
        QCOMPARE(row.log, QStringList({QStringLiteral("selected 11"), QStringLiteral("selectchange 1")}));
    }

    void keys()
    {
        struct Case {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            bool selectAll;
        };
        // Only Ctrl+A without Shift selects all; Ctrl+Shift+A, a bare A, Space and Ctrl+B emit
        // nothing.
        const Case cases[] = {{Qt::Key_A, Qt::ControlModifier, true},
                              {Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, false},
                              {Qt::Key_A, Qt::NoModifier, false},
                              {Qt::Key_Space, Qt::NoModifier, false},
                              {Qt::Key_B, Qt::ControlModifier, false}};
        for (const Case& c : cases) {
            TileRow row;
            // The row is not shown; the key event is sent straight to tile 1, whose position gives
            // "selectallitem 1".
            QTest::keyClick(row.tiles[1], c.key, c.modifiers);
            QCOMPARE(row.log, c.selectAll ? QStringList{QStringLiteral("selectallitem 1")} : QStringList());
            // Space does not toggle the tile either.
            QCOMPARE(row.checked(), QStringLiteral("..."));
        }
    }

    void neverEmitsClicked()
    {
        TileRow row;
        row.parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row.parent));
        // A spy on the base class signal: the tile checks itself on a click without emitting
        // clicked.
        QSignalSpy clicked(row.tiles[0], &QAbstractButton::clicked);
        QTest::mouseClick(row.tiles[0], Qt::LeftButton, Qt::NoModifier, QPoint(70, 30));
        QCOMPARE(clicked.size(), 0);
        QVERIFY(row.tiles[0]->isChecked());
    }

    // A tile whose index field is never set reports -1 through selected.
    void unassignedIndexIsMinusOne()
    {
        QWidget parent;
        auto* tile = new FileIcon(&parent);
        QSignalSpy selected(tile, &FileIcon::selected);
        QTest::mouseClick(tile, Qt::LeftButton, Qt::NoModifier, QPoint(70, 30));
        QCOMPARE(selected.size(), 1);
        // The first argument of the first emission.
        QCOMPARE(selected.at(0).at(0).toInt(), -1);
    }

    // The button pointer has to be passed through a queued connection, where the call runs later
    // from the event loop.
    void pointerSignalsCanBeQueued()
    {
        QWidget parent;
        auto* tile = new FileIcon(&parent);
        // Stays null until the queued call has run.
        QRadioButton* received = nullptr;
        QObject receiver;
        QObject::connect(
            tile, &FileIcon::selectchange, &receiver, [&received](QRadioButton* b) { received = b; },
            Qt::QueuedConnection);
        QTest::mouseClick(tile, Qt::LeftButton, Qt::NoModifier, QPoint(70, 30));
        // Waits for the event loop to deliver the call, bounded by the suite's hang guard.
        QTRY_COMPARE_WITH_TIMEOUT(received, static_cast<QRadioButton*>(tile), widgets_test::kHangGuardMs);
    }

    void form()
    {
        FileIcon tile;
        QCOMPARE(tile.objectName(), QStringLiteral("FileIcon"));
        // Size, minimum and maximum are all 154 × 100, so the tile is fixed in size.
        QCOMPARE(tile.size(), QSize(154, 100));
        QCOMPARE(tile.minimumSize(), QSize(154, 100));
        QCOMPARE(tile.maximumSize(), QSize(154, 100));
        QCOMPARE(tile.index, -1);
        QVERIFY(tile.autoExclusive());
        QCOMPARE(child<QLabel>(tile, "labelDuration")->text(), QStringLiteral("00:00:00"));
        QVERIFY(child<QLineEdit>(tile, "labelFilename")->isReadOnly());
        // A non-ASCII name is shown unchanged.
        tile.setFileName(QStringLiteral("全景_0001.mp4"));
        QCOMPARE(child<QLineEdit>(tile, "labelFilename")->text(), QStringLiteral("全景_0001.mp4"));
        struct Case {
            double seconds;
            const char* text;
        };
        // Fractions are cut off, not rounded: 59.99 gives 59 s. 3725.9 gives 3725 s = 1 h (3600) +
        // 2 min (120) + 5 s. 360000 s is 100 h, so the hours field is not limited to two digits.
        for (const Case& c :
             {Case{0, "00:00:00"}, Case{59.99, "00:00:59"}, Case{3725.9, "01:02:05"}, Case{360000, "100:00:00"}}) {
            tile.setDuration(c.seconds);
            QCOMPARE(child<QLabel>(tile, "labelDuration")->text(), QString::fromLatin1(c.text));
        }
        // The count lies on top of the preview.
        QWidget* container = child<QWidget>(tile, "widget");
        // (130, 10) is in the container's coordinates; the count label must be the topmost child
        // there.
        QCOMPARE(container->childAt(130, 10), child<QWidget>(tile, "labelFileCount"));
    }
};

WIDGETS_TEST_MAIN(FileIconTest)
#include "file_icon_test.moc"
