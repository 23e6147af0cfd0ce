// The output panels of the render page: what the current queue row writes
// (size from the offered list or typed with an optional aspect lock, video
// codec and quality, photo format, mono or stereo layout, depth). Every
// control writes the row's OutputInfo or RenderConfig at once; the export of
// the row takes them from there. Size and layout changes show the row again
// in the output view; codec, quality and depth take effect at its export.

#include "editor/OrvicaStudio.h"

#include "editor/OutputSizes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QIntValidator>
#include <QLineEdit>
#include <QSpinBox>

#include <glog/logging.h>

#include <algorithm>
#include <iterator>

namespace {

// The entries of the video format lists, in order. ProRes is written as a
// MOV (the writer picks the container by codec) and has no quality steps or
// bit rate of ours: its rate follows its profile.
struct VideoFormat {
    const char* codec;
    bool bitRate;  // the custom bit rate applies
};
// The position of each entry here is the position of its entry in the video format combos:
// videoFormatChosen reads the combo's index into this array, and refreshRenderPanels maps a row's
// codec back to an index through videoFormatIndex.
constexpr VideoFormat kVideoFormats[] = {{"libx264", true}, {"libx265", true}, {"prores", false}};

// Finds the row's codec by exact string match. A codec that is none of the listed ones gives -1;
// refreshRenderPanels then leaves the format combo as it is and keeps quality and bit rate
// enabled.
int videoFormatIndex(const std::string& codec)
{
    for (int i = 0; i < static_cast<int>(std::size(kVideoFormats)); ++i)
        if (codec == kVideoFormats[i].codec)
            return i;
    return -1;
}

// The stereo layouts by the text of a stereo list's entry; -1 for another text.
int stereoTypeOfText(const QString& text)
{
    // Compared in lower case so that any case of the entry text matches. The returned layout is
    // added to a base kind in stereoChosen and stereoListChosen to pick the list of sizes.
    const QString t = text.toLower();
    if (t == QLatin1String("3dh"))
        return RenderConfig::SIDE_BY_SIDE;
    if (t == QLatin1String("3dv"))
        return RenderConfig::TOP_BOTTOM;
    if (t == QLatin1String("3dtv"))
        return RenderConfig::SIDE_BY_SIDE_HALF;
    return -1;
}

// QIntValidator takes a number above its top as "intermediate" while it has
// no more digits than the top (9999 against 4320), and a size no output may
// have would reach the row. Such a number is refused as it is typed.
class SizeValidator : public QIntValidator {
public:
    using QIntValidator::QIntValidator;
    // With a top of 4320, typing "5000" is Intermediate for the base class (four digits, no more
    // than the top has) and is above top(), so it becomes Invalid and the keystroke is refused. An
    // empty edit is not above the top and stays Intermediate, so applyCustomSizeEdit must still
    // check hasAcceptableInput.
    State validate(QString& input, int& pos) const override
    {
        const State state = QIntValidator::validate(input, pos);
        return state == Intermediate && input.toInt() > top() ? Invalid : state;
    }
};

// Every size read goes through here, so an empty edit reads as 0; the acceptable-input checks and
// the minimum in customSizeLeft keep such a 0 from becoming the row's size.
int editValue(const QLineEdit* edit)
{
    return edit->text().toInt();  // decimal; text that is no number counts as 0
}

}  // namespace

