#pragma once
// "sv3d": the spherical video box of a video sample entry, with its header
// ("svhd"), projection ("proj"), pose ("prhd") and equirectangular bounds
// ("equi") or cube-map layout ("cbmp").

#include <memory>
#include <string>

#include "media/Box.h"
#include "media/SpatialMediaMetadata.h"

namespace tarsin {

class sv3dBox : public Box {
public:
    static std::unique_ptr<sv3dBox> load(std::istream& in, int64_t position, int64_t end);
    // Null for a projection that cannot be written ("mesh", "full-frame", or a
    // name it does not know).
    static std::unique_ptr<sv3dBox> create(const SpatialMediaMetadata& metadata);

    bool save(std::istream& in, std::ostream& out, int64_t delta, int indent) override;
    void report() const;
    std::string describe() const;

    std::string projection;              // "equirectangular", "cubemap", or the created name
    float yaw = 0, pitch = 0, roll = 0;  // degrees, 16.16 fixed point in the file
    float boundTop = 0, boundBottom = 0, boundLeft = 0, boundRight = 0;  // 0.32 fixed point
    int32_t projBoxSize = 0;

private:
    bool m_loaded = false;  // loaded boxes are written back byte for byte
};

}  // namespace tarsin
