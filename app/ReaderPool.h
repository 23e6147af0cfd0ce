#pragma once
// The readers of a reading service (SourceReader's SequenceReaders,
// SourceReaderLive's ReaderLives): one per source index, each on a thread of
// its own, made when an index is first asked for. The list is read from any
// thread under its own lock. The pool wires each new reader to its service
// and starts its thread, and holds the steps of a request that both services
// take alike; the service decides how its readers go.

#include "app/FrameCache.h"
#include "app/OutputInfo.h"
#include "app/RenderJob.h"
#include "app/State.h"
#include "base/PerFrameLog.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QThread>

#include <glog/logging.h>

#include <initializer_list>

template <class Reader>
class ReaderPool {
public:
    // `threadName` names every reader's thread.
    explicit ReaderPool(const char* threadName) : m_threadName(threadName) {}

    int size() const
    {
        QMutexLocker lock(&m_mutex);
        return m_readers.size();
    }

    // The reader of a source index, made (with its thread) for every index up
    // to it when missing. A new reader reports to the service's slots of the
    // same names, quits with the service's finished(), and runs process() on
    // its thread; `wire(reader)` adds the service's own connections
    // before the thread starts.
    template <class Service, class Wire>
    Reader* get(int source_idx, FrameCache* cache, Service* service, Wire wire)
    {
        QMutexLocker lock(&m_mutex);
        while (m_readers.size() <= source_idx) {
            auto* reader = new Reader(cache);
            m_readers.append(reader);
            auto* thread = new QThread;
            thread->setObjectName(QLatin1String(m_threadName));
            m_threads.append(thread);
            reader->moveToThread(thread);
            QObject::connect(reader, &Reader::readerError, service, &Service::readerError);
            QObject::connect(service, &Service::finished, reader, &Reader::quit, Qt::DirectConnection);
            QObject::connect(reader, &Reader::readerMakeVideoMat, service, &Service::readerMakeVideoMat);
            QObject::connect(reader, &Reader::readerFrameReady, service, &Service::readerFrameReady);
            QObject::connect(reader, &Reader::readerStopped, service, &Service::readerStopped);
            QObject::connect(thread, &QThread::started, reader, &Reader::process);
            // The loop holds its thread until it returns: the thread ends from there.
            QObject::connect(reader, &Reader::finished, thread, &QThread::quit, Qt::DirectConnection);
            wire(reader);
            thread->start(QThread::InheritPriority);
        }
        CHECK(source_idx < m_readers.size());
        return m_readers.at(source_idx);
    }

    // The reader of a source index, or null; never makes one.
    Reader* existing(int source_idx) const
    {
        QMutexLocker lock(&m_mutex);
        return source_idx >= 0 && source_idx < m_readers.size() ? m_readers.at(source_idx) : nullptr;
    }

    // The reader a request for a source goes to, or null (logged) when the
    // service's mode is not among `allowed` (`job` names the request in the
    // line "state = <mode>, <job> ignored") or the source has no reader.
    Reader* forJob(const State& state, std::initializer_list<WorkMode> allowed, const char* job, int source_idx) const
    {
        if (!state.admits(allowed, job))
            return nullptr;
        Reader* reader = existing(source_idx);
        if (!reader)
            LOG(WARNING) << "reader #" << source_idx << " not exist";
        return reader;
    }

    // Starts a continuous read (a continuous preview or an export) of `job`
    // on `reader`, the service moving to `mode`.
    static void startRead(State& state, Reader* reader, int source_idx, const pRenderJob& job, WorkMode mode)
    {
        LOG(INFO) << "read source #" << source_idx << ", " << job->start_index << " -> " << job->end_index;
        state.changeWorkMode(mode);
        reader->appendJob(job);
    }

    // The reader of a frame that a reader reported, or null (logged) when the
    // report carries no frame or its source has no reader.
    Reader* forFrame(const pRenderJob& job) const
    {
        if (!job || !job->frame) {
            LOG(WARNING) << "frame ready without a frame, dropped";
            return nullptr;
        }
        const tarsin::ffmpeg::AVData& frame = *job->frame;
        VLOG(tarsin::kPerFrameLogLevel) << "frame ready from #" << frame.sourceIndex << " at " << frame.frameIndex
                                        << " stream_id " << frame.streamIndex;
        Reader* reader = existing(frame.sourceIndex);
        if (!reader)
            LOG(WARNING) << "source idx error (" << frame.sourceIndex << " >= " << size() << ")";
        return reader;
    }

    // The reader an export's hand-shake prepares, or null (logged) when the
    // source has none.
    Reader* forExport(int source_idx) const
    {
        Reader* reader = existing(source_idx);
        if (!reader)
            LOG(WARNING) << "prepare to stitch #" << source_idx << " ignored";
        return reader;
    }

    // The export's own reader gets the source from here on: every reader's
    // job list is emptied, and `output` gets the source's stream
    // descriptions. False (logged) when the source has no video stream.
    bool takeForExport(Reader* reader, int source_idx, OutputInfo& output)
    {
        clearJobs();
        reader->describeStreams(output);
        if (!output.videoStream)
            LOG(WARNING) << "prepare to stitch #" << source_idx << " failed";
        return bool(output.videoStream);
    }

    // Stops every reader's read and empties its job list. Outside the lock:
    // a cancel waits for the reader's loop to go idle.
    void cancelAll()
    {
        for (Reader* reader : readers()) {
            reader->cancel();
            reader->clearJobs();
        }
    }

    // Empties every reader's job list; a read under way goes on.
    void clearJobs()
    {
        QMutexLocker lock(&m_mutex);
        for (Reader* reader : qAsConst(m_readers))
            reader->clearJobs();
    }

    // Ends every reader's loop and waits for its thread, for the service's
    // destructor: the readers read through the service's frame cache. A
    // reader's queued jobs go first, so that none starts once its read is
    // cancelled; its loop is ended last, as a reader may delete itself then.
    void stopAll()
    {
        for (Reader* reader : readers()) {
            reader->clearJobs();
            reader->cancel();
            reader->quit();
        }
        for (QThread* thread : qAsConst(m_threads)) {
            thread->wait();
            delete thread;
        }
        m_threads.clear();
    }

    // A copy of the list, to call readers without the lock.
    QList<Reader*> readers() const
    {
        QMutexLocker lock(&m_mutex);
        return m_readers;
    }

private:
    const char* m_threadName;
    QList<Reader*> m_readers;
    QList<QThread*> m_threads;  // under m_mutex while readers are made
    mutable QMutex m_mutex;
};
