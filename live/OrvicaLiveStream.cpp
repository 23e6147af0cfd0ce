// The live window's stream controls and status: output size, bit rate and
// layout, the stream URL, the sound monitor and the microphone volume, the
// encoder's figures, the busy strip and the four states of the Live button.

#include "live/OrvicaLive.h"

#include "live/StreamSettings.h"
#include "views/RenderEngineLive.h"
#include "widgets/AspectRatioSingleItemLayout.h"
#include "widgets/PromptWindow.h"

#include <QCoreApplication>
#include <QSignalBlocker>

#include <glog/logging.h>

namespace {

// Each 180° entry is the 360° entry at the same index with half the width and the same height,
// e.g. index 1 is 3840x1920 for 360° and 1920x1920 for 180°.
const char* const kResolutions180[] = {"1920x2160", "1920x1920", "1440x1440", "1280x1440", "960x1080", "960x960"};
const char* const kResolutions360[] = {"3840x2160", "3840x1920", "2880x1440", "2560x1440", "1920x1080", "1920x960"};

// Longer sound blocks are cut to this many bytes before the monitor.
constexpr int kLongestMonitorBlock = 65536;
// A packet over kLongestMonitorBlock is not split: only its first kCutMonitorBlock bytes are
// written, e.g. a 70000-byte packet yields 16384 bytes and the rest is dropped.
constexpr int kCutMonitorBlock = 16384;

}  // namespace

QString OrvicaLive::streamUrl() const
{
    // The address field and the key field are joined into one URL, so a change in either field
    // changes the result.
    return live::streamUrl(ui.lineEdit_OutputFile->text(), ui.lineEdit_Key->text());
}

void OrvicaLive::setOutputAddress(OutputInfo& output) const
{
    output.filePath = streamUrl();
    // The stored output carries the URL, a GB18030 copy of it, and a GB18030 form of the key as it
    // appears in the URL.
    output.filePathLocal8Bit = toGb18030String(output.filePath);
    output.logSecret = toGb18030String(live::keyInUrl(ui.lineEdit_Key->text()));
}

void OrvicaLive::fillResolutionList(bool list180)
{
    // The blocker keeps clear, addItem and setCurrentIndex from emitting currentIndexChanged, so
    // the new default size is not applied here; the caller must apply it.
    const QSignalBlocker blocker(ui.comboBoxResolution);
    ui.comboBoxResolution->clear();
    for (const char* item : list180 ? kResolutions180 : kResolutions360)
        ui.comboBoxResolution->addItem(QString::fromLatin1(item));
    // Index 1 picks the second entry, e.g. 1920x1920 for 180°.
    ui.comboBoxResolution->setCurrentIndex(1);
}

void OrvicaLive::setComboItemSize(QComboBox* combo)
{
    // Only items present at the time of the call get the 45x30 size hint.
    for (int i = 0; i < combo->count(); ++i)
        combo->setItemData(i, QSize(45, 30), Qt::SizeHintRole);
}

void OrvicaLive::doSelectVideoResoutionIndex()
{
    const QSize size = live::outputSizeFromText(ui.comboBoxResolution->currentText());
    // Nothing is stored when there is no current source or the text does not parse into a valid
    // size.
    if (!hasCurrentSource() || !size.isValid())
        return;
    m_sources.items[m_currentSource].output.outputSize = size;
    // The renderer is resized only while a live source is active; the stored output size and the
    // render config are updated in either case.
    if (m_liveSourceActive)
        m_renderer->setOutputSize(size.width(), size.height());
    LOG(INFO) << "source #" << m_currentSource << " resolution changed to " << size.width() << " x " << size.height();
    RenderConfig& config = m_sources.configs[m_currentSource];
    config.output_width = size.width();
    config.output_height = size.height();
    emit changeContinuousPreviewSettings(m_currentSource, config);
}