// Maps a page to its widgets: 1 video 360, 2 video 180, 3 photo 360, 4 photo 180. The index of the
// render stacked widget is used as this page number in updateResolutionCombo. Only pages 1 and 2
// set quality and bit rate, and only pages 2 and 4 set mono, stereo and the stereo list. Callers
// test bitRate and stereoList before using them.
OrvicaStudio::OutputPanel OrvicaStudio::outputPanel(int page)
{
    OutputPanel p;
    p.page = page;
    switch (page) {
    case 1:
        p.sizes = ui.comboBox_Resolution_video360;
        p.width = ui.lineEdit_width_video360;
        p.height = ui.lineEdit_height_video360;
        p.lock = ui.checkBox_lock_video360;
        p.format = ui.comboBox_render_Format_video360;
        p.quality = ui.comboBox_render_Format_video360_limit;
        p.bitRate = ui.comboBox_render_video360_Bitrate;
        break;
    case 2:
        p.sizes = ui.comboBox_Resolution_video180;
        p.width = ui.lineEdit_width_video180;
        p.height = ui.lineEdit_height_video180;
        p.lock = ui.checkBox_lock_video180;
        p.format = ui.comboBox_render_Format_video180;
        p.quality = ui.comboBox_render_Format_video180_limit;
        p.bitRate = ui.comboBox_render_video180_Bitrate;
        p.mono = ui.radioButton_OutputMono_video180;
        p.stereo = ui.radioButton_OutputStereo_video180;
        p.stereoList = ui.comboBox_render_video180_stereo;
        break;
    case 3:
        p.sizes = ui.comboBox_Resolution_image360;
        p.width = ui.lineEdit_width_image360;
        p.height = ui.lineEdit_height_image360;
        p.lock = ui.checkBox_lock_image360;
        p.format = ui.comboBox_render_Format_image360;
        break;
    case 4:
        p.sizes = ui.comboBox_Resolution_image180;
        p.width = ui.lineEdit_width_image180;
        p.height = ui.lineEdit_height_image180;
        p.lock = ui.checkBox_lock_image180;
        p.format = ui.comboBox_render_Format_image180;
        p.mono = ui.radioButton_OutputMono_image180;
        p.stereo = ui.radioButton_OutputStereo_image180;
        p.stereoList = ui.comboBox_render_image180_stereo;
        break;
    // Any page outside 1 .. 4 comes back as page 0 with no widgets set by this switch.
    default: p.page = 0; break;
    }
    return p;
}

// The validator is parented to this object and shared by all eight edits. Each edit starts enabled
// only when its combo shows its last entry, and each bit rate box stays hidden until quality entry
// 3 is chosen.
void OrvicaStudio::setupOutputPanels()
{
    // One validator for the eight size edits; typing stays within 1 .. 4320.
    m_sizeValidator = new SizeValidator(1, m_maxOutputSize, this);
    for (int page = 1; page <= 4; ++page) {
        const OutputPanel p = outputPanel(page);
        p.width->setValidator(m_sizeValidator);
        p.height->setValidator(m_sizeValidator);
        setCustomSizeEnabled(p.sizes, p.width, p.height, p.lock);
        if (p.bitRate)
            p.bitRate->hide();
    }
    setupComboItemSizes();
}

// The hint is item data, so it is lost when a combo is cleared. Every refill
// (updateResolutionCombo, fillStereoTypeList) must call this again after adding its entries.
void OrvicaStudio::setComboItemSizeHint(QComboBox* combo)
{
    for (int i = 0; i < combo->count(); ++i)
        combo->setItemData(i, QSize(45, 25), Qt::SizeHintRole);
}

void OrvicaStudio::setupComboItemSizes()
{
    for (QComboBox* combo :
         {ui.comboBox_Resolution_video360, ui.comboBox_Resolution_video180, ui.comboBox_render_video180_stereo,
          ui.comboBox_render_Format_video180, ui.comboBox_Resolution_image360, ui.comboBox_render_Format_image360,
          ui.comboBox_render_Format_image180, ui.comboBox_render_image180_stereo, ui.comboBox_render_Format_video360,
          ui.comboBox_Resolution_image180, ui.comboBox_Rgbdepth, ui.comboBox_eyes_editor, ui.comboBox_Rgbdepth_render,
          ui.comboBox_eyes_render, ui.comboBox_render_Format_video360_limit, ui.comboBox_render_Format_video180_limit})
        setComboItemSizeHint(combo);
}

void OrvicaStudio::previewRenderRow()
{
    // Nothing is shown when there is no current row.
    if (m_renderList.contains(m_currentRenderIdx))
        previewSourceAt(m_currentRenderIdx, -1.0f, true, false, false);
}

// --- filling the panel of the current row ------------------------------------------

