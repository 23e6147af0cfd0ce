#pragma once
// "st3d": the stereoscopic 3D video box of a video sample entry (how the two
// eyes are packed into the frame).

#include <memory>

#include "media/Box.h"
#include "media/SpatialMediaMetadata.h"

namespace tarsin {

class st3dBox : public Box {
public:
    static std::unique_ptr<st3dBox> load(std::istream& in, int64_t position, int64_t end);
    static std::unique_ptr<st3dBox> create(const SpatialMediaMetadata& metadata);

    bool save(std::istream& in, std::ostream& out, int64_t delta, int indent) override;
    void report() const;
    std::string describe() const;

    int32_t stereoMode = 0;  // 0 mono, 1 top-bottom, 2 left-right

private:
    bool m_loaded = false;  // loaded boxes are written back byte for byte
};

}  // namespace tarsin
