// Sources: adding files, taking in the reader's reports, selecting and
// removing sources.

#include "editor/OrvicaStudio.h"

#include "ui/HardwareChecks.h"
#include "views/RenderEngine.h"
#include "widgets/FileIcon.h"
#include "widgets/FlowLayout.h"
#include "widgets/InfoWindow.h"
#include "widgets/PromptWindow.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QSettings>

#include <glog/logging.h>

#include <filesystem>
#include <system_error>

// The prompt is modal: exec() blocks until the user closes it, so every caller below continues
// only after the message has been dismissed.
void OrvicaStudio::showPrompt(int type, const QString& text)
{
    PromptWindow prompt(this, type, text, 0);
    prompt.exec();
}

void OrvicaStudio::on_actionAddFile_triggered()
{
    // The setting holds the full path of the first file picked last time, so path() turns it back
    // into that file's folder for the dialog to open in.
    const QString stored = QSettings().value(QStringLiteral("input_dir")).toString();
    const QStringList files = QFileDialog::getOpenFileNames(
        this, tr("Select a file"), QFileInfo(stored).path(),
        tr(" All files (*.*);; Images (*.png *.jpg *.bmp *.tiff);; Videos (*.mp4 *.mov);;"));
    // A cancelled dialog gives an empty list: the stored folder stays as it was and nothing is
    // opened.
    if (files.isEmpty())
        return;
    // A file path: its folder starts the next dialog.
    QSettings().setValue(QStringLiteral("input_dir"), QFileInfo(files.first()).absoluteFilePath());
    openSourceFiles(files);
}

void OrvicaStudio::openSourceFiles(const QStringList& files)
{
    // Also guards direct callers, so an empty list switches no page and starts no batch.
    if (files.isEmpty())
        return;
    // Sources are opened in the editor: its preview view sets up each
    // source's stitcher, which it cannot do before it was first shown.
    if (ui.Page_MainView->currentIndex() != 1 || ui.stackedWidgetMain->currentIndex() != 0) {
        // From the home page as through its Editor button: no GL view on a
        // driver that cannot run it.
        if (ui.Page_MainView->currentIndex() != 1 && !checkOpenGLVersion())
            return;
        // Page 1 of Page_MainView and page 0 of stackedWidgetMain together make up the editor that
        // the sources are opened in.
        ui.Page_MainView->setCurrentIndex(1);
        ui.radioButton_NavigatorEditor->setChecked(true);
        ui.stackedWidgetMain->setCurrentIndex(0);
    }
    // The batch is set up before any file is added, because a file rejected at once reports to
    // sourceAddingFinished from inside addSourceFile. m_addingBase is the index the batch's first
    // file gets, and m_addingDone holds one flag per file that is still in the batch. Example:
    // with three sources open and two files picked, the base is 3 and the reports for #3 and #4
    // set flags 0 and 1.
    m_addingBase = m_sources.count;
    m_addingSources = true;
    m_addingDone.clear();
    for (const QString& file : files) {
        // The flag is pushed before the file is added, so a rejection inside addSourceFile finds
        // its own flag to erase.
        m_addingDone.push_back(false);
        addSourceFile(file);
        // These pages are set again for each file, so they are shown even when a file is rejected
        // and its prompt was closed first.
        ui.stackedWidget_rendermainpreview->setCurrentIndex(1);
        ui.stackedWidget_mainpreview->setCurrentIndex(1);
        ui.stackedWidget_editor_left->setCurrentIndex(1);
        emit clearGLColor();
    }
}

void OrvicaStudio::addSourceFile(const QString& file)
{
    addSourceFiles(QStringList{file});
}

