// The editor page's controls of the selected source: its tool panels
// (stabilisation, projection, picture scale), what the preview shows (view
// angles, the 360° look-around view, the eye, colour or depth), the refocus
// of 180° stereo sources, play and the transport buttons, and the splitter.
// Each writes the source's RenderConfig or RenderItem and previews it again,
// or, while it plays, hands the new settings to the playback.

#include "editor/OrvicaStudio.h"

#include "views/RenderEngine.h"

#include <QPixmap>

#include <glog/logging.h>

#include <utility>

namespace {

// Top of the seek bar's range: a bar value v stands for frame (n - 1) * v / 100000, so with 101
// frames, 50000 is frame 50.
constexpr float kSeekBarMaximum = 100000.0f;
// Example: the slider's default 50 gives a weight of 2.5; its range 1 to 100 gives 0.05 to 5.0.
constexpr float kBlurPerStep = 0.05f;  // blur weight per step of the blur slider (1 .. 100)
// Indexed by aspect_type 0 to 4, in the order of scaleChosen's names: 1:1, 4:3, 3:2, 16:9 and
// 21:9, the last stored as 7/3.
constexpr float kScaleRatios[] = {1.0f, 4.0f / 3.0f, 1.5f, 16.0f / 9.0f, 7.0f / 3.0f};  // by scale type

}  // namespace

// --- tool panels -------------------------------------------------------------------

void OrvicaStudio::setStabilization(int index, int value)
{
    // The value is stored for any source in the list, but only the current one is previewed again
    // at once.
    if (!m_sources.contains(index))
        return;
    m_sources.configs[index].stabilization = value;
    if (index == m_currentSourceIdx)
        previewAfterSettingsChange(true, false);
}

void OrvicaStudio::setProjection(int index, int value)
{
    if (!m_sources.contains(index))
        return;
    m_sources.configs[index].projection = value;
    if (index == m_currentSourceIdx)
        previewAfterSettingsChange(true, false);
}

void OrvicaStudio::setScaleType(int index, int value)
{
    // Values outside 0 to 4 are ignored, which keeps the kScaleRatios lookup inside the table.
    if (!m_sources.contains(index) || value < 0 || value > 4)
        return;
    m_sources.configs[index].aspect_type = value;
    m_sources.configs[index].aspect_ratio = kScaleRatios[value];
    if (index == m_currentSourceIdx)
        previewAfterSettingsChange(true, false);
}

void OrvicaStudio::stabilizationChosen(bool checked, int value)
{
    static const char* const kNames[] = {"none", "anti-shake", "full"};
    // A toggled radio group reports both the button turned off and the one turned on; only the one
    // turned on is acted on, so each choice is stored once.
    if (!checked)
        return;
    LOG(INFO) << "stabilization " << kNames[value];
    setStabilization(m_currentSourceIdx, value);
}

void OrvicaStudio::projectionChosen(bool checked, int panel, int projection)
{
    static const char* const kNames[] = {"none", "cylindrical", "perspective", "equirectangular"};
    if (!checked)
        return;
    LOG(INFO) << "projection " << kNames[projection];
    // Fisheye and equirectangular pictures are square: 1:1 only.
    restrictScaleChoice(panel, projection == 0 || projection == 3 ? 0 : -1);
    setProjection(m_currentSourceIdx, projection);
}

void OrvicaStudio::scaleChosen(bool checked, int scale)
{
    static const char* const kNames[] = {"1:1", "4:3", "3:2", "16:9", "21:9"};
    if (!checked)
        return;
    LOG(INFO) << "scale " << kNames[scale];
    setScaleType(m_currentSourceIdx, scale);
}

void OrvicaStudio::on_radioButtonStabNone_toggled(bool checked)
{
    stabilizationChosen(checked, 0);
}
void OrvicaStudio::on_radioButtonStabNone_180_toggled(bool checked)
{
    stabilizationChosen(checked, 0);
}
void OrvicaStudio::on_radioButtonStabAnti_toggled(bool checked)
{
    stabilizationChosen(checked, 1);
}
void OrvicaStudio::on_radioButtonStabAnti_180_toggled(bool checked)
{
    stabilizationChosen(checked, 1);
}
void OrvicaStudio::on_radioButtonStabFull_toggled(bool checked)
{
    stabilizationChosen(checked, 2);
}

