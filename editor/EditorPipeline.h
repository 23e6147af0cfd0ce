#pragma once
// The editor's service graph, apart from the window that shows it: the
// source reader on a thread of its own, joined to the render and writer
// services (which the window's preview and output views own, since they
// draw what those services render). It makes, threads and ends the reader
// and makes the connections between the services themselves; the window
// adds only its own (its jobs and settings going out, the reports it shows
// coming back). No widget is needed: a test or a tool runs it on services
// alone.

class RenderService;
class SourceReader;
class WriterService;
class QThread;

class EditorPipeline {
public:
    EditorPipeline(RenderService& render, WriterService& writer);
    // The reader is stopped and deleted on its own thread, and the thread
    // ended, before the services it feeds go.
    ~EditorPipeline();
    EditorPipeline(const EditorPipeline&) = delete;
    EditorPipeline& operator=(const EditorPipeline&) = delete;

    // Lives on its own thread: call it through signals or invokeMethod.
    SourceReader* reader() const { return m_reader; }
    RenderService& render() const { return m_render; }
    WriterService& writer() const { return m_writer; }

private:
    RenderService& m_render;
    WriterService& m_writer;
    SourceReader* m_reader = nullptr;
    QThread* m_readerThread = nullptr;
};