void OrvicaStudio::addSourceFiles(const QStringList& files)
{
    // Only the first entry decides the checks and the type below; the whole list goes on to the
    // reader and is stored as the source's files.
    if (files.isEmpty()) {
        LOG(WARNING) << "addSourceFiles(): empty filenames";
        return;
    }
    const QString file = files.first();
    const QFileInfo info(file);
    // Selection stays blocked until the reader reports on this file; each early return below
    // unblocks it again itself, because no report will come for a file that is not registered.
    m_iconBlocked = true;

    // Duplicates are found by path, and the prompt shows the file name that was stored when that
    // source was added.
    const int existing = m_sources.findSource(file);
    if (existing >= 0) {
        showPrompt(PromptFileExists, m_sources.items.at(existing).fileName);
        m_iconBlocked = false;
        // The index passed is the one the file would have had, m_sources.count, so drop removes
        // this file's flag from the batch.
        sourceAddingFinished(m_sources.count, true);
        return;
    }

    // A path that names no file (moved or deleted since it was picked, or a
    // folder dropped) is told as such, by its bytes as orvica_export checks
    // it; the reader would only find it unreadable.
    const std::string bytes = toGb18030String(file);
    // The error_code overloads report a missing path or a failed lookup as false instead of
    // throwing.
    std::error_code noFile;
    if (!std::filesystem::is_regular_file(bytes, noFile)) {
        const bool folder = std::filesystem::is_directory(bytes, noFile);
        LOG(WARNING) << (folder ? "a folder, not a file: " : "no such file ") << bytes;
        showPrompt(PromptText, folder ? tr("%1 is a folder, not a file that can be opened.").arg(info.fileName())
                                      : tr("File does not exist: %1").arg(info.fileName()));
        m_iconBlocked = false;
        sourceAddingFinished(m_sources.count, true);
        return;
    }

    // Lowercased, so "PNG" and "Mov" are accepted too; only these six suffixes are, so "jpeg" or
    // "tif" are treated as unsupported files.
    const QString suffix = info.suffix().toLower();
    OutputInfo output;
    int index = -1;
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("png") || suffix == QLatin1String("bmp") ||
        suffix == QLatin1String("tiff")) {
        // This registers the source and hands it to the reader; the returned index is valid in all
        // of m_sources' lists from here on.
        index = addImageFile(files);
        output.outputType = RenderConfig::OUTPUT_IMAGE;
    } else if (suffix == QLatin1String("mp4") || suffix == QLatin1String("mov")) {
        index = addVideoFile(files);
        output.outputType = RenderConfig::OUTPUT_VIDEO;
    } else {
        LOG(WARNING) << "unsupported file " << toGb18030String(file);
        showPrompt(PromptBadExtension, QString());
        m_iconBlocked = false;
        sourceAddingFinished(m_sources.count, true);
        return;
    }

    // The source is with the reader already; its report arrives queued.
    const QString folder = sourceFolder(file);
    output.outputSize = QSize(-1, -1);
    // Example: for "D:/clips/walk.MP4" the suffix is "mp4", the base name starts as
    // "Output_walk.MP4", and chopping 3 + 1 characters removes ".MP4", leaving "Output_walk".
    output.outputDir = folder + QStringLiteral("/TSOutput");
    output.baseName = QStringLiteral("Output_") + info.fileName();
    output.baseName.chop(suffix.size() + 1);
    // Taken only after the source was registered, since appending to items can move the entries.
    RenderItem& item = m_sources.items[index];
    item.fileName = info.fileName();
    item.folder = folder;
    item.output = output;
    LOG(INFO) << "source #" << index << " added";
    ui.pushButton_Delete->setEnabled(true);
}

int OrvicaStudio::addImageFile(const QStringList& files)
{
    return addMediaFile(files, false);
}

int OrvicaStudio::addVideoFile(const QStringList& files)
{
    return addMediaFile(files, true);
}

int OrvicaStudio::addMediaFile(const QStringList& files, bool isVideo)
{
    LOG(INFO) << (isVideo ? "add video file" : "add image file");
    for (const QString& file : files)
        LOG(INFO) << "- " << toGb18030String(file);
    // The tile is owned by the layout's widget until removeSource deletes it.
    auto* icon = new FileIcon;
    icon->setFileName(QFileInfo(files.first()).fileName());
    icon->labelDuration()->hide();
    m_iconLayout->addWidget(icon);

    // The source is registered before the reader is told of it, so the index that the reader's
    // reports carry already names an entry.
    const int index = registerSource(m_sources, files.first(), files, icon);
    showIconStatus(index);
    icon->index = index;
    // icon->index is set first, so the tile can name its source in the signals connected here.
    connect(icon, &FileIcon::selected, this, &OrvicaStudio::selectSourceIndex);
    connect(icon, &FileIcon::selectchange, this, &OrvicaStudio::selectchange);
    connect(icon, &FileIcon::shiftselect, this, &OrvicaStudio::shiftselect);
    connect(icon, &FileIcon::selectallitem, this, &OrvicaStudio::selectallitem);
    // The reader's report for this file arrives later as fileOpenSuccess, fileOpenFailure or
    // fileNonOrvica with this index.
    emit sourceFileAdded(files, index, isVideo);
    return index;
}

