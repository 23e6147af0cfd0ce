#pragma once
// The writing service of live mode, on the GUI thread: opens the recording
// file or the RTMP stream the window asks for, hands the rendered pictures
// and the camera's sound to its encoder thread (WriterWorkerLive), reports
// progress and the encoder's statistics, and ends the output when it is
// cancelled or the stream broke. It reports as the writer (service 2).
//
// Opening and closing an output wait on the network (a server may take its
// time to answer, or stop answering) and on the encoders: both run on an
// output thread of the service, in the order asked, and the answer of an
// opening comes back to the GUI thread as readyToStitch or serviceError.
// A recording never replaces a file: it takes the next free name, and one
// that got no picture is removed when it ends.

#include "app/OutputInfo.h"
#include "app/RenderJob.h"
#include "app/State.h"

#include "base/BlockingQueue.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class WriterWorkerLive;

namespace tarsin::ffmpeg {
class FFmpegWriter;
}

class WriterServiceLive : public QObject {
    Q_OBJECT
public:
    explicit WriterServiceLive(QObject* parent = nullptr);
    // Stops the encoder thread and closes an output still open (one being
    // opened is given up), waiting for the output thread.
    ~WriterServiceLive() override;

    // Read from any thread.
    WorkMode workMode() const { return m_state.workMode(); }
    bool isStream() const { return m_isStream; }
    const OutputInfo& outputInfo() const { return m_outputInfo; }
    WriterWorkerLive* worker() const { return m_worker.get(); }
    // GUI thread: no output is being opened or closed (every ended
    // recording is complete or removed).
    bool outputsSettled() const { return !m_opening && m_outputTasks.idle(); }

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
    void fail(int code, const char* message);
    // Empties the encoder's queue, waits for the job under way and hands the
    // writer to the output thread to be closed.
    void endOutput();
    // The writer leaves the service for the output thread, which closes it
    // and removes a reserved recording that got no picture.
    void retireOutput(bool pictureWritten);
    // The output thread's answer to an opening: ready, or the failure's code.
    void opened(uint64_t generation, int code);
    // Output thread: sets up `writer` for `info` up to its header; 0 or the
    // code of the failure (the writer then closed).
    static int openWriter(tarsin::ffmpeg::FFmpegWriter& writer, const OutputInfo& info, bool isStream);

    State m_state;
    bool m_isStream = false;
    OutputInfo m_outputInfo;
    std::shared_ptr<tarsin::ffmpeg::FFmpegWriter> m_writer;
    std::unique_ptr<WriterWorkerLive> m_worker;
    // GUI thread: counts outputs begun and ended, so that the answer of an
    // opening given up meanwhile is ignored.
    uint64_t m_generation = 0;
    bool m_opening = false;   // an opening's answer is awaited
    bool m_reserved = false;  // the recording's name was taken by creating the file
    // Openings and closings, in order, run by m_outputThread.
    tarsin::BlockingQueue<std::function<void()>> m_outputTasks;
    std::thread m_outputThread;
};
