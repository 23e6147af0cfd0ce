#pragma once
// Reading helpers shared by the st3d, sv3d and SA3D loaders: the checked
// header of a box of one expected type, and a cursor that never reads past
// the end of the box it walks.

#include <cstdint>
#include <istream>

#include "media/Box.h"

namespace tarsin {

// Reads the header at `position` into `box`; false (with the class's messages,
// e.g. "Error: box is not an st3d box.") when the type is not `type`, the size
// is below the header, or the box extends past `end`.
bool loadTypedHeader(std::istream& in, int64_t position, int64_t end, const char* type, Box& box);

class BoundedCursor {
public:
    BoundedCursor(std::istream& in, int64_t start, int64_t end);
    bool skip(int64_t count);
    // Big-endian numbers; 0 once the cursor is not ok().
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    bool bytes(char* data, int64_t count);
    // False once any read would have passed the end.
    bool ok() const { return m_ok; }

private:
    std::istream& m_in;
    int64_t m_at;
    int64_t m_end;
    bool m_ok = true;
};

}  // namespace tarsin
