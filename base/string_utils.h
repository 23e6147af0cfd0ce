#pragma once
// Small text helpers: splitting, case folding, fixed-width number formatting and
// bytes <-> hexadecimal text.

#include <cstdint>
#include <string>
#include <vector>

namespace tarsin {

// Tokens between delimiters as std::getline yields them: "a,b,,c" gives a, b,
// "" and c; a trailing delimiter adds no empty token. Returns `tokens`.
std::vector<std::string>& split(const std::string& text, char delimiter, std::vector<std::string>& tokens);

// Lower-cases A-Z in place (classic locale). Returns `text`.
std::string& toLower(std::string& text);

bool containsNoCase(std::string text, std::vector<std::string> list);

// %0<width>d for width >= 1, %d otherwise: intToString(7, 4) == "0007".
std::string intToString(int value, int width);
// %.<decimals>f for decimals >= 1, %f (six decimals) otherwise.
std::string doubleToString(double value, int decimals);

std::string bytesToHexUpper(const uint8_t* data, int length);
std::string stringToHexUpper(std::string text);
std::string bytesToHex(const uint8_t* data, int length);

// The number at the start of text as atoi reads it (blanks, a sign, digits;
// 0 when there are none), clamped to the int range instead of overflowing.
int atoiClamped(const std::string& text);

// 0-9, A-F, a-f to their value; any other character counts as 0.
int hexDigitValue(char c);
// Two characters per byte; a trailing odd character is ignored.
std::vector<uint8_t> hexToBytes(std::string text);

}  // namespace tarsin
