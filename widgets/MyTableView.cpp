/*
 * Extends a table view over a QStandardItemModel with three things: dragging a row to another
 * place in the same view, renaming a row's first-column text in place with a duplicate-name check,
 * and a copy/paste context menu whose actions are forwarded as signals. A drag starts from the
 * press recorded in mousePressEvent. dragMoveEvent then picks the target row and moves a thin
 * indicator line, and the drop ends in moveRow. A rename opens a persistent editor in beginRename
 * and closes in commitRename, reached from a press, Return or Escape.
 */
#include "widgets/MyTableView.h"

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStandardItemModel>

#include "widgets/PromptWindow.h"

MyTableView::MyTableView(QWidget* parent) : QTableView(parent)
{
    setAcceptDrops(true);
    // A two-pixel line shown during a drag and placed on the row boundary where the row would
    // land.
    m_dropIndicator = new QLabel(this);
    m_dropIndicator->setFixedHeight(2);
    m_dropIndicator->setGeometry(1, 0, width(), 2);
    m_dropIndicator->setStyleSheet(QStringLiteral("border: 1px solid #8B7500;"));
    m_dropIndicator->hide();

    // selectchange_isediting starts this timer so that, 50 ms later, the selection returns to the
    // row being renamed.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &MyTableView::ChangeTimeout);

    createContextMenu();
    // slotContextMenu does not pop up the menu itself; it only emits the requested position.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &MyTableView::slotContextMenu);
}

// The menu has no parent: the view deletes it.
MyTableView::~MyTableView()
{
    delete menu;
}

void MyTableView::createContextMenu()
{
    menu = new QMenu;
    copyAction = new QAction(this);
    pasteAction = new QAction(this);
    menu->addAction(copyAction);
    menu->addAction(pasteAction);
    connect(copyAction, &QAction::triggered, this, &MyTableView::selectcopy);
    connect(pasteAction, &QAction::triggered, this, &MyTableView::selectpaste);
    menu->setStyleSheet(QStringLiteral(
        "QMenuBar, QMenu{font:13px; margin:0px; color:#D9CBCA;}"
        "QMenuBar::item{color:#bababa;background-color:rgb(35, 35, 35);;margin:0px;padding:3px 10px;border:0px solid "
        "#494949;}"
        "QMenu::item:disabled, QMenuBar::item:disabled{background-color:#232323;color:#383838;border:0px solid "
        "#242424;margin:0px;}"
        "QMenu::item:disabled:selected, QMenuBar::item:disabled:selected{background-color: "
        "#232323;color:#383838;border:0px solid #242424;margin:0px;}"
        "QMenu::item{padding:5px 25px;background-color: #535353;}"
        "QMenu::indicator{width:40px;height:5px;}"
        "QMenuBar::item:selected{border:1px solid #383838;background:#1c1c1c;}"
        "QMenu::item:selected{color:#dbd8a9;border:1px solid #494949;background:#666666;}"
        "QMenu::separator{height:1px;background:#242424;}"));
}

void MyTableView::setStandardModel(QStandardItemModel* model)
{
    // m_model stays null if a model is set through setModel directly, and every later use checks
    // for that.
    m_model = model;
    QTableView::setModel(model);
}

void MyTableView::renameCurrentItem()
{
    if (currentIndex().row() >= 0)
        beginRename(currentIndex());
}

void MyTableView::deletecurrentItem()
{
    // Only drops the editing flag, so later presses and selection checks no longer treat a rename
    // as open.
    m_editing = false;
}

bool MyTableView::selectchange_isediting()
{
    // Returns true while a rename is open, and schedules ChangeTimeout to restore the edited row
    // as current.
    if (!m_editing)
        return false;
    m_timer.start(50);
    return true;
}

void MyTableView::ChangeTimeout()
{
    clearSelection();
    setCurrentIndex(m_editIndex);
}

void MyTableView::slotContextMenu(QPoint pos)
{
    emit signalsContextMenu(pos);
}

void MyTableView::selectcopy()
{
    emit tabselectcopy();
}

void MyTableView::selectpaste()
{
    emit tabselectpaste();
}

void MyTableView::translateLanguage()
{
    copyAction->setText(tr("Copy Settings..."));
    pasteAction->setText(tr("Paste Settings..."));
}

