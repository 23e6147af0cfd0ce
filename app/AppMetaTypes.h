#pragma once
// The Qt meta-types that cross threads between the services.

#include <QMetaType>

#include <opencv2/core.hpp>

Q_DECLARE_METATYPE(cv::Mat)

// Registers SourceInfo, RenderConfig, OutputInfo, pAVData,
// QSharedPointer<RenderJob>, tarsin::OrvicaMetadata, ServiceName and cv::Mat
// under their own names. Safe to call more than once.
void registerAppMetaTypes();
