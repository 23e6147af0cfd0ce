#pragma once
// A small least-recently-used store of decoded frames keyed by source and
// frame index: a photo's picture is put here when it is opened, and single
// frame reads look here before decoding. Frames are shared, never copied, so a
// frame handed out stays valid after it has been evicted.
//
// No operation locks: callers that can run at once (the open path on the
// source reader's thread, the single-frame reads of every sequence reader)
// hold mutex() around each call, and around a contains() followed by its get().

#include "media/AVData.h"

#include <QMutex>
#include <QString>

#include <list>
#include <map>
#include <memory>

class FrameCache {
public:
    static constexpr size_t kCapacity = 10;

    FrameCache();
    ~FrameCache();
    FrameCache(const FrameCache&) = delete;
    FrameCache& operator=(const FrameCache&) = delete;

    // "<source>-<frame>", both signed decimal: (0, 12) is "0-12", (-1, 3) is "-1-3".
    static QString makeKey(int sourceIndex, int frameIndex);

    bool contains(int sourceIndex, int frameIndex) const;          // leaves the use order alone
    tarsin::ffmpeg::pAVData get(int sourceIndex, int frameIndex);  // empty when absent
    bool getByKey(const QString& key, tarsin::ffmpeg::pAVData& frame);
    // Stores the frame under its key as the most recently used one. A frame
    // already under that key is replaced: a source index is reused when the
    // user adds another file there, and its old picture must not come back.
    void put(int sourceIndex, int frameIndex, const tarsin::ffmpeg::pAVData& frame);
    void putByKey(const QString& key, const tarsin::ffmpeg::pAVData& frame);
    // Forgets every frame of a source, before the source index is opened again.
    void removeSource(int sourceIndex);
    void evictOldest();
    void clear();
    size_t size() const;

    QMutex& mutex() { return m_mutex; }

private:
    struct CacheEntry {
        tarsin::ffmpeg::pAVData frame;
        std::list<QString>::iterator position;
    };
    struct FrameCacheData {
        std::map<QString, CacheEntry> entries;
        std::list<QString> use_order;  // front: most recently used
        size_t capacity = kCapacity;
    };

    void touch(CacheEntry& entry);

    std::unique_ptr<FrameCacheData> m_data;
    QMutex m_mutex;
};

// The single-frame reads of the editor's and of live mode's readers look
// into their service's cache the same way; these take the cache's lock
// themselves, and a null cache holds nothing.

// The frame cached for (source, frame), or empty.
tarsin::ffmpeg::pAVData cachedFrame(FrameCache* cache, int sourceIndex, int frameIndex);
// Gives `frame` the picture cached for (source, its frame index); false,
// and `frame` untouched, when the cache holds no picture for it.
bool fillFromCache(FrameCache* cache, int sourceIndex, const tarsin::ffmpeg::pAVData& frame);
// The picture planes of one frame into another: all three when plane 0 is
// the Y plane of a YUV frame, plane 0 alone when it is BGR. A picture without
// a decoded frame behind it (a photo) leaves `to` none either, so that no
// stale decoded frame is drawn in its place.
void copyPicture(const tarsin::ffmpeg::pAVData& from, const tarsin::ffmpeg::pAVData& to);
