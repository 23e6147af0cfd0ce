#pragma once
// The window of live mode: the stitched picture of the camera on USB, its
// sound, and its recording or stream. It owns the three live services (the
// source reader on a thread of its own, the render view and the writer view
// on the GUI thread), drives them with jobs as the editor window drives its
// own, turns their reports and errors into what the user sees, and follows
// the camera's plugs and unplugs.

#include "app/OutputInfo.h"
#include "app/RenderJob.h"
#include "app/SourceInfo.h"
#include "app/State.h"
#include "app/ZAudioDevice.h"
#include "dshow_helper/DShowHelper.h"
#include "live/OrvicaLiveForm.h"
#include "live/SourceListLive.h"
#include "media/AVData.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QMutex>
#include <QSharedPointer>
#include <QVector>

#include <opencv2/core.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

class AspectRatioSingleItemLayout;
class QSocketNotifier;
class QThread;
class QTimer;
class RenderEngineLive;
class SourceReaderLive;
class WriterWidgetLive;
namespace tarsin::platform {
class DeviceMonitor;
}

class OrvicaLive : public QMainWindow {
    Q_OBJECT
public:
    explicit OrvicaLive(QWidget* parent = nullptr);
    ~OrvicaLive() override;

    // Sets every text again after a language switch; keeps the camera's serial.
    void retranslate();
    // Closes every camera of the reader's rig manager.
    void closeCameras();

    // Read by tests and by the editor.
    const Ui::OrvicaLiveClass& form() const { return ui; }
    WorkMode workMode() const { return m_state.workMode(); }
    int uiState() const { return m_uiState; }
    bool liveSourceActive() const { return m_liveSourceActive; }
    RenderEngineLive* renderer() const { return m_renderer; }
    WriterWidgetLive* writer() const { return m_writer; }
    SourceReaderLive* reader() const { return m_reader; }
    // The stream URL: service address and stream key.
    QString streamUrl() const;

signals:
    void liveAdded(QString filename, int source_idx, bool is_video, int pose_mode);
    void prepareToStitch(int source_idx, QSharedPointer<RenderJob> render_config, OutputInfo output_info);
    void cancelStitching();
    void cancelContinuousPreview(bool bVal);
    void startStitching(int, QSharedPointer<RenderJob>);
    void startContinuousPreview(int, QSharedPointer<RenderJob>);
    void setVolume(int iVal);
    void changeContinuousPreviewSettings(int index, RenderConfig config);
    void stopScrolling();
    // A device that cannot be opened: the window tries again later and has
    // told the user once (tests wait on it).
    void cameraOpenRetryScheduled(int delay_ms);

public slots:
    void serviceError(ServiceName service_name, int error_code, QString error_msg);
    void RenderOutputResized(double ratio);
    void WriterOutputResized(double ratio);
    void fileOpenFailure(QString filename, int source_idx);
    void fileOpenSuccess(SourceInfo opened_info, int source_idx);
    void previewUpdated(int, cv::Mat);
    void updateRefocusTarget(int, float);
    void previewAudioUpdated(tarsin::ffmpeg::pAVData);
    void readyToStitch(ServiceName service_name);
    void encodingVuiUpdated(int lossframes, int bitrate, float fps);
    void stitchingUpdated(long start, long end, long cur);
    void stitchCancelling(ServiceName service_name);
    void stitchingStopped(ServiceName service_name);
    void continuousPreviewStopped(ServiceName service_name, bool bVal);
    void mainViewDragged(double roll, double pitch, double yaw);
    void mainViewDragged180(double pitch, double yaw);
    void updateMainViewAngle(float roll, float pitch, float yaw);
    void AudioListenSetup(int samplerate, int channels, int samplesize);
    void setBitrate(int val);
    void widget_live_angle360clicked();
    void startReader();
    void stopReader();
    void on_toolButton_livedefault_clicked();
    void on_toolButton_livestop_clicked();
    void reset_camera_info();
    void on_lineEdit_OutputFile_editingFinished();
    void on_lineEdit_Key_editingFinished();
    void UpdateOrvicaList();
    void restartReader();
    void on_checkBoxlive360_toggled(bool checked);
    void doSelectVideoResoutionIndex();
    void doSelectAudioItemIndex();
    void AudioVolumeChange(int volume);
    void AudioVolumeResume();
    void MicVolumeChange(int volume);
    void MicVolumeResume();
    void changePreviewAngle(double angle);
    void on_comboBox_Mode_currentIndexChanged(int index);
    void mode360set();
    void mode180set();
    // The camera's calibration could not be read (lastKept: an earlier one is
    // used); the user is told once per plug.
    void calibrationUnreadable(bool lastKept);

private:
    // services and jobs
    void setupServices();
    void appendJob(WorkMode type, int source_idx, float position);
    void takePendingJob();
    void dispatchPendingJob(int source_idx);
    void stopRunningJob(bool restart);
    void startStitchingAt(int source_idx);
    bool hasCurrentSource() const { return m_sources.contains(m_currentSource); }

