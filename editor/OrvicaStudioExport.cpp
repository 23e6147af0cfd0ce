// The render queue as far as an export needs it, and the run of an export:
// its start once the services are ready, its progress, its cancel and its
// end, which starts the next row of a batch or shows that it is complete.

#include "editor/OrvicaStudio.h"

#include "app/SourceReader.h"
#include "editor/ExportRate.h"
#include "editor/OutputSizes.h"
#include "views/RenderEngine.h"
#include "views/WriterWidget.h"
#include "widgets/FileIcon.h"
#include "widgets/FlowLayout.h"
#include "widgets/ProgressDialog.h"
#include "widgets/ProgressDialogBatchRender.h"
#include "widgets/PromptWindow.h"
#include "widgets/TableViewNoFocusDelegate.h"

#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStandardItemModel>

#include <glog/logging.h>

#include <cstdio>

namespace {

// For example, (2, 5) gives "2/5"; 32 bytes hold two ints with their signs and the slash.
QString counterText(int current, int total)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d/%d", current, total);
    return QString::fromLatin1(buffer);
}

}  // namespace

void OrvicaStudio::setupRenderList()
{
    MyTableView* view = ui.tableView;
    view->horizontalHeader()->hide();
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(30);
    view->horizontalHeader()->setStretchLastSection(true);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setShowGrid(false);

    // The model is parented to this window; column 0 holds the output base name and column 1 the
    // duration.
    m_renderListModel = new QStandardItemModel(this);
    m_renderListModel->setHorizontalHeaderItem(0, new QStandardItem(QStringLiteral("Name")));
    m_renderListModel->setHorizontalHeaderItem(1, new QStandardItem(QStringLiteral("Time")));
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setStandardModel(m_renderListModel);
    view->setColumnWidth(0, 245);
    view->setColumnWidth(1, 50);
    view->selectRow(0);
    view->setItemDelegate(new TableViewNoFocusDelegate);

    // Moving the current row previews that row through changeRenderIndex.
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this, &OrvicaStudio::changeRenderIndex);
    connect(view, &MyTableView::sigRowChange, this, &OrvicaStudio::swapRenderIndex);
    connect(m_renderListModel, &QStandardItemModel::itemChanged, this, &OrvicaStudio::renderListRename);
    connect(view, &MyTableView::tableclick, this, &OrvicaStudio::lineEdit_OutputFilelostfocus);
    connect(view, &MyTableView::signalsContextMenu, this, &OrvicaStudio::tableContextMenu);
    connect(view, &MyTableView::tabselectpaste, this, &OrvicaStudio::tabselectpaste);
    connect(view, &MyTableView::tabselectcopy, this, &OrvicaStudio::tabselectcopy);
    view->translateLanguage();
}

QString OrvicaStudio::uniqueQueueName(const QString& name, int exceptRow) const
{
    // Matching uses the trimmed text of column 0 in every row except exceptRow.
    const auto taken = [this, exceptRow](const QString& candidate) {
        for (int row = 0; row < m_renderListModel->rowCount(); ++row) {
            const QStandardItem* item = m_renderListModel->item(row, 0);
            if (row == exceptRow)
                continue;
            if (item && item->text().trimmed() == candidate)
                return true;
        }
        return false;
    };
    QString candidate = name;
    // Suffixes go on the original name, never on each other: with "clip" and "clip_(1)" taken, the
    // result is "clip_(2)".
    for (int n = 1; taken(candidate); ++n)
        candidate = name + QStringLiteral("_(") + QString::number(n) + QStringLiteral(")");
    return candidate;
}

void OrvicaStudio::applyDefaultOutputSize(int row)
{
    const RenderConfig& config = m_renderList.configs.at(row);
    OutputInfo& output = m_renderList.items[row].output;
    const QStringList sizes = output_sizes::offered(output_sizes::resolutionKind(m_renderList.sources.at(row), config),
                                                    config.aspect_type, output_sizes::highFrameRate(output.fps));
    // The first offered size is expected as "W*H", e.g. "3840*2160" gives QSize(3840, 2160); an
    // empty list or malformed entry leaves outputSize as it was.
    const QStringList parts = sizes.value(0).split(QLatin1Char('*'));
    if (parts.size() == 2)
        output.outputSize = QSize(parts[0].toInt(), parts[1].toInt());
}