void MyTableView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QTableView::mousePressEvent(event);
        return;
    }
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid()) {
        m_dragPending = true;
        m_pressPos = event->pos();
        m_dragText = m_model ? m_model->index(index.row(), 0).data().toString() : QString();
        // The hot spot is the press point within its row, so the drag picture stays under the
        // pointer where the row was grabbed.
        m_hotSpot = QPoint(event->pos().x(), event->pos().y() - index.row() * m_rowHeight);
        m_dragFrom = index.row();
    }
    // An open rename is committed first. On a duplicate name it stays open, but tableclick is
    // still emitted.
    if (currentIndex().row() >= 0) {
        if (m_editing) {
            commitRename();
            emit tableclick();
        }
        // A press below the rows keeps the current selection.
        if (!index.isValid())
            return;
    }
    QTableView::mousePressEvent(event);
}

void MyTableView::mouseMoveEvent(QMouseEvent* event)
{
    // The base view never sees moves: no rubber-band selection.
    if (!m_dragPending || !(event->buttons() & Qt::LeftButton))
        return;
    // Short moves below the platform drag distance leave the press as a plain click.
    if ((event->pos() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    m_dropIndicator->show();
    // QDrag::exec blocks until the drop or cancel, so the indicator is visible only for the drag's
    // duration.
    startRowDrag();
    m_dropIndicator->hide();
    m_dragPending = false;
}

void MyTableView::startRowDrag()
{
    auto* mime = new QMimeData;
    mime->setText(m_dragText);

    QPixmap picture(width(), m_rowHeight);
    picture.fill(QColor(255, 255, 255, 100));
    {
        QPainter painter(&picture);
        painter.setPen(QColor(0, 0, 0, 200));
        painter.drawText(QRect(40, 0, width() - 40, m_rowHeight), Qt::AlignVCenter, m_dragText);
    }

    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(picture);
    drag->setHotSpot(m_hotSpot);
    drag->exec(Qt::MoveAction);
}

void MyTableView::keyPressEvent(QKeyEvent* event)
{
    // The exact-modifier check means Ctrl+Shift+A falls through to the base view.
    if (event->modifiers() == Qt::ControlModifier && event->key() == Qt::Key_A) {
        selectAll();
        return;
    }
    QTableView::keyPressEvent(event);
}

void MyTableView::dragEnterEvent(QDragEnterEvent* event)
{
    // Files dropped from outside go to the window, which adds them as sources.
    if (event->mimeData()->hasUrls())
        return;
    if (event->mimeData()->hasText()) {
        event->acceptProposedAction();
        return;
    }
    event->ignore();
    QTableView::dragEnterEvent(event);
}

void MyTableView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!event->mimeData()->hasText()) {
        event->ignore();
        QTableView::dragMoveEvent(event);
        return;
    }
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid()) {
        // Pointer in a row's upper half targets that row, in its lower half the next row. With
        // rows 30 pixels high, y 75 lies in row 2 at 15, which is not below 15, so the target is
        // 3.
        const int inRow = event->pos().y() - index.row() * m_rowHeight;
        m_dragTo = inRow < m_rowHeight / 2 ? index.row() : index.row() + 1;
    } else {
        // Below the last row the target is the end of the list.
        m_dragTo = m_model ? m_model->rowCount() : 0;
    }
    m_dropIndicator->setGeometry(1, m_rowHeight * m_dragTo, width() - 2, 2);
    event->acceptProposedAction();
}

void MyTableView::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasText()) {
        event->ignore();
        QTableView::dropEvent(event);
        return;
    }
    if (m_dragTo != m_dragFrom)
        moveRow(m_dragFrom, m_dragTo);
    event->acceptProposedAction();
}

