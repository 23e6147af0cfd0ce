// Pages, the editor panels of the selected source, the seek bar with its
// time labels, and the render page's panel of the current queue row.

#include "editor/OrvicaStudio.h"

#include "editor/OutputSizes.h"
#include "editor/PlaybackTime.h"
#include "live/OrvicaLive.h"
#include "ui/HardwareChecks.h"
#include "views/RenderEngine.h"
#include "widgets/FileIcon.h"
#include "widgets/FlowLayout.h"
#include "widgets/PromptWindow.h"

#include <QFileInfo>
#include <QStandardItemModel>

#include <glog/logging.h>

namespace {

// Builds the editor's side panels for the selected source and the render page's panel for the
// current queue row, and keeps the seek bar and its time labels in step with playback.
// loadSourceSettings copies one source's stored RenderConfig and RenderItem into the controls, and
// it blocks their signals while it does so. The seek bar handlers do the reverse and write slider
// fractions back into m_sources. m_currentSourceIdx and m_currentRenderIdx pick the records that
// every method reads, and each method returns early when its index is not in the list. The seek
// bar handlers divide by this constant, while loadSourceSettings and updateSeekBarPosition scale
// by slider_SeekBar->maximum(), so the two must stay equal. For example, a middle value of 25000
// gives a ratio of 0.25.
constexpr float kSeekBarMaximum = 100000.0f;

}  // namespace

void OrvicaStudio::setCheckedQuietly(QAbstractButton* button, bool checked)
{
    // The blocker keeps toggled slots from running. Turning auto-exclusivity off lets a checked
    // radio button be unchecked, and it also stops the checked button from unchecking its
    // siblings. For that reason callers set every button of a group themselves.
    const QSignalBlocker blocker(button);
    const bool exclusive = button->autoExclusive();
    button->setAutoExclusive(false);
    button->setChecked(checked);
    button->setAutoExclusive(exclusive);
}

void OrvicaStudio::restrictScaleChoice(int panel, int only)
{
    // Panel 0 selects the image buttons and any other value selects the video buttons.
    const QVector<QRadioButton*>& buttons = panel == 0 ? m_imageScaleButtons : m_videoScaleButtons;
    // A negative value of only enables every button and leaves the config as it is.
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setEnabled(only < 0 || i == only);
    if (only < 0 || only >= buttons.size() || !m_sources.contains(m_currentSourceIdx))
        return;
    // The config gets aspect type 0 and ratio 1.0 whatever only is; the callers in this file pass
    // only 0 or -1.
    RenderConfig& config = m_sources.configs[m_currentSourceIdx];
    config.aspect_type = 0;
    config.aspect_ratio = 1.0f;
    setCheckedQuietly(buttons[only], true);
}

void OrvicaStudio::updateSourceIcon(const SourceInfo& info)
{
    if (!m_sources.contains(info.index))
        return;
    FileIcon* icon = m_sources.items.at(info.index).icon;
    if (!icon)
        return;
    // The duration label is shown only for a positive duration, so still images keep it hidden.
    if (info.duration > 0) {
        icon->labelDuration()->show();
        icon->setDuration(info.duration);
    }
    showIconStatus(info.index);
}

void OrvicaStudio::showIconStatus(int index)
{
    FileIcon* icon = m_sources.contains(index) ? m_sources.items.at(index).icon : nullptr;
    // The status text is only a placeholder: once a preview pixmap is set, it is left alone.
    if (!icon || !icon->labelPreview()->pixmap(Qt::ReturnByValue).isNull())
        return;
    icon->labelPreview()->setText(m_sources.sources.at(index).mediaType == 0 ? tr("Loading") : tr("Previewing"));
}

