#include "uHidReportDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto lengths = tessaro::ParseReportDescriptor(std::span<const std::uint8_t>(data, size));
    // A report that exists has its ID byte and at least one data byte.
    for (const std::uint16_t length :
         {lengths.InputReportByteLength, lengths.OutputReportByteLength, lengths.FeatureReportByteLength})
        if (length == 1)
            __builtin_trap();
    return 0;
}
