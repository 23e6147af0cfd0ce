#pragma once
// Finds the camera's own SEI NAL unit at the front of a live H.264 packet, keeps
// statistics over the last 100 of them and cuts it out before the decoder sees it.

#include <cstdint>
#include <vector>

namespace tarsin::ffmpeg {

class CameraSeiScanner {
public:
    static constexpr int kRingSize = 100;

    CameraSeiScanner();

    // Scans one packet in place. When the camera SEI is directly followed by another
    // NAL unit it is removed and `size` shrinks; everything after it moves up.
    void parse(uint8_t* data, int& size);

    // A new input: count from zero and wait for the next SEI + IDR pair.
    // The rings keep their old entries; they are overwritten as SEIs arrive.
    void restart();
    // Every open attempt forgets the last counter and timestamp.
    void resetLast();

    int64_t count() const { return m_seiCount; }
    bool idrSeen() const { return m_idrSeen; }
    uint32_t lastCounter() const { return m_seiLastCounter; }
    uint32_t lastPts() const { return m_seiLastPts; }

private:
    std::vector<uint32_t> m_seiCounterRing;
    std::vector<uint32_t> m_seiPtsRing;
    std::vector<uint32_t> m_seiSizeRing;
    uint32_t m_seiLastCounter = 0;
    uint32_t m_seiLastPts = 0;
    int64_t m_seiCount = 0;
    bool m_idrSeen = false;
};

}  // namespace tarsin::ffmpeg
