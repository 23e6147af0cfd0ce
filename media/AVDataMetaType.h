#pragma once
// Lets `pAVData` travel in queued Qt signals under the name "pAVData".
// Kept apart from AVData.h so that the media layer itself needs no Qt.

#include <QMetaType>

#include "media/AVData.h"

Q_DECLARE_METATYPE(tarsin::ffmpeg::pAVData)

namespace tarsin::ffmpeg {

// Call once before the first queued connection that carries a record.
inline void registerAVDataMetaType()
{
    qRegisterMetaType<pAVData>("pAVData");
}

}  // namespace tarsin::ffmpeg
