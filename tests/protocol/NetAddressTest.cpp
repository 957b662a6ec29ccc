/*
 * Checks the conversions between address bytes and their text: TextToIP parses and may fail, while
 * IPToText and MACToText format.
 */
#include "uNetAddress.h"

#include <gtest/gtest.h>

#include <optional>

namespace tessaro {
namespace {

TEST(TextToIP, AcceptsFourByteNumbersSeparatedByDots)
{
    struct Row {
        const char* text;
        std::optional<TIPv4Bytes> expected;
    };
    // A part may be hexadecimal with a dollar sign, so $C0 gives 192, and may have spaces in
    // front. A dot at the end is refused both after three parts, where the fourth is empty, and
    // after four.
    const Row rows[] = {
        {"192.168.1.10", TIPv4Bytes{0xC0, 0xA8, 0x01, 0x0A}},
        {"0.0.0.0", TIPv4Bytes{0, 0, 0, 0}},
        {"255.255.255.255", TIPv4Bytes{0xFF, 0xFF, 0xFF, 0xFF}},
        {"$C0.168.1.1", TIPv4Bytes{0xC0, 0xA8, 0x01, 0x01}},
        {" 10. 0. 0. 1", TIPv4Bytes{10, 0, 0, 1}},
        {"192.168.1", std::nullopt},
        {"192.168.1.", std::nullopt},
        {"192.168.1.1.5", std::nullopt},
        {"192.168.1.1.", std::nullopt},
        {"256.1.1.1", std::nullopt},
        {"1.1.1.256", std::nullopt},
        {"1..1.1", std::nullopt},
        {"a.b.c.d", std::nullopt},
        {"192", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(TextToIP(row.text), row.expected) << '"' << row.text << '"';
    }
}

TEST(IPToText, WritesDecimalWithoutLeadingZeros)
{
    EXPECT_EQ(IPToText({0x0A, 0x00, 0x00, 0x01}), "10.0.0.1");
    EXPECT_EQ(IPToText({0xC0, 0xA8, 0x01, 0xFF}), "192.168.1.255");
    EXPECT_EQ(TextToIP(IPToText({0x01, 0x64, 0x09, 0xFE})), (TIPv4Bytes{0x01, 0x64, 0x09, 0xFE}));
}

TEST(MACToText, WritesTwoUppercaseDigitsPerByte)
{
    const TMACBytes mac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    // The separator goes between bytes only, so six bytes take five of them.
    EXPECT_EQ(MACToText(mac, "-"), "00-1A-2B-3C-4D-5E");
    EXPECT_EQ(MACToText(mac, ""), "001A2B3C4D5E");
    EXPECT_EQ(MACToText({0xFF, 0xF0, 0x0F, 0xA0, 0x05, 0x80}, ":"), "FF:F0:0F:A0:05:80");
}

} // namespace
} // namespace tessaro
