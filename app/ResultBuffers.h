#pragma once
// The render targets the render worker publishes for the writer's GL widget:
// five slots of which only slot 0 is filled (the output view's target and
// the size it was drawn at, which follows the view's size). Created lazily
// by the worker and shared as QSharedPointer<ResultBuffers>; the framebuffer
// objects stay the worker's.

#include "ShapeEngine/Engine.h"

#include <QMetaType>
#include <QSharedPointer>

#include <array>

struct ResultBuffers {
    static constexpr int kSlots = 5;
    std::array<FrameBuffer, kSlots> buffers;  // ("slots" is a Qt keyword)
};

Q_DECLARE_METATYPE(QSharedPointer<ResultBuffers>)
Q_DECLARE_METATYPE(FrameBuffer)

// The render service registers both types once, when it is constructed.
inline void registerResultBuffersMetaType()
{
    qRegisterMetaType<QSharedPointer<ResultBuffers>>("QSharedPointer<ResultBuffers>");
    qRegisterMetaType<FrameBuffer>("FrameBuffer");
}