// Appends one entry to each of the three lists under the list's mutex, so they grow together and
// keep the same length. The starting config comes from the camera mode that setFile read from the
// path, which fileOpenSuccess later compares with the file's own. Example: on an empty list the
// new source gets index 0 and count becomes 1.
int OrvicaStudio::registerSource(SourceList& list, const QString& file, const QStringList& files, FileIcon* icon)
{
    SourceInfo info;
    info.setFile(file);
    info.files = files;
    QMutexLocker lock(&list.mutex);
    list.sources.append(info);
    list.configs.append(RenderConfig::forOpenedSource(info.cameraMode, false));
    RenderItem item;
    item.icon = icon;
    list.items.append(item);
    list.count = list.sources.size();
    return list.count - 1;
}

void OrvicaStudio::fileOpenSuccess(SourceInfo opened_info, int source_idx)
{
    const std::string path = toGb18030String(opened_info.filePath);
    // An index past the list names no source, so the report is dropped.
    if (source_idx >= m_sources.count) {
        LOG(INFO) << "slot ignored: signal fileOpenSuccess(" << path << ", #" << source_idx << ")";
        return;
    }
    LOG(INFO) << "slot: fileOpenSuccess(" << path << ", #" << source_idx << ")";
    // Unblocked before the selections below, which selectSourceIndex would otherwise refuse.
    m_iconBlocked = false;
    // Removed while the reader opened it: its tile is gone and it stays
    // removed; the file is settled all the same.
    if (m_sources.sources.at(source_idx).removed) {
        sourceAddingFinished(source_idx, false);
        return;
    }
    // The name gave the mode the settings were made for; a name without the
    // camera's prefix gives none.
    const int namedMode = m_sources.sources.at(source_idx).cameraMode;
    // The opened info replaces the whole entry, so the mode taken from the name has to be read
    // before this line.
    m_sources.sources[source_idx] = opened_info;
    RenderConfig& config = m_sources.configs[source_idx];
    // The camera's modes: 1 a 360° recording, 2 a 180° stereo one.
    if (opened_info.cameraMode == 1)
        config.render_mode = RenderConfig::RENDER_360;
    else if (opened_info.cameraMode == 2)
        config.render_mode = RenderConfig::RENDER_180;
    // A mode the file itself told starts the source from that mode's
    // settings, the ones orvica_export starts from.
    if (opened_info.cameraMode != namedMode)
        config.stabilization = RenderConfig::forOpenedSource(opened_info.cameraMode, false).stabilization;
    // Checked last, so a photo always ends up with STAB_GRAVITY_ONLY, whatever its mode.
    if (opened_info.mediaType == 1)  // a photo
        config.stabilization = RenderConfig::STAB_GRAVITY_ONLY;
    updateSourceIcon(opened_info);
    // When the batch is not yet finished, only the preview work mode moves the selection to the
    // new source.
    if (m_state.workMode() == State::PREVIEW)
        selectSourceIndex(source_idx);
    sourceAddingFinished(source_idx, false);
}

