#pragma once
// The editor's render queue: one row per queued export (column 0 the output
// name, column 1 its status). Rows are reordered by dragging them, with a
// line showing where the row will land; a row's name is renamed in place and
// checked against the other rows; Ctrl+A selects all; the context menu offers
// copying and pasting output settings. The view only reports: the editor
// window keeps the queue's records and changes them in response.

#include <QList>
#include <QModelIndex>
#include <QPoint>
#include <QString>
#include <QTableView>
#include <QTimer>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QStandardItemModel;

class MyTableView : public QTableView {
    Q_OBJECT

public:
    explicit MyTableView(QWidget* parent = nullptr);
    ~MyTableView() override;

    void setStandardModel(QStandardItemModel* model);

    // The context menu; the editor window enables the actions and shows it.
    QMenu* menu = nullptr;
    QAction* copyAction = nullptr;
    QAction* pasteAction = nullptr;

signals:
    // from: the dragged row; to: the insertion position counted before the
    // row is taken out (the final row is to - 1 when from < to).
    void sigRowChange(int from, int to);
    void tableclick();
    void tabselectcopy();
    void tabselectpaste();
    void signalsContextMenu(QPoint pos);

public slots:
    void renameCurrentItem();
    void deletecurrentItem();
    // True while a rename is open: the caller ignores its change of the
    // current row, which is undone shortly after.
    bool selectchange_isediting();
    void ChangeTimeout();
    void slotContextMenu(QPoint pos);
    void selectcopy();
    void selectpaste();
    void translateLanguage();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void createContextMenu();
    void startRowDrag();
    void moveRow(int from, int to);
    void beginRename(const QModelIndex& index);
    void commitRename();
    bool checkUniqueName();

    bool m_editing = false;
    QModelIndex m_editIndex;
    QStandardItemModel* m_model = nullptr;
    QLabel* m_dropIndicator = nullptr;
    // Row pitch of every drag computation: row r spans y r * 30 to r * 30 + 29
    // of the viewport (no headers, not scrolled).
    int m_rowHeight = 30;
    bool m_dragPending = false;
    int m_dragFrom = 0;
    int m_dragTo = 0;
    QString m_dragText;
    QPoint m_pressPos;
    QPoint m_hotSpot;
    QString m_oldName;
    QList<QLineEdit*> m_editors;
    QTimer m_timer;
};
