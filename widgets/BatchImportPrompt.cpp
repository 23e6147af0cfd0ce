/*
 * Shows the single file's name under one button and the names of the whole group in a list under
 * the other. Pressing either button records the answer through setImportType, which emits
 * importTypeChanged, and then closes the dialog. A checked Apply All box turns either answer into
 * its ApplyAll variant. Closing the dialog any other way leaves ImportCancelled.
 */
#include "widgets/BatchImportPrompt.h"

#include <QCoreApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

BatchImportPrompt::BatchImportPrompt(QString file, QStringList files, QWidget* parent)
    : QDialog(parent), m_file(std::move(file)), m_files(std::move(files))
{
    // The answer can be queued or recorded by name.
    qRegisterMetaType<BatchImportPrompt::ImportType>();
    setupUi();
    // Set after setupUi because retranslateUi writes a placeholder into this label. Only the file
    // name is shown, without its directory.
    m_singleName->setText(QFileInfo(m_file).fileName());
    m_singleName->setStyleSheet(QStringLiteral("color: black"));
    // The list shows names in the given order; the full paths stay in m_files.
    for (const QString& each : m_files)
        m_batchNames->addItem(QFileInfo(each).fileName());
}

void BatchImportPrompt::setImportType(ImportType type)
{
    m_importType = type;
    emit importTypeChanged(m_importType);
}

void BatchImportPrompt::on_pushButtonSingle_clicked()
{
    setImportType(m_applyAll->isChecked() ? ImportSingleApplyAll : ImportSingle);
    // The answer is stored before close, so a caller that reads importType after the dialog has
    // closed sees it.
    close();
}

void BatchImportPrompt::on_pushButtonBatch_clicked()
{
    setImportType(m_applyAll->isChecked() ? ImportBatchApplyAll : ImportBatch);
    close();
}

void BatchImportPrompt::setupUi()
{
    setObjectName(QStringLiteral("BatchImportPrompt"));
    resize(400, 399);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout_2"));
    layout->setSpacing(6);
    layout->setContentsMargins(11, 11, 11, 11);

    m_single = new QPushButton(this);
    // The object names must match the on_..._clicked slots, because connectSlotsByName joins them
    // by name.
    m_single->setObjectName(QStringLiteral("pushButtonSingle"));
    m_single->setMinimumHeight(50);
    layout->addWidget(m_single);

    m_singleName = new QLabel(this);
    m_singleName->setObjectName(QStringLiteral("labelSingleFn"));
    m_singleName->setMinimumHeight(30);
    layout->addWidget(m_singleName);

    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    m_batch = new QPushButton(this);
    m_batch->setObjectName(QStringLiteral("pushButtonBatch"));
    m_batch->setMinimumHeight(50);
    layout->addWidget(m_batch);

    m_batchNames = new QListWidget(this);
    m_batchNames->setObjectName(QStringLiteral("listBatchFns"));
    layout->addWidget(m_batchNames);

    m_applyAll = new QCheckBox(this);
    m_applyAll->setObjectName(QStringLiteral("checkBoxApplyAll"));
    layout->addWidget(m_applyAll);

    retranslateUi();
    // Runs after every child exists; a button created later would stay unconnected.
    QMetaObject::connectSlotsByName(this);
}

void BatchImportPrompt::retranslateUi()
{
    setWindowTitle(QCoreApplication::translate("BatchImportPrompt", "BatchImportPrompt"));
    m_single->setText(QCoreApplication::translate("BatchImportPrompt", "Import Single"));
    m_singleName->setText(QCoreApplication::translate("BatchImportPrompt", "Current Filename"));
    m_batch->setText(QCoreApplication::translate("BatchImportPrompt", "Import Batch"));
    m_applyAll->setText(QCoreApplication::translate("BatchImportPrompt", "Apply All"));
}