void OrvicaStudio::on_pushButton_AddToQueue_clicked()
{
    {
        // The blocker keeps currentChanged from reaching changeRenderIndex, so adding rows and
        // selecting the last one start no preview per row.
        const QSignalBlocker blocker(ui.tableView->selectionModel());
        // Last tile first: rows come in the reverse order of the tiles.
        for (int i = m_iconLayout->count() - 1; i >= 0; --i) {
            auto* icon = qobject_cast<FileIcon*>(m_iconLayout->itemAt(i)->widget());
            // Only checked tiles whose source index is still valid are added.
            if (!icon || !icon->isChecked() || !m_sources.contains(icon->index))
                continue;
            m_renderList.appendFrom(m_sources, icon->index);
            // appendFrom adds one row at the end, so the new row is the last one.
            const int row = m_renderList.count - 1;
            applyDefaultOutputSize(row);
            m_currentRenderIdx = row;
            OutputInfo& output = m_renderList.items[row].output;
            // The name is made unique before the row's item exists, so the new row cannot collide
            // with itself.
            output.baseName = uniqueQueueName(output.baseName);
            m_renderListModel->setItem(row, 0, new QStandardItem(output.baseName));
            m_renderListModel->item(row, 0)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            const SourceInfo& info = m_renderList.sources.at(row);
            // Only sources whose mediaType is 2 get a Time cell; the others leave column 1 empty.
            if (info.mediaType == 2) {
                const RenderItem& item = m_renderList.items.at(row);
                auto* time = new QStandardItem(
                    render_queue::durationText(info.frameCount, info.fps, item.startFraction, item.endFraction));
                time->setTextAlignment(Qt::AlignCenter);
                m_renderListModel->setItem(row, 1, time);
            }
        }
        // This selection happens under the blocker; m_currentRenderIdx was already set to the last
        // added row in the loop.
        ui.tableView->selectRow(m_renderListModel->rowCount() - 1);
    }
    const bool rows = m_renderListModel->rowCount() > 0;
    ui.pushButton_render_rename->setEnabled(rows);
    ui.pushButton_render_del->setEnabled(rows);
    // The Render button turns the toast off for one call; the flag is cleared here so the next Add
    // shows it again.
    if (m_queueToastOff) {
        m_queueToastOff = false;
    } else {
        m_queueToast.showAddSuccessfully();
        m_queueToast.show();
    }
}

void OrvicaStudio::on_pushButton_Render_clicked()
{
    m_queueToastOff = true;
    on_pushButton_AddToQueue_clicked();
    // After adding, the render page is shown.
    ui.radioButton_NavigatorRender->setChecked(true);
}

void OrvicaStudio::changeRenderIndex(QModelIndex current, QModelIndex)
{
    const int row = current.row();
    // Rows outside the list and changes made while a name is being edited are ignored.
    if (!m_renderList.contains(row) || ui.tableView->selectchange_isediting())
        return;
    m_currentRenderIdx = row;
    refreshRenderPage();
    appendStitchJob(State::PREVIEW, row, -1.0f);
    dispatchPendingJob(m_renderList.sourceIndices.at(row));
}

void OrvicaStudio::on_pushButton_RenderAll_clicked()
{
    // While anything other than PREVIEW runs, the button acts as a cancel instead.
    if (m_state.workMode() != State::PREVIEW) {
        emit cancelStitching();
        return;
    }
    if (m_renderList.count == 0)
        return;
    m_batchProgressDialog->setlabel_progressText(counterText(1, m_renderList.count));
    m_batchProgressDialog->setTaskname(tr("Prepare to Stitching"));
    m_batchProgressDialog->setSingleProgress(0);
    m_batchProgressDialog->setTotalProgress(0);
    m_batchProgressDialog->setStatistics(0, 0);
    m_batchProgressDialog->show();
    // The batch starts from row 0; m_batchAll is read later by stitchingUpdated and
    // stitchingStopped to advance and report the run.
    m_stitchRow = 0;
    m_runError.clear();
    prepareStitchAt(m_stitchRow);
    m_batchAll = true;
}