void MyTableView::moveRow(int from, int to)
{
    // Rows without a first-column item are not moved.
    if (from == to || !m_model || !m_model->item(from, 0))
        return;
    emit sigRowChange(m_dragFrom, m_dragTo);

    // Only the texts travel; the window keeps everything else in its records.
    QList<QStandardItem*> row;
    auto* name = new QStandardItem(m_model->item(from, 0)->text());
    name->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row << name;
    if (QStandardItem* status = m_model->item(from, 1)) {
        auto* copy = new QStandardItem(status->text());
        copy->setTextAlignment(Qt::AlignCenter);
        row << copy;
    }

    // blockSignals returns the previous state, which is restored afterwards instead of being
    // forced off.
    const bool blocked = m_model->blockSignals(true);
    m_model->insertRow(to, row);
    // Example: from 1 to 4 inserts at 4, removes the old row 1 and leaves the moved row at 3. From
    // 4 to 1 inserts at 1, which shifts the old row to 5, so row 5 is removed and the moved row
    // stays at 1.
    if (from < to) {
        m_model->removeRow(from);
        m_dragTo = to - 1;
    } else {
        m_model->removeRow(from + 1);
        m_dragTo = to;
    }
    // The view learns of the change only through the reset below: the
    // model's signals stay blocked so that the window sees no item changes.
    m_model->blockSignals(blocked);
    reset();
    selectRow(m_dragTo);
    viewport()->update();
}

void MyTableView::beginRename(const QModelIndex& index)
{
    // A second rename request ends the current one instead of starting another.
    if (m_editing) {
        commitRename();
        m_editing = false;
        return;
    }
    m_editIndex = m_model ? m_model->index(index.row(), 0) : index.sibling(index.row(), 0);
    openPersistentEditor(m_editIndex);
    // The first line edit child found is taken as the editor that was just opened.
    m_editors = findChildren<QLineEdit*>();
    if (m_editors.isEmpty())
        return;
    QLineEdit* editor = m_editors.first();
    // The rename is committed here alone: left to its own filter, the
    // delegate would write the text when the editor loses the focus (to the
    // name-in-use prompt, or to a click on the view) before the name is
    // checked, and again on Return through a queued call that can outlive
    // the editor.
    if (QAbstractItemDelegate* delegate = itemDelegate(m_editIndex))
        editor->removeEventFilter(delegate);
    editor->setStyleSheet(QStringLiteral("color:#bababa"));
    editor->installEventFilter(this);
    editor->setFocus();
    editor->selectAll();
    m_editing = true;
    m_oldName = m_editIndex.data().toString();
    QRect geometry = editor->geometry();
    // The editor is widened by 30 pixels beyond its cell.
    geometry.setWidth(geometry.width() + 30);
    editor->setGeometry(geometry);
}

void MyTableView::commitRename()
{
    // A blank name falls back to the old one. A duplicate returns early and leaves the editor open
    // with m_editing still set.
    if (m_editing && !m_editors.isEmpty()) {
        QLineEdit* editor = m_editors.first();
        if (editor->text().trimmed().isEmpty())
            editor->setText(m_oldName);
        else if (!checkUniqueName())
            return;
    }
    m_editing = false;
    // A persistent editor's text reaches the model only through the
    // delegate: closing the editor alone would drop it.
    if (!m_editors.isEmpty())
        commitData(m_editors.first());
    closePersistentEditor(m_editIndex);
    m_editors.clear();
}

bool MyTableView::checkUniqueName()
{
    const QString name = m_editors.first()->text();
    int same = 0;
    const int rows = m_model ? m_model->rowCount() : 0;
    // Exact, case-sensitive comparison against every other row's first-column text.
    for (int row = 0; row < rows; ++row)
        if (row != m_editIndex.row() && m_model->index(row, 0).data().toString() == name)
            ++same;
    if (same == 0)
        return true;
    // On a conflict a modal prompt is shown, and the edited row is made current again afterwards.
    PromptWindow prompt(this, PromptNameInUse, QString(), 0);
    prompt.exec();
    setCurrentIndex(m_editIndex);
    return false;
}

bool MyTableView::eventFilter(QObject* object, QEvent* event)
{
    if (m_editors.isEmpty() || object != m_editors.first() || event->type() != QEvent::KeyPress)
        return QTableView::eventFilter(object, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Escape restores the old name, closes the editor and is swallowed. Return commits but still
    // passes on to the base filter.
    if (key == Qt::Key_Escape) {
        if (m_editing) {
            m_editors.first()->setText(m_oldName);
            commitRename();
        }
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        commitRename();
    return QTableView::eventFilter(object, event);
}
