#include "base/string_utils.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

TEST(Split, Cases)
{
    struct Case {
        std::string text;
        Strings expected;
    };
    const std::vector<Case> cases = {
        {"a,b,,c", {"a", "b", "", "c"}},
        {"a,b,", {"a", "b"}},
        {",a", {"", "a"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        Strings tokens = {"stale"};
        EXPECT_EQ(tarsin::split(c.text, ',', tokens), c.expected) << c.text;
    }
}

TEST(CaseFolding, ToLowerAndContainsNoCase)
{
    std::string text = "ZoOm-42 ÄB";
    EXPECT_EQ(tarsin::toLower(text), "zoom-42 Äb");
    EXPECT_TRUE(tarsin::containsNoCase("Zoom", {"zoom"}));
    EXPECT_TRUE(tarsin::containsNoCase("Zoom", {"zoo", "ZOOM"}));
    EXPECT_FALSE(tarsin::containsNoCase("Zoom", {}));
    EXPECT_FALSE(tarsin::containsNoCase("Zoom", {"zoo"}));
}

TEST(NumberFormatting, Cases)
{
    struct Case {
        std::string actual, expected;
    };
    const std::vector<Case> cases = {
        {tarsin::intToString(7, 4), "0007"},
        {tarsin::intToString(12345, 3), "12345"},
        {tarsin::intToString(-5, 3), "-05"},
        {tarsin::intToString(7, 0), "7"},
        {tarsin::intToString(-7, -2), "-7"},
        {tarsin::intToString(1, 60), std::string(59, '0') + "1"},  // wider than any fixed buffer
        {tarsin::doubleToString(2.5, 2), "2.50"},
        {tarsin::doubleToString(2.5, 0), "2.500000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected);
    // Sixty integer digits and one decimal: longer than any fixed buffer.
    const std::string huge = tarsin::doubleToString(1e60, 1);
    EXPECT_EQ(huge.size(), 62u);
    EXPECT_EQ(huge.substr(60), ".0");
}

TEST(AtoiClamped, ReadsLikeAtoiWithoutOverflow)
{
    struct Case {
        std::string text;
        int expected;
    };
    const std::vector<Case> cases = {
        {"12345", 12345},
        {"  -42x", -42},
        {"+7", 7},
        {"", 0},
        {"abc", 0},
        {"- 5", 0},
        {"99999999999999", INT_MAX},
        {"-99999999999999", INT_MIN},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tarsin::atoiClamped(c.text), c.expected) << '"' << c.text << '"';
}

TEST(Hex, BytesToText)
{
    const uint8_t data[] = {0x00, 0x7F, 0xE0};
    EXPECT_EQ(tarsin::bytesToHex(data, 3), "007fe0");
    EXPECT_EQ(tarsin::bytesToHexUpper(data, 3), "007FE0");
    EXPECT_EQ(tarsin::bytesToHex(data, 0), "");
    EXPECT_EQ(tarsin::bytesToHex(data, -1), "");
    EXPECT_EQ(tarsin::stringToHexUpper(std::string("\x01\xAB", 2)), "01AB");
}

TEST(Hex, TextToBytes)
{
    struct Case {
        std::string text;
        std::vector<uint8_t> expected;
    };
    const std::vector<Case> cases = {
        {"0aFf", {0x0A, 0xFF}}, {"0g", {0x00}}, {"abc", {0xAB}}, {"", {}}, {"7", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tarsin::hexToBytes(c.text), c.expected) << c.text;

    EXPECT_EQ(tarsin::hexDigitValue('9'), 9);
    EXPECT_EQ(tarsin::hexDigitValue('B'), 11);
    EXPECT_EQ(tarsin::hexDigitValue('f'), 15);
    EXPECT_EQ(tarsin::hexDigitValue('G'), 0);
}

}  // namespace
