// Editing the render queue on the render page: deleting, renaming and
// reordering rows, copying one row's output settings and pasting them onto
// others, and the setters of the selected editor source's output.

#include "editor/OrvicaStudio.h"

#include "editor/RenderQueue.h"
#include "widgets/InfoWindow.h"
#include "widgets/PromptWindow.h"

#include <QItemSelectionModel>
#include <QMenu>
#include <QStandardItemModel>

#include <glog/logging.h>

#include <algorithm>

// Edits the render queue shown in ui.tableView. Each row has a record in m_renderList and a row in
// m_renderListModel. Deleting rows keeps the two in step under signal blockers, and then previews
// the row that ends up selected. Renaming cleans the typed text into a unique output name. Copy
// stores one row's output settings in m_copiedSettings and sets m_settingsCopied; paste applies
// them only to rows that match, after asking when some do not. The output setters at the end write
// into the current editor source rather than into a queue row.
void OrvicaStudio::on_pushButton_render_del_clicked()
{
    // The selection is kept in m_batchRows because the confirmation dialog runs a nested event
    // loop before the rows are used.
    m_batchRows = ui.tableView->selectionModel()->selectedRows(0);
    if (m_renderList.count == 0 || m_batchRows.isEmpty())
        return;
    InfoWindow question(this, InfoWindow::DeleteTask);
    question.exec();
    if (question.result != 1)
        return;
    QList<int> rows;
    for (const QModelIndex& index : m_batchRows)
        rows << index.row();
    // The rows are sorted ascending and removed from the highest down, so that earlier removals do
    // not shift the rows still to go. With rows {1, 3}, row 3 is removed first and then row 1.
    std::sort(rows.begin(), rows.end());
    {
        // Records and model rows go together: no row change may be reported
        // while the two are out of step.
        const QSignalBlocker view(ui.tableView);
        const QSignalBlocker selection(ui.tableView->selectionModel());
        for (auto row = rows.crbegin(); row != rows.crend(); ++row) {
            if (!m_renderList.contains(*row))
                continue;
            ui.tableView->deletecurrentItem();
            m_renderListModel->removeRow(*row);
            // After the loop the current index is the lowest row deleted.
            m_currentRenderIdx = *row;
            m_renderList.removeRow(*row);
        }
        // If that row was past the new end, the index steps back by one. For example, with 4 rows,
        // deleting rows 2 and 3 leaves count 2, so the index goes from 2 to 1. Deleting every row
        // leaves -1.
        if (m_currentRenderIdx > m_renderList.count - 1)
            --m_currentRenderIdx;
        if (m_renderList.contains(m_currentRenderIdx))
            ui.tableView->selectRow(m_currentRenderIdx);
    }
    if (m_renderList.count > 0) {
        refreshRenderPage();
        // While sources are being added, no preview job is queued. sourceIndices maps the row to
        // the source whose job is dispatched.
        if (!m_addingSources) {
            appendStitchJob(State::PREVIEW, m_currentRenderIdx, -1.0f);
            dispatchPendingJob(m_renderList.sourceIndices.at(m_currentRenderIdx));
        }
    } else {
        m_renderOverlay->hide();
        ui.comboBox_Rgbdepth_render->hide();
        ui.comboBox_eyes_render->hide();
        emit clearWriterColor();
        ui.stackedWidget_render_tool_bottom->setCurrentIndex(0);
        ui.stackedWidget_render_output->setCurrentIndex(0);
    }
    // Rename and delete stay enabled only while the model has rows.
    const bool rowsLeft = m_renderListModel->rowCount() > 0;
    ui.pushButton_render_rename->setEnabled(rowsLeft);
    ui.pushButton_render_del->setEnabled(rowsLeft);
}

void OrvicaStudio::on_pushButton_render_rename_clicked()
{
    ui.tableView->renameCurrentItem();
}

