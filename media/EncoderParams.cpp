/*
 * Strict text-to-number conversions for encoder settings, built on std::from_chars, which ignores
 * the locale. The whole text must be a number, or an exception is thrown. parseBitRate turns a K
 * or M suffix into appended zeros before the strict integer parse. formatDouble17 writes a double
 * with 17 significant digits so that reading it back gives the same value.
 */
#include "media/EncoderParams.h"

#include <charconv>
#include <stdexcept>
#include <system_error>

namespace tarsin::ffmpeg {

namespace {

template <typename T>
T parseIntegerStrict(const std::string& text)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars takes a minus sign but not a plus sign.
    if (first != last && *first == '+') {
        ++first;
        if (first != last && (*first == '-' || *first == '+'))
            throw std::invalid_argument("not an integer: " + text);
    }
    T value{};
    const auto [end, error] = std::from_chars(first, last, value, 10);
    // Overflow of T, e.g. "3000000000" for int32_t, throws out_of_range rather than wrapping.
    if (error == std::errc::result_out_of_range)
        throw std::out_of_range("integer out of range: " + text);
    // Refuses trailing characters ("12 "), text with no digits and empty text.
    if (error != std::errc() || end != last || first == last)
        throw std::invalid_argument("not an integer: " + text);
    return value;
}

}  // namespace

int64_t parseInt64Strict(const std::string& text)
{
    return parseIntegerStrict<int64_t>(text);
}

int32_t parseInt32Strict(const std::string& text)
{
    return parseIntegerStrict<int32_t>(text);
}

double parseDoubleStrict(const std::string& text)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+')
        ++first;
    double value = 0.0;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (error == std::errc::result_out_of_range)
        throw std::out_of_range("number out of range: " + text);
    if (error != std::errc() || end != last || first == last)
        throw std::invalid_argument("not a number: " + text);
    return value;
}

int64_t parseBitRate(std::string text)
{
    if (!text.empty()) {
        const char suffix = text.back();
        // The suffix is replaced by zeros before parsing, so "8M" becomes "8000000" while "1.5M"
        // becomes "1.5000000", which the strict parse refuses.
        if (suffix == 'M' || suffix == 'm') {
            text.pop_back();
            text += "000000";
        } else if (suffix == 'K' || suffix == 'k') {
            text.pop_back();
            text += "000";
        }
    }
    return parseInt64Strict(text);
}

std::string formatDouble17(double value)
{
    char buffer[64];
    // 64 bytes hold 17 digits, a sign, a point and an exponent with room to spare; result.ptr
    // marks the end of the written text.
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 17);
    return std::string(buffer, result.ptr);
}

}  // namespace tarsin::ffmpeg
