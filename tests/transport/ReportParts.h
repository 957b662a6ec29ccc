#pragma once

#include "uByteString.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace tessaro::test {

// Expected bytes are joined from named parts so that a reader sees which byte is which.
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

inline TByteString Zeros(std::size_t count)
{
    return TByteString(count, '\0');
}

// count bytes 0x01, 0x02, ... so that a slice taken from the wrong place shows.
inline TByteString Counting(std::size_t count, unsigned first = 1)
{
    TByteString bytes;
    for (std::size_t i = 0; i < count; ++i) {
        bytes.push_back(ToChar(static_cast<std::uint8_t>(first + i)));
    }
    return bytes;
}

// Report byte 0 (report ID) and byte 1 (payload length).
inline TByteString ReportHeader(unsigned reportId, unsigned payloadLength)
{
    return Bytes({reportId, payloadLength});
}

} // namespace tessaro::test