void OrvicaStudio::renderListRename(QStandardItem* item)
{
    // Only edits to the name column of an existing row are handled.
    if (!item || item->column() != 0 || !m_renderList.contains(item->row()))
        return;
    const int row = item->row();
    OutputInfo& output = m_renderList.items[row].output;
    // The name becomes the output file's name in the row's folder: it is
    // cleaned to one plain file name, and one that leaves nothing keeps the
    // old name. Cleaning may make it another row's name: it then gets the
    // number a new row would.
    QString name = render_queue::cleanName(item->text());
    name = name.isEmpty() ? output.baseName : uniqueQueueName(name, row);
    if (name != item->text()) {
        LOG(INFO) << "queue name " << toGb18030String(item->text()) << " stored as " << toGb18030String(name);
        // The blocker keeps the corrected text from raising the model's change signals a second
        // time.
        const QSignalBlocker blocker(m_renderListModel);
        item->setText(name);
        ui.tableView->viewport()->update();
    }
    output.baseName = name;
    // The overlay shows the new name only when the renamed row is the one on view.
    if (row == m_currentRenderIdx)
        m_renderOverlay->setText(name);
}

void OrvicaStudio::swapRenderIndex(int from, int to)
{
    m_renderList.moveRow(from, to);
}

void OrvicaStudio::tableContextMenu(QPoint pos)
{
    MyTableView* view = ui.tableView;
    if (!view->currentIndex().isValid())
        return;
    const int selected = view->selectionModel()->selectedRows(0).size();
    if (selected == 0)
        return;
    // Copy needs exactly one selected row, and paste needs an earlier copy.
    view->copyAction->setEnabled(selected == 1);
    view->pasteAction->setEnabled(m_settingsCopied);
    view->menu->exec(view->viewport()->mapToGlobal(pos));
}

void OrvicaStudio::tabselectcopy()
{
    const QModelIndexList rows = ui.tableView->selectionModel()->selectedRows(0);
    // Copying takes exactly one valid row.
    if (!ui.tableView->currentIndex().isValid() || rows.size() != 1 || !m_renderList.contains(rows.first().row()))
        return;
    m_copiedSettings = copyOutputSettings(rows.first().row());
    m_settingsCopied = true;
}

void OrvicaStudio::tabselectpaste()
{
    const QModelIndexList rows = ui.tableView->selectionModel()->selectedRows(0);
    if (rows.isEmpty() || !m_settingsCopied)
        return;
    // Only the rows whose kind matches the copied settings can take them.
    int matching = 0;
    for (const QModelIndex& index : rows)
        if (output_settings::matches(m_renderList, index.row(), m_copiedSettings))
            ++matching;
    // The user is asked only when some selected rows do not match. For example, with 3 rows
    // selected and 2 matching, the prompt appears and, once accepted, the settings are pasted onto
    // those 2.
    if (matching < rows.size()) {
        const QString text = render_queue::pastePromptText(m_language.language(), m_copiedSettings.mediaType,
                                                           m_copiedSettings.cameraMode);
        PromptWindow question(this, PromptConfirm, text, 0);
        question.exec();
        if (question.result != PromptAccepted)
            return;
    }
    // When no row matches, nothing is pasted, even after the user has confirmed.
    if (matching == 0)
        return;
    // Rows of another kind keep their settings.
    for (const QModelIndex& index : rows)
        if (output_settings::matches(m_renderList, index.row(), m_copiedSettings))
            pasteOutputSettings(m_copiedSettings, index.row());

    // The current row previewed with its new settings.
    const int current = ui.tableView->currentIndex().row();
    if (!m_renderList.contains(current))
        return;
    m_currentRenderIdx = current;
    refreshRenderPage();
    appendStitchJob(State::PREVIEW, current, -1.0f);
    dispatchPendingJob(m_renderList.sourceIndices.at(current));
}

void OrvicaStudio::updateOutputBitrate(int bitrate)
{
    // These setters change only the current editor source and do nothing when there is none.
    if (m_sources.contains(m_currentSourceIdx))
        m_sources.items[m_currentSourceIdx].output.bitRateMbps = bitrate;
}

void OrvicaStudio::updateOutputCodec(std::string codec_v)
{
    if (m_sources.contains(m_currentSourceIdx))
        m_sources.items[m_currentSourceIdx].output.videoCodec = std::move(codec_v);
}

void OrvicaStudio::updateOutputStereoType(RenderConfig::Stereo180Mode stereo_type)
{
    if (m_sources.contains(m_currentSourceIdx))
        m_sources.configs[m_currentSourceIdx].stereo_output = stereo_type;
}
