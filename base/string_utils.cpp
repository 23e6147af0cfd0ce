#include "base/string_utils.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <sstream>

namespace tarsin {

std::vector<std::string>& split(const std::string& text, char delimiter, std::vector<std::string>& tokens)
{
    tokens.clear();
    std::istringstream stream(text);
    std::string token;
    while (std::getline(stream, token, delimiter))
        tokens.push_back(token);
    return tokens;
}

std::string& toLower(std::string& text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool containsNoCase(std::string text, std::vector<std::string> list)
{
    toLower(text);
    for (std::string& entry : list) {
        if (toLower(entry) == text)
            return true;
    }
    return false;
}

namespace {

// printf into a string of exactly the needed length, however long.
template <typename T>
std::string format(const char* pattern, int precision, T value)
{
    const int length = std::snprintf(nullptr, 0, pattern, precision, value);
    if (length <= 0)
        return {};
    std::string result(static_cast<size_t>(length), '\0');
    std::snprintf(result.data(), result.size() + 1, pattern, precision, value);
    return result;
}

}  // namespace

std::string intToString(int value, int width)
{
    return width >= 1 ? format("%0*d", width, value) : std::to_string(value);
}

std::string doubleToString(double value, int decimals)
{
    return format("%.*f", decimals >= 1 ? decimals : 6, value);
}

namespace {

std::string bytesToHexWith(const char* digits, const uint8_t* data, int length)
{
    std::string text;
    if (length <= 0)
        return text;
    text.reserve(static_cast<size_t>(length) * 2);
    for (int i = 0; i < length; ++i) {
        text.push_back(digits[data[i] >> 4]);
        text.push_back(digits[data[i] & 0x0F]);
    }
    return text;
}

}  // namespace

std::string bytesToHexUpper(const uint8_t* data, int length)
{
    return bytesToHexWith("0123456789ABCDEF", data, length);
}

std::string stringToHexUpper(std::string text)
{
    return bytesToHexUpper(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
}

std::string bytesToHex(const uint8_t* data, int length)
{
    return bytesToHexWith("0123456789abcdef", data, length);
}

int atoiClamped(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // One past INT_MAX is enough to saturate either way.
    const long long limit = static_cast<long long>(INT_MAX) + 1;
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min(value * 10 + (text[i] - '0'), limit);
    value = negative ? -value : value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0;
}

std::vector<uint8_t> hexToBytes(std::string text)
{
    std::vector<uint8_t> bytes(text.size() / 2);
    for (size_t k = 0; k < bytes.size(); ++k) {
        bytes[k] = static_cast<uint8_t>(16 * hexDigitValue(text[2 * k]) + hexDigitValue(text[2 * k + 1]));
    }
    return bytes;
}

}  // namespace tarsin