void OrvicaStudio::on_radioButton_equirectangular_image_toggled(bool checked)
{
    projectionChosen(checked, 0, 3);
}
void OrvicaStudio::on_radioButton_equirectangular_video_toggled(bool checked)
{
    projectionChosen(checked, 1, 3);
}
void OrvicaStudio::on_radioButton_fisheye_image_toggled(bool checked)
{
    projectionChosen(checked, 0, 0);
}
void OrvicaStudio::on_radioButton_cylindrical_image_toggled(bool checked)
{
    projectionChosen(checked, 0, 1);
}
void OrvicaStudio::on_radioButton_cylindrical_video_toggled(bool checked)
{
    projectionChosen(checked, 1, 1);
}
void OrvicaStudio::on_radioButton_perspective_image_toggled(bool checked)
{
    projectionChosen(checked, 0, 2);
}
void OrvicaStudio::on_radioButton_perspective_video_toggled(bool checked)
{
    projectionChosen(checked, 1, 2);
}

void OrvicaStudio::on_radioButton_fisheye_video_toggled(bool checked)
{
    // A fisheye video is not stabilised: the rotation would move the lens
    // circle. The source keeps the user's choice and gets it back when it
    // leaves fisheye. The stabilisation is stored quietly: the preview of the
    // projection chosen (fisheye, or the layout that replaces it) shows both.
    // A second preview queued right behind that one would be dropped by the
    // reader, leaving the first one's stabilisation on show.
    if (m_sources.contains(m_currentSourceIdx)) {
        RenderItem& item = m_sources.items[m_currentSourceIdx];
        int& stabilization = m_sources.configs[m_currentSourceIdx].stabilization;
        // std::exchange stores the old value and sets STAB_NONE in one step. Example: anti-shake
        // (1) is kept in the item while fisheye is on, and unchecking fisheye puts 1 back.
        if (checked)
            item.stabilizationBeforeFisheye = std::exchange(stabilization, RenderConfig::STAB_NONE);
        else
            stabilization = item.stabilizationBeforeFisheye;
        setCheckedQuietly(ui.radioButtonStabNone_180, stabilization == RenderConfig::STAB_NONE);
        setCheckedQuietly(ui.radioButtonStabAnti_180, stabilization == RenderConfig::STAB_ANTI_SHAKE);
    }
    // Only the check is handled here; on uncheck, the projection button that was turned on runs
    // projectionChosen from its own handler.
    if (checked)
        projectionChosen(true, 1, 0);
    // The 180° stabilisation buttons stay disabled for as long as fisheye is chosen.
    ui.radioButtonStabNone_180->setEnabled(!checked);
    ui.radioButtonStabAnti_180->setEnabled(!checked);
}

void OrvicaStudio::on_radioButtonScale1_1_toggled(bool checked)
{
    scaleChosen(checked, 0);
}
void OrvicaStudio::on_radioButtonScale4_3_toggled(bool checked)
{
    scaleChosen(checked, 1);
}
void OrvicaStudio::on_radioButtonScale3_2_toggled(bool checked)
{
    scaleChosen(checked, 2);
}
void OrvicaStudio::on_radioButtonScale16_9_toggled(bool checked)
{
    scaleChosen(checked, 3);
}
void OrvicaStudio::on_radioButtonScale21_9_toggled(bool checked)
{
    scaleChosen(checked, 4);
}
void OrvicaStudio::on_radioButtonScale1_1_video_toggled(bool checked)
{
    scaleChosen(checked, 0);
}
void OrvicaStudio::on_radioButtonScale4_3_video_toggled(bool checked)
{
    scaleChosen(checked, 1);
}
void OrvicaStudio::on_radioButtonScale3_2_video_toggled(bool checked)
{
    scaleChosen(checked, 2);
}
void OrvicaStudio::on_radioButtonScale16_9_video_toggled(bool checked)
{
    scaleChosen(checked, 3);
}
void OrvicaStudio::on_radioButtonScale21_9_video_toggled(bool checked)
{
    scaleChosen(checked, 4);
}

