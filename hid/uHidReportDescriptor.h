#pragma once

#include <cstdint>
#include <span>

namespace tessaro {

// Report lengths of one device as the platform's HID capabilities give them:
// each length counts one leading report-ID byte (also on a device without
// report IDs) and is the largest report of its direction over all report IDs;
// 0 when the device has no report of that direction.
struct THidReportLengths {
    std::uint16_t InputReportByteLength = 0;
    std::uint16_t OutputReportByteLength = 0;
    std::uint16_t FeatureReportByteLength = 0;
    // False: the device sends and takes reports without an ID byte, so the
    // hidraw layer adds and strips the zero ID byte itself.
    bool UsesReportIds = false;
    // Of the first top-level collection; 0 when it has none.
    std::uint16_t UsagePage = 0;
};

// Parses a HID report descriptor (sysfs report_descriptor). The lengths span
// the whole descriptor, all its top-level collections, as one hidraw node
// does; Push may nest 16 deep. A descriptor that cannot be parsed (truncated
// item, Pop without Push, absurd sizes, unbalanced collections, ...) gives all
// lengths 0, so nothing is read from or written to the device.
[[nodiscard]] THidReportLengths ParseReportDescriptor(std::span<const std::uint8_t> descriptor) noexcept;

} // namespace tessaro
