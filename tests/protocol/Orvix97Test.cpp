#include "ByteParts.h"
#include "Printers.h"
#include "uOrvix97.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tessaro {
namespace {

using namespace test;

constexpr unsigned kAddress = 0x31;
constexpr unsigned kTag = 0x00;
constexpr unsigned kRead = 0xD1;
constexpr unsigned kWrite = 0xD0;

// Fills the data with 80, 87, 8E and so on in steps of 7, wrapping at 256: index 18 gives FE and
// index 19 gives 05. High and low bytes are thus mixed, and neighbours differ, so a shifted or
// sign-extended byte shows up.
TByteString Pattern(std::size_t size)
{
    TByteString data;
    for (std::size_t i = 0; i < size; ++i) {
        data.push_back(ToChar(static_cast<std::uint8_t>(0x80u + i * 7u)));
    }
    return data;
}

TEST(FrameChecksum, SumsModulo256AndSubtractsFromFF)
{
    struct Row {
        const char* name;
        TByteString input;
        unsigned expected;
    };
    // The read request header adds up to 0x192; modulo 256 that is 0x92, and FF - 92 = 6D.
    const Row rows[] = {
        {"empty", "", 0xFF},
        {"one byte", Bytes({0x01}), 0xFE},
        {"sum wraps at 256", Bytes({0xFF, 0x01}), 0xFF},
        {"high bytes", Bytes({0x80, 0x80, 0x81}), 0x7E},
        {"read request header", Concat({kMarker, LengthField(5), Byte(kAddress), Byte(kTag), Byte(kRead)}), 0x6D},
        // The byte count is 16 bits wide: 65536 bytes sum nothing, 65537 only the first one.
        {"65536 bytes", TByteString(65536, '\x01'), 0xFF},
        {"65537 bytes", Concat({Byte(0x10), TByteString(65536, '\x01')}), 0xEF},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(FrameChecksum(row.input), row.expected) << row.name;
    }
}

TEST(BuildFrame97, ReadRequestIsTheNineKnownBytes)
{
    const TByteString expected =
        Concat({kMarker, LengthField(0x0005), Byte(kAddress), Byte(kTag), Byte(kRead), Byte(0x6D), kCR});
    EXPECT_EQ(BuildFrame97(kAddress, kTag, kRead, {}), expected);
}

TEST(BuildFrame97, WriteFrameOfSeventyDataBytes)
{
    const TByteString data = Pattern(70);
    // The length is 70 + 5 = 75, or 0x4B. The checksum covers everything from the marker to the
    // last data byte, but neither itself nor the terminator.
    const TByteString body = Concat({kMarker, LengthField(0x004B), Byte(kAddress), Byte(kTag), Byte(kWrite), data});
    const TByteString expected = Concat({body, Byte(ReferenceChecksum(body)), kCR});

    const TByteString frame = BuildFrame97(kAddress, kTag, kWrite, data);
    EXPECT_EQ(frame.size(), 79u);
    EXPECT_EQ(frame, expected);
    EXPECT_EQ(CheckFrame97(frame), 0);
}

TEST(BuildFrame97, LargestFramesKeepTheSixteenBitCountAndStillCheck)
{
    // 65529 data bytes: 65536 bytes summed -> count 0 -> checksum FF.
    // 65530 data bytes: 65537 bytes summed -> only the prefix 2A counts -> checksum D5.
    struct Row {
        std::size_t dataSize;
        unsigned length;
        unsigned checksum;
    };
    // The summed part is the data plus the 7 bytes in front of it, and the length field holds the
    // data size plus 5: 65530 + 5 = 65535 is the last value that fits 16 bits.
    for (const Row row : {Row{65529, 0xFFFE, 0xFF}, Row{65530, 0xFFFF, 0xD5}}) {
        const TByteString frame = BuildFrame97(kAddress, kTag, kWrite, Pattern(row.dataSize));
        ASSERT_EQ(frame.size(), row.dataSize + 9);
        EXPECT_EQ(frame.substr(2, 2), LengthField(row.length)) << row.dataSize;
        EXPECT_EQ(ByteAt(frame, frame.size() - 2), row.checksum) << row.dataSize;
        EXPECT_EQ(CheckFrame97(frame), 0) << row.dataSize;
    }
}

TEST(BuildFrame97, RefusesDataThatDoesNotFitTheLengthField)
{
    // Wrapping the length would send a frame that lies about its own size.
    EXPECT_THROW((void)BuildFrame97(kAddress, kTag, kWrite, Pattern(kFrame97MaxData + 1)), std::length_error);
}

TEST(CheckFrame97, ReportsTheFirstFailedTest)
{
    const TByteString good = FrameOf(kAddress, kTag, kRead, {});
    const TByteString goodWithData = FrameOf(kAddress, kTag, kWrite, Pattern(70));
    TByteString badChecksum = good;
    // Flipping one bit leaves the size, marker and terminator intact, so only the checksum test
    // can fail.
    badChecksum[7] = ToChar(static_cast<std::uint8_t>(ByteAt(good, 7) ^ 0x01u));
    const TByteString lineFeed = FrameOf(kAddress, kTag, kRead, {}, kLF);
    TByteString lineFeedBadChecksum = lineFeed;
    lineFeedBadChecksum[7] = ToChar(static_cast<std::uint8_t>(ByteAt(lineFeed, 7) ^ 0x01u));
    // The smallest size that passes the check: length 4 covers address, tag, checksum and
    // terminator, with no room for a code. DecodeFrame97 refuses the same bytes further down.
    const TByteString noCode = Concat({kMarker, LengthField(4), Byte(kAddress), Byte(kTag)});
    const TByteString eightBytes = Concat({noCode, Byte(ReferenceChecksum(noCode)), kCR});

    struct Row {
        const char* name;
        TByteString candidate;
        unsigned expected;
    };
    // The rows also fix the order of the tests. A wrong prefix changes the sum as well but reports
    // 2, not 5, and a frame with both a bad checksum and a line feed reports 5, not 6.
    const Row rows[] = {
        {"valid read request", good, 0},
        {"valid write frame", goodWithData, 0},
        {"eight bytes without code", eightBytes, 0},
        {"empty", "", 1},
        {"seven bytes", good.substr(0, 7), 1},
        {"wrong prefix", Concat({Byte(0x2B), good.substr(1)}), 2},
        {"wrong format code", Concat({Byte(0x2A), Byte(0x62), good.substr(2)}), 3},
        {"cut off", goodWithData.substr(0, 40), 4},
        {"one byte too many", Concat({good, kCR}), 4},
        {"wrong checksum", badChecksum, 5},
        {"LF terminator", lineFeed, 6},
        {"LF terminator and wrong checksum", lineFeedBadChecksum, 5},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(CheckFrame97(row.candidate), row.expected) << row.name;
    }
}

TEST(DecodeFrame97, FillsEveryFieldFromItsOffset)
{
    const TByteString data = Pattern(70);
    // The tag differs from both address and code, so a mix-up of these neighbouring bytes cannot
    // go unnoticed.
    const TByteString frame = FrameOf(kAddress, 0x5A, kWrite, data);
    const TOrvixFormat97 decoded = DecodeFrame97(frame);
    EXPECT_EQ(decoded.Prefix, 0x2A);
    EXPECT_EQ(decoded.FormatCode, 0x61);
    EXPECT_EQ(decoded.Length, 0x004B);
    EXPECT_EQ(decoded.Address, kAddress);
    EXPECT_EQ(decoded.Tag, 0x5A);
    EXPECT_EQ(decoded.Code, kWrite);
    EXPECT_EQ(decoded.Data, data);
    // 7 header bytes and 70 data bytes put the checksum at offset 77, just before the terminator.
    EXPECT_EQ(decoded.Checksum, ByteAt(frame, 77));
    EXPECT_EQ(decoded.Terminator, 0x0D);
}

TEST(DecodeFrame97, EmptyDataAndHighBytesStayUnsigned)
{
    // These three values would turn negative if they passed through a signed char.
    const TOrvixFormat97 decoded = DecodeFrame97(FrameOf(0xFE, 0x80, 0xFF, {}));
    EXPECT_EQ(decoded.Length, 5);
    EXPECT_EQ(decoded.Address, 0xFE);
    EXPECT_EQ(decoded.Tag, 0x80);
    EXPECT_EQ(decoded.Code, 0xFF);
    EXPECT_TRUE(decoded.Data.empty());
    EXPECT_EQ(decoded.Checksum, ByteAt(FrameOf(0xFE, 0x80, 0xFF, {}), 7));
}

TEST(DecodeFrame97, MalformedFramesRaiseTheOneDecodeError)
{
    const TByteString noCode = Concat({kMarker, LengthField(4), Byte(kAddress), Byte(kTag)});
    const TByteString good = FrameOf(kAddress, kTag, kRead, {});
    struct Row {
        const char* name;
        TByteString frame;
    };
    const Row rows[] = {
        {"empty", ""},
        {"eight bytes that pass the check", Concat({noCode, Byte(ReferenceChecksum(noCode)), kCR})},
        {"length past the end", Concat({kMarker, LengthField(0x00FF), good.substr(4)})},
        {"length below the header", Concat({kMarker, LengthField(2), good.substr(4)})},
    };
    for (const Row& row : rows) {
        // Caught by hand because the message is compared as well as the type. An exception of
        // another type is not caught here and fails the test.
        try {
            (void)DecodeFrame97(row.frame);
            ADD_FAILURE() << row.name << ": no error";
        } catch (const EOrvixFormat97Error& error) {
            EXPECT_STREQ(error.what(), "Incorrect PACKET (Orvix format 97)!") << row.name;
        }
    }
}

} // namespace
} // namespace tessaro
