// Preview and export jobs: asking the source tables for them (SourceList
// builds them), keeping the newest pending one and dispatching it by its
// work mode; view drags and settings changes that ask for a new preview.

#include "editor/OrvicaStudio.h"

#include "base/angles.h"
#include "ShapeEngine/Stereo180Engine.h"
#include "views/RenderEngine.h"
#include "views/WriterWidget.h"
#include "widgets/FileIcon.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

#include <glog/logging.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

// Radians in (-pi, pi] (one turn added or taken at most) to whole degrees.
float wholeDegrees(double radians)
{
    // Only one turn is added or taken: 4 rad becomes 4 - 2π ≈ -2.283 rad, which converts to -130.8
    // degrees and rounds to -131.
    if (radians > tarsin::kPi)
        radians -= 2 * tarsin::kPi;
    if (radians < -tarsin::kPi)
        radians += 2 * tarsin::kPi;
    // The rounded value is what mainViewDragged stores, so the config holds the same whole number
    // that its sliders show through static_cast<int>.
    return static_cast<float>(std::round(tarsin::radiansToDegrees(radians)));
}

}  // namespace

void OrvicaStudio::appendPreviewJob(int type, int index, float position, bool viewOnly, bool keepInQueue)
{
    // An out-of-range index queues nothing, so the dispatchPendingJob call that follows in each
    // caller takes whatever job is still pending, if any.
    if (index < 0 || index >= m_sources.count) {
        LOG(WARNING) << "prepare previewing source #" << index << " ignored";
        return;
    }
    const pRenderJob job = m_sources.buildJob(index, type, position);
    // view_only decides in dispatchPendingJob whether the job is drawn from the engine's textures
    // (previewFrame) or read again from the source (previewAt).
    job->view_only = viewOnly;
    job->keep_in_queue = keepInQueue;
    m_pendingJobs.append(job);

    // The depth stage's notices; made once, not once per job.
    if (const QSharedPointer<Stereo180Engine> stereo = m_renderEngine->stereoEngine()) {
        // The engine may return null, in which case nothing is connected; depthCalcStopped goes
        // both to this window and to the render engine.
        connect(stereo.data(), &Stereo180Engine::depthCalcStarted, this, &OrvicaStudio::depthCalcStarted,
                Qt::UniqueConnection);
        connect(stereo.data(), &Stereo180Engine::depthCalcStopped, this, &OrvicaStudio::depthCalcStopped,
                Qt::UniqueConnection);
        connect(stereo.data(), &Stereo180Engine::depthCalcStopped, m_renderEngine, &RenderEngine::depthCalcStopped,
                Qt::UniqueConnection);
    }
}

void OrvicaStudio::appendStitchJob(int type, int row, float position)
{
    if (row < 0 || row >= m_renderList.count) {
        LOG(WARNING) << "prepare stitching source #" << row << " ignored";
        return;
    }
    // The source's fps is copied onto the row's output before buildJob, so the job built from that
    // row carries the current value.
    m_renderList.items[row].output.fps = m_renderList.sources.at(row).metadata.fps;
    const pRenderJob job = m_renderList.buildJob(row, type, position);
    // output_view marks the job as one built from the render list rather than from the source
    // tiles.
    job->output_view = true;
    m_pendingJobs.append(job);
}

void OrvicaStudio::takePendingJob()
{
    // The queue is read under m_jobMutex; an empty queue leaves m_currentJob as it was, so the
    // previous job stays current.
    if (const pRenderJob job = takeNextPendingJob(m_pendingJobs, m_jobMutex))
        m_currentJob = job;
}

