#pragma once

#include "uByteString.h"

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace tessaro {

// A four-part file version: major.minor.release.build, each 0 to 65535.
struct TFileVersion {
    std::uint16_t Major = 0;
    std::uint16_t Minor = 0;
    std::uint16_t Release = 0;
    std::uint16_t Build = 0;

    friend constexpr auto operator<=>(const TFileVersion&, const TFileVersion&) = default;
};

// The version note that tessaro_embed_file_version writes into a program:
// owner "Tessaro", type 1, two 32-bit words in the file's byte order,
// (major << 16 | minor) and (release << 16 | build).
inline constexpr std::string_view kVersionNoteOwner = "Tessaro";
inline constexpr std::uint32_t kVersionNoteType = 1;

// Looks for the version note in the bytes of an ELF file (32 or 64 bit, either
// byte order), in its note sections and, failing those, its note segments.
// Anything malformed or truncated gives no version; it never reads outside image.
[[nodiscard]] std::optional<TFileVersion> FindFileVersionNote(TByteView image);

// "2.10.300.4000": every part in decimal without leading zeros.
[[nodiscard]] std::string FileVersionToText(const TFileVersion& version);

// Maps the file read-only and looks for its version note; a file that cannot
// be opened or mapped gives no version. On Windows: the fixed file version of
// its version resource (path in UTF-8); none when it has no resource.
[[nodiscard]] std::optional<TFileVersion> ReadFileVersion(const std::string& path);

} // namespace tessaro