void OrvicaStudio::refreshRenderPanels()
{
    // Loads the current row into the panels. Combos are set under signal blockers so their slots
    // do not write the values back into the row or rebuild the lists while the panel is filled.
    if (!m_renderList.contains(m_currentRenderIdx))
        return;
    const SourceInfo& info = m_renderList.sources.at(m_currentRenderIdx);
    const RenderConfig& config = m_renderList.configs.at(m_currentRenderIdx);
    // A copy of the row's output, read only here.
    const OutputInfo output = m_renderList.items.at(m_currentRenderIdx).output;
    ui.lineEdit_OutputFile->setText(output.outputDir);

    // Both 180 pages get the same mono or stereo state. Only the page chosen below gets its sizes
    // and formats.
    const bool mono = config.stereo_output == RenderConfig::LEFT_EYE;
    for (int page : {2, 4}) {
        const OutputPanel p = outputPanel(page);
        setCheckedQuietly(p.mono, mono);
        setCheckedQuietly(p.stereo, !mono);
    }
    setCheckedQuietly(ui.radioButton_depthNo_image180, !output.writeDepth);
    setCheckedQuietly(ui.radioButton_depthYes_image180, output.writeDepth);
    {
        const QSignalBlocker blocker(ui.comboBox_Rgbdepth_render);
        // Entry 1 when the row shows depth, entry 0 otherwise.
        ui.comboBox_Rgbdepth_render->setCurrentIndex(config.show_depth ? 1 : 0);
    }

    const bool video = info.mediaType == 2;
    // mediaType 2 takes a video page and cameraMode 1 takes a 360 page. For example, mediaType 2
    // with cameraMode 1 gives page 1, and any other mediaType with cameraMode 0 gives page 4.
    const int page = video ? (info.cameraMode == 1 ? 1 : 2) : (info.cameraMode == 1 ? 3 : 4);
    const OutputPanel p = outputPanel(page);
    if (video) {
        const int format = videoFormatIndex(output.videoCodec);
        {
            const QSignalBlocker formatBlocker(p.format);
            const QSignalBlocker qualityBlocker(p.quality);
            const QSignalBlocker rateBlocker(p.bitRate);
            if (format >= 0)
                p.format->setCurrentIndex(format);
            // A quality outside 0 .. 3 leaves the combo at its current entry.
            if (output.quality >= 0 && output.quality <= 3)
                p.quality->setCurrentIndex(output.quality);
            p.bitRate->setValue(output.bitRateMbps);
        }
        // ProRes (entry 2) disables both bit rate and quality. An unknown codec (-1) leaves them
        // enabled.
        p.bitRate->setEnabled(format < 0 || kVideoFormats[format].bitRate);
        // The bit rate box is shown only for quality entry 3, the entry whose rate the user sets.
        p.bitRate->setVisible(p.quality->currentIndex() == 3);
        p.quality->setEnabled(format < 0 || kVideoFormats[format].bitRate);
    } else {
        const QSignalBlocker blocker(p.format);
        // Entry 2 (EXR) exists only in the photo 180 format list. For an image format other than 0
        // or 1, the combo keeps its entry.
        if (output.outputType == RenderConfig::OUTPUT_EXR && page == 4)
            p.format->setCurrentIndex(2);
        else if (output.imageFormat == 0 || output.imageFormat == 1)
            p.format->setCurrentIndex(output.imageFormat);
        if (page == 4) {
            // A depth image always comes with EXR: the choice is not the user's then.
            const bool exr = output.outputType == RenderConfig::OUTPUT_EXR;
            ui.radioButton_depthNo_image180->setEnabled(!exr);
            ui.radioButton_depthYes_image180->setEnabled(!exr);
        }
    }
    // The list is filled again before its index is set, because its entries depend on the row's
    // projection, and stereo_list_index refers to those entries.
    if (p.stereoList) {
        fillStereoTypeList(p.stereoList);
        const QSignalBlocker blocker(p.stereoList);
        p.stereoList->setCurrentIndex(config.stereo_list_index);
    }
}

// Fills a stereo list by projection: 0 gives 3dh only, 1 and 2 give 3dh and 3dtv, 3 gives 3dh and
// 3dv. Any other projection leaves the list empty. The blocker keeps clear() and addItem from
// running stereoListChosen.
void OrvicaStudio::fillStereoTypeList(QComboBox* list)
{
    if (!m_renderList.contains(m_currentRenderIdx))
        return;
    const QSignalBlocker blocker(list);
    list->clear();
    switch (m_renderList.configs.at(m_currentRenderIdx).projection) {
    case 0: list->addItem(QStringLiteral("3dh")); break;
    case 1:
    case 2: list->addItems({QStringLiteral("3dh"), QStringLiteral("3dtv")}); break;
    case 3: list->addItems({QStringLiteral("3dh"), QStringLiteral("3dv")}); break;
    default: break;
    }
    setComboItemSizeHint(list);
}

// The offered sizes depend on the kind, the row's aspect_type and whether the row's fps counts as
// a high frame rate. resolutionChosen reads an entry as a size only when its text splits on '*'
// into exactly two parts.
void OrvicaStudio::fillResolutionItems(int kind, QComboBox* combo, int row)
{
    if (!m_renderList.contains(row))
        return;
    combo->addItems(output_sizes::offered(kind, m_renderList.configs.at(row).aspect_type,
                                          output_sizes::highFrameRate(m_renderList.items.at(row).output.fps)));
}