void OrvicaStudio::showSourcePanels(const SourceInfo& info)
{
    // The seek tools are hidden first and are shown again only for the video pages below.
    ui.layoutSeekTool->hide();
    ui.layoutSeekBar->hide();
    m_editorOverlay->show();
    ui.widget_selectitemname->show();
    ui.stackedWidget_mainpreview->setCurrentIndex(1);

    struct Panel {
        int page;
        bool depthList, eyeList, previewCheck, bottomPreview, seekTools;
        QRadioButton *colourOn, *colourOff;
    };
    const bool video = info.mediaType == 2;
    Panel panel{};
    // The pages are chosen by media type and camera mode. Mode 1 gives page 1 for video and page 3
    // for images. Mode 2 gives page 4 for video and page 2 for images.
    if (video && info.cameraMode == 1)
        panel = {1,
                 false,
                 false,
                 true,
                 false,
                 true,
                 ui.radioButton_editor_360video_Colorcalibration_ON,
                 ui.radioButton_editor_360video_Colorcalibration_OFF};
    else if (video && info.cameraMode == 2)
        panel = {4,
                 false,
                 true,
                 false,
                 false,
                 true,
                 ui.radioButton_editor_180video_Colorcalibration_ON,
                 ui.radioButton_editor_180video_Colorcalibration_OFF};
    else if (!video && info.cameraMode == 1)
        panel = {3,
                 false,
                 false,
                 false,
                 true,
                 false,
                 ui.radioButton_editor_360image_Colorcalibration_ON,
                 ui.radioButton_editor_360image_Colorcalibration_OFF};
    else if (!video && info.cameraMode == 2)
        panel = {2,
                 true,
                 true,
                 false,
                 false,
                 false,
                 ui.radioButton_editor_180image_Colorcalibration_ON,
                 ui.radioButton_editor_180image_Colorcalibration_OFF};
    if (!panel.colourOn) {
        // A video of no known mode keeps the page it has.
        if (video) {
            ui.layoutSeekTool->show();
            ui.layoutSeekBar->show();
        }
        return;
    }
    ui.stackedWidgetViewConfig->setCurrentIndex(panel.page);
    ui.comboBox_Rgbdepth->setVisible(panel.depthList);
    ui.comboBox_eyes_editor->setVisible(panel.eyeList);
    // Only the two video pages carry the 360 preview check, so the image pages leave it as it was.
    if (panel.page == 1 || panel.page == 4)
        ui.widget_360PreviewCheck->setVisible(panel.previewCheck);
    ui.widget_bottomPreview->setVisible(panel.bottomPreview);
    // A source that is not in the list shows colour calibration as off.
    const bool colour = m_sources.contains(info.index) && m_sources.configs.at(info.index).color_calib;
    setCheckedQuietly(panel.colourOn, colour);
    setCheckedQuietly(panel.colourOff, !colour);
    if (panel.seekTools) {
        ui.layoutSeekTool->show();
        ui.layoutSeekBar->show();
    }
}

