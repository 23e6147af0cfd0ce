#pragma once
// The tile that stands for one source in the editor's list of sources: a
// fixed-size radio button with a preview picture, the duration, the file name
// and a file count. It turns clicks and keys into selection requests: a click
// selects this source alone, Ctrl-click adds it, Shift-click asks for a range
// and Ctrl+A for all.

#include <QRadioButton>

class QLabel;
class QLineEdit;

class FileIcon : public QRadioButton {
    Q_OBJECT

public:
    explicit FileIcon(QWidget* parent = nullptr);

    void setFileName(QString name);
    void setDuration(double seconds);
    // The picture (or its "Loading" text) and the duration in the corner.
    QLabel* labelPreview() const { return m_preview; }
    QLabel* labelDuration() const { return m_duration; }

    // The source's index in the editor's source list; -1 until assigned.
    int index = -1;

signals:
    void selected(int index);
    void selectchange(QRadioButton* radiobtn);
    void shiftselect(QRadioButton* radiobtn);
    void selectallitem();

public slots:
    void _toggled(bool checked);

protected:
    // Neither calls the radio button's own handling: the tile emits no
    // clicked() and the space bar does not toggle it.
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setupUi();
    void retranslateUi();

    QLabel* m_duration = nullptr;
    QLabel* m_preview = nullptr;
    QLineEdit* m_fileName = nullptr;
    QLabel* m_fileCount = nullptr;
};