// Rebuilds a size combo as the offered sizes plus a last "Custom" entry, then selects a size for
// the row. The page is taken from the stacked widget, not from the combo, so this is meant for the
// combo of the page on show. With restore, the row's stored size is looked up among the entries;
// without it, the first entry is applied.
void OrvicaStudio::updateResolutionCombo(QComboBox* combo, int kind, bool restore)
{
    const int page = ui.stackedWidget_render_tool_bottom->currentIndex();
    {
        const QSignalBlocker blocker(combo);
        combo->clear();
        if (kind < 1 || kind > 10)
            LOG(WARNING) << "unknown resolution type";
        else
            fillResolutionItems(kind, combo, m_currentRenderIdx);
        combo->addItem(tr("Custom"));
        combo->setCurrentIndex(0);
    }
    setComboItemSizeHint(combo);

    if (restore && m_renderList.contains(m_currentRenderIdx)) {
        const OutputInfo& output = m_renderList.items.at(m_currentRenderIdx).output;
        const QString width = QString::number(output.outputSize.width());
        const QString height = QString::number(output.outputSize.height());
        int match = -1;
        // i + 1 < count leaves out the Custom entry. The loop stops at the first entry whose text
        // equals the stored size. A width of -1 means no stored size and skips the search.
        for (int i = 0; i + 1 < combo->count() && match < 0 && output.outputSize.width() != -1; ++i) {
            const QStringList parts = combo->itemText(i).split(QLatin1Char('*'));
            if (parts.size() == 2 && parts[0] == width && parts[1] == height)
                match = i;
        }
        // Entry 0 is already current after the refill, so selecting it again would emit no signal;
        // the handler is run directly instead.
        if (output.outputSize.width() == -1 || match == 0) {
            runResolutionHandler(combo);  // entry 0: no index change to signal it
        } else if (match > 0) {
            // A match above 0 changes the index, and the combo's own slot then applies the size
            // through resolutionChosen.
            combo->setCurrentIndex(match);
        } else if (output.customWidth < 2) {
            runResolutionHandler(combo);
        } else {
            {
                const QSignalBlocker blocker(combo);
                // The Custom entry is selected quietly, and enableCustomSize then fills the edits
                // with the row's typed size and applies it once.
                combo->setCurrentIndex(combo->count() - 1);
            }
            enableCustomSize(page);
        }
    } else if (!restore && combo->count() > 0) {
        // The index is already 0 after the refill, so resolutionChosen is called directly rather
        // than waiting for a signal.
        combo->setCurrentIndex(0);
        resolutionChosen(page, 0);
    }

    const OutputPanel p = outputPanel(page);
    // The stereo list is usable only while mono is not checked.
    if (p.stereoList)
        p.stereoList->setEnabled(!p.mono->isChecked());
}

void OrvicaStudio::runResolutionHandler(QComboBox* combo)
{
    // Finds the page whose size combo has this combo's object name, then applies the current entry
    // for that page.
    for (int page = 1; page <= 4; ++page)
        if (outputPanel(page).sizes->objectName() == combo->objectName())
            resolutionChosen(page, combo->currentIndex());
}

void OrvicaStudio::setCustomSizeEnabled(QComboBox* combo, QLineEdit* width, QLineEdit* height, QWidget* lock)
{
    // Custom is the last entry. An empty combo (index -1, count - 1 = -1) also counts as custom
    // here.
    const bool custom = combo->currentIndex() == combo->count() - 1;
    width->setEnabled(custom);
    height->setEnabled(custom);
    lock->setEnabled(custom);
}

// --- sizes ---------------------------------------------------------------------------

