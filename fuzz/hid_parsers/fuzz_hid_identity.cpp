#include "uHidIdentity.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace {

// What ParseHidId accepts, written back the way the kernel writes it, must
// parse to the same identity.
void CheckRoundTrip(std::string_view text)
{
    const auto identity = tessaro::ParseHidId(text);
    if (!identity)
        return;
    char canonical[32];
    std::snprintf(canonical, sizeof canonical, "%04X:%08X:%08X", unsigned{identity->Bus}, unsigned{identity->VendorID},
                  unsigned{identity->ProductID});
    const auto again = tessaro::ParseHidId(canonical);
    if (!again || again->Bus != identity->Bus || again->VendorID != identity->VendorID
        || again->ProductID != identity->ProductID)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckRoundTrip(text);
    for (const std::string_view key : {"HID_ID", "HID_NAME", "HID_UNIQ"}) {
        const auto value = tessaro::UeventValue(text, key);
        // A value is a part of one line of the text.
        if (value && (value->size() > size || value->find('\n') != std::string::npos))
            __builtin_trap();
        if (value && key == "HID_ID")
            CheckRoundTrip(*value);
    }
    return 0;
}
