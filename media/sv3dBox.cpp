#include "media/sv3dBox.h"

#include <cmath>
#include <glog/logging.h>
#include <sstream>

#include "media/SphericalBoxReader.h"

namespace tarsin {

namespace {

// Pose angles are signed 16.16 fixed point: -90 degrees is FF A6 00 00.
uint32_t toFixed16(float degrees)
{
    const int64_t value = static_cast<int64_t>(static_cast<double>(degrees) * 65536.0);
    return static_cast<uint32_t>(value);
}

float fromFixed16(uint32_t bits)
{
    return static_cast<float>(static_cast<int32_t>(bits) / 65536.0);
}

// Bounds are unsigned 0.32 fixed point. 1.0 itself does not fit and is
// written as the largest value rather than wrapping to 0.
uint32_t toFixed32(float fraction)
{
    const double value = std::floor(static_cast<double>(fraction) * 4294967296.0);
    if (!(value > 0.0))
        return 0;
    if (value >= 4294967295.0)
        return UINT32_MAX;
    return static_cast<uint32_t>(value);
}

float fromFixed32(uint32_t bits)
{
    return static_cast<float>(bits / 4294967296.0);
}

// Size, type and the zero version-and-flags word that open each box inside sv3d.
void writeBoxStart(std::ostream& out, uint32_t size, const char* type)
{
    writeUint32(out, size);
    out.write(type, 4);
    writeUint32(out, 0);
}

bool isEqui(const std::string& projection)
{
    return projection == "equi" || projection == "equirectangular";
}

bool isCubemap(const std::string& projection)
{
    return projection == "cbmp" || projection == "cubemap";
}

}  // namespace

std::unique_ptr<sv3dBox> sv3dBox::load(std::istream& in, int64_t position, int64_t end)
{
    auto box = std::make_unique<sv3dBox>();
    if (!loadTypedHeader(in, position, end, "sv3d", *box))
        return nullptr;
    box->m_loaded = true;
    // svhd, then proj holding prhd first and the projection payload after it.
    // A box laid out otherwise keeps what could be read; it is written back
    // unchanged whatever it holds.
    BoundedCursor cursor(in, box->contentStart(), box->contentStart() + box->contentSize);
    const uint32_t svhdSize = cursor.u32();
    cursor.skip(static_cast<int64_t>(svhdSize) - 4);
    cursor.skip(8);   // proj size and type
    cursor.skip(12);  // prhd size, type, version and flags
    const uint32_t yaw = cursor.u32();
    const uint32_t pitch = cursor.u32();
    const uint32_t roll = cursor.u32();
    if (!cursor.ok())
        return box;
    box->yaw = fromFixed16(yaw);
    box->pitch = fromFixed16(pitch);
    box->roll = fromFixed16(roll);
    cursor.skip(4);  // size of the projection box
    char type[4] = {0, 0, 0, 0};
    if (!cursor.bytes(type, 4))
        return box;
    const std::string projection(type, 4);
    if (projection == "equi") {
        cursor.skip(4);  // version and flags
        const uint32_t top = cursor.u32();
        const uint32_t bottom = cursor.u32();
        const uint32_t left = cursor.u32();
        const uint32_t right = cursor.u32();
        if (cursor.ok()) {
            box->projection = "equirectangular";
            box->boundTop = fromFixed32(top);
            box->boundBottom = fromFixed32(bottom);
            box->boundLeft = fromFixed32(left);
            box->boundRight = fromFixed32(right);
        }
    } else if (projection == "cbmp") {
        box->projection = "cubemap";
    }
    return box;
}

std::unique_ptr<sv3dBox> sv3dBox::create(const SpatialMediaMetadata& metadata)
{
    auto box = std::make_unique<sv3dBox>();
    box->setName("sv3d");
    box->headerSize = 8;
    box->projection = metadata.projection;
    if (isEqui(box->projection)) {
        box->projBoxSize = 60;
        box->contentSize = 73;
    } else if (isCubemap(box->projection)) {
        box->projBoxSize = 52;
        box->contentSize = 65;
    } else {
        if (box->projection == "mesh" || box->projection == "full-frame")
            LOG(WARNING) << "Error: mshp is not implemented!";
        else
            LOG(WARNING) << "Error: unknown projection " << box->projection;
        return nullptr;
    }
    box->yaw = metadata.yaw;
    box->pitch = metadata.pitch;
    box->roll = metadata.roll;
    box->boundTop = metadata.boundTop;
    box->boundBottom = metadata.boundBottom;
    box->boundLeft = metadata.boundLeft;
    box->boundRight = metadata.boundRight;
    return box;
}

bool sv3dBox::save(std::istream& in, std::ostream& out, int64_t delta, int indent)
{
    if (!startSave(out, "sv3dBox::save", indent))
        return false;
    if (m_loaded)
        return writePayload(in, out, delta);

    writeBoxStart(out, 13, "svhd");
    writeUint8(out, 0);  // empty metadata-source text

    writeUint32(out, static_cast<uint32_t>(projBoxSize));
    out.write("proj", 4);

    writeBoxStart(out, 24, "prhd");
    writeUint32(out, toFixed16(yaw));
    writeUint32(out, toFixed16(pitch));
    writeUint32(out, toFixed16(roll));

    if (isEqui(projection)) {
        writeBoxStart(out, 28, "equi");
        for (float bound : {boundTop, boundBottom, boundLeft, boundRight})
            writeUint32(out, toFixed32(bound));
    } else if (isCubemap(projection)) {
        writeBoxStart(out, 20, "cbmp");
        writeUint32(out, 0);  // layout
        writeUint32(out, 0);  // padding
    }
    return static_cast<bool>(out);
}

void sv3dBox::report() const
{
    LOG(INFO) << "\t\t[v2] Spherical Mode: " << projection;
    LOG(INFO) << "\t\t[v2]     [Yaw: " << yaw << ", Pitch: " << pitch << ", Roll: " << roll << "]";
    LOG(INFO) << "\t\t[v2]     [Clip Top: " << boundTop << ", Bottom: " << boundBottom << ", Left: " << boundLeft
              << ", Right: " << boundRight << "]";
}

std::string sv3dBox::describe() const
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << "Spherical mode: " << projection << "(" << yaw << "," << pitch << "," << roll << ") (" << boundTop << ","
         << boundBottom << "," << boundLeft << "," << boundRight << ")";
    return text.str();
}

}  // namespace tarsin
