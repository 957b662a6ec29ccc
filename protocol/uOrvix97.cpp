#include "uOrvix97.h"

#include <cstring>
#include <stdexcept>
#include <vector>

namespace tessaro {

namespace {

constexpr std::size_t kHeaderSize = 7;     // prefix, format code, length (2), address, tag, code
constexpr std::size_t kLengthFieldEnd = 4; // bytes up to and including the length field
constexpr std::size_t kTrailerSize = 2;    // checksum, terminator
constexpr std::size_t kMinCheckedSize = 8; // shortest candidate the checker looks at
constexpr std::size_t kLengthOverhead = 5; // Length counts address, tag, code, checksum, terminator
static_assert(kFrame97MaxData == 0xFFFF - kLengthOverhead);

[[nodiscard]] std::uint16_t ReadLength(TByteView bytes, std::size_t offset) noexcept
{
    return static_cast<std::uint16_t>((ByteAt(bytes, offset + 2) << 8) | ByteAt(bytes, offset + 3));
}

// The device's checksum counts the summed bytes in 16 bits; keeping that count keeps
// builder, checker and finder in agreement for the two largest frames.
[[nodiscard]] std::size_t SummedCount(std::size_t size) noexcept
{
    return size & 0xFFFFu;
}

} // namespace

EOrvixFormat97Error::EOrvixFormat97Error()
    : std::runtime_error("Incorrect PACKET (Orvix format 97)!")
{
}

std::uint8_t FrameChecksum(TByteView bytes) noexcept
{
    const std::size_t count = SummedCount(bytes.size());
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        sum += ByteAt(bytes, i);
    }
    return static_cast<std::uint8_t>(0xFFu - (sum & 0xFFu));
}

TByteString BuildFrame97(std::uint8_t address, std::uint8_t tag, std::uint8_t code, TByteView data)
{
    // A longer payload would wrap the 16-bit length and produce a frame that lies about its size.
    if (data.size() > kFrame97MaxData) {
        throw std::length_error("format-97 frame data longer than 65530 bytes");
    }
    const auto length = static_cast<unsigned>(data.size() + kLengthOverhead);
    TByteString frame;
    frame.reserve(data.size() + kHeaderSize + kTrailerSize);
    frame.push_back(ToChar(kFrame97Prefix));
    frame.push_back(ToChar(kFrame97FormatCode));
    frame.push_back(ToChar(static_cast<std::uint8_t>((length >> 8) & 0xFFu)));
    frame.push_back(ToChar(static_cast<std::uint8_t>(length & 0xFFu)));
    frame.push_back(ToChar(address));
    frame.push_back(ToChar(tag));
    frame.push_back(ToChar(code));
    frame.append(data);
    frame.push_back(ToChar(FrameChecksum(frame)));
    frame.push_back(ToChar(kFrame97Terminator));
    return frame;
}

std::uint16_t CheckFrame97(TByteView candidate) noexcept
{
    const std::size_t size = candidate.size();
    if (size < kMinCheckedSize) {
        return 1;
    }
    if (ByteAt(candidate, 0) != kFrame97Prefix) {
        return 2;
    }
    if (ByteAt(candidate, 1) != kFrame97FormatCode) {
        return 3;
    }
    if (size - kLengthFieldEnd != ReadLength(candidate, 0)) {
        return 4;
    }
    if (FrameChecksum(candidate.substr(0, size - kTrailerSize)) != ByteAt(candidate, size - 2)) {
        return 5;
    }
    if (ByteAt(candidate, size - 1) != kFrame97Terminator) {
        return 6;
    }
    return 0;
}

TOrvixFormat97 DecodeFrame97(TByteView frame)
{
    if (frame.size() < kHeaderSize + kTrailerSize) {
        throw EOrvixFormat97Error();
    }
    TOrvixFormat97 result;
    result.Prefix = ByteAt(frame, 0);
    result.FormatCode = ByteAt(frame, 1);
    result.Length = ReadLength(frame, 0);
    // A Length below the header size or past the end would index outside the frame.
    if (result.Length < kLengthOverhead || std::size_t{result.Length} + kLengthFieldEnd > frame.size()) {
        throw EOrvixFormat97Error();
    }
    result.Address = ByteAt(frame, 4);
    result.Tag = ByteAt(frame, 5);
    result.Code = ByteAt(frame, 6);
    result.Data = TByteString(frame.substr(kHeaderSize, result.Length - kLengthOverhead));
    result.Checksum = ByteAt(frame, std::size_t{result.Length} + 2);
    result.Terminator = ByteAt(frame, std::size_t{result.Length} + 3);
    return result;
}

std::optional<TOrvixFormat97> FindFrame97(TByteView buffer)
{
    const std::size_t size = buffer.size();
    const char* const base = buffer.data();

    // Running sums of the buffer (mod 256), extended only as far as a candidate needs, so that
    // every candidate's checksum costs O(1) and a buffer dense with false markers stays linear.
    std::vector<std::uint8_t> prefix;
    std::size_t summedUpTo = 0;
    auto rangeSum = [&](std::size_t begin, std::size_t end) -> std::uint8_t {
        if (prefix.empty()) {
            prefix.resize(size + 1);
            prefix[0] = 0;
        }
        for (; summedUpTo < end; ++summedUpTo) {
            prefix[summedUpTo + 1] = static_cast<std::uint8_t>(prefix[summedUpTo] + ByteAt(buffer, summedUpTo));
        }
        return static_cast<std::uint8_t>(prefix[end] - prefix[begin]);
    };

    std::size_t from = 0;
    while (from + 1 < size) {
        const void* hit = std::memchr(base + from, kFrame97Prefix, size - from - 1);
        if (hit == nullptr) {
            return std::nullopt;
        }
        const auto p = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
        from = p + 1;
        if (ByteAt(buffer, p + 1) != kFrame97FormatCode) {
            continue;
        }
        if (size <= p + 3) {
            return std::nullopt;
        }
        const std::size_t frameSize = std::size_t{ReadLength(buffer, p)} + kLengthFieldEnd;
        // A candidate cut short by the buffer end always fails the length test; the rest
        // fail the checker exactly when one of these fails (the order does not change the verdict).
        if (frameSize < kMinCheckedSize || frameSize > size - p) {
            continue;
        }
        if (ByteAt(buffer, p + frameSize - 1) != kFrame97Terminator) {
            continue;
        }
        const std::size_t summed = SummedCount(frameSize - kTrailerSize);
        const auto checksum = static_cast<std::uint8_t>(0xFFu - rangeSum(p, p + summed));
        if (checksum != ByteAt(buffer, p + frameSize - 2)) {
            continue;
        }
        return DecodeFrame97(buffer.substr(p, frameSize));
    }
    return std::nullopt;
}

} // namespace tessaro