void OrvicaStudio::dispatchPendingJob(int index)
{
    takePendingJob();
    // While stitching, a job may already have been taken from the queue above but nothing is
    // emitted for it.
    if (m_state.workMode() == State::STITCHING || !m_currentJob)
        return;
    // Any running continuous preview is cancelled first, whatever mode the new job has.
    if (m_state.workMode() == State::PREVIEW_CONTINUE)
        emit cancelContinuousPreview();
    const pRenderJob job = m_currentJob;
    // The job's own work_mode picks the signal. For the two stitch modes, index is a render-list
    // row mapped through sourceIndices; for previews it is passed on unchanged.
    switch (job->work_mode) {
    case State::PREVIEW:
        logWorkModeChange(State::PREVIEW);
        if (job->view_only) {
            // Drawn from the textures the engine holds: a stand-in frame
            // names the source.
            job->frame = tarsin::ffmpeg::AVData::create();
            job->frame->planes[0] = cv::Mat(5, 5, CV_8UC3);
            job->frame->sourceIndex = m_currentSourceIdx;
            emit previewFrame(job);
        } else {
            emit previewAt(index, job);
        }
        break;
    case State::PREVIEW_CONTINUE:
        logWorkModeChange(State::PREVIEW_CONTINUE);
        emit startContinuousPreview(index, job);
        break;
    case State::PREPARE_TO_STITCH:
        logWorkModeChange(State::PREPARE_TO_STITCH);
        emit prepareToStitch(m_renderList.sourceIndices.at(index), job, m_renderList.items.at(index).output);
        break;
    case State::STITCHING:
        logWorkModeChange(State::STITCHING);
        emit startStitching(m_renderList.sourceIndices.at(index), job);
        break;
    // Other modes leave the taken job current without emitting anything.
    default: break;
    }
}

void OrvicaStudio::previewSourceAt(int index, float position, bool renderQueue, bool viewOnly, bool keep)
{
    // While sources are being added, previews are skipped unless the caller asks to keep the job.
    if (m_addingSources && !keep)
        return;
    if (renderQueue) {
        appendStitchJob(State::PREVIEW, index, position);
        // Here index is a render-list row; the preview signal gets that row's source index.
        dispatchPendingJob(m_renderList.sourceIndices.at(index));
    } else {
        appendPreviewJob(State::PREVIEW, index, position, viewOnly, keep);
        dispatchPendingJob(index);
    }
}

void OrvicaStudio::startContinuousPreviewAt(int index, float position)
{
    appendPreviewJob(State::PREVIEW_CONTINUE, index, position, false, false);
    dispatchPendingJob(index);
}

void OrvicaStudio::previewAfterSettingsChange(bool continuous, bool viewOnly)
{
    if (!m_sources.contains(m_currentSourceIdx))
        return;
    // A running continuous preview takes the new config directly; no job is queued for it.
    if (continuous && m_state.workMode() == State::PREVIEW_CONTINUE) {
        emit changeContinuousPreviewSettings(m_currentSourceIdx, m_sources.configs.at(m_currentSourceIdx));
        return;
    }
    previewSourceAt(m_currentSourceIdx, -1.0f, false, viewOnly, false);
}

void OrvicaStudio::mainViewDragged(double roll, double pitch, double yaw)
{
    if (!m_sources.contains(m_currentSourceIdx))
        return;
    RenderConfig& config = m_sources.configs[m_currentSourceIdx];
    config.roll = wholeDegrees(roll);
    config.pitch = wholeDegrees(pitch);
    config.yaw = wholeDegrees(yaw);
    const auto show = [](QSlider* slider, QLabel* label, float value) {
        // The blocker keeps setValue from emitting valueChanged, so showing the dragged angle does
        // not feed back into the slider handlers.
        const QSignalBlocker blocker(slider);
        slider->setValue(static_cast<int>(value));
        label->setNum(value);
    };
    // Only stack pages 1 and 3 carry these sliders; on any other page the config changes but
    // nothing is shown.
    if (ui.stackedWidgetViewConfig->currentIndex() == 1) {
        show(ui.horizontalSliderPitch, ui.labelPitchValue, config.pitch);
        show(ui.horizontalSliderRoll, ui.labelRollValue, config.roll);
        show(ui.horizontalSliderYaw, ui.labelYawValue, config.yaw);
    } else if (ui.stackedWidgetViewConfig->currentIndex() == 3) {
        show(ui.horizontalSliderPitch_image, ui.labelPitchValue_image, config.pitch);
        show(ui.horizontalSliderRoll_image, ui.labelRollValue_image, config.roll);
        show(ui.horizontalSliderYaw_image, ui.labelYawValue_image, config.yaw);
    }
    previewAfterSettingsChange(true, true);
}

