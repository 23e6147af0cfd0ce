#pragma once
// The reading service of live mode, on a thread of its own: it owns the
// camera rig manager (camera probe, mode switch, the live calibration file),
// opens each live source through a ReaderLive on a thread of its own, and
// routes the frames coming back by its work mode: to the live render service
// as preview or streaming frames, with the microphone's volume applied.

#include "app/FrameCache.h"
#include "app/OutputInfo.h"
#include "app/ReaderPool.h"
#include "app/RenderJob.h"
#include "app/SourceInfo.h"
#include "app/State.h"
#include "camera/OrvicaMetadata.h"
#include "dshow_helper/DShowHelper.h"

#include <QMutex>
#include <QObject>
#include <QSharedPointer>

#include <opencv2/core.hpp>

#include <atomic>
#include <string>
#include <vector>

class ReaderLive;

class SourceReaderLive : public QObject {
    Q_OBJECT
public:
    explicit SourceReaderLive(QObject* parent = nullptr);
    // Stops every reader and waits for its thread; run once the service's
    // own thread has ended.
    ~SourceReaderLive() override;

    // Read from any thread.
    WorkMode workMode() const { return m_state.workMode(); }
    int readerCount() const;
    // Written by the window on its thread before it adds a live source.
    void setCameraAudio(bool cameraAudio) { m_cameraAudio.store(cameraAudio); }

    // The camera rig manager; its calls are kept apart by the service's lock.
    // GUI thread: closes every camera.
    void closeCameras();
    // Tests replace the rig manager's waits.
    void setRigWaitFunction(DShowHelper::WaitFunction wait);

    // The calibration text of the camera (one record per lens, ',' between
    // them) as the live refined.xml in the program's local data folder.
    // False, and the file left as it was, when the text does not give three
    // lenses (garbage, or nothing, read from the extension unit).
    static bool saveRefinedXml(const std::string& calibration);
    static std::string refinedXmlPath();

signals:
    void finished();
    void serviceError(ServiceName, int, QString);
    void fileOpenFailure(QString, int);
    void fileOpenSuccess(SourceInfo, int);
    void updateStitcher(tarsin::OrvicaMetadata, int);
    void previewFrame(QSharedPointer<RenderJob> render_job);
    void prepareOutput(OutputInfo);
    void stitchFrame(QSharedPointer<RenderJob> render_job);
    void stitchingStopped(ServiceName);
    void stitchCancelling(ServiceName);
    void continuousPreviewStopped(ServiceName, bool bVal);
    void AudioListenSetup(int samplerate, int channels, int samplesize);
    // The probe found a camera whose calibration could not be read;
    // lastKept: an earlier camera's calibration is still there and is used.
    void calibrationUnreadable(bool lastKept);

public slots:
    // Cancels every reader and empties its job list.
    void quit();
    void readerError(int source_idx, QString err_msg);
    void readerFrameReady(QSharedPointer<RenderJob> render_job);
    void readerStopped(QSharedPointer<RenderJob> render_job);
    void readerMakeVideoMat(QSharedPointer<RenderJob> render_job);
    void changeContinuousPreviewSettings(int index, RenderConfig config);
    void liveAdded(QString filename, int source_idx, bool is_video, int pose_mode);
    void stitcherUpdated(int source_idx);
    void previewAt(int source_idx, QSharedPointer<RenderJob> render_job);
    void prepareToStitch(int source_idx, QSharedPointer<RenderJob> render_config, OutputInfo output_info);
    void stitchingUpdated(long start, long end, long current);
    void cancelReaderStitching();
    void cancelStitching();
    void cancelContinuousPreview(bool bVal);
    void startStitching(int source_idx, QSharedPointer<RenderJob> render_config);
    void startContinuousPreview(int source_idx, QSharedPointer<RenderJob> render_job);
    // The camera probe (GUI thread, blocks for the extension-unit reads):
    // the audio devices, the camera's serial number, device name and mode;
    // writes the live refined.xml, or reports calibrationUnreadable. False
    // without a camera manager.
    bool getAudioDevices(std::vector<AudioDevice>& audios, std::string& camera_sn, std::string& camera_uniquename,
                         uint8_t& poseMode);
    void setVolume(int iVal);
    void serviceError_proxy(ServiceName service_name, int error_code, QString error_msg);

private:
    // The reader of a source index, made (with its thread) for every index up
    // to it when missing.
    ReaderLive* getReader(int source_idx);

    State m_state;
    ReaderLive* m_currentReader = nullptr;
    bool m_liveOpened = false;
    std::atomic<int> m_volume{100};
    std::atomic<bool> m_cameraAudio{false};
    cv::Ptr<DShowHelper> m_dshowHelper;
    QMutex m_rigMutex;  // the rig manager takes no lock of its own
    FrameCache m_frameCache;
    ReaderPool<ReaderLive> m_readers{"ReaderLive"};
};