void OrvicaStudio::on_pushButton_RenderSelected_clicked()
{
    if (m_state.workMode() != State::PREVIEW) {
        emit cancelStitching();
        return;
    }
    if (!m_renderList.contains(m_currentRenderIdx))
        return;
    m_batchRows = ui.tableView->selectionModel()->selectedRows(0);
    if (m_batchRows.isEmpty()) {
        showPrompt(PromptSelectFile, QString());
        return;
    }
    m_runError.clear();
    // The selected row, which need not be the current one.
    m_stitchRow = m_batchRows.first().row();
    // A single selected row uses the single progress dialog and sets no batch flag, so
    // stitchingStopped ends the run after it.
    if (m_batchRows.size() == 1) {
        m_progressDialog->setLabelText(tr("Prepare to Stitching"));
        m_progressDialog->setValue(0);
        m_progressDialog->setStatistics(0, 0);
        m_progressDialog->show();
        prepareStitchAt(m_stitchRow);
        return;
    }
    m_batchProgressDialog->setlabel_progressText(counterText(1, m_batchRows.size()));
    m_batchProgressDialog->setTaskname(tr("Prepare to Stitching"));
    m_batchProgressDialog->setSingleProgress(0);
    m_batchProgressDialog->setTotalProgress(0);
    m_batchProgressDialog->setStatistics(0, 0);
    m_batchProgressDialog->show();
    prepareStitchAt(m_stitchRow);
    m_batchSelected = true;
    // m_batchIndex indexes m_batchRows; stitchingStopped advances it to the next selected row.
    m_batchIndex = 0;
}

// The row is passed on; dispatchPendingJob maps it through sourceIndices for the stitch modes.
void OrvicaStudio::prepareStitchAt(int row)
{
    appendStitchJob(State::PREPARE_TO_STITCH, row, -1.0f);
    dispatchPendingJob(row);
}

void OrvicaStudio::startStitchingAt(int row)
{
    appendStitchJob(State::STITCHING, row, -1.0f);
    dispatchPendingJob(row);
    // With m_progress at 0, the next stitchingUpdated restarts the fps timer and its estimate.
    m_progress = 0;
}

void OrvicaStudio::stitchingUpdated(long start, long end, long cur)
{
    // Empty or reversed ranges, and a current frame before the start, are ignored.
    if (end <= start || cur < start)
        return;
    if (m_state.workMode() == State::PREVIEW_CONTINUE) {
        // The reader's pacing; delivered on its own thread.
        QMetaObject::invokeMethod(
            sourceReader(), [reader = sourceReader(), start, end, cur] { reader->stitchingUpdated(start, end, cur); },
            Qt::QueuedConnection);
        return;
    }
    if (m_state.workMode() != State::STITCHING)
        return;
    const int percent = export_rate::percent(start, end, cur);
    LOG(INFO) << "stitching progress = " << percent;
    if (m_batchSelected) {
        m_batchProgressDialog->setSingleProgress(percent);
        m_batchProgressDialog->setTotalProgress(
            static_cast<int>((m_batchIndex * 100 + percent) / static_cast<float>(m_batchRows.size())));
    } else if (m_batchAll) {
        m_batchProgressDialog->setSingleProgress(percent);
        m_batchProgressDialog->setTotalProgress(
            static_cast<int>((m_stitchRow * 100 + percent) / static_cast<float>(m_renderList.count)));
    } else {
        m_progressDialog->setValue(percent);
    }

    // The first update starts the timer with 10 fps as the estimate; every kBlock updates after
    // that, the timer restarts and the elapsed time is blended in, marked as the first blend at
    // exactly kBlock.
    if (m_progress == 0) {
        m_fpsTimer.start();
        m_measuredFps = 10.0;
    } else if (m_progress % export_rate::kBlock == 0) {
        const qint64 ms = m_fpsTimer.restart();
        m_measuredFps = export_rate::blend(m_measuredFps, ms, m_progress == export_rate::kBlock);
        LOG(INFO) << "fps = " << m_measuredFps;
    }
    // Time left and fps are shown only once at least one block has been measured.
    if (m_progress >= export_rate::kBlock) {
        const double left = export_rate::secondsLeft(end, cur, m_measuredFps);
        if (batchRunning())
            m_batchProgressDialog->setStatistics(left, m_measuredFps);
        else
            m_progressDialog->setStatistics(left, m_measuredFps);
    }
    ++m_progress;
}

