#include "ByteParts.h"
#include "Printers.h"
#include "uOrvix97.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <variant>

namespace tessaro {
namespace {

using namespace test;

constexpr unsigned kAddress = 0x31;
constexpr unsigned kTag = 0x00;

TByteString EightByteFrame()
{
    // The length counts everything after its own two bytes: address, tag, checksum and terminator
    // make 4, so the frame is 4 + 4 = 8 bytes. FrameOf can't build this, since its length is never
    // below 5.
    const TByteString noCode = Concat({kMarker, LengthField(4), Byte(kAddress), Byte(kTag)});
    return Concat({noCode, Byte(ReferenceChecksum(noCode)), kCR});
}

TByteString WithBadChecksum(TByteString frame)
{
    // The checksum stands just before a one-byte terminator, so the frame needs at least two
    // bytes. Adding 1 wraps 0xFF to 0x00 and so changes every value.
    const std::size_t at = frame.size() - 2;
    frame[at] = ToChar(static_cast<std::uint8_t>(ByteAt(frame, at) + 1u));
    return frame;
}

TEST(FindFrame97, ReturnsTheFirstValidFrame)
{
    // The two frames differ only in their data, which is enough for the comparison to tell which
    // one was found.
    const TByteString first = FrameOf(kAddress, kTag, 0x00, "first");
    const TByteString second = FrameOf(kAddress, kTag, 0x00, "second");
    // Noise with lone halves of the marker and the marker reversed.
    const TByteString noise = Concat({Bytes({0x00, 0x2A, 0x62, 0x61, 0x2A, 0xFF}), "a*", Bytes({0x2A})});
    // A rejected candidate whose data holds a real frame: the inner marker is tried on its own.
    const TByteString outer = Concat({kMarker, LengthField(static_cast<unsigned>(first.size() + 8)), first,
                                      Bytes({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88})});

    struct Row {
        const char* name;
        TByteString buffer;
        std::optional<TByteString> expectedFrame;
    };
    const Row rows[] = {
        {"empty", "", std::nullopt},
        {"marker and one byte", Concat({kMarker, Byte(0x00)}), std::nullopt},
        {"marker and one length byte after noise", Concat({noise, kMarker, Byte(0x00)}), std::nullopt},
        {"noise only", noise, std::nullopt},
        {"frame alone", first, first},
        {"noise then frame", Concat({noise, first}), first},
        {"bad checksum then good frame", Concat({WithBadChecksum(second), first}), first},
        {"two valid frames", Concat({first, second}), first},
        {"LF terminator", FrameOf(kAddress, kTag, 0x00, "x", kLF), std::nullopt},
        {"LF terminator then good frame", Concat({FrameOf(kAddress, kTag, 0x00, "x", kLF), second}), second},
        {"cut-off frame", first.substr(0, first.size() - 1), std::nullopt},
        {"cut-off frame then good frame", Concat({second.substr(0, 6), first}), first},
        {"frame inside a rejected candidate", outer, first},
        {"frame then eight-byte frame", Concat({first, EightByteFrame()}), first},
    };
    for (const Row& row : rows) {
        const std::optional<TOrvixFormat97> found = FindFrame97(row.buffer);
        // Stops at a mismatch, so the row's frame is dereferenced below only when it has one.
        ASSERT_EQ(found.has_value(), row.expectedFrame.has_value()) << row.name;
        if (found) {
            EXPECT_EQ(*found, DecodeFrame97(*row.expectedFrame)) << row.name;
        }
    }
}

TEST(FindFrame97, EightByteFrameMetFirstRaisesTheDecodeError)
{
    for (const TByteString& buffer :
         {EightByteFrame(), Concat({"noise", EightByteFrame(), FrameOf(kAddress, kTag, 0, {})})}) {
        EXPECT_THROW((void)FindFrame97(buffer), EOrvixFormat97Error);
    }
}

TEST(FindFrame97, FindsTheLargestFramesBehindACorruptOne)
{
    // Candidates whose summed part reaches 65536 bytes go through the 16-bit count.
    for (const std::size_t size : {std::size_t{65529}, std::size_t{65530}}) {
        // The length field holds size + 5, so 65530 gives 65535, the most its two bytes can
        // express.
        const TByteString data(size, 'q');
        const TByteString good = BuildFrame97(kAddress, kTag, 0x00, data);
        // The corrupt frame carries code 0x01 and the good one 0x00, so the code shows which was
        // returned although their data are equal.
        const std::optional<TOrvixFormat97> found =
            FindFrame97(Concat({"noise", WithBadChecksum(BuildFrame97(kAddress, kTag, 0x01, data)), good}));
        ASSERT_TRUE(found.has_value()) << size;
        EXPECT_EQ(found->Code, 0x00) << size;
        EXPECT_EQ(found->Data, data) << size;
    }
}

// The plain algorithm: every marker, its candidate cut at the buffer end, checked and decoded by copy.
using TOutcome = std::variant<std::monostate, TOrvixFormat97, TByteString>; // none, frame, error text

// Turns a result or a format error into one comparable value, so both searches must also fail with
// the same text. Exceptions of other types pass through.
TOutcome Outcome(TByteView buffer, std::optional<TOrvixFormat97> (*find)(TByteView))
{
    try {
        std::optional<TOrvixFormat97> found = find(buffer);
        if (!found) {
            return std::monostate{};
        }
        return *found;
    } catch (const EOrvixFormat97Error& error) {
        return TByteString(error.what());
    }
}

std::optional<TOrvixFormat97> ReferenceFind(TByteView buffer)
{
    const TByteString copy(buffer);
    std::size_t p = copy.find("\x2A\x61");
    while (p != TByteString::npos) {
        // Both length bytes, at p + 2 and p + 3, must exist. A later marker would have even fewer
        // bytes after it, so the search can end here.
        if (copy.size() <= p + 3) {
            return std::nullopt;
        }
        const std::size_t length = (std::size_t{ByteAt(copy, p + 2)} << 8) | ByteAt(copy, p + 3);
        // Marker and length field add 4 to the length. substr stops at the buffer's end, so a
        // cut-off frame gives a shorter candidate.
        const TByteString candidate = copy.substr(p, length + 4);
        if (CheckFrame97(candidate) == 0) {
            return DecodeFrame97(candidate);
        }
        // Moves on by one byte, not past the candidate, because a real frame may begin inside a
        // rejected one.
        p = copy.find("\x2A\x61", p + 1);
    }
    return std::nullopt;
}

// Buffers built from pieces that stress the finder: markers with short lengths, valid and
// near-valid frames, the eight-byte frame, repeated markers and plain noise.
TByteString RandomBuffer(std::mt19937& random)
{
    std::uniform_int_distribution<int> pieceKind(0, 9);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> small(0, 12);
    const int pieces = std::uniform_int_distribution<int>(0, 12)(random);
    TByteString buffer;
    for (int i = 0; i < pieces; ++i) {
        TByteString data;
        for (int j = small(random); j > 0; --j) {
            data.push_back(ToChar(static_cast<std::uint8_t>(byte(random))));
        }
        const auto code = static_cast<unsigned>(byte(random));
        switch (pieceKind(random)) {
        case 0:
            buffer += data;
            break;
        case 1:
            buffer += Concat({kMarker, LengthField(static_cast<unsigned>(small(random))), data});
            break;
        case 2:
            buffer += FrameOf(kAddress, kTag, code, data);
            break;
        case 3:
            buffer += WithBadChecksum(FrameOf(kAddress, kTag, code, data));
            break;
        case 4:
            buffer += FrameOf(kAddress, kTag, code, data, kLF);
            break;
        case 5: {
            const TByteString frame = FrameOf(kAddress, kTag, code, data);
            buffer += frame.substr(0, static_cast<std::size_t>(small(random)) % frame.size());
            break;
        }
        case 6:
            buffer += EightByteFrame();
            break;
        case 7:
            buffer += Concat({kMarker, kMarker, Bytes({0x2A}), kMarker});
            break;
        case 8:
            buffer +=
                Concat({kMarker, Byte(static_cast<unsigned>(byte(random))), Byte(static_cast<unsigned>(byte(random)))});
            break;
        default:
            buffer += Concat({kMarker, LengthField(static_cast<unsigned>(small(random)) + 4u), kMarker, data, kCR});
            break;
        }
    }
    return buffer;
}

TEST(FindFrame97, AgreesWithThePlainAlgorithmOnRandomBuffers)
{
    // The fixed seed repeats the same buffers on each run with the same standard library, so a
    // reported buffer number can be reproduced.
    std::mt19937 random(97);
    int found = 0;
    int thrown = 0;
    for (int i = 0; i < 50000; ++i) {
        const TByteString buffer = RandomBuffer(random);
        const TOutcome expected = Outcome(buffer, ReferenceFind);
        const TOutcome actual = Outcome(buffer, FindFrame97);
        ASSERT_EQ(actual, expected) << "buffer " << i << " of " << buffer.size() << " bytes";
        found += std::holds_alternative<TOrvixFormat97>(expected) ? 1 : 0;
        thrown += std::holds_alternative<TByteString>(expected) ? 1 : 0;
    }
    // The generator must reach every kind of outcome, or the comparison proves little.
    EXPECT_GT(found, 1000);
    EXPECT_GT(thrown, 1000);
    // What remains are the buffers in which no frame was found.
    EXPECT_GT(50000 - found - thrown, 1000);
}

} // namespace
} // namespace tessaro
