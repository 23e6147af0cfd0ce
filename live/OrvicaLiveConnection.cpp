// The live window's camera connection: plug and unplug of the camera, its
// probe through the reader, its serial check, the choice of its audio
// device, and its registration as the live source.

#include "live/OrvicaLive.h"

#include "app/SourceReaderLive.h"
#include "live/StreamSettings.h"
#include "platform/DeviceMonitor.h"
#include "platform/camera_identity.h"
#include "views/RenderEngineLive.h"
#include "widgets/PromptWindow.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <glog/logging.h>

#include <algorithm>

namespace {

// A camera that does not open is tried again after 1 s, 2 s, 4 s ... 30 s.
constexpr int kFirstRetryMs = 1000;
constexpr int kLongestRetryMs = 30000;

}  // namespace

void OrvicaLive::registerDeviceNotification()
{
    m_deviceMonitor = std::make_unique<tarsin::platform::DeviceMonitor>();
    if (m_deviceMonitor->fd() < 0) {
        // Hot-plug then goes unnoticed; the refresh buttons still re-connect.
        LOG(WARNING) << "device notification not registered";
        return;
    }
    m_deviceNotifier = new QSocketNotifier(m_deviceMonitor->fd(), QSocketNotifier::Read, this);
    connect(m_deviceNotifier, &QSocketNotifier::activated, this, &OrvicaLive::deviceEventsReady);
}

void OrvicaLive::deviceEventsReady()
{
    for (const tarsin::platform::DeviceEvent& event : m_deviceMonitor->takeEvents()) {
        const bool camera =
            event.vendorId == tarsin::platform::cameraVendorId && event.productId == tarsin::platform::cameraProductId;
        LOG(INFO) << (event.added ? "device arrived: " : "device removed: ") << event.name << std::hex << " "
                  << event.vendorId << ":" << event.productId;
        if (!camera)
            continue;
        LOG(INFO) << (event.added ? "USB_Arrived and the device is: " : "USB_Removed ") << event.name;
        // A new plug is a new chance for a camera that would not open, and
        // a new camera to tell about.
        m_openFailures = 0;
        m_calibrationTold = false;
        m_openRetryTimer->stop();
        UpdateOrvicaList();
    }
}

void OrvicaLive::beginConnecting()
{
    ui.label_loop->startScrolling();
    if (m_renderer)
        m_renderer->resetPreviewIcon();
    setControlsEnabled(false);
}

void OrvicaLive::endConnecting()
{
    ui.label_loop->stopScrolling();
    setControlsEnabled(true);
    updateConnectButton();
}

void OrvicaLive::UpdateOrvicaList()
{
    beginConnecting();
    if (m_liveSourceActive) {
        // The source is added again once the reader reports the preview stopped.
        m_restartPending = true;
        stopRunningJob(false);
    } else {
        probeCamera();
        reset_camera_info();
    }
}

void OrvicaLive::restartReader()
{
    LOG(INFO) << "restartReader ";
    m_openFailures = 0;
    m_openRetryTimer->stop();
    beginConnecting();
    if (!m_liveSourceActive) {
        probeCamera();
        reset_camera_info();
    } else {
        // The reader's stop report (restart set) probes and re-adds.
        m_restartPending = false;
        stopRunningJob(true);
    }
}

void OrvicaLive::startReader()
{
    beginConnecting();
    probeCamera();
    reset_camera_info();
}

void OrvicaLive::stopReader()
{
    m_stopRequested = true;
    if (m_renderer)
        m_renderer->resetPreviewIcon();
    if (m_liveSourceActive) {
        m_restartPending = false;
        stopRunningJob(false);
    }
}

void OrvicaLive::probeCamera()
{
    std::vector<AudioDevice> audios;
    m_reader->getAudioDevices(audios, m_cameraSerial, m_cameraDevice, m_poseMode);
    if (m_poseMode != 0) {
        m_poseMode = m_renderMode;
        LOG(INFO) << "Camera pose mode:" << (m_poseMode == 1 ? "VR360" : "VR180 3D");
    }
    if (m_cameraSerial.empty())
        LOG(WARNING) << "Warning: Fail to read SN";

    const QSignalBlocker blocker(ui.comboBoxAudio);
    const QString remembered = ui.comboBoxAudio->currentText();
    ui.comboBoxAudio->clear();
    m_audioDevice.clear();
    int current = 0;
    for (const AudioDevice& device : audios) {
        // Device names come as UTF-8 from ALSA and PulseAudio.
        const QString name = QString::fromStdString(device.name);
        ui.comboBoxAudio->addItem(QIcon(), name);
        if (name == remembered)
            current = ui.comboBoxAudio->count() - 1;
    }
    ui.comboBoxAudio->setCurrentIndex(current);
    m_audioDevices = audios;
}