void OrvicaStudio::stitchingStopped(ServiceName)
{
    // A service may report its stop again after the run has ended (a frame
    // still on its way when the export was cancelled): the run ends once.
    if (m_state.workMode() == State::PREVIEW)
        return;
    // The run ends only when the reader, render engine and writer are all back in PREVIEW; earlier
    // stops return here, and the last service to stop ends it.
    if (sourceReader()->workMode() != State::PREVIEW || m_renderEngine->workMode() != State::PREVIEW ||
        m_writerWidget->service().workMode() != State::PREVIEW)
        return;
    LOG(INFO) << "stitching stopped";
    logWorkModeChange(State::PREVIEW);

    // When all rows are exported, the next row is prepared unless cancelled; for example, moving
    // to row 2 of 5 sets total progress to 40.
    if (m_batchAll && m_stitchRow < m_renderList.count - 1 && !m_batchCanceled) {
        ++m_stitchRow;
        prepareStitchAt(m_stitchRow);
        m_batchProgressDialog->setTotalProgress(static_cast<int>(m_stitchRow * 100.0f / m_renderList.count));
        m_batchProgressDialog->setlabel_progressText(counterText(m_stitchRow + 1, m_renderList.count));
        return;
    }
    const int selected = m_batchRows.size();
    // The same for a selection: the next selected row, in the order held in m_batchRows.
    if (m_batchSelected && m_batchIndex < selected - 1 && !m_batchCanceled) {
        ++m_batchIndex;
        m_stitchRow = m_batchRows.at(m_batchIndex).row();
        prepareStitchAt(m_stitchRow);
        m_batchProgressDialog->setTotalProgress(static_cast<int>(m_batchIndex * 100.0f / selected));
        m_batchProgressDialog->setlabel_progressText(counterText(m_batchIndex + 1, selected));
        return;
    }

    // A run that failed says so, with the service's message, and one the
    // user cancelled says that, instead of "Completed". A cancelled video
    // keeps the frames written before the cancel, finished with its
    // metadata, as orvica_export's Ctrl-C keeps them.
    const bool failed = !m_runError.isEmpty();
    // A failure takes precedence over a cancel in the message and state shown.
    const bool canceled = !failed && m_batchCanceled;
    const QString text = failed ? m_runError : canceled ? tr("Canceled") : tr("Completed");
    if (batchRunning()) {
        m_batchProgressDialog->setlabel_promptText(text);
        if (failed)
            m_batchProgressDialog->setStateFail();
        else if (canceled)
            m_batchProgressDialog->setStateCanceled();
        else
            m_batchProgressDialog->setStateOK();
        m_batchProgressDialog->exec();
    } else {
        m_progressDialog->setLabelText(text);
        if (failed)
            m_progressDialog->setStateFail();
        else if (canceled)
            m_progressDialog->setStateCanceled();
        else
            m_progressDialog->setStateOK();
        m_progressDialog->exec();
    }
    // The flags are reset only after exec returns, so a batch cannot continue past the final
    // dialog.
    m_batchCanceled = false;
    m_batchAll = false;
    m_batchSelected = false;
    m_runError.clear();
    m_stitchRow = -1;
    // The view holds the run's last frame, of the row written last: the
    // current row is shown again.
    previewRenderRow();
}

void OrvicaStudio::stitchingCanceled()
{
    const WorkMode mode = m_state.workMode();
    // Outside the stitch modes no cancel flag is set, but cancelStitching is still emitted below.
    if (mode == State::STITCHING || mode == State::PREPARE_TO_STITCH) {
        LOG(INFO) << "stitching canceled";
        if (batchRunning())
            m_batchProgressDialog->setTaskname(tr("Stitching canceling..."));
        else
            m_progressDialog->setLabelText(tr("Stitching canceling..."));
        m_batchCanceled = true;
        // A file being prepared is cancelled once its services are ready
        // (readyToStitch): the writer learns of it through the reader, so a
        // cancel sent now would reach it before the preparation does.
        if (mode == State::PREPARE_TO_STITCH)
            return;
    }
    emit cancelStitching();
}

void OrvicaStudio::writerJobQueueTooMuch(bool stop)
{
    // The writer's backlog state is passed on to the render engine unchanged.
    emit renderEngineStop(stop);
}

void OrvicaStudio::on_lineEdit_OutputFile_editingFinished()
{
    const QString text = ui.lineEdit_OutputFile->text();
    // The text is logged as a GB18030 string.
    LOG(INFO) << toGb18030String(text);
    // The text is stored as typed, and only when there is a valid current row.
    if (m_renderList.contains(m_currentRenderIdx))
        m_renderList.items[m_currentRenderIdx].output.outputDir = text;
}

void OrvicaStudio::on_toolButton_OutputPath_clicked()
{
    const QString dir =
        QFileDialog::getExistingDirectory(this, tr("Save"), ui.lineEdit_OutputFile->text(), QFileDialog::ShowDirsOnly);
    // A dismissed dialog returns an empty string and changes nothing.
    if (dir.isEmpty() || !m_renderList.contains(m_currentRenderIdx))
        return;
    ui.lineEdit_OutputFile->setText(dir);
    m_renderList.items[m_currentRenderIdx].output.outputDir = dir;
}