void OrvicaStudio::loadSourceSettings()
{
    if (!m_sources.contains(m_currentSourceIdx))
        return;
    // The config is taken by value, so the controls show the values as they were on entry even
    // though restrictScaleChoice later writes to the stored config.
    const RenderConfig config = m_sources.configs.at(m_currentSourceIdx);
    const RenderItem& item = m_sources.items.at(m_currentSourceIdx);
    m_editorOverlay->setText(QFileInfo(m_sources.sources.at(m_currentSourceIdx).filePath).fileName());

    // The controls show the source's settings; their slots, which would
    // store the same values and preview once per control, stay quiet.
    const auto check = [this](QAbstractButton* button, bool on) { setCheckedQuietly(button, on); };
    QRadioButton* const projections[4][2] = {
        {ui.radioButton_fisheye_image, ui.radioButton_fisheye_video},
        {ui.radioButton_cylindrical_image, ui.radioButton_cylindrical_video},
        {ui.radioButton_perspective_image, ui.radioButton_perspective_video},
        {ui.radioButton_equirectangular_image, ui.radioButton_equirectangular_video},
    };
    // The projection index selects the row of the table: 0 is fisheye, 1 cylindrical, 2
    // perspective and 3 equirectangular. Both the image and the video button of each row are set.
    for (int p = 0; p < 4; ++p)
        for (QRadioButton* button : projections[p])
            check(button, config.projection == p);
    check(ui.radioButtonStabNone, config.stabilization == RenderConfig::STAB_NONE);
    check(ui.radioButtonStabAnti, config.stabilization == RenderConfig::STAB_ANTI_SHAKE);
    check(ui.radioButtonStabFull, config.stabilization == RenderConfig::STAB_FULL);
    // The _180 group has no full-stabilisation button, so a source set to STAB_FULL leaves both of
    // its buttons unchecked.
    check(ui.radioButtonStabNone_180, config.stabilization == RenderConfig::STAB_NONE);
    check(ui.radioButtonStabAnti_180, config.stabilization == RenderConfig::STAB_ANTI_SHAKE);
    // The fisheye toggle greys these for a fisheye source, but it stays
    // quiet while the panel shows another source: they follow that source.
    const bool fisheye = config.projection == 0;
    ui.radioButtonStabNone_180->setEnabled(!fisheye);
    ui.radioButtonStabAnti_180->setEnabled(!fisheye);
    // The loop assumes that the video and image scale lists are the same length. aspect_type
    // selects the checked index in both.
    for (int i = 0; i < m_videoScaleButtons.size(); ++i) {
        check(m_videoScaleButtons[i], config.aspect_type == i);
        check(m_imageScaleButtons[i], config.aspect_type == i);
    }

    // The value is truncated to an int, so a yaw of 12.7 puts the slider at 12 while the label
    // beside it shows 12.7.
    const auto setQuietly = [](QSlider* slider, float value) {
        const QSignalBlocker blocker(slider);
        slider->setValue(static_cast<int>(value));
    };
    setQuietly(ui.horizontalSliderYaw, config.yaw);
    setQuietly(ui.horizontalSliderYaw_image, config.yaw);
    setQuietly(ui.horizontalSliderPitch, config.pitch);
    setQuietly(ui.horizontalSliderPitch_image, config.pitch);
    setQuietly(ui.horizontalSliderRoll, config.roll);
    setQuietly(ui.horizontalSliderRoll_image, config.roll);
    ui.labelYawValue->setNum(config.yaw);
    ui.labelYawValue_image->setNum(config.yaw);
    ui.labelPitchValue->setNum(config.pitch);
    ui.labelPitchValue_image->setNum(config.pitch);
    ui.labelRollValue->setNum(config.roll);
    ui.labelRollValue_image->setNum(config.roll);
    ui.widget_video_angle360->setAngle(config.vr_yaw);
    ui.widget_image_angle360->setAngle(config.vr_yaw);

    setCheckedQuietly(ui.checkBoxrefocus_switch, config.refocus_apply);
    setCheckedQuietly(ui.checkBoxDefocus, config.refocus_pick);
    {
        const QSignalBlocker blocker(ui.comboBox_Rgbdepth);
        ui.comboBox_Rgbdepth->setCurrentIndex(config.show_depth ? 1 : 0);
    }
    setCheckedQuietly(ui.checkBox_360preview, config.vr_view);
    setCheckedQuietly(ui.checkBox_360preview_image, config.vr_view);
    ui.widget_video_angle360->setVisible(config.vr_view);
    ui.widget_image_angle360->setVisible(config.vr_view);
    // An eye index outside 0..2 leaves the combo on its previous entry.
    if (config.display_eye >= 0 && config.display_eye <= 2) {
        const QSignalBlocker blocker(ui.comboBox_eyes_editor);
        ui.comboBox_eyes_editor->setCurrentIndex(config.display_eye);
    }

    QxtSpanSlider* seekBar = ui.slider_SeekBar;
    {
        const QSignalBlocker blocker(seekBar);
        // The stored fractions are scaled to slider units. With a maximum of 100000 and a
        // startFraction of 0.1, the lower handle goes to 10000.
        seekBar->setMiddleValue(static_cast<int>(seekBar->maximum() * item.position));
        seekBar->setLowerValue(static_cast<int>(seekBar->maximum() * item.startFraction));
        seekBar->setUpperValue(static_cast<int>(seekBar->maximum() * item.endFraction));
    }
    const float maximum = static_cast<float>(seekBar->maximum());
    formatTime(seekBar->middleValue() / maximum, true);
    // The duration label gets the span between the two handles as a ratio, for example 0.9 - 0.1 =
    // 0.8.
    formatTime(seekBar->upperValue() / maximum - seekBar->lowerValue() / maximum, false);

    // Equirectangular and fisheye pictures are 1:1 only.
    const bool squareImage =
        ui.radioButton_equirectangular_image->isChecked() || ui.radioButton_fisheye_image->isChecked();
    restrictScaleChoice(0, squareImage ? 0 : -1);
    const bool squareVideo =
        ui.radioButton_equirectangular_video->isChecked() || ui.radioButton_fisheye_video->isChecked();
    restrictScaleChoice(1, squareVideo ? 0 : -1);
    // This value is set without a blocker, so the slider's own slots run. A blur_weight of 0.5
    // gives 10.
    ui.horizontalSliderBlurWeight->setValue(static_cast<int>(config.blur_weight * 20));
}