    // camera connection
    void registerDeviceNotification();
    void deviceEventsReady();
    void probeCamera();
    void addLiveSource(const QString& url);
    // The busy strip runs and the controls are grey while the camera connects.
    void beginConnecting();
    void endConnecting();

    // controls and status
    void fillResolutionList(bool list180);
    void setComboItemSize(QComboBox* combo);
    void setControlsEnabled(bool enabled);
    void setStatusVisible(bool visible);
    void setUiState(int state);
    void updateConnectButton();
    void showPrompt(int type, int code, const QString& text = QString());
    // The stream URL is an RTMP address or a video file the user plainly
    // meant; anything else is refused with a prompt saying what is expected.
    bool acceptLiveAddress();
    // The stream URL as the output's path, the key typed apart as the text
    // that no log line shows.
    void setOutputAddress(OutputInfo& output) const;
    // The mute box of a volume slider (sound monitor, microphone): ticked at
    // 0; a click mutes, keeping the volume, or gives the kept volume back.
    struct Mute {
        bool muted = false;
        int savedVolume = 100;
    };
    static void showVolume(int volume, QLabel* figure, QCheckBox* box, Mute& mute);
    static void toggleMute(QSlider* slider, Mute& mute);

    Ui::OrvicaLiveClass ui;
    AspectRatioSingleItemLayout* m_previewLayout = nullptr;
    State m_state;
    QList<QSharedPointer<RenderJob>> m_pendingJobs;
    QSharedPointer<RenderJob> m_currentJob;
    QMutex m_jobMutex;
    SourceListLive m_sources;
    int m_currentSource = -1;
    int m_frameCounter = 0;
    QElapsedTimer m_fpsTimer;
    bool m_liveSourceActive = false;
    std::chrono::steady_clock::time_point m_streamStartClock;
    bool m_statusVisible = true;
    bool m_restartPending = false;
    SourceReaderLive* m_reader = nullptr;
    QThread* m_readerThread = nullptr;
    RenderEngineLive* m_renderer = nullptr;
    WriterWidgetLive* m_writer = nullptr;
    QVector<QWidget*> m_liveButtons;
    std::string m_audioDevice;
    std::string m_cameraSerial;
    std::string m_cameraDevice;
    std::vector<AudioDevice> m_audioDevices;
    uint8_t m_poseMode = 1;
    uint8_t m_renderMode = 1;
    QSharedPointer<ZAudioDevice> m_audioMonitor;
    Mute m_monitorMute;
    Mute m_micMute;
    int m_uiState = 0;
    bool m_stopRequested = false;
    int m_lastErrorCode = -1;
    bool m_errorPromptOpen = false;

    // Hot-plug, and the retries of a camera that does not open: each waits
    // twice as long as the one before, and the user is told at the first.
    std::unique_ptr<tarsin::platform::DeviceMonitor> m_deviceMonitor;
    QSocketNotifier* m_deviceNotifier = nullptr;
    QTimer* m_openRetryTimer = nullptr;
    int m_openFailures = 0;
    bool m_calibrationTold = false;
};
