// The editor page's controls of the selected source: its tool panels
// (stabilisation, projection, picture scale). Each writes the source's
// RenderConfig and previews it again, or, while it plays, hands the new
// settings to the playback.

#include "editor/OrvicaStudio.h"

#include <glog/logging.h>

namespace {

constexpr float kScaleRatios[] = {1.0f, 4.0f / 3.0f, 1.5f, 16.0f / 9.0f, 7.0f / 3.0f};  // by scale type

}  // namespace

// --- tool panels -------------------------------------------------------------------

void OrvicaStudio::setStabilization(int index, int value)
{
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

void OrvicaStudio::on_radioButtonStabNone_toggled(bool checked) { stabilizationChosen(checked, 0); }
void OrvicaStudio::on_radioButtonStabNone_180_toggled(bool checked) { stabilizationChosen(checked, 0); }
void OrvicaStudio::on_radioButtonStabAnti_toggled(bool checked) { stabilizationChosen(checked, 1); }
void OrvicaStudio::on_radioButtonStabAnti_180_toggled(bool checked) { stabilizationChosen(checked, 1); }
void OrvicaStudio::on_radioButtonStabFull_toggled(bool checked) { stabilizationChosen(checked, 2); }

void OrvicaStudio::on_radioButton_equirectangular_image_toggled(bool checked) { projectionChosen(checked, 0, 3); }
void OrvicaStudio::on_radioButton_equirectangular_video_toggled(bool checked) { projectionChosen(checked, 1, 3); }
void OrvicaStudio::on_radioButton_fisheye_image_toggled(bool checked) { projectionChosen(checked, 0, 0); }
void OrvicaStudio::on_radioButton_cylindrical_image_toggled(bool checked) { projectionChosen(checked, 0, 1); }
void OrvicaStudio::on_radioButton_cylindrical_video_toggled(bool checked) { projectionChosen(checked, 1, 1); }
void OrvicaStudio::on_radioButton_perspective_image_toggled(bool checked) { projectionChosen(checked, 0, 2); }
void OrvicaStudio::on_radioButton_perspective_video_toggled(bool checked) { projectionChosen(checked, 1, 2); }

void OrvicaStudio::on_radioButton_fisheye_video_toggled(bool checked)
{
    // A fisheye video is not stabilised: the rotation would move the lens circle.
    if (checked) {
        projectionChosen(true, 1, 0);
        ui.radioButtonStabNone_180->setChecked(true);
    }
    ui.radioButtonStabNone_180->setEnabled(!checked);
    ui.radioButtonStabAnti_180->setEnabled(!checked);
}

void OrvicaStudio::on_radioButtonScale1_1_toggled(bool checked) { scaleChosen(checked, 0); }
void OrvicaStudio::on_radioButtonScale4_3_toggled(bool checked) { scaleChosen(checked, 1); }
void OrvicaStudio::on_radioButtonScale3_2_toggled(bool checked) { scaleChosen(checked, 2); }
void OrvicaStudio::on_radioButtonScale16_9_toggled(bool checked) { scaleChosen(checked, 3); }
void OrvicaStudio::on_radioButtonScale21_9_toggled(bool checked) { scaleChosen(checked, 4); }
void OrvicaStudio::on_radioButtonScale1_1_video_toggled(bool checked) { scaleChosen(checked, 0); }
void OrvicaStudio::on_radioButtonScale4_3_video_toggled(bool checked) { scaleChosen(checked, 1); }
void OrvicaStudio::on_radioButtonScale3_2_video_toggled(bool checked) { scaleChosen(checked, 2); }
void OrvicaStudio::on_radioButtonScale16_9_video_toggled(bool checked) { scaleChosen(checked, 3); }
void OrvicaStudio::on_radioButtonScale21_9_video_toggled(bool checked) { scaleChosen(checked, 4); }