// --- play and transport ---------------------------------------------------------------

void OrvicaStudio::on_checkBoxPlay_stateChanged()
{
    if (!m_sources.contains(m_currentSourceIdx))
        return;
    const bool playing = m_state.workMode() == State::PREVIEW_CONTINUE;
    if (ui.checkBoxPlay->isChecked()) {
        // Example: with 1000 frames the threshold is 990 * 100000 / 1000 = 99000; a playhead below
        // that plays or stops, and one at or above it starts again from frame 0.
        const float n = static_cast<float>(m_sources.sources.at(m_currentSourceIdx).frameCount);
        const float middle = static_cast<float>(ui.slider_SeekBar->middleValue());
        if ((n - 10) * kSeekBarMaximum / n > middle) {
            if (playing) {
                // Unchecking emits stateChanged, so this handler runs again with the box clear.
                ui.checkBoxPlay->setChecked(false);
                emit changeContinuousPreviewState(false);
            } else {
                startContinuousPreviewAt(m_currentSourceIdx, -1.0f);
                emit changeContinuousPreviewState(true);
            }
        } else {
            // Within the last ten frames: from the start again.
            updateSeekBarPosition(0);
            startContinuousPreviewAt(m_currentSourceIdx, -1.0f);
            emit changeContinuousPreviewState(true);
        }
    } else if (playing) {
        emit cancelContinuousPreview();
        emit changeContinuousPreviewState(false);
    } else {
        // Re-checking the box emits stateChanged, so this handler runs once more with the box
        // checked.
        ui.checkBoxPlay->setChecked(true);
    }
}

void OrvicaStudio::goToSpanEnd(bool start)
{
    if (!m_sources.contains(m_currentSourceIdx))
        return;
    QxtSpanSlider* seekBar = ui.slider_SeekBar;
    // Start goes to the span's lower end, end to its upper end. Example: with 201 frames and an
    // upper value of 50000, the frame is 200 * 0.5 = 100.
    const int value = start ? seekBar->lowerValue() : seekBar->upperValue();
    seekBar->setMiddleValue(value, start ? 1 : 0);
    const int n = m_sources.sources.at(m_currentSourceIdx).frameCount;
    updateSeekBarPosition(static_cast<long>((n - 1) * (value / kSeekBarMaximum)));
}

void OrvicaStudio::on_toolButtonGo2Start_clicked()
{
    goToSpanEnd(true);
}
void OrvicaStudio::on_toolButtonGo2End_clicked()
{
    goToSpanEnd(false);
}
void OrvicaStudio::on_toolButtonSetStart_clicked()
{
    // The span ends are set from the playhead; the bar's own limits decide what happens if one
    // would cross the other.
    ui.slider_SeekBar->setLowerValue(ui.slider_SeekBar->middleValue());
}
void OrvicaStudio::on_toolButtonSetEnd_clicked()
{
    ui.slider_SeekBar->setUpperValue(ui.slider_SeekBar->middleValue());
}

// --- view of the source ------------------------------------------------------------------

void OrvicaStudio::viewAngleChanged(float RenderConfig::*angle, int degrees, bool video)
{
    if (!m_sources.contains(m_currentSourceIdx))
        return;
    // The pointer to member picks the field, so yaw, pitch and roll share this one method; the
    // slider's degrees are stored as a float.
    m_sources.configs[m_currentSourceIdx].*angle = static_cast<float>(degrees);
    // Drawn again from the frame the view holds; a playing video takes it along.
    previewAfterSettingsChange(video, true);
}

