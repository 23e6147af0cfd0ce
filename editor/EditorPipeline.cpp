#include "editor/EditorPipeline.h"

#include "app/PipelineWiring.h"
#include "app/RenderService.h"
#include "app/SourceReader.h"
#include "app/WriterService.h"

#include <QThread>

EditorPipeline::EditorPipeline(RenderService& render, WriterService& writer)
    : m_render(render), m_writer(writer), m_reader(new SourceReader), m_readerThread(new QThread)
{
    m_reader->moveToThread(m_readerThread);
    // The reader never finishes on its own: the destructor stops it.
    QObject::connect(m_reader, &SourceReader::finished, m_readerThread, &QThread::quit);
    m_readerThread->start(QThread::InheritPriority);

    wirePipeline(m_reader, &m_render, &m_writer);
    QObject::connect(m_reader, &SourceReader::previewFrame, &m_render, &RenderService::previewFrame);
    // Export frames go from the render thread straight into the writer's
    // queue; the end marker of an export finishes the output.
    m_render.handExportFramesTo(m_writer);
    QObject::connect(&m_render, &RenderService::stitchingFinished, &m_writer, &WriterService::finishStitching);
}

EditorPipeline::~EditorPipeline()
{
    // The reader reads through sequence readers on threads of their own: it
    // is deleted on its thread, which is then ended.
    SourceReader* reader = m_reader;
    QMetaObject::invokeMethod(
        reader, [reader] { delete reader; }, Qt::BlockingQueuedConnection);
    m_readerThread->quit();
    m_readerThread->wait();
    delete m_readerThread;
}