void OrvicaStudio::resolutionChosen(int page, int index)
{
    // Applies the entry shown in the page's size combo to the current row. A "W*H" text sets the
    // row's size at once; Custom restores the typed size. Pages other than 4 preview as soon as a
    // listed size is stored; page 4 previews at the end, after the edits are set.
    if (!m_renderList.contains(m_currentRenderIdx))
        return;
    const OutputPanel p = outputPanel(page);
    OutputInfo& output = m_renderList.items[m_currentRenderIdx].output;
    // The size comes from the entry text, not from the index. "Custom" does not split into two
    // parts.
    const QStringList parts = p.sizes->currentText().split(QLatin1Char('*'));
    const bool listed = parts.size() == 2;
    if (listed) {
        output.outputSize = QSize(parts[0].toInt(), parts[1].toInt());
        emit updateOutputResolution(output.outputSize.width(), output.outputSize.height());
        if (page != 4)
            previewRenderRow();
    }
    // For example, a stored customWidth of 1 is outside 2 .. 4999, so the edits keep their text
    // and only their enabled state is updated.
    if (index == p.sizes->count() - 1) {
        // Custom: the size typed last, when there is one. Both edits are set
        // quietly and the size applied once, also when the height edit
        // already showed that text and so would not signal a change.
        if (output.customWidth > 1 && output.customWidth < 5000 && output.customHeight > 1 &&
            output.customHeight < 5000) {
            {
                const QSignalBlocker widthBlocker(p.width);
                const QSignalBlocker heightBlocker(p.height);
                p.width->setText(QString::number(output.customWidth));
                p.height->setText(QString::number(output.customHeight));
            }
            // heightChanged true makes the height edit the changed one. Neither edit has the focus
            // here, so the aspect lock does not move the other edit.
            customSizeTyped(page, true);
        }
        setCustomSizeEnabled(p.sizes, p.width, p.height, p.lock);
    } else if (listed) {
        // These setText calls emit textChanged, but customSizeTyped ignores them because Custom is
        // not the current entry.
        p.width->setText(parts[0]);
        p.height->setText(parts[1]);
        setCustomSizeEnabled(p.sizes, p.width, p.height, p.lock);
    } else {
        // Neither a size nor Custom, for example index -1, changes nothing and shows no preview.
        return;
    }
    if (page == 4)
        previewRenderRow();
}

void OrvicaStudio::customSizeTyped(int page, bool heightChanged)
{
    const OutputPanel p = outputPanel(page);
    // Typed sizes count only while Custom is selected, so edits that only display a listed size
    // never overwrite the row's custom size.
    if (p.sizes->currentIndex() == p.sizes->count() - 1)
        applyCustomSizeEdit(p.width, p.height, heightChanged);
}

void OrvicaStudio::applyCustomSizeEdit(QLineEdit* width, QLineEdit* height, bool heightChanged)
{
    if (!m_renderList.contains(m_currentRenderIdx))
        return;
    OutputInfo& output = m_renderList.items[m_currentRenderIdx].output;
    // The changed edit drives the aspect lock and the other one follows it.
    QLineEdit* changed = heightChanged ? height : width;
    QLineEdit* other = heightChanged ? width : height;
    // An edit emptied or at 0 while the user types holds no size yet: the
    // row keeps its last one.
    if (!changed->hasAcceptableInput())
        return;
    // Checking the focus stops a loop. The other edit's setText re-enters here through its slot
    // with that edit as changed, and that edit has no focus, so it does not move this one back.
    if (changed->hasFocus() && output.aspectLocked && output.aspectRatio > 0) {
        // The user types: the other edit follows at the locked ratio, within
        // the sizes an output may have. Its own text slot stores both.
        const int follow = heightChanged ? static_cast<int>(editValue(height) * output.aspectRatio)
                                         : static_cast<int>(editValue(width) / output.aspectRatio);
        if (follow != editValue(other))
            other->setText(QString::number(std::clamp(follow, m_minOutputSize, m_maxOutputSize)));
    }
    if (!other->hasAcceptableInput())
        return;
    // Both the current size and the custom pair are stored, so resolutionChosen can restore the
    // pair when Custom is chosen again.
    output.outputSize = QSize(editValue(width), editValue(height));
    output.customWidth = editValue(width);
    output.customHeight = editValue(height);
    emit updateOutputResolution(output.outputSize.width(), output.outputSize.height());
    previewRenderRow();
}

// When an edit is left below m_minOutputSize, its text is set to the minimum. The setText runs the
// edit's textChanged slot, which stores the size.
void OrvicaStudio::customSizeLeft(int page, bool heightEdit)
{
    const OutputPanel p = outputPanel(page);
    QLineEdit* edit = heightEdit ? p.height : p.width;
    if (editValue(edit) >= m_minOutputSize)
        return;
    // Given the focus so that the aspect lock moves the other edit too.
    edit->setFocus(Qt::OtherFocusReason);
    edit->setText(QString::number(m_minOutputSize));
}