void OrvicaStudio::formatTime(float ratio, bool current)
{
    if (!m_sources.contains(m_currentSourceIdx))
        return;
    const SourceInfo& info = m_sources.sources.at(m_currentSourceIdx);
    // The ratio is turned into text from the source's frame count and fps. The current flag
    // selects both the format and the label.
    const QString text = playback_time::text(info.frameCount, info.fps, ratio, current);
    (current ? ui.labelCurrentTime : ui.labelDurationTime)->setText(text);
}

void OrvicaStudio::updateSeekBarPosition(long frame)
{
    if (!m_sources.contains(m_currentSourceIdx))
        return;
    // The ratio is derived from the frame reported by the engine and stored, together with the
    // frame number, in the source's RenderItem.
    const float ratio = playback_time::ratioOfFrame(frame, m_sources.sources.at(m_currentSourceIdx).frameCount);
    RenderItem& item = m_sources.items[m_currentSourceIdx];
    item.position = ratio;
    item.frameIndex = static_cast<int>(frame);
    {
        // The blocker is needed because on_slider_SeekBar_middleValueChanged requests a preview,
        // so each reported frame would otherwise ask for another one.
        const QSignalBlocker blocker(ui.slider_SeekBar);
        ui.slider_SeekBar->setMiddleValue(static_cast<int>(ui.slider_SeekBar->maximum() * ratio));
    }
    formatTime(ratio, true);
    LOG(INFO) << " UpdateSeekBarPosition at" << frame;
}

void OrvicaStudio::updateMainViewAngle(float roll, float pitch, float yaw)
{
    if (!m_sources.contains(m_currentSourceIdx))
        return;
    // The angles are only stored; the sliders and labels are refreshed by loadSourceSettings.
    RenderConfig& config = m_sources.configs[m_currentSourceIdx];
    config.yaw = yaw;
    config.roll = roll;
    config.pitch = pitch;
}

void OrvicaStudio::updateRefocusTarget(int source, float disparity, bool restore)
{
    // Reports for any source other than the one shown are dropped.
    if (source != m_currentSourceIdx || !m_sources.contains(source))
        return;
    setCheckedQuietly(ui.checkBoxrefocus_switch, true);
    RenderConfig& config = m_sources.configs[source];
    // A restore puts the saved target back without saving the current one, so two restores in a
    // row leave the same value. A new target first saves the current one.
    if (restore) {
        config.refocus_target = config.previous_refocus_target;
    } else {
        config.previous_refocus_target = config.refocus_target;
        config.refocus_target = disparity;
    }
    config.refocus_apply = true;
    config.depth_on = true;
    previewSourceAt(source, -1.0f, false, false, false);
}

void OrvicaStudio::sliderMiddleHandleReleased()
{
    // Kept in the reader's queue: the frame the user let go at is read.
    if (!m_sources.contains(m_currentSourceIdx))
        return;
    // The job is queued and then dispatched at once for the current source.
    appendPreviewJob(State::PREVIEW, m_currentSourceIdx, -1.0f, false, true);
    dispatchPendingJob(m_currentSourceIdx);
}

void OrvicaStudio::on_slider_SeekBar_middleValueChanged()
{
    if (!m_sources.contains(m_currentSourceIdx))
        return;
    // The ratio is the middle value over the constant, so 50000 gives 0.5. The time label and the
    // preview both follow the handle.
    const float ratio = ui.slider_SeekBar->middleValue() / kSeekBarMaximum;
    LOG(INFO) << "seek bar ratio at " << ratio;
    formatTime(ratio, true);
    previewSourceAt(m_currentSourceIdx, ratio, false, false, false);
}