void OrvicaLive::reset_camera_info()
{
    if (m_cameraSerial.find("OV") == std::string::npos) {
        LOG(WARNING) << "Camera SN is bad " << m_cameraSerial;
        m_stopRequested = false;
        endConnecting();
        return;
    }
    if (m_liveSourceActive)
        return;
    const int audio = ui.comboBoxAudio->currentIndex();
    if (audio >= 0 && audio < static_cast<int>(m_audioDevices.size())) {
        m_audioDevice = m_audioDevices[audio].uniqueName;
        m_reader->setCameraAudio(m_audioDevices[audio].name == "Orvica Audio");
    }
    QString url = QStringLiteral("video=") + QString::fromStdString(m_cameraDevice);
    if (!m_audioDevice.empty())
        url += QStringLiteral(":audio=") + QString::fromStdString(m_audioDevice);
    addLiveSource(url);
}

void OrvicaLive::addLiveSource(const QString& url)
{
    LOG(INFO) << "add video file " << toGb18030String(QFileInfo(url).filePath());
    const int idx = m_sources.registerSource(url);
    OutputInfo output;
    output.outputType = 0;
    setOutputAddress(output);
    output.videoCodec = "libx264";
    output.bitRateMbps = ui.spinBoxBitrate->text().toInt();
    output.outputSize = live::outputSizeFromText(ui.comboBoxResolution->currentText());
    RenderItemLive& item = m_sources.items[idx];
    item.fileName = QFileInfo(url).fileName();
    item.folder = QFileInfo(url).canonicalPath();
    item.output = output;
    LOG(INFO) << "source #" << idx << " added";
    m_liveSourceActive = true;
    emit liveAdded(url, idx, true, m_poseMode);
}

void OrvicaLive::fileOpenFailure(QString filename, int source_idx)
{
    m_liveSourceActive = false;
    if (!m_sources.contains(source_idx)) {
        LOG(INFO) << "slot ignored: fileOpenFailure(" << toGb18030String(filename) << ", #" << source_idx << ")";
        probeCamera();
        return;
    }
    // The failed source goes: the next attempt registers the camera afresh.
    m_sources.clear();
    m_currentSource = -1;
    probeCamera();
    if (m_cameraSerial.find("OV") == std::string::npos) {
        // The camera has gone: nothing to try again.
        reset_camera_info();
        return;
    }
    // The camera is there but does not open: try again later, each time
    // waiting longer, rather than at once and for ever.
    const int delay = std::min(kLongestRetryMs, kFirstRetryMs << std::min(m_openFailures, 5));
    ++m_openFailures;
    LOG(INFO) << "fileOpenFailure and then restart Reader in " << delay << " ms";
    endConnecting();
    m_openRetryTimer->start(delay);
    emit cameraOpenRetryScheduled(delay);
    if (m_openFailures == 1)
        showPrompt(PromptText, 0,
                   QCoreApplication::translate("OrvicaLiveClass",
                                               "The camera cannot be opened. Orvica Studio keeps trying; "
                                               "unplug it and plug it in again."));
}

void OrvicaLive::calibrationUnreadable(bool lastKept)
{
    // Every probe of the same camera reads the same: told once per plug.
    if (m_calibrationTold)
        return;
    m_calibrationTold = true;
    showPrompt(PromptText, 0,
               lastKept ? QCoreApplication::translate("OrvicaLiveClass",
                                                      "The camera's calibration could not be read. The "
                                                      "last calibration read is used.")
                        : QCoreApplication::translate("OrvicaLiveClass",
                                                      "The camera's calibration could not be read. "
                                                      "Unplug the camera and plug it in again."));
}

void OrvicaLive::mode360set()
{
    m_poseMode = m_renderMode = 1;
    fillResolutionList(false);
    UpdateOrvicaList();
}

void OrvicaLive::mode180set()
{
    m_poseMode = m_renderMode = 2;
    fillResolutionList(ui.comboBox_Mode->currentIndex() == 0);
    UpdateOrvicaList();
}

void OrvicaLive::doSelectAudioItemIndex()
{
    const int index = ui.comboBoxAudio->currentIndex();
    if (index >= 0 && index < static_cast<int>(m_audioDevices.size()) &&
        m_audioDevices[index].uniqueName != m_audioDevice) {
        m_audioDevice = m_audioDevices[index].uniqueName;
        if (m_liveSourceActive)
            UpdateOrvicaList();
    }
    LOG(INFO) << "audio select index:" << index << " " << m_audioDevice;
}
