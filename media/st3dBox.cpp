#include "media/st3dBox.h"

#include <glog/logging.h>

#include "media/SphericalBoxReader.h"

namespace tarsin {

std::unique_ptr<st3dBox> st3dBox::load(std::istream& in, int64_t position, int64_t end)
{
    auto box = std::make_unique<st3dBox>();
    if (!loadTypedHeader(in, position, end, "st3d", *box))
        return nullptr;
    BoundedCursor cursor(in, box->contentStart(), box->contentStart() + box->contentSize);
    cursor.u32();  // version and flags
    box->stereoMode = cursor.u8();
    box->m_loaded = true;
    return box;
}

std::unique_ptr<st3dBox> st3dBox::create(const SpatialMediaMetadata& metadata)
{
    auto box = std::make_unique<st3dBox>();
    box->setName("st3d");
    box->headerSize = 8;
    box->contentSize = 5;
    box->stereoMode = metadata.stereoMode;
    return box;
}

bool st3dBox::save(std::istream& in, std::ostream& out, int64_t delta, int indent)
{
    if (!startSave(out, "st3dBox::save", indent))
        return false;
    if (m_loaded)
        return writePayload(in, out, delta);
    writeUint32(out, 0);
    writeUint8(out, static_cast<uint8_t>(stereoMode));
    return static_cast<bool>(out);
}

void st3dBox::report() const
{
    LOG(INFO) << "\t\t[v2] Stereo Mode: " << stereoMode;
}

std::string st3dBox::describe() const
{
    return "Spherical mode: " + std::to_string(stereoMode);
}

}  // namespace tarsin
