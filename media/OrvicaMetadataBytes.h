#pragma once
// Byte-level helpers of the recording metadata parser: markers searched
// anywhere in a payload (entries are not aligned). Integers are read with
// media/ByteOrder.h.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarsin::metadata {

// Position of the first occurrence of what[0, length) at or after `from`, or
// std::string::npos.
inline size_t findBytes(const std::vector<uint8_t>& data, const uint8_t* what, size_t length, size_t from)
{
    if (length == 0 || from >= data.size() || data.size() - from < length)
        return std::string::npos;
    const auto it = std::search(data.begin() + static_cast<std::ptrdiff_t>(from), data.end(), what, what + length);
    return it == data.end() ? std::string::npos : static_cast<size_t>(it - data.begin());
}

inline size_t findBytes(const std::vector<uint8_t>& data, const std::vector<uint8_t>& what, size_t from)
{
    return findBytes(data, what.data(), what.size(), from);
}

inline size_t findText(const std::vector<uint8_t>& data, const std::string& what, size_t from = 0)
{
    return findBytes(data, reinterpret_cast<const uint8_t*>(what.data()), what.size(), from);
}

inline bool containsText(const std::vector<uint8_t>& data, const std::string& what)
{
    return findText(data, what) != std::string::npos;
}

}  // namespace tarsin::metadata