void OrvicaStudio::on_horizontalSliderYaw_valueChanged(int yaw)
{
    viewAngleChanged(&RenderConfig::yaw, yaw, true);
}
void OrvicaStudio::on_horizontalSliderPitch_valueChanged(int pitch)
{
    viewAngleChanged(&RenderConfig::pitch, pitch, true);
}
void OrvicaStudio::on_horizontalSliderRoll_valueChanged(int roll)
{
    viewAngleChanged(&RenderConfig::roll, roll, true);
}
void OrvicaStudio::on_horizontalSliderYaw_image_valueChanged(int yaw)
{
    viewAngleChanged(&RenderConfig::yaw, yaw, false);
}
void OrvicaStudio::on_horizontalSliderPitch_image_valueChanged(int pitch)
{
    viewAngleChanged(&RenderConfig::pitch, pitch, false);
}
void OrvicaStudio::on_horizontalSliderRoll_image_valueChanged(int roll)
{
    viewAngleChanged(&RenderConfig::roll, roll, false);
}

void OrvicaStudio::resetViewAngles(bool video)
{
    if (!m_sources.contains(m_currentSourceIdx))
        return;
    const std::pair<QSlider*, QLabel*> controls[] = {
        {video ? ui.horizontalSliderYaw : ui.horizontalSliderYaw_image,
         video ? ui.labelYawValue : ui.labelYawValue_image},
        {video ? ui.horizontalSliderPitch : ui.horizontalSliderPitch_image,
         video ? ui.labelPitchValue : ui.labelPitchValue_image},
        {video ? ui.horizontalSliderRoll : ui.horizontalSliderRoll_image,
         video ? ui.labelRollValue : ui.labelRollValue_image},
    };
    for (const auto& [slider, label] : controls) {
        // Blocked, so that resetting a slider does not run viewAngleChanged; the three angles are
        // zeroed together and previewed once.
        const QSignalBlocker blocker(slider);
        slider->setValue(0);
        label->setNum(0);
    }
    RenderConfig& config = m_sources.configs[m_currentSourceIdx];
    config.roll = config.pitch = config.yaw = 0.0f;
    previewAfterSettingsChange(video, false);
}

void OrvicaStudio::on_toolButtonRefresh_clicked()
{
    resetViewAngles(true);
}
void OrvicaStudio::on_toolButtonRefresh_image_clicked()
{
    resetViewAngles(false);
}

void OrvicaStudio::lookAroundChanged(bool video)
{
    if (!m_sources.contains(m_currentSourceIdx))
        return;
    QCheckBox* box = video ? ui.checkBox_360preview : ui.checkBox_360preview_image;
    // The setting follows the box's current state, so one handler serves both a check and an
    // uncheck.
    m_sources.configs[m_currentSourceIdx].vr_view = box->isChecked();
    previewAfterSettingsChange(video, false);
    (video ? ui.widget_video_angle360 : ui.widget_image_angle360)->setVisible(box->isChecked());
}

void OrvicaStudio::on_checkBox_360preview_stateChanged()
{
    lookAroundChanged(true);
}
void OrvicaStudio::on_checkBox_360preview_image_stateChanged()
{
    lookAroundChanged(false);
}

void OrvicaStudio::on_comboBox_eyes_editor_currentIndexChanged(int index)
{
    if (!m_sources.contains(m_currentSourceIdx))
        return;
    // An index outside 0 to 2 is not stored, but the source is still previewed again.
    if (index >= 0 && index <= 2)
        m_sources.configs[m_currentSourceIdx].display_eye = index;
    previewAfterSettingsChange(true, false);
}

void OrvicaStudio::on_comboBox_Rgbdepth_currentIndexChanged(int idx)
{
    if (!m_sources.contains(m_currentSourceIdx))
        return;
    RenderConfig& config = m_sources.configs[m_currentSourceIdx];
    // Only show_depth follows the box: depth_on is set when depth is shown and stays set after
    // switching back to colour.
    config.show_depth = idx == 1;
    if (idx == 1)
        config.depth_on = true;
    previewAfterSettingsChange(false, false);
}

