#pragma once
// The reading service of the editor window, on a thread of its own. It opens
// sources (one SequenceReader per source index, each on its own thread),
// reads their recording metadata and calibration, asks the render engine for
// the source's stitcher, hands preview and export requests to the readers as
// its work mode allows, and routes every decoded frame to the render engine.

#include "app/FrameCache.h"
#include "app/OutputInfo.h"
#include "app/ReaderPool.h"
#include "app/RenderJob.h"
#include "app/SequenceReader.h"
#include "app/SourceInfo.h"
#include "app/State.h"
#include "base/Semaphore.h"
#include "camera/OrvicaMetadata.h"

#include <QObject>
#include <QSharedPointer>
#include <QStringList>

#include <deque>

class SourceReader : public QObject {
    Q_OBJECT
public:
    explicit SourceReader(QObject* parent = nullptr);
    // Stops every sequence reader and waits for its thread: they read through
    // this service's frame cache.
    ~SourceReader() override;

    WorkMode workMode() const { return m_state.workMode(); }
    // Number of source indices that have a reader.
    int readerCount() const;

    // Sources that keep their files and decoders open between reads: those
    // used last. A 4K recording's decoders hold about 100 MB and four
    // threads, so the rest close theirs and open them again when next read.
    // As many sources read at once: the previews of many sources added
    // together wait for their turn rather than all decoding at the same time.
    static constexpr int kOpenInputs = 4;
    // Readers holding an open input now.
    int openInputCount() const;

signals:
    void finished();
    void serviceError(ServiceName, QString);
    void fileOpenFailure(QString, int);
    // The file opened but is not a recording of the camera: no product tag
    // and no calibration the stitch can use.
    void fileNonOrvica(int);
    // The source opens, but not as its user placed it: a calibration beside it
    // was set aside. A translated sentence for the user; the source index.
    void fileOpenWarning(QString, int);
    void fileOpenSuccess(SourceInfo, int);
    void saveMetadata(tarsin::OrvicaMetadata, int);
    void updateStitcher(tarsin::OrvicaMetadata, int);
    void previewFrame(QSharedPointer<RenderJob> render_job);
    void prepareOutput(OutputInfo);
    void stitchFrame(QSharedPointer<RenderJob> render_job);
    void stitchingStopped(ServiceName);
    void continuousPreviewStopped(ServiceName);

public slots:
    void quit();
    void readerError(int source_idx, QString err_msg);
    void readerFrameReady(QSharedPointer<RenderJob> render_job);
    void readerStopped(QSharedPointer<RenderJob> render_job);
    void readerMakeVideoMat(QSharedPointer<RenderJob> render_job);
    void sourceFileAdded(QStringList filenames, int source_idx, bool is_video);
    void stitcherUpdated(int source_idx);
    void previewAt(int source_idx, QSharedPointer<RenderJob> render_job);
    void prepareToStitch(int source_idx, QSharedPointer<RenderJob> render_config, OutputInfo output_info);
    void stitchingUpdated(long start, long end, long current);
    void cancelStitching();
    void cancelContinuousPreview();
    void startStitching(int source_idx, QSharedPointer<RenderJob> render_config);
    void startContinuousPreview(int source_idx, QSharedPointer<RenderJob> render_job);
    void changeContinuousPreviewSettings(int index, RenderConfig config);

private:
    // "<calibration> has N lenses; the stitch needs 3", translated.
    static QString lensCountProblem(const QString& calibration, size_t lenses);
    // The work of sourceFileAdded; may throw when memory runs short.
    void openSource(const QStringList& filenames, int source_idx, bool is_video);
    // The reader of a source index, created (with its thread) when first needed.
    SequenceReader* getReader(int source_idx);
    // Marks the source as the one used last and closes the inputs of idle
    // readers beyond the kOpenInputs used last.
    void useSource(int source_idx);
    // Starts the export or playback `job` on the source's reader.
    void startRead(SequenceReader* reader, int source_idx, const pRenderJob& job, WorkMode mode);
    // Whether a frame job belongs to the export or playback under way.
    bool ofRunningRead(const pRenderJob& frame_job) const;
    // The export or playback has ended or been cancelled: nothing of its
    // read is taken any more.
    void endRunningRead();

    State m_state;
    SequenceReader* m_currentReader = nullptr;
    FrameCache m_frameCache;
    // Declared before the readers, which wait on it until their loops end.
    tarsin::Semaphore m_readSlots{kOpenInputs};
    ReaderPool<SequenceReader> m_readers{"SequenceReader"};
    std::deque<int> m_recentSources;  // source indices, the one used last at the back
    // The request of the export or playback under way (null when none) and
    // its source. Only its frames, its end and its source's errors reach the
    // render engine and the window: a read cancelled before may still
    // report, late, from a reader that was slow to see the cancel.
    pRenderJob m_runningRead;
    int m_runningSource = -1;
};