// Locking takes the ratio from the edits as they read at that moment. For example, 4096 and 2048
// give 2.0. Unlocking only clears the flag and keeps the old ratio and sizes.
void OrvicaStudio::aspectLockToggled(int page, bool checked)
{
    if (!m_renderList.contains(m_currentRenderIdx))
        return;
    const OutputPanel p = outputPanel(page);
    OutputInfo& output = m_renderList.items[m_currentRenderIdx].output;
    if (checked) {
        output.customWidth = editValue(p.width);
        output.customHeight = editValue(p.height);
        // A height of 0 gives no ratio: the lock then holds nothing.
        output.aspectRatio =
            output.customHeight > 0 ? static_cast<double>(output.customWidth) / output.customHeight : 0.0;
    }
    output.aspectLocked = checked;
}

// Enables the custom edits and lock, fills the edits quietly with the row's typed size, and
// applies it once. customSizeTyped applies it only while the last entry is current, which
// updateResolutionCombo selects before calling this.
void OrvicaStudio::enableCustomSize(int page)
{
    if (!m_renderList.contains(m_currentRenderIdx))
        return;
    const OutputPanel p = outputPanel(page);
    const OutputInfo& output = m_renderList.items.at(m_currentRenderIdx).output;
    p.lock->setEnabled(true);
    p.width->setEnabled(true);
    p.height->setEnabled(true);
    {
        const QSignalBlocker widthBlocker(p.width);
        const QSignalBlocker heightBlocker(p.height);
        p.width->setText(QString::number(output.customWidth));
        p.height->setText(QString::number(output.customHeight));
    }
    customSizeTyped(page, true);
}

// --- format, quality, layout, depth ------------------------------------------------------

void OrvicaStudio::videoFormatChosen(int page)
{
    // The enabled states follow the format even with no row. A row then gets the output type video
    // and the codec string.
    const OutputPanel p = outputPanel(page);
    const int index = p.format->currentIndex();
    if (index < 0 || index >= static_cast<int>(std::size(kVideoFormats)))
        return;
    const VideoFormat& format = kVideoFormats[index];
    p.bitRate->setEnabled(format.bitRate);
    p.quality->setEnabled(format.bitRate);
    if (!m_renderList.contains(m_currentRenderIdx))
        return;
    OutputInfo& output = m_renderList.items[m_currentRenderIdx].output;
    output.outputType = RenderConfig::OUTPUT_VIDEO;
    output.videoCodec = format.codec;
}

void OrvicaStudio::qualityChosen(int page)
{
    const OutputPanel p = outputPanel(page);
    // The bit rate box is hidden first and shown again only for entry 3.
    p.bitRate->hide();
    if (!m_renderList.contains(m_currentRenderIdx))
        return;
    OutputInfo& output = m_renderList.items[m_currentRenderIdx].output;
    const int index = p.quality->currentIndex();
    if (index >= 0 && index <= 2) {
        output.quality = index;
    } else if (index == 3) {
        output.quality = 3;
        // Filled from the row under a blocker, so showing the box does not run the bit rate slot.
        const QSignalBlocker blocker(p.bitRate);
        p.bitRate->setValue(output.bitRateMbps);
        p.bitRate->show();
    }
}

void OrvicaStudio::monoChosen(int page)
{
    if (!m_renderList.contains(m_currentRenderIdx))
        return;
    const OutputPanel p = outputPanel(page);
    m_renderList.configs[m_currentRenderIdx].stereo_output = RenderConfig::LEFT_EYE;
    p.stereoList->setEnabled(false);
    // The mono size lists are kind 2 (video 180) and kind 7 (photo 180).
    updateResolutionCombo(p.sizes, page == 2 ? 2 : 7, false);
    resolutionChosen(page, 0);
}

void OrvicaStudio::stereoChosen(int page)
{
    if (!m_renderList.contains(m_currentRenderIdx))
        return;
    const OutputPanel p = outputPanel(page);
    // An unknown or empty entry text leaves the row's layout and the size list as they are, but
    // the list is still enabled.
    const int type = stereoTypeOfText(p.stereoList->currentText());
    if (type >= 0) {
        m_renderList.configs[m_currentRenderIdx].stereo_output = type;
        // Kinds 3, 4, 5 (video) or 8, 9, 10 (photo) for 3dh, 3dv, 3dtv.
        updateResolutionCombo(p.sizes, (page == 2 ? 1 : 6) + type, false);
    }
    p.stereoList->setEnabled(true);
    // Only photo 180 applies the first size again here.
    if (page == 4)
        resolutionChosen(page, 0);
}

