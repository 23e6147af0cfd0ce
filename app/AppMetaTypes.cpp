#include "app/AppMetaTypes.h"

#include "app/OutputInfo.h"
#include "app/RenderJob.h"
#include "app/SourceInfo.h"
#include "app/State.h"
#include "media/AVDataMetaType.h"
#include "media/OrvicaMetadataMetaType.h"

void registerAppMetaTypes()
{
    qRegisterMetaType<SourceInfo>("SourceInfo");
    qRegisterMetaType<RenderConfig>("RenderConfig");
    qRegisterMetaType<OutputInfo>("OutputInfo");
    tarsin::ffmpeg::registerAVDataMetaType();
    qRegisterMetaType<pRenderJob>("QSharedPointer<RenderJob>");
    tarsin::registerOrvicaMetadataMetaType();
    qRegisterMetaType<ServiceName>("ServiceName");
    qRegisterMetaType<cv::Mat>("cv::Mat");
}
