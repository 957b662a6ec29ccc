// The version note reader parses the bytes of a whole executable file: any
// bytes must give a version or none, never a read outside them.
#include "uFileVersion.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Reads one decimal part of "a.b.c.d" at position, moving past its dot.
std::uint16_t NextPart(std::string_view text, std::size_t& position)
{
    unsigned value = 0;
    const char* first = text.data() + position;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc{} || value > 0xFFFF) {
        std::abort();
    }
    position = static_cast<std::size_t>(end - text.data()) + 1;
    return static_cast<std::uint16_t>(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const tessaro::TByteView image(reinterpret_cast<const char*>(data), size);
    const auto version = tessaro::FindFileVersionNote(image);
    if (!version) {
        return 0;
    }
    // What is found is shown: its text must name exactly those four parts.
    const std::string text = tessaro::FileVersionToText(*version);
    std::size_t position = 0;
    const tessaro::TFileVersion shown{NextPart(text, position), NextPart(text, position), NextPart(text, position),
                                      NextPart(text, position)};
    if (shown != *version || position != text.size() + 1) {
        std::abort();
    }
    return 0;
}
