#include "ByteParts.h"
#include "Printers.h"
#include "uKorvanWifiConfiguration.h"

#include <gtest/gtest.h>

#include <string>

namespace tessaro {
namespace {

using namespace test;

TByteString Spaces(std::size_t count)
{
    return TByteString(count, ' ');
}

const TByteString kIP = Bytes({0xC0, 0xA8, 0x01, 0x0A});
const TByteString kMask = Bytes({0xFF, 0xFF, 0xFF, 0x00});
const TByteString kMAC = Bytes({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});

// Joins the parts in reply order without padding them, so the caller must pass text fields of 30
// bytes: 30 + 30 + 1 + 1 + 4 + 4 + 6 = 76. A field of another length would shift everything behind
// it.
TByteString ReadReply(TByteView ssidField, TByteView passwordField, unsigned security, unsigned dhcp)
{
    return Concat({ssidField, passwordField, Byte(security), Byte(dhcp), kIP, kMask, kMAC});
}

TEST(DecodeConfiguration, ReadsEveryFieldOfTheReplyLayout)
{
    const TByteString reply = ReadReply(Concat({Spaces(25), "Home1"}), Concat({Spaces(22), "secret99"}), 0x07, 0x00);
    ASSERT_EQ(reply.size(), 76u);
    const std::optional<TKorvanWifiConfiguration> decoded = DecodeConfiguration(reply);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->SSID, "Home1");
    EXPECT_EQ(decoded->Password, "secret99");
    EXPECT_EQ(decoded->Security, 0x07);
    EXPECT_FALSE(decoded->DHCP);
    EXPECT_EQ(decoded->IP, (TIPv4Bytes{0xC0, 0xA8, 0x01, 0x0A}));
    EXPECT_EQ(decoded->Mask, (TIPv4Bytes{0xFF, 0xFF, 0xFF, 0x00}));
    EXPECT_EQ(decoded->MAC, (TMACBytes{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
}

TEST(DecodeConfiguration, OnlyTheExactReplySizeIsAccepted)
{
    const TByteString reply = ReadReply(Spaces(30), Spaces(30), 0, 0);
    // 70 is the size of a write record, so a record without its MAC must not pass as a reply; 75
    // here and 77 below miss the right size by one on either side.
    for (const std::size_t size : {std::size_t{0}, std::size_t{70}, std::size_t{75}}) {
        EXPECT_FALSE(DecodeConfiguration(reply.substr(0, size)).has_value()) << size;
    }
    EXPECT_FALSE(DecodeConfiguration(Concat({reply, Byte(0)})).has_value()) << 77;
}

TEST(DecodeConfiguration, StripsLeadingFillerAndKeepsTrailingBytes)
{
    using namespace std::string_literals;
    struct Row {
        const char* name;
        TByteString field;
        TByteString expected;
    };
    const Row rows[] = {
        {"all spaces", Spaces(30), ""},
        {"right-aligned name", Concat({Spaces(25), "abcde"}), "abcde"},
        {"leading NULs and control bytes", Concat({TByteString(20, '\0'), Bytes({0x01, 0x1F, 0x20}), "abcdefg"}),
         "abcdefg"},
        {"trailing spaces and NULs stay", Concat({Spaces(20), "ab  \0\0cd\0\0"s}), "ab  \0\0cd\0\0"s},
        {"first printable byte stays", Concat({Spaces(29), "!"}), "!"},
        // A signed comparison would take these bytes for filler.
        {"high bytes are not filler", Concat({Spaces(27), Bytes({0xC3, 0xA9, 0x80})}), Bytes({0xC3, 0xA9, 0x80})},
        {"full field", TByteString(30, 'n'), TByteString(30, 'n')},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(row.field.size(), 30u) << row.name;
        const std::optional<TKorvanWifiConfiguration> decoded =
            DecodeConfiguration(ReadReply(row.field, row.field, 0, 0));
        ASSERT_TRUE(decoded.has_value()) << row.name;
        EXPECT_EQ(decoded->SSID, row.expected) << row.name;
        EXPECT_EQ(decoded->Password, row.expected) << row.name;
    }
}

TEST(EncodeConfiguration, WritesTheSeventyByteLayout)
{
    TKorvanWifiConfiguration configuration{
        .SSID = "Home1",
        .Password = "secret99",
        .Security = 0x04,
        .DHCP = true,
        .IP = {0xC0, 0xA8, 0x01, 0x0A},
        .Mask = {0xFF, 0xFF, 0xFF, 0x00},
        .MAC = {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01}, // never written
    };

    const TByteString expected =
        Concat({Spaces(25), "Home1", Spaces(22), "secret99", Byte(0x04), Byte(0x01), kIP, kMask});
    EXPECT_EQ(EncodeConfiguration(configuration), expected);

    configuration.DHCP = false;
    EXPECT_EQ(ByteAt(EncodeConfiguration(configuration), 61), 0x00);
}

TEST(EncodeConfiguration, FitsTextFieldsToThirtyBytes)
{
    const TByteString thirty(30, 'm');
    struct Row {
        const char* name;
        TByteString text;
        TByteString field;
    };
    // Text that is too long loses bytes from its front, in keeping with the right alignment.
    const Row rows[] = {
        {"empty", "", Spaces(30)},
        {"thirty bytes unchanged", thirty, thirty},
        {"thirty-one bytes lose the first", Concat({"X", thirty}), thirty},
        {"leading spaces are sent", "  lead", Concat({Spaces(24), "  lead"})},
        {"zero bytes pass through", TByteString(3, '\0'), Concat({Spaces(27), TByteString(3, '\0')})},
    };
    for (const Row& row : rows) {
        TKorvanWifiConfiguration configuration;
        configuration.SSID = row.text;
        configuration.Password = row.text;
        const TByteString data = EncodeConfiguration(configuration);
        ASSERT_EQ(data.size(), 70u) << row.name;
        EXPECT_EQ(data.substr(0, 30), row.field) << row.name;
        EXPECT_EQ(data.substr(30, 30), row.field) << row.name;
    }
}

TEST(ConfigurationRoundTrip, DecodedRecordIsWrittenBackAsRead)
{
    // Any non-zero DHCP byte reads as on and goes back as 1.
    const TByteString reply = ReadReply(Concat({Spaces(26), "wifi"}), Concat({Spaces(26), "pass"}), 0x03, 0x02);
    const std::optional<TKorvanWifiConfiguration> decoded = DecodeConfiguration(reply);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(decoded->DHCP);

    const TByteString written = EncodeConfiguration(*decoded);
    EXPECT_EQ(written, Concat({reply.substr(0, 61), Byte(0x01), kIP, kMask}));

    // A name that begins with spaces is sent with them but comes back without them.
    TKorvanWifiConfiguration spaced = *decoded;
    spaced.SSID = "  wifi";
    const std::optional<TKorvanWifiConfiguration> back =
        DecodeConfiguration(Concat({EncodeConfiguration(spaced), kMAC}));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->SSID, "wifi");
    EXPECT_EQ(*back, *decoded);
}

} // namespace
} // namespace tessaro
