#pragma once
// Asked when an added file belongs to a recording that the camera split into
// several files: import that file alone or the whole group as one source, and
// whether the answer holds for the rest of the same add action.

#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;

class BatchImportPrompt : public QDialog {
    Q_OBJECT
    Q_PROPERTY(BatchImportPrompt::ImportType import_type READ importType WRITE setImportType NOTIFY importTypeChanged)

public:
    enum ImportType {
        // The question was closed without an answer (Escape, the frame's close
        // button): the add action stops and adds nothing more.
        ImportCancelled = -1,
        ImportSingle = 0,
        ImportBatch = 1,
        ImportSingleApplyAll = 2,
        ImportBatchApplyAll = 3,
    };
    Q_ENUM(ImportType)

    // `file` is the full path being added, `files` the full paths of its
    // split recording in the caller's order.
    BatchImportPrompt(QString file, QStringList files, QWidget* parent = nullptr);

    ImportType importType() const { return m_importType; }
    // Emits importTypeChanged every time, also when the value stays the same.
    void setImportType(ImportType type);

signals:
    // Qualified, so that the type's registered name matches when the signal is
    // queued or recorded.
    void importTypeChanged(BatchImportPrompt::ImportType type);

private slots:
    void on_pushButtonSingle_clicked();
    void on_pushButtonBatch_clicked();

private:
    void setupUi();
    void retranslateUi();

    QString m_file;
    QStringList m_files;
    ImportType m_importType = ImportCancelled;
    QPushButton* m_single = nullptr;
    QLabel* m_singleName = nullptr;
    QPushButton* m_batch = nullptr;
    QListWidget* m_batchNames = nullptr;
    QCheckBox* m_applyAll = nullptr;
};