void OrvicaStudio::stereoListChosen(int page, int index)
{
    if (!m_renderList.contains(m_currentRenderIdx))
        return;
    const OutputPanel p = outputPanel(page);
    const int type = stereoTypeOfText(p.stereoList->itemText(index));
    RenderConfig& config = m_renderList.configs[m_currentRenderIdx];
    if (type >= 0) {
        config.stereo_output = type;
        updateResolutionCombo(p.sizes, (page == 2 ? 1 : 6) + type, false);
    }
    // The index is stored even when its text names no layout, so refreshRenderPanels can select
    // the same entry later.
    config.stereo_list_index = index;
    resolutionChosen(page, 0);
}

// --- copy and paste of a row's settings ----------------------------------------------------

CopiedRenderSettings OrvicaStudio::copyOutputSettings(int row) const
{
    return output_settings::copy(m_renderList, row);
}

// The row's lists are changed first. The panels are reloaded only when the pasted row is the one
// on show.
void OrvicaStudio::pasteOutputSettings(const CopiedRenderSettings& settings, int row)
{
    output_settings::paste(m_renderList, row, settings);
    if (row == m_currentRenderIdx) {
        refreshRenderPanels();
        showOutputPanel(m_renderList.sources.at(row));
    }
}

// --- the slots, by control ---------------------------------------------------------------

void OrvicaStudio::on_comboBox_Resolution_video360_currentIndexChanged(int index)
{
    // Each size combo runs resolutionChosen with its page number.
    resolutionChosen(1, index);
}
void OrvicaStudio::on_comboBox_Resolution_video180_currentIndexChanged(int index)
{
    resolutionChosen(2, index);
}
void OrvicaStudio::on_comboBox_Resolution_image360_currentIndexChanged(int index)
{
    resolutionChosen(3, index);
}
void OrvicaStudio::on_comboBox_Resolution_image180_currentIndexChanged(int index)
{
    resolutionChosen(4, index);
}

// Each edit passes whether it is the height edit, which decides which edit follows under the
// aspect lock.
void OrvicaStudio::on_lineEdit_width_video360_textChanged(const QString&)
{
    customSizeTyped(1, false);
}
void OrvicaStudio::on_lineEdit_height_video360_textChanged(const QString&)
{
    customSizeTyped(1, true);
}
void OrvicaStudio::on_lineEdit_width_video180_textChanged(const QString&)
{
    customSizeTyped(2, false);
}
void OrvicaStudio::on_lineEdit_height_video180_textChanged(const QString&)
{
    customSizeTyped(2, true);
}
void OrvicaStudio::on_lineEdit_width_image360_textChanged(const QString&)
{
    customSizeTyped(3, false);
}
void OrvicaStudio::on_lineEdit_height_image360_textChanged(const QString&)
{
    customSizeTyped(3, true);
}
void OrvicaStudio::on_lineEdit_width_image180_textChanged(const QString&)
{
    customSizeTyped(4, false);
}
void OrvicaStudio::on_lineEdit_height_image180_textChanged(const QString&)
{
    customSizeTyped(4, true);
}

// Leaving an edit applies the minimum size to it.
void OrvicaStudio::on_lineEdit_width_video360_editingFinished()
{
    customSizeLeft(1, false);
}
void OrvicaStudio::on_lineEdit_height_video360_editingFinished()
{
    customSizeLeft(1, true);
}
void OrvicaStudio::on_lineEdit_width_video180_editingFinished()
{
    customSizeLeft(2, false);
}
void OrvicaStudio::on_lineEdit_height_video180_editingFinished()
{
    customSizeLeft(2, true);
}
void OrvicaStudio::on_lineEdit_width_image360_editingFinished()
{
    customSizeLeft(3, false);
}
void OrvicaStudio::on_lineEdit_height_image360_editingFinished()
{
    customSizeLeft(3, true);
}
void OrvicaStudio::on_lineEdit_width_image180_editingFinished()
{
    customSizeLeft(4, false);
}
void OrvicaStudio::on_lineEdit_height_image180_editingFinished()
{
    customSizeLeft(4, true);
}

void OrvicaStudio::on_checkBox_lock_video360_toggled(bool checked)
{
    aspectLockToggled(1, checked);
}
void OrvicaStudio::on_checkBox_lock_video180_toggled(bool checked)
{
    aspectLockToggled(2, checked);
}
void OrvicaStudio::on_checkBox_lock_image360_toggled(bool checked)
{
    aspectLockToggled(3, checked);
}
void OrvicaStudio::on_checkBox_lock_image180_toggled(bool checked)
{
    aspectLockToggled(4, checked);
}

