#include "app/FrameCache.h"

#include <QMutexLocker>
#include <QtGlobal>

#include <glog/logging.h>

extern "C" {
#include <libavutil/frame.h>
}

FrameCache::FrameCache() : m_data(new FrameCacheData) {}

FrameCache::~FrameCache()
{
    clear();
}

QString FrameCache::makeKey(int sourceIndex, int frameIndex)
{
    return QStringLiteral("%1-%2").arg(sourceIndex).arg(frameIndex);
}

bool FrameCache::contains(int sourceIndex, int frameIndex) const
{
    return m_data->entries.count(makeKey(sourceIndex, frameIndex)) != 0;
}

tarsin::ffmpeg::pAVData FrameCache::get(int sourceIndex, int frameIndex)
{
    tarsin::ffmpeg::pAVData frame;
    getByKey(makeKey(sourceIndex, frameIndex), frame);
    return frame;
}

void FrameCache::touch(CacheEntry& entry)
{
    if (entry.position != m_data->use_order.begin())
        m_data->use_order.splice(m_data->use_order.begin(), m_data->use_order, entry.position);
}

bool FrameCache::getByKey(const QString& key, tarsin::ffmpeg::pAVData& frame)
{
    const auto found = m_data->entries.find(key);
    if (found == m_data->entries.end())
        return false;
    touch(found->second);
    frame = found->second.frame;
    return true;
}

void FrameCache::put(int sourceIndex, int frameIndex, const tarsin::ffmpeg::pAVData& frame)
{
    putByKey(makeKey(sourceIndex, frameIndex), frame);
    LOG(INFO) << "cache #" << sourceIndex << " at " << frameIndex;
}

void FrameCache::putByKey(const QString& key, const tarsin::ffmpeg::pAVData& frame)
{
    const auto found = m_data->entries.find(key);
    if (found != m_data->entries.end()) {
        found->second.frame = frame;
        touch(found->second);
        return;
    }
    if (m_data->entries.size() >= m_data->capacity)
        evictOldest();
    m_data->use_order.push_front(key);
    m_data->entries.emplace(key, CacheEntry{frame, m_data->use_order.begin()});
}

void FrameCache::removeSource(int sourceIndex)
{
    const QString prefix = QString::number(sourceIndex) + QLatin1Char('-');
    for (auto it = m_data->entries.begin(); it != m_data->entries.end();) {
        // The prefix includes the dash after the source's digits: "1-" matches
        // neither "11-3" nor "-1-3".
        if (it->first.startsWith(prefix)) {
            m_data->use_order.erase(it->second.position);
            it = m_data->entries.erase(it);
        } else {
            ++it;
        }
    }
}

void FrameCache::evictOldest()
{
    if (m_data->use_order.empty())
        return;
    m_data->entries.erase(m_data->use_order.back());
    m_data->use_order.pop_back();
}

void FrameCache::clear()
{
    m_data->entries.clear();
    m_data->use_order.clear();
}

size_t FrameCache::size() const
{
    return m_data->entries.size();
}

tarsin::ffmpeg::pAVData cachedFrame(FrameCache* cache, int sourceIndex, int frameIndex)
{
    if (!cache)
        return {};
    QMutexLocker lock(&cache->mutex());
    if (!cache->contains(sourceIndex, frameIndex))
        return {};
    qDebug("contains %d %d", sourceIndex, frameIndex);
    return cache->get(sourceIndex, frameIndex);
}

bool fillFromCache(FrameCache* cache, int sourceIndex, const tarsin::ffmpeg::pAVData& frame)
{
    const tarsin::ffmpeg::pAVData cached = cachedFrame(cache, sourceIndex, static_cast<int>(frame->frameIndex));
    if (!cached || cached->planes[0].empty())
        return false;
    copyPicture(cached, frame);
    return true;
}

void copyPicture(const tarsin::ffmpeg::pAVData& from, const tarsin::ffmpeg::pAVData& to)
{
    to->planes[0] = from->planes[0];
    if (from->planes[0].channels() == 1) {
        to->planes[1] = from->planes[1];
        to->planes[2] = from->planes[2];
    }
    if (!from->frame)
        av_frame_free(&to->frame);
}