void OrvicaStudio::on_slider_SeekBar_lowerValueChanged()
{
    if (!m_sources.contains(m_currentSourceIdx))
        return;
    // Moving a span handle stops continuous preview first.
    if (m_state.workMode() == State::PREVIEW_CONTINUE)
        emit cancelContinuousPreview();
    const QxtSpanSlider* seekBar = ui.slider_SeekBar;
    m_sources.items[m_currentSourceIdx].startFraction = seekBar->lowerValue() / kSeekBarMaximum;
    formatTime(seekBar->upperValue() / kSeekBarMaximum - seekBar->lowerValue() / kSeekBarMaximum, false);
    // This call is not blocked, so moving the middle handle to the new start fires
    // middleValueChanged and previews the start frame.
    ui.slider_SeekBar->setMiddleValue(seekBar->lowerValue());
}

void OrvicaStudio::on_slider_SeekBar_upperValueChanged()
{
    if (!m_sources.contains(m_currentSourceIdx))
        return;
    if (m_state.workMode() == State::PREVIEW_CONTINUE)
        emit cancelContinuousPreview();
    const QxtSpanSlider* seekBar = ui.slider_SeekBar;
    m_sources.items[m_currentSourceIdx].endFraction = seekBar->upperValue() / kSeekBarMaximum;
    formatTime(seekBar->upperValue() / kSeekBarMaximum - seekBar->lowerValue() / kSeekBarMaximum, false);
    // As with the lower handle, the unblocked call previews the frame at the new end.
    ui.slider_SeekBar->setMiddleValue(seekBar->upperValue());
}

// --- pages -----------------------------------------------------------------------

void OrvicaStudio::on_pushButton_editor_clicked()
{
    // The editor page shows the GL views: none is made on a driver that
    // cannot run them.
    if (!checkOpenGLVersion())
        return;
    // The editor layout is reset to its default pages, and selectSourceIndex then shows the panels
    // of the remembered source.
    ui.Page_MainView->setCurrentIndex(1);
    ui.stackedWidgetMain->setCurrentIndex(0);
    ui.stackedWidget_editor_left->setCurrentIndex(0);
    ui.stackedWidgetViewConfig->setCurrentIndex(0);
    for (QWidget* w : {ui.widget_bottom, ui.layoutSeekTool, ui.layoutSeekBar, ui.widget_bottomPreview,
                       static_cast<QWidget*>(ui.comboBox_Rgbdepth), static_cast<QWidget*>(ui.comboBox_eyes_editor),
                       static_cast<QWidget*>(m_editorOverlay)})
        w->hide();
    if (m_currentSourceIdx >= 0) {
        selectSourceIndex(m_currentSourceIdx);
        ui.radioButton_NavigatorEditor->setChecked(true);
    }
    // The delete button and the icon list page both depend on whether any source icon is in the
    // layout.
    const bool icons = m_iconLayout->count() > 0;
    ui.pushButton_Delete->setEnabled(icons);
    if (icons)
        ui.stackedWidget_editor_left->setCurrentIndex(1);
    // Invalidating the layout makes the flow layout lay out the icons again for the page it now
    // sits in.
    m_iconLayout->invalidate();
}

void OrvicaStudio::on_pushButton_Live_clicked()
{
    // The GPU device is asked only once OpenGL has passed.
    if (!checkOpenGLVersion() || !checkCudaDevice())
        return;
    ui.Page_MainView->setCurrentIndex(2);
    // Made once; a later entry probes the camera again.
    if (m_liveWindow) {
        m_liveWindow->startReader();
        return;
    }
    // The live widget is created on the first entry and added to the layout. Later entries reuse
    // it and only restart its reader.
    m_liveWindow = new OrvicaLive();
    ui.verticalLayout_live->addWidget(m_liveWindow, 0);
    ui.stackedWidget->setCurrentIndex(0);
}

void OrvicaStudio::on_toolButton_return_clicked()
{
    // Only the editor page (index 1) returns to the home page.
    if (ui.Page_MainView->currentIndex() == 1)
        ui.Page_MainView->setCurrentIndex(0);
}