void OrvicaLive::on_comboBox_Mode_currentIndexChanged(int index)
{
    // Index 0 selects the 180° size list and the left-eye output; any other index selects side by
    // side. The render mode is set to 180° for every index.
    fillResolutionList(index == 0);
    if (hasCurrentSource()) {
        RenderConfig& config = m_sources.configs[m_currentSource];
        config.render_mode = RenderConfig::RENDER_180;
        config.stereo_output = config.stereo_list_index =
            index == 0 ? RenderConfig::LEFT_EYE : RenderConfig::SIDE_BY_SIDE;
    }
    // This call is needed because the signal blocker in fillResolutionList suppressed the index
    // change, so the new default size would otherwise never reach the source.
    doSelectVideoResoutionIndex();
}

void OrvicaLive::setBitrate(int val)
{
    if (hasCurrentSource())
        m_sources.items[m_currentSource].output.bitRateMbps = val;
}

// A key or a password may stand anywhere in the address (a whole stream URL
// pasted into the address field): only its masked form is logged.
void OrvicaLive::on_lineEdit_OutputFile_editingFinished()
{
    // The log line is written even when there is no current source to store the address in.
    LOG(INFO) << toGb18030String(live::addressForLog(streamUrl(), ui.lineEdit_Key->text()));
    if (!hasCurrentSource())
        return;
    setOutputAddress(m_sources.items[m_currentSource].output);
}

bool OrvicaLive::acceptLiveAddress()
{
    const QString url = streamUrl();
    const live::LiveAddress kind = live::checkLiveAddress(url);
    // Only a stream or file address is accepted. A key with a blank gets its own prompt, and every
    // other kind gets the generic address prompt.
    if (kind == live::LiveAddress::Stream || kind == live::LiveAddress::File) {
        // Live takes the address as it stands now, also when the field was
        // never left before the click.
        on_lineEdit_OutputFile_editingFinished();
        return true;
    }
    LOG(WARNING) << "live address refused: " << toGb18030String(live::addressForLog(url, ui.lineEdit_Key->text()));
    if (kind == live::LiveAddress::HasBlank)
        showPrompt(PromptText, 0,
                   QCoreApplication::translate("OrvicaLiveClass",
                                               "A stream key cannot contain spaces. Copy the stream "
                                               "key again."));
    else
        showPrompt(PromptText, 0,
                   QCoreApplication::translate("OrvicaLiveClass",
                                               "Enter an rtmp:// stream address, or the full path of "
                                               "a .mp4, .mov, .mkv, .flv or .ts file."));
    return false;
}

void OrvicaLive::on_lineEdit_Key_editingFinished()
{
    // The key is part of the URL, so a finished key edit stores the whole address again.
    on_lineEdit_OutputFile_editingFinished();
}

void OrvicaLive::AudioListenSetup(int samplerate, int channels, int)
{
    if (m_audioMonitor)
        m_audioMonitor->stop();
    // The previous monitor is stopped before it is replaced. The deleter defers deletion to the
    // event loop, and the third argument is ignored.
    m_audioMonitor = QSharedPointer<ZAudioDevice>(new ZAudioDevice(), &QObject::deleteLater);
    // The camera's sound is always 16-bit.
    m_audioMonitor->init(16, channels, samplerate);
    // The new monitor starts at the voice slider's current value.
    m_audioMonitor->setVolume(ui.horizontalSlider_voice->value());
    m_audioMonitor->restart();
    LOG(INFO) << "audio play begin!";
}

void OrvicaLive::previewAudioUpdated(tarsin::ffmpeg::pAVData audio)
{
    // A missing monitor, a null packet and an empty packet are all dropped silently.
    if (!m_audioMonitor || !audio || !audio->packet || audio->packet->size <= 0)
        return;
    int size = audio->packet->size;
    if (size > kLongestMonitorBlock)
        size = kCutMonitorBlock;
    m_audioMonitor->writePcm(QByteArray(reinterpret_cast<const char*>(audio->packet->data), size));
}

void OrvicaLive::showVolume(int volume, QLabel* figure, QCheckBox* box, Mute& mute)
{
    figure->setText(QString::number(volume));
    // A volume of 0 checks the mute box and marks it muted. A nonzero volume unchecks the box only
    // if it was muted, so a box the user left alone stays unchanged.
    if (volume == 0) {
        box->setChecked(true);
        mute.muted = true;
    } else if (mute.muted) {
        box->setChecked(false);
        mute.muted = false;
    }
}