void OrvicaStudio::fileOpenFailure(QString filename, int source_idx)
{
    const std::string name = toGb18030String(filename);
    if (source_idx >= m_sources.count) {
        LOG(INFO) << "slot ignored: fileOpenFalure(" << name << ", #" << source_idx << ")";
        return;
    }
    // A source the user removed meanwhile needs no prompt.
    if (!m_sources.sources.at(source_idx).removed) {
        // The tile is checked before the prompt, which blocks, and removeSource then deletes that
        // tile.
        if (FileIcon* icon = m_sources.items.at(source_idx).icon)
            icon->setChecked(true);
        showPrompt(PromptFileCorrupted, QString());
        removeSource(source_idx);
    }
    // Runs whether or not the source had been removed, so the batch never waits for a file that
    // failed. Selection is unblocked only after this, so if this report ends the batch, the
    // selection that sourceAddingFinished asks for returns at once.
    sourceAddingFinished(source_idx, false);
    m_iconBlocked = false;
    LOG(INFO) << "slot: fileOpenFalure(" << name << ", #" << source_idx << ")";
}

void OrvicaStudio::fileNonOrvica(int source_idx)
{
    // contains() bounds the index on both sides, unlike the count check in the two slots above.
    if (!m_sources.contains(source_idx))
        return;
    if (!m_sources.sources.at(source_idx).removed) {
        if (FileIcon* icon = m_sources.items.at(source_idx).icon)
            icon->setChecked(true);
        showPrompt(PromptForeignFile, QString());
        removeSource(source_idx);
    }
    sourceAddingFinished(source_idx, false);
    m_iconBlocked = false;
}

void OrvicaStudio::fileOpenWarning(QString text, int source_idx)
{
    // Logged before the checks, so a warning for a removed or unknown source still reaches the
    // log.
    LOG(WARNING) << "source #" << source_idx << ": " << toGb18030String(text);
    // Nothing to say about a source the user removed meanwhile.
    if (!m_sources.contains(source_idx) || m_sources.sources.at(source_idx).removed)
        return;
    showPrompt(PromptText, text);
}

void OrvicaStudio::saveMetadata(tarsin::OrvicaMetadata metadata, int source_idx)
{
    if (!m_sources.contains(source_idx))
        return;
    // Only the rig part of the metadata is kept; the rest of what the reader sent is not stored.
    m_sources.sources[source_idx].metadata.rig.copyFrom(metadata.rig);
}

void OrvicaStudio::sourceAddingFinished(int index, bool drop)
{
    // A report of a file of an earlier batch has no flag in this one.
    const int p = index - m_addingBase;
    // The index is turned into the file's place in this batch. drop removes the flag, for a file
    // that was never registered; otherwise the flag is set. Example: base 3, report for #4 sets
    // flag 1.
    if (p >= 0 && p < static_cast<int>(m_addingDone.size())) {
        if (drop)
            m_addingDone.erase(m_addingDone.begin() + p);
        else
            m_addingDone[static_cast<size_t>(p)] = true;
    }
    // The batch ends when no flag is left unset, and that includes the case where none is left at
    // all.
    for (bool done : m_addingDone)
        if (!done)
            return;
    LOG(INFO) << "Adding finished!";
    m_addingSources = false;
    // The last source in the list is selected, whether or not it came from this batch.
    if (m_sources.count > 0)
        selectSourceIndex(m_sources.count - 1);
}

void OrvicaStudio::selectSourceIndex(int source_idx)
{
    // Returns before clearing the GL colour, so a refused selection leaves the view untouched.
    if (m_iconBlocked) {
        LOG(INFO) << "Icon Blocked!";
        return;
    }
    emit clearGLColor();
    LOG(INFO) << "select source #" << source_idx;
    if (!m_sources.contains(source_idx) || m_sources.sources.at(source_idx).removed)
        return;
    m_currentSourceIdx = source_idx;
    m_renderEngine->showSource(source_idx);
    if (FileIcon* icon = m_sources.items.at(source_idx).icon) {
        // The tile's signals are blocked, so checking it here emits nothing; its selected signal
        // is connected to this very method.
        const QSignalBlocker blocker(icon);
        icon->setChecked(true);
    }
    // Kept in the reader's queue: newer previews do not drop it.
    appendPreviewJob(State::PREVIEW, source_idx, m_sources.items.at(source_idx).position, false, true);
    dispatchPendingJob(source_idx);
    loadSourceSettings();
    showSourcePanels(m_sources.sources.at(source_idx));
    ui.widget_bottom->show();
    emit allowGLWidgetMouse();
    m_renderEngine->setCursor(Qt::ArrowCursor);
}

