#pragma once
// The writing service of live mode, on the GUI thread: opens the recording
// file or the RTMP stream the window asks for, hands the rendered pictures
// and the camera's sound to its encoder thread (WriterWorkerLive), reports
// progress and the encoder's statistics, and ends the output when it is
// cancelled or the stream broke. It reports as the writer (service 2).

#include "app/OutputInfo.h"
#include "app/RenderJob.h"
#include "app/State.h"

#include <QObject>
#include <QString>

#include <memory>
#include <string>

class WriterWorkerLive;

namespace tarsin::ffmpeg {
class FFmpegWriter;
}

class WriterServiceLive : public QObject {
    Q_OBJECT
public:
    explicit WriterServiceLive(QObject* parent = nullptr);
    // Stops the encoder thread and closes an output still open.
    ~WriterServiceLive() override;

    // Read from any thread.
    WorkMode workMode() const { return m_state.workMode(); }
    bool isStream() const { return m_isStream; }
    const OutputInfo& outputInfo() const { return m_outputInfo; }
    WriterWorkerLive* worker() const { return m_worker.get(); }

signals:
    void serviceError(ServiceName, int, QString);
    void readyToStitch(ServiceName);
    void stitchingStopped(ServiceName);
    void stitchCancelling(ServiceName);
    void cancelReaderStitching();
    void stitchingUpdated(long start, long end, long cur);
    void encodingVuiUpdated(int lossframes, int bitrate, float fps);

public slots:
    void prepareOutput(OutputInfo output_info);
    void cancelStitching();
    void stitchingToCancel();
    void writeFrame(QSharedPointer<RenderJob> job);
    void encodeAudio(QSharedPointer<RenderJob> job);
    void serviceError_proxy(ServiceName service_name, int error_code, QString error_msg);

private:
    // Switches a prepared output to streaming on its first job; false (and
    // the job dropped) in any mode but streaming.
    bool accept();
    void fail(int code, const char* message);
    // Empties the encoder's queue, waits for the job under way and closes the writer.
    void endOutput();

    State m_state;
    bool m_isStream = false;
    OutputInfo m_outputInfo;
    std::shared_ptr<tarsin::ffmpeg::FFmpegWriter> m_writer;
    std::unique_ptr<WriterWorkerLive> m_worker;
};