void OrvicaLive::toggleMute(QSlider* slider, Mute& mute)
{
    // The flag flips before the slider moves. Muting at 40 saves 40 and sets 0; unmuting clears
    // the flag, then restores 40.
    mute.muted = !mute.muted;
    if (mute.muted) {
        mute.savedVolume = slider->value();
        slider->setValue(0);
    } else {
        slider->setValue(mute.savedVolume);
    }
}

void OrvicaLive::AudioVolumeChange(int volume)
{
    if (m_audioMonitor)
        m_audioMonitor->setVolume(volume);
    showVolume(volume, ui.label_voice, ui.checkBox_voice, m_monitorMute);
}

void OrvicaLive::AudioVolumeResume()
{
    toggleMute(ui.horizontalSlider_voice, m_monitorMute);
}

void OrvicaLive::MicVolumeChange(int volume)
{
    // The microphone volume leaves through the setVolume signal, whereas the voice volume goes
    // straight to the monitor.
    emit setVolume(volume);
    showVolume(volume, ui.label_mic, ui.checkBox_mic, m_micMute);
}

void OrvicaLive::MicVolumeResume()
{
    toggleMute(ui.horizontalSlider_mic, m_micMute);
}

void OrvicaLive::encodingVuiUpdated(int lossframes, int bitrate, float fps)
{
    ui.lablostframes->setText(QString::number(lossframes));
    // The frame rate is shown with two decimals, e.g. 29.97. The running time is measured from
    // m_streamStartClock.
    ui.labfps->setText(QString::number(fps, 'f', 2));
    ui.labbitrate->setText(live::bitRateText(bitrate));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_streamStartClock);
    ui.labLiveTime->setText(live::runningTimeText(ms.count()));
    // The status becomes visible and the UI enters state 2 only once both bitrate and fps are
    // positive; stopScrolling is emitted only on the first such update, since the visibility check
    // comes before setStatusVisible.
    if (bitrate > 0 && fps > 0) {
        if (!m_statusVisible)
            emit stopScrolling();
        setStatusVisible(true);
        setUiState(2);
    }
}

void OrvicaLive::setStatusVisible(bool visible)
{
    // This early return makes repeated calls with the same value do nothing.
    if (visible == m_statusVisible)
        return;
    for (QLabel* label : {ui.lab_lossframes, ui.lablostframes, ui.lab_framerate, ui.labfps, ui.label_bitrate,
                          ui.labbitrate, ui.label_livetext, ui.labLiveTime})
        label->setVisible(visible);
    m_statusVisible = visible;
}

void OrvicaLive::setControlsEnabled(bool enabled)
{
    for (QWidget* control :
         {static_cast<QWidget*>(ui.toolButtonconnect_Refresh), static_cast<QWidget*>(ui.radioButton_mode360),
          static_cast<QWidget*>(ui.radioButton_mode180), static_cast<QWidget*>(ui.comboBoxResolution),
          static_cast<QWidget*>(ui.spinBoxBitrate), static_cast<QWidget*>(ui.comboBoxAudio),
          static_cast<QWidget*>(ui.toolButton_AudioRefresh), static_cast<QWidget*>(ui.lineEdit_OutputFile),
          static_cast<QWidget*>(ui.lineEdit_Key)})
        control->setEnabled(enabled);
    // The layout choice exists only for 180°.
    ui.comboBox_Mode->setEnabled(enabled && m_renderMode != 1);
    // The time label is reset only when the controls are enabled again.
    if (enabled)
        ui.labLiveTime->setText(QStringLiteral("00:00:00"));
}

void OrvicaLive::setUiState(int state)
{
    // The controls are usable only in state 0. The button at the index equal to the state is shown
    // and all others are hidden, so a state with no matching button hides them all.
    setControlsEnabled(state == 0);
    m_uiState = state;
    for (int i = 0; i < m_liveButtons.size(); ++i)
        m_liveButtons[i]->setVisible(i == state);
    updateConnectButton();
}

