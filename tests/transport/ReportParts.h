#pragma once

#include "ByteParts.h"

#include <cstddef>
#include <cstdint>

namespace tessaro::test {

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

// A whole report of length 64 (report ID 0x3F) carrying payload, zero-filled.
inline TByteString Report64(TByteView payload)
{
    return Concat({ReportHeader(0x3F, static_cast<unsigned>(payload.size())), payload, Zeros(62 - payload.size())});
}

} // namespace tessaro::test
