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

int64_t AVData::secondsToTicks(double secondsValue) const
{
    if (timeBase.num == 0)
        return 0;
    return static_cast<int64_t>(secondsValue * timeBase.den / timeBase.num);
}

void AVData::moveBy(int64_t ticks)
{
    if (frame) {
        frame->pts += ticks;
        return;
    }
    // The packet moves as a whole: a muxer refuses a packet whose decoding
    // time is later than its presentation time, so a re-timed packet that
    // kept its old decoding time could not be written.
    packet->pts += ticks;
    if (packet->dts != AV_NOPTS_VALUE)
        packet->dts += ticks;
}

void AVData::setTime(double secondsValue)
{
    const int64_t ticks = secondsToTicks(secondsValue);
    int64_t& pts = frame ? frame->pts : packet->pts;
    if (pts == AV_NOPTS_VALUE)
        pts = ticks;  // nothing to move from
    else
        moveBy(ticks - pts);
}

void AVData::addTime(double secondsValue)
{
    moveBy(secondsToTicks(secondsValue));
}

void AVData::addPts(int64_t ticks)
{
    moveBy(ticks);
}

}  // namespace tarsin::ffmpeg