void OrvicaLive::updateConnectButton()
{
    // Without a camera serial, the button shows the default label and is disabled.
    if (m_cameraSerial.empty()) {
        ui.rb_Connect->setText(QCoreApplication::translate("OrvicaLiveClass", "Orvica Connect"));
        ui.rb_Connect->setEnabled(false);
    } else {
        ui.rb_Connect->setText(QString::fromStdString(m_cameraSerial));
        ui.rb_Connect->setEnabled(true);
    }
}

void OrvicaLive::retranslate()
{
    // The blockers keep item texts rewritten by retranslateUi from firing the resolution and audio
    // handlers.
    const QSignalBlocker resolution(ui.comboBoxResolution);
    const QSignalBlocker audio(ui.comboBoxAudio);
    ui.retranslateUi(this);
    // The form's own text for the label is not the one shown without a
    // camera.
    updateConnectButton();
}

void OrvicaLive::RenderOutputResized(double ratio)
{
    // An exactly equal ratio changes nothing; any other ratio updates the layout and then asks the
    // renderer to recompute its geometry.
    if (ratio == m_previewLayout->aspectRatio())
        return;
    LOG(INFO) << "update render aspect ratio " << ratio;
    m_previewLayout->setAspectRatio(ratio);
    m_renderer->updateGeometry();
}

void OrvicaLive::WriterOutputResized(double) {}

void OrvicaLive::fileOpenSuccess(SourceInfo opened_info, int source_idx)
{
    LOG(INFO) << "slot: fileOpenSuccess(" << opened_info.filePathLocal8Bit << ", #" << source_idx << ")";
    // A stale index that is no longer in m_sources is logged and ignored.
    if (!m_sources.contains(source_idx)) {
        LOG(INFO) << "slot ignored: signal fileOpenSuccess(" << opened_info.filePathLocal8Bit << ", #" << source_idx
                  << ")";
        return;
    }
    m_openFailures = 0;
    m_sources.sources[source_idx] = opened_info;
    // A camera mode of 2 means 180° rendering; every other value means 360°.
    m_sources.configs[source_idx].render_mode =
        opened_info.cameraMode == 2 ? RenderConfig::RENDER_180 : RenderConfig::RENDER_360;
    m_currentSource = source_idx;
    updateConnectButton();
    // The continuous preview job is queued and then dispatched at once for the opened source.
    appendJob(State::PREVIEW_CONTINUE, source_idx, -1);
    dispatchPendingJob(source_idx);
}

void OrvicaLive::previewUpdated(int source_idx, cv::Mat)
{
    // Any preview frame re-enables the controls and clears a pending stop request. The thumbnail
    // flag is set only for a known source.
    setControlsEnabled(true);
    m_stopRequested = false;
    emit stopScrolling();
    if (m_sources.contains(source_idx))
        m_sources.configs[source_idx].thumbnail_done = true;
}

// View angles and refocus: stored for the current source; the continuous
// preview picks them up, single previews do nothing in live mode.
void OrvicaLive::updateMainViewAngle(float roll, float pitch, float yaw)
{
    if (!hasCurrentSource())
        return;
    RenderConfig& config = m_sources.configs[m_currentSource];
    config.roll = roll;
    config.pitch = pitch;
    config.yaw = yaw;
}

void OrvicaLive::mainViewDragged180(double pitch, double yaw)
{
    if (!hasCurrentSource())
        return;
    // A 180° drag changes only pitch and yaw; roll keeps its last value.
    m_sources.configs[m_currentSource].pitch = static_cast<float>(pitch);
    m_sources.configs[m_currentSource].yaw = static_cast<float>(yaw);
}

void OrvicaLive::mainViewDragged(double, double, double) {}

void OrvicaLive::updateRefocusTarget(int source_idx, float value)
{
    // A refocus value for any source other than the current one is ignored.
    if (hasCurrentSource() && source_idx == m_currentSource)
        m_sources.configs[m_currentSource].refocus_target = value;
}

void OrvicaLive::changePreviewAngle(double angle)
{
    ui.widget_live_angle360->setAngle(angle);
}

void OrvicaLive::on_checkBoxlive360_toggled(bool checked)
{
    // The angle widget is shown only while the check box is checked.
    ui.widget_live_angle360->setVisible(checked);
}

void OrvicaLive::widget_live_angle360clicked() {}
