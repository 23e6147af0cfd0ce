#include "media/AVData.h"

#include <new>

namespace tarsin::ffmpeg {

AVData::AVData() : packet(av_packet_alloc())
{
    if (!packet)
        throw std::bad_alloc();
}

AVData::~AVData()
{
    releaseChain(next);
    av_packet_free(&packet);
    av_frame_free(&frame);
}

pAVData AVData::create()
{
    return std::make_shared<AVData>();
}

void AVData::releaseChain(const pAVData& head)
{
    // Iterative, so that a long queue cannot exhaust the stack.
    pAVData record = head;
    while (record) {
        av_packet_unref(record->packet);
        av_frame_free(&record->frame);
        pAVData following = std::move(record->next);
        record->next.reset();
        record = std::move(following);
    }
}

int64_t* AVData::timestampField()
{
    return frame ? &frame->pts : &packet->pts;
}

int64_t AVData::secondsToTicks(double secondsValue) const
{
    if (timeBase.num == 0)
        return 0;
    return static_cast<int64_t>(secondsValue * timeBase.den / timeBase.num);
}

void AVData::setTime(double secondsValue)
{
    *timestampField() = secondsToTicks(secondsValue);
}

void AVData::addTime(double secondsValue)
{
    *timestampField() += secondsToTicks(secondsValue);
}

void AVData::addPts(int64_t ticks)
{
    *timestampField() += ticks;
}

}  // namespace tarsin::ffmpeg