void OrvicaStudio::on_toolButton_returntohomepage_clicked()
{
    // Without a live window there is no camera to close, so the page switches straight away.
    if (m_liveWindow) {
        // Leaving the page would leave the stream and the camera running
        // unseen: the user stops the stream first.
        if (m_liveWindow->uiState() != 0) {
            showPrompt(PromptStopLiveFirst, QString());
            return;
        }
        m_liveWindow->stopReader();
        m_liveWindow->closeCameras();
    }
    ui.Page_MainView->setCurrentIndex(0);
}

void OrvicaStudio::on_radioButton_NavigatorEditor_toggled(bool checked)
{
    // toggled fires for unchecking as well, so only the button that becomes checked acts.
    if (!checked)
        return;
    ui.stackedWidgetMain->setCurrentIndex(0);
    emit clearGLColor();
    if (m_currentSourceIdx >= 0)
        selectSourceIndex(m_currentSourceIdx);
}

void OrvicaStudio::on_radioButton_NavigatorRender_toggled(bool checked)
{
    if (!checked)
        return;
    ui.stackedWidgetMain->setCurrentIndex(1);
    // The writer view is cleared only when a preview page other than index 0 is showing.
    if (ui.stackedWidget_rendermainpreview->currentIndex() > 0)
        emit clearWriterColor();
    refreshRenderPage();
}

void OrvicaStudio::refreshRenderPage()
{
    // An empty queue shows the default pages and hides the top toolbar.
    if (m_renderListModel->rowCount() == 0) {
        ui.page_render_left_default->setCurrentIndex(0);
        ui.widget_render_toptool->hide();
        ui.stackedWidget_render_tool_bottom->setCurrentIndex(0);
        ui.stackedWidget_render_output->setCurrentIndex(0);
        return;
    }
    ui.page_render_left_default->setCurrentIndex(1);
    ui.widget_render_toptool->show();
    ui.stackedWidget_rendermainpreview->setCurrentIndex(1);
    ui.stackedWidget_render_tool_bottom->setCurrentIndex(1);
    ui.stackedWidget_render_output->setCurrentIndex(1);
    if (m_renderList.contains(m_currentRenderIdx)) {
        // The previews asked for until now are of the rows shown before (or
        // of this one as it was): the view shows none of them, and nothing
        // until this row's own preview comes.
        m_renderEngine->showOutputFrom(nextRequestOrder());
        emit clearWriterColor();
        m_renderOverlay->setText(m_renderList.items.at(m_currentRenderIdx).output.baseName);
        m_renderOverlay->show();
        refreshRenderPanels();
        // The panel is built from the source of the current row.
        showOutputPanel(m_renderList.sources.at(m_currentRenderIdx));
    }
}

void OrvicaStudio::showOutputPanel(const SourceInfo& info)
{
    if (!m_renderList.contains(m_currentRenderIdx))
        return;
    const bool video = info.mediaType == 2;
    int page = 0;
    // Camera mode 1 maps video to page 1 and images to page 3, and mode 2 maps video to page 2 and
    // images to page 4. Any other mode keeps page 0 and touches only the output folder.
    if (info.cameraMode == 1)
        page = video ? 1 : 3;
    else if (info.cameraMode == 2)
        page = video ? 2 : 4;
    if (page > 0) {
        ui.stackedWidget_render_tool_bottom->setCurrentIndex(page);
        // The depth list is shown only on page 4.
        ui.comboBox_Rgbdepth_render->setVisible(page == 4);
        ui.comboBox_eyes_render->hide();
        // Only pages 1 and 2 handle the 360 preview check, and it is shown on page 1 only.
        if (page <= 2)
            ui.widget_360PreviewCheck->setVisible(page == 1);
        const OutputPanel panel = outputPanel(page);
        // The resolution list is filled for the kind derived from the row's source and config. The
        // lock then shows the row's stored aspect lock without firing its slot.
        updateResolutionCombo(panel.sizes,
                              output_sizes::resolutionKind(info, m_renderList.configs.at(m_currentRenderIdx)), true);
        setCheckedQuietly(panel.lock, m_renderList.items.at(m_currentRenderIdx).output.aspectLocked);
    }
    ui.lineEdit_OutputFile->setText(m_renderList.items.at(m_currentRenderIdx).output.outputDir);
}
