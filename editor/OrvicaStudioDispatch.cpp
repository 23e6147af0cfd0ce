// Preview and export jobs: building them from a source's records, keeping the
// newest pending one and dispatching it by its work mode; view drags and
// settings changes that ask for a new preview.

#include "editor/OrvicaStudio.h"

#include "base/angles.h"
#include "editor/OutputSizes.h"
#include "ShapeEngine/Stereo180Engine.h"
#include "views/RenderEngine.h"
#include "views/WriterWidget.h"
#include "widgets/FileIcon.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

#include <glog/logging.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

// Radians in (-pi, pi] (one turn added or taken at most) to whole degrees.
float wholeDegrees(double radians)
{
    if (radians > tarsin::kPi)
        radians -= 2 * tarsin::kPi;
    if (radians < -tarsin::kPi)
        radians += 2 * tarsin::kPi;
    return static_cast<float>(std::round(tarsin::radiansToDegrees(radians)));
}

}  // namespace

pRenderJob OrvicaStudio::buildJob(SourceList& list, int index, int type, float position)
{
    const SourceInfo& info = list.sources.at(index);
    RenderConfig& config = list.configs[index];
    RenderItem& item = list.items[index];
    if (position >= 0.0f && position <= 1.0f)
        item.position = position;

    // The picture is rendered at the width of one lens image of the rig.
    const std::vector<tarsin::RigCamera>& cameras = info.metadata.rig.cameras;
    if (!cameras.empty()) {
        const int w = cameras.front().w;
        config.camera_width = w;
        config.source_width = info.width;
        config.source_height = info.height;
        config.output_width = w;
        const int h = static_cast<int>(static_cast<float>(w / 2) / config.aspect_ratio);
        config.output_height = h + h % 4;  // even
    }

    const int n = info.frameCount;
    int start = 0, end = 0, frame = 0;
    switch (type) {
    case State::PREVIEW_CONTINUE:
        start = frame = item.frameIndex;
        end = n - 1;
        LOG(INFO) << "preview #" << index << " from frame No." << start;
        break;
    case State::PREVIEW:
        frame = static_cast<int>(static_cast<float>(n - 1) * item.position);
        item.frameIndex = frame;
        start = frame;
        end = frame + 1;
        LOG(INFO) << "preview #" << index << " at frame No." << frame;
        break;
    case State::STITCHING:
    case State::PREPARE_TO_STITCH:
        start = frame = static_cast<int>(static_cast<float>(n - 1) * item.startFraction);
        end = static_cast<int>(static_cast<float>(n - 1) * item.endFraction);
        // Both jobs of an export render at the size chosen for the file: the
        // frames are drawn at it, as orvica_export draws them, not drawn at
        // the lens's size and scaled by the writer.
        if (type == State::PREPARE_TO_STITCH || item.output.outputSize.isValid()) {
            config.output_width = item.output.outputSize.width();
            config.output_height = item.output.outputSize.height();
        }
        break;
    default: LOG(INFO) << "Wrong job type to append"; break;
    }
    config.start_frame = std::max(0, std::min(start, n - 1));
    config.end_frame = std::max(config.start_frame + 1, std::min(end, n));
    const float fps = info.metadata.fps;
    // The window's jobs decode to planes, which the GPU converts, and read
    // export frames back as I420.
    config.decode_yuv = true;
    config.readback_i420 = true;
    config.output_kind = item.output.outputType;
    LOG(INFO) << "append job";
    return makeRenderJob(config, info.metadata, frame, static_cast<WorkMode>(type), false, false,
                         output_sizes::highFrameRate(fps), false);
}

void OrvicaStudio::appendPreviewJob(int type, int index, float position, bool viewOnly, bool keepInQueue)
{
    if (index < 0 || index >= m_sources.count) {
        LOG(WARNING) << "prepare previewing source #" << index << " ignored";
        return;
    }
    const pRenderJob job = buildJob(m_sources, index, type, position);
    job->view_only = viewOnly;
    job->keep_in_queue = keepInQueue;
    m_pendingJobs.append(job);

    // The depth stage's notices; made once, not once per job.
    if (const QSharedPointer<Stereo180Engine> stereo = m_renderEngine->stereoEngine()) {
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
    m_renderList.items[row].output.fps = m_renderList.sources.at(row).metadata.fps;
    const pRenderJob job = buildJob(m_renderList, row, type, position);
    job->output_view = true;
    m_pendingJobs.append(job);
}

void OrvicaStudio::takePendingJob()
{
    if (const pRenderJob job = takeNextPendingJob(m_pendingJobs, m_jobMutex))
        m_currentJob = job;
}

void OrvicaStudio::dispatchPendingJob(int index)
{
    takePendingJob();
    if (m_state.workMode() == State::STITCHING || !m_currentJob)
        return;
    if (m_state.workMode() == State::PREVIEW_CONTINUE)
        emit cancelContinuousPreview();
    const pRenderJob job = m_currentJob;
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
    default: break;
    }
}

void OrvicaStudio::previewSourceAt(int index, float position, bool renderQueue, bool viewOnly, bool keep)
{
    if (m_addingSources && !keep)
        return;
    if (renderQueue) {
        appendStitchJob(State::PREVIEW, index, position);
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
        const QSignalBlocker blocker(slider);
        slider->setValue(static_cast<int>(value));
        label->setNum(value);
    };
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
    config.refocus_apply = false;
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
    previewAfterSettingsChange(true, false);
}

void OrvicaStudio::previewUpdated(int index, cv::Mat frame)
{
    if (ui.radioButton_NavigatorRender->isChecked() || !m_sources.contains(index))
        return;
    m_sources.configs[index].thumbnail_done = true;
    // Each source's first picture becomes its tile. The sources of a batch
    // are read on threads of their own, so the first picture of one may
    // arrive after the selected source's: the view gets that one back.
    if (index != m_currentSourceIdx && m_sources.contains(m_currentSourceIdx))
        previewSourceAt(m_currentSourceIdx, -1.0f, false, false, false);
    FileIcon* icon = m_sources.items.at(index).icon;
    if (!icon || frame.empty())
        return;
    cv::cvtColor(frame, frame, cv::COLOR_BGR2RGB);
    const QImage image(frame.data, frame.cols, frame.rows, static_cast<int>(frame.step), QImage::Format_RGB888);
    QLabel* label = icon->labelPreview();
    label->setPixmap(QPixmap::fromImage(image).scaled(label->size(), Qt::KeepAspectRatio, Qt::FastTransformation));
}