void OrvicaStudio::on_comboBox_render_Format_video360_currentIndexChanged(int)
{
    videoFormatChosen(1);
}
void OrvicaStudio::on_comboBox_render_Format_video180_currentIndexChanged(int)
{
    videoFormatChosen(2);
}

// Only entries 0 and 1 are taken. The photo 360 list has no EXR entry.
void OrvicaStudio::on_comboBox_render_Format_image360_currentIndexChanged(int)
{
    const int index = ui.comboBox_render_Format_image360->currentIndex();
    if (!m_renderList.contains(m_currentRenderIdx) || index < 0 || index > 1)
        return;
    OutputInfo& output = m_renderList.items[m_currentRenderIdx].output;
    output.outputType = RenderConfig::OUTPUT_IMAGE;
    output.imageFormat = index;  // 0 JPEG, 1 PNG
}

void OrvicaStudio::on_comboBox_render_Format_image180_currentIndexChanged(int)
{
    QRadioButton* no = ui.radioButton_depthNo_image180;
    QRadioButton* yes = ui.radioButton_depthYes_image180;
    // The depth choice is enabled again before the format is read, so leaving EXR frees it even
    // when there is no row.
    no->setEnabled(true);
    yes->setEnabled(true);
    const int index = ui.comboBox_render_Format_image180->currentIndex();
    if (!m_renderList.contains(m_currentRenderIdx))
        return;
    OutputInfo& output = m_renderList.items[m_currentRenderIdx].output;
    if (index == 0 || index == 1) {
        output.outputType = RenderConfig::OUTPUT_IMAGE;
        output.imageFormat = index;
    } else if (index == 2) {
        // An EXR always carries depth.
        output.outputType = RenderConfig::OUTPUT_EXR;
        // Checking "yes" runs its toggled slot, which writes writeDepth and depth_on to the row
        // before the buttons are disabled.
        yes->setChecked(true);
        no->setEnabled(false);
        yes->setEnabled(false);
    }
}

void OrvicaStudio::on_comboBox_render_Format_video360_limit_currentIndexChanged(int)
{
    qualityChosen(1);
}
void OrvicaStudio::on_comboBox_render_Format_video180_limit_currentIndexChanged(int)
{
    qualityChosen(2);
}

void OrvicaStudio::on_comboBox_render_video360_Bitrate_valueChanged(int value)
{
    // Both bit rate boxes write the same field of the current row.
    if (m_renderList.contains(m_currentRenderIdx))
        m_renderList.items[m_currentRenderIdx].output.bitRateMbps = value;
}

void OrvicaStudio::on_comboBox_render_video180_Bitrate_valueChanged(int value)
{
    on_comboBox_render_video360_Bitrate_valueChanged(value);
}

// A radio group emits toggled for the button that turns off too. Acting only on checked runs each
// choice once.
void OrvicaStudio::on_radioButton_OutputMono_video180_toggled(bool checked)
{
    if (checked)
        monoChosen(2);
}

void OrvicaStudio::on_radioButton_OutputStereo_video180_toggled(bool checked)
{
    if (checked)
        stereoChosen(2);
}

void OrvicaStudio::on_radioButton_OutputMono_image180_toggled(bool checked)
{
    if (checked)
        monoChosen(4);
}

void OrvicaStudio::on_radioButton_OutputStereo_image180_toggled(bool checked)
{
    if (checked)
        stereoChosen(4);
}

// Each stereo list passes its page and the new index.
void OrvicaStudio::on_comboBox_render_video180_stereo_currentIndexChanged(int index)
{
    stereoListChosen(2, index);
}
void OrvicaStudio::on_comboBox_render_image180_stereo_currentIndexChanged(int index)
{
    stereoListChosen(4, index);
}

void OrvicaStudio::on_radioButton_depthNo_image180_toggled(bool checked)
{
    // "No" clears only writeDepth. It leaves the row's depth_on as it is.
    if (checked && m_renderList.contains(m_currentRenderIdx))
        m_renderList.items[m_currentRenderIdx].output.writeDepth = false;
}

void OrvicaStudio::on_radioButton_depthYes_image180_toggled(bool checked)
{
    if (!checked || !m_renderList.contains(m_currentRenderIdx))
        return;
    m_renderList.items[m_currentRenderIdx].output.writeDepth = true;
    // "Yes" also turns on depth_on in the row's RenderConfig.
    m_renderList.configs[m_currentRenderIdx].depth_on = true;
}