void OrvicaStudio::selectchange(QRadioButton* radiobtn)
{
    // Only the given button stays checked, and widgets in the layout that are not radio buttons
    // are skipped.
    for (int i = 0; i < m_iconLayout->count(); ++i)
        if (auto* icon = qobject_cast<QRadioButton*>(m_iconLayout->itemAt(i)->widget()))
            icon->setChecked(icon == radiobtn);
}

void OrvicaStudio::selectallitem()
{
    // Only tiles not yet checked are touched, and each is checked with its own signals blocked, so
    // selecting all previews nothing.
    for (int i = 0; i < m_iconLayout->count(); ++i) {
        auto* icon = qobject_cast<QRadioButton*>(m_iconLayout->itemAt(i)->widget());
        if (icon && !icon->isChecked()) {
            const QSignalBlocker blocker(icon);
            setCheckedQuietly(icon, true);
        }
    }
}

void OrvicaStudio::shiftselect(QRadioButton* radiobtn)
{
    // checked ends as the layout position of the last checked tile, and clicked as that of the
    // tile shift-clicked; either stays 0 when none matches. Example: tile 2 checked and tile 5
    // clicked gives the range 2 to 5.
    int checked = 0, clicked = 0;
    for (int i = 0; i < m_iconLayout->count(); ++i) {
        QWidget* icon = m_iconLayout->itemAt(i)->widget();
        if (auto* button = qobject_cast<QRadioButton*>(icon); button && button->isChecked())
            checked = i;
        if (icon == radiobtn)
            clicked = i;
    }
    const int from = std::min(checked, clicked), to = std::max(checked, clicked);
    for (int i = from; i <= to; ++i) {
        auto* icon = qobject_cast<QRadioButton*>(m_iconLayout->itemAt(i)->widget());
        if (!icon)
            continue;
        // Only the last one reports: that source becomes the selected one.
        icon->setAutoExclusive(false);
        {
            // Blocking nullptr blocks nothing, so only the tile at the far end of the range emits.
            const QSignalBlocker blocker(i < to ? icon : nullptr);
            icon->setChecked(true);
        }
        icon->setAutoExclusive(true);
    }
}

void OrvicaStudio::removeSource(int index)
{
    // The entries stay in all three lists, marked as removed, so the indices of the other sources
    // and of pending reader reports keep naming the same files.
    RenderItem& item = m_sources.items[index];
    if (item.icon) {
        m_iconLayout->removeWidget(item.icon);
        delete item.icon;
        item.icon = nullptr;
    }
    // Every slot and selector above checks this flag before it acts on the index.
    m_sources.sources[index].removed = true;
    // The selection is cleared whichever source was removed, and the view and its panels are
    // hidden until a new one is selected.
    m_currentSourceIdx = -1;
    m_renderEngine->showSource(-1);
    emit blockGLWidgetMouse();
    emit clearGLColor();
    ui.widget_bottom->hide();
    ui.widget_selectitemname->hide();
    ui.widget_bottomPreview->hide();
    ui.layoutSeekBar->hide();
    ui.layoutSeekTool->hide();
    ui.stackedWidgetViewConfig->setCurrentIndex(0);
    // The button follows the tiles that are left, not m_sources.count, which removal does not
    // lower.
    if (m_iconLayout->count() == 0)
        ui.pushButton_Delete->setEnabled(false);
}

void OrvicaStudio::on_pushButton_Delete_clicked()
{
    // A current source is required, even though the tiles removed are the checked ones.
    if (m_sources.count == 0 || !m_sources.contains(m_currentSourceIdx))
        return;
    InfoWindow question(this, InfoWindow::DeleteSources);
    question.exec();
    // Any result other than 1 leaves all sources as they are.
    if (question.result != 1)
        return;
    // The loop walks from the end, because removeSource takes the widget out of the layout and the
    // items after it move up by one.
    for (int i = m_iconLayout->count() - 1; i >= 0; --i) {
        auto* icon = qobject_cast<FileIcon*>(m_iconLayout->itemAt(i)->widget());
        if (icon && icon->isChecked())
            removeSource(icon->index);
    }
}