void OrvicaStudio::on_comboBox_Rgbdepth_render_currentIndexChanged(int currentindex)
{
    // Works on the render list's current row rather than on the editor's sources.
    if (!m_renderList.contains(m_currentRenderIdx))
        return;
    RenderConfig& config = m_renderList.configs[m_currentRenderIdx];
    config.show_depth = currentindex == 1;
    if (currentindex == 1)
        config.depth_on = true;
    previewRenderRow();
}

// --- refocus -------------------------------------------------------------------------

void OrvicaStudio::setRefocusCursor()
{
    const QPixmap icon = QPixmap(QStringLiteral(":/OrvicaStudio/ImageResource/icon_refocus.png"))
                             .scaled(26, 26, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_renderEngine->setCursor(QCursor(icon, -1, -1));  // hot spot in the middle
}

void OrvicaStudio::on_checkBoxrefocus_switch_stateChanged()
{
    if (!m_sources.contains(m_currentSourceIdx))
        return;
    RenderConfig& config = m_sources.configs[m_currentSourceIdx];
    config.refocus_apply = ui.checkBoxrefocus_switch->isChecked();
    // Unchecking the picker runs on_checkBoxDefocus_stateChanged first, which stores the blur
    // weight and previews; the lines after it store the same values again, and the source is
    // previewed a second time below.
    if (ui.checkBoxDefocus->isChecked()) {
        ui.checkBoxDefocus->setChecked(false);
        m_renderEngine->setCursor(Qt::ArrowCursor);
        config.blur_weight = ui.horizontalSliderBlurWeight->value() * kBlurPerStep;
        config.refocus_pick = ui.checkBoxDefocus->isChecked();
    }
    previewAfterSettingsChange(false, false);
}

void OrvicaStudio::on_checkBoxDefocus_stateChanged()
{
    if (!m_sources.contains(m_currentSourceIdx))
        return;
    const bool picking = ui.checkBoxDefocus->isChecked();
    if (picking)
        setRefocusCursor();
    else
        m_renderEngine->setCursor(Qt::ArrowCursor);
    RenderConfig& config = m_sources.configs[m_currentSourceIdx];
    config.blur_weight = ui.horizontalSliderBlurWeight->value() * kBlurPerStep;
    config.refocus_pick = picking;
    previewAfterSettingsChange(false, false);
}

void OrvicaStudio::on_horizontalSliderBlurWeight_valueChanged(int weight)
{
    // Without the picker the slider changes no setting.
    if (!m_sources.contains(m_currentSourceIdx) || !ui.checkBoxDefocus->isChecked())
        return;
    m_sources.configs[m_currentSourceIdx].blur_weight = weight * kBlurPerStep;
    previewAfterSettingsChange(false, false);
}

void OrvicaStudio::on_toolButtonRefreshBlurWeight_clicked()
{
    if (!m_sources.contains(m_currentSourceIdx))
        return;
    {
        const QSignalBlocker slider(ui.horizontalSliderBlurWeight);
        // Blocked, so the reset to 50 does not run the slider's handler; the weight is stored
        // below as 50 * 0.05 = 2.5.
        ui.horizontalSliderBlurWeight->setValue(50);
    }
    setCheckedQuietly(ui.checkBoxrefocus_switch, false);
    setCheckedQuietly(ui.checkBoxDefocus, false);
    m_renderEngine->setCursor(Qt::ArrowCursor);
    RenderConfig& config = m_sources.configs[m_currentSourceIdx];
    config.blur_weight = 50 * kBlurPerStep;
    config.refocus_pick = false;
    config.refocus_apply = false;
    previewAfterSettingsChange(false, false);
}

// --- window parts ----------------------------------------------------------------------

void OrvicaStudio::on_splitter_splitterMoved(int, int)
{
    // Any splitter move restores the scroll area's minimum width of 170, and the width is set only
    // when it differs.
    if (ui.scrollArea->minimumWidth() != 170)
        ui.scrollArea->setMinimumWidth(170);
}
