#pragma once
// What the editor's writer tests share: a photo export of one picture
// through the writing service, as the render side hands it over, and what
// the export reported.

#include "app/WriterService.h"

#include <QSignalSpy>
#include <QString>
#include <QStringList>

#include <functional>

namespace app_test {

struct PhotoExport {
    QStringList errors;  // the serviceError texts
    int stopped = 0;     // stitchingStopped reports
};

// Exports `picture` (BGR, at the output size) of a 360° render as the photo
// "shot" in `folder`, in the image format `imageFormat`; `beforeFrame` may
// set up the prepared service (its worker) before the frame comes.
inline PhotoExport exportPhoto(const QString& folder, const cv::Mat& picture, int imageFormat = 0,
                               const std::function<void(WriterService&)>& beforeFrame = {})
{
    WriterService service;
    QSignalSpy errors(&service, &WriterService::serviceError);
    QSignalSpy stopped(&service, &WriterService::stitchingStopped);
    OutputInfo info;
    info.outputDir = folder;
    info.baseName = "shot";
    info.outputType = RenderConfig::OUTPUT_IMAGE;
    info.imageFormat = imageFormat;
    info.outputSize = QSize(picture.cols, picture.rows);
    service.prepareOutput(info);
    if (beforeFrame)
        beforeFrame(service);
    auto job = pRenderJob::create();
    job->work_mode = State::STITCHING;
    job->config.render_mode = RenderConfig::RENDER_360;
    job->result = picture;
    service.writeFrame(job);
    service.cancelStitching();
    PhotoExport result;
    for (const QList<QVariant>& error : errors)
        result.errors << error.at(1).toString();
    result.stopped = stopped.count();
    return result;
}

}  // namespace app_test
