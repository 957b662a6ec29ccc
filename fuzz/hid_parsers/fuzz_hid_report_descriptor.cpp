#include "uHidReportDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace {

bool SameLengths(const tessaro::THidReportLengths& a, const tessaro::THidReportLengths& b)
{
    return a.InputReportByteLength == b.InputReportByteLength && a.OutputReportByteLength == b.OutputReportByteLength
           && a.FeatureReportByteLength == b.FeatureReportByteLength && a.UsesReportIds == b.UsesReportIds;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto lengths = tessaro::ParseReportDescriptor(std::span<const std::uint8_t>(data, size));
    // A report that exists has its ID byte and at least one data byte.
    for (const std::uint16_t length :
         {lengths.InputReportByteLength, lengths.OutputReportByteLength, lengths.FeatureReportByteLength})
        if (length == 1)
            __builtin_trap();

    // Collections do not shape reports: a descriptor that parsed keeps its
    // lengths inside one more collection. (All zero may also mean refused.)
    if (!SameLengths(lengths, tessaro::THidReportLengths{})) {
        std::vector<std::uint8_t> wrapped{0xA1, 0x01};
        wrapped.insert(wrapped.end(), data, data + size);
        wrapped.push_back(0xC0);
        if (!SameLengths(tessaro::ParseReportDescriptor(wrapped), lengths))
            __builtin_trap();
    }
    return 0;
}