void OrvicaStudio::mainViewDragged180(double pitch, double yaw)
{
    if (!m_sources.contains(m_currentSourceIdx))
        return;
    RenderConfig& config = m_sources.configs[m_currentSourceIdx];
    // Refocus is switched off while dragging; mouseReleased180 turns it back on and asks for a
    // full preview if the refocus box is checked.
    config.refocus_apply = false;
    // Unlike mainViewDragged, these angles are stored as given, without wrapping or rounding.
    config.yaw = static_cast<float>(yaw);
    config.pitch = static_cast<float>(pitch);
    previewAfterSettingsChange(false, true);
}

void OrvicaStudio::VRDisplayDragged(double pitch, double yaw)
{
    if (!m_sources.contains(m_currentSourceIdx))
        return;
    RenderConfig& config = m_sources.configs[m_currentSourceIdx];
    config.vr_yaw = static_cast<float>(yaw);
    config.vr_pitch = static_cast<float>(pitch);
    // Both angle widgets follow the yaw, whichever page is visible.
    ui.widget_video_angle360->setAngle(yaw);
    ui.widget_image_angle360->setAngle(yaw);
    previewAfterSettingsChange(true, true);
}

void OrvicaStudio::fovChanged180(double fov_diff)
{
    if (!m_sources.contains(m_currentSourceIdx))
        return;
    m_sources.configs[m_currentSourceIdx].fov_offset_180 = static_cast<float>(fov_diff);
    previewAfterSettingsChange(false, true);
}

void OrvicaStudio::fovChangedVRDisplay(double fov_diff)
{
    if (!m_sources.contains(m_currentSourceIdx))
        return;
    m_sources.configs[m_currentSourceIdx].vr_fov = static_cast<float>(fov_diff);
    previewAfterSettingsChange(true, true);
}

void OrvicaStudio::mouseReleased180()
{
    // Without the refocus box checked, a release changes nothing and no preview is asked for.
    if (!m_sources.contains(m_currentSourceIdx) || !ui.checkBoxrefocus_switch->isChecked())
        return;
    m_sources.configs[m_currentSourceIdx].refocus_apply = true;
    previewAfterSettingsChange(false, false);
}

void OrvicaStudio::colorcalibration_checked(bool value)
{
    if (!m_sources.contains(m_currentSourceIdx))
        return;
    m_sources.configs[m_currentSourceIdx].color_calib = value;
    // viewOnly is false, so the source is read again rather than the held textures being redrawn.
    previewAfterSettingsChange(true, false);
}

void OrvicaStudio::previewUpdated(int index, cv::Mat frame)
{
    // Updates are ignored while the render page is shown.
    if (ui.radioButton_NavigatorRender->isChecked() || !m_sources.contains(index))
        return;
    // The flag is set even when there is no tile or the frame is empty.
    m_sources.configs[index].thumbnail_done = true;
    // Each source's first picture becomes its tile. The sources of a batch
    // are read on threads of their own, so the first picture of one may
    // arrive after the selected source's: the view gets that one back.
    if (index != m_currentSourceIdx && m_sources.contains(m_currentSourceIdx))
        previewSourceAt(m_currentSourceIdx, -1.0f, false, false, false);
    FileIcon* icon = m_sources.items.at(index).icon;
    if (!icon || frame.empty())
        return;
    // The frame is converted in place; the QImage only wraps frame's buffer, so it is turned into
    // a QPixmap before frame goes out of scope.
    cv::cvtColor(frame, frame, cv::COLOR_BGR2RGB);
    const QImage image(frame.data, frame.cols, frame.rows, static_cast<int>(frame.step), QImage::Format_RGB888);
    QLabel* label = icon->labelPreview();
    label->setPixmap(QPixmap::fromImage(image).scaled(label->size(), Qt::KeepAspectRatio, Qt::FastTransformation));
}

void OrvicaStudio::outputPreviewStale()
{
    // Rows are read on threads of their own, and a source's reader runs the
    // first of its queued requests and drops the rest: the current row's
    // preview may have been dropped for the older one that came back.
    if (ui.radioButton_NavigatorRender->isChecked() && m_state.workMode() == State::PREVIEW)
        previewRenderRow();
}
