#pragma once

#include "uByteString.h"

#include <cstdint>
#include <initializer_list>

namespace tessaro::test {

// Expected bytes are written as named parts joined together, so a reader sees which byte is which.
inline TByteString Bytes(std::initializer_list<unsigned> values)
{
    TByteString bytes;
    for (const unsigned value : values) {
        bytes.push_back(ToChar(static_cast<std::uint8_t>(value)));
    }
    return bytes;
}

inline TByteString Concat(std::initializer_list<TByteView> parts)
{
    TByteString joined;
    for (const TByteView part : parts) {
        joined.append(part);
    }
    return joined;
}

inline TByteString Byte(unsigned value)
{
    return Bytes({value});
}

inline TByteString LengthField(unsigned length)
{
    return Bytes({(length >> 8) & 0xFFu, length & 0xFFu});
}

// Independent of FrameChecksum so that a fault there cannot hide in the expected bytes.
inline std::uint8_t ReferenceChecksum(TByteView bytes)
{
    unsigned sum = 0;
    for (const char c : bytes) {
        sum += static_cast<unsigned char>(c);
    }
    return static_cast<std::uint8_t>(0xFFu - (sum % 256u));
}

inline const TByteString kMarker = Bytes({0x2A, 0x61});
inline const TByteString kCR = Byte(0x0D);
inline const TByteString kLF = Byte(0x0A);

// A frame from its parts with a correct checksum, optionally with a different terminator.
inline TByteString FrameOf(unsigned address, unsigned tag, unsigned code, TByteView data, TByteView terminator = kCR)
{
    const TByteString body = Concat(
        {kMarker, LengthField(static_cast<unsigned>(data.size() + 5)), Byte(address), Byte(tag), Byte(code), data});
    return Concat({body, Byte(ReferenceChecksum(body)), terminator});
}

} // namespace tessaro::test
