#pragma once
// The readers of a reading service (SourceReader's SequenceReaders,
// SourceReaderLive's ReaderLives): one per source index, each on a thread of
// its own, made when an index is first asked for. The list is read from any
// thread under its own lock. The pool wires each new reader to its service
// and starts its thread; the service ends the threads and decides how its
// readers go.

#include "app/FrameCache.h"
#include "app/RenderJob.h"
#include "app/State.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QThread>

#include <glog/logging.h>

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
    // service does not take the request now (`accepted` false; `job` names
    // it in the log line) or the source has no reader.
    Reader* forJob(const State& state, bool accepted, const char* job, int source_idx) const
    {
        if (!accepted) {
            LOG(INFO) << "state = " << state.currentWorkModeName() << ", " << job << " job ignored";
            return nullptr;
        }
        Reader* reader = existing(source_idx);
        if (!reader)
            LOG(WARNING) << "reader #" << source_idx << " not exist";
        return reader;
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

    // A copy of the list, to call readers without the lock.
    QList<Reader*> readers() const
    {
        QMutexLocker lock(&m_mutex);
        return m_readers;
    }

    // The readers' threads; the service waits for them once it has ended.
    const QList<QThread*>& threads() const { return m_threads; }

private:
    const char* m_threadName;
    QList<Reader*> m_readers;
    QList<QThread*> m_threads;  // under m_mutex while readers are made
    mutable QMutex m_mutex;
};
