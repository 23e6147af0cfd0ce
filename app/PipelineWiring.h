#pragma once
// The connections between a reader, a render and a writer service that every
// pipeline has, in the editor, in live mode and in orvica_export: the source
// opened is set up in the render service, which answers the reader; read
// frames go to the render service, rendered frames and sound to the writer;
// an export's output is prepared by the writer once the reader has opened
// it, and the writer's progress goes back to the reader (the back-pressure
// of a file read). One template serves the editor's services and their live
// twins, whose signals carry the same names and arguments.
//
// What differs between the callers stays with them: how a finished stitch
// reaches the writer (the editor finishes the output, live mode cancels its
// stream), the writer's back-pressure on the render service, and every
// connection to a window or to the caller's own slots. A caller that writes
// no file (a photo taken from the render service) passes no writer.

#include <QObject>

template <class Reader, class Render, class Writer>
void wirePipeline(Reader* reader, Render* render, Writer* writer)
{
    QObject::connect(reader, &Reader::updateStitcher, render, &Render::updateStitcher);
    QObject::connect(render, &Render::stitcherUpdated, reader, &Reader::stitcherUpdated);
    QObject::connect(reader, &Reader::stitchFrame, render, &Render::stitchFrame);
    if (!writer)
        return;
    QObject::connect(reader, &Reader::prepareOutput, writer, &Writer::prepareOutput);
    QObject::connect(render, &Render::writeFrame, writer, &Writer::writeFrame);
    QObject::connect(render, &Render::encodeAudio, writer, &Writer::encodeAudio);
    QObject::connect(writer, &Writer::stitchingUpdated, reader, &Reader::stitchingUpdated);
}
