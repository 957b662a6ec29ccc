#include "uFileVersion.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstddef>

namespace tessaro {

namespace {

constexpr std::uint32_t kSectionNote = 7; // SHT_NOTE
constexpr std::uint32_t kSegmentNote = 4; // PT_NOTE

// Bounds-checked reads of a little- or big-endian ELF image.
class TElfReader {
public:
    TElfReader(TByteView image, bool bigEndian)
        : Image_(image)
        , BigEndian_(bigEndian)
    {
    }

    [[nodiscard]] bool Contains(std::uint64_t offset, std::uint64_t length) const
    {
        return offset <= Image_.size() && length <= Image_.size() - offset;
    }

    // Callers check Contains first.
    [[nodiscard]] std::uint64_t Unsigned(std::uint64_t offset, unsigned bytes) const
    {
        std::uint64_t value = 0;
        for (unsigned i = 0; i < bytes; ++i) {
            const unsigned index = BigEndian_ ? i : bytes - 1 - i;
            value = (value << 8) | ByteAt(Image_, static_cast<std::size_t>(offset + index));
        }
        return value;
    }

    [[nodiscard]] TByteView Slice(std::uint64_t offset, std::uint64_t length) const
    {
        return Image_.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    }

private:
    TByteView Image_;
    bool BigEndian_;
};

[[nodiscard]] constexpr std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// Walks the notes of one note area; alignment is 4 or 8 (the area's own).
std::optional<TFileVersion> FindInNotes(const TElfReader& reader, std::uint64_t offset, std::uint64_t size,
                                        std::uint64_t alignment)
{
    if (!reader.Contains(offset, size)) {
        return std::nullopt;
    }
    std::uint64_t position = 0;
    // Aligning past the last note can step beyond the end of the area.
    while (position <= size && size - position >= 12) {
        const std::uint64_t nameSize = reader.Unsigned(offset + position, 4);
        const std::uint64_t descriptorSize = reader.Unsigned(offset + position + 4, 4);
        const std::uint64_t type = reader.Unsigned(offset + position + 8, 4);
        const std::uint64_t nameStart = position + 12;
        const std::uint64_t descriptorStart = AlignUp(nameStart + nameSize, alignment);
        if (descriptorStart > size || descriptorSize > size - descriptorStart) {
            return std::nullopt;
        }
        // The owner is stored with its terminating zero.
        const TByteView name = reader.Slice(offset + nameStart, nameSize);
        if (type == kVersionNoteType && descriptorSize == 8 && nameSize == kVersionNoteOwner.size() + 1
            && name.substr(0, kVersionNoteOwner.size()) == kVersionNoteOwner && name.back() == '\0') {
            const auto mostSignificant = reader.Unsigned(offset + descriptorStart, 4);
            const auto leastSignificant = reader.Unsigned(offset + descriptorStart + 4, 4);
            return TFileVersion{static_cast<std::uint16_t>(mostSignificant >> 16),
                                static_cast<std::uint16_t>(mostSignificant & 0xFFFF),
                                static_cast<std::uint16_t>(leastSignificant >> 16),
                                static_cast<std::uint16_t>(leastSignificant & 0xFFFF)};
        }
        position = AlignUp(descriptorStart + descriptorSize, alignment);
    }
    return std::nullopt;
}

[[nodiscard]] constexpr std::uint64_t NoteAlignment(std::uint64_t declared)
{
    return declared == 8 ? 8 : 4;
}

} // namespace

std::optional<TFileVersion> FindFileVersionNote(TByteView image)
{
    if (image.size() < 16
        || image.substr(0, 4)
               != "\x7F"
                  "ELF") {
        return std::nullopt;
    }
    const std::uint8_t fileClass = ByteAt(image, 4);
    const std::uint8_t byteOrder = ByteAt(image, 5);
    if ((fileClass != 1 && fileClass != 2) || (byteOrder != 1 && byteOrder != 2)) {
        return std::nullopt;
    }
    const bool wide = fileClass == 2;
    const TElfReader reader(image, byteOrder == 2);
    const unsigned word = wide ? 8 : 4;

    // Header fields: the offsets differ between the 32- and 64-bit layouts.
    const std::uint64_t headerSize = wide ? 64 : 52;
    if (!reader.Contains(0, headerSize)) {
        return std::nullopt;
    }
    const std::uint64_t programOffset = reader.Unsigned(wide ? 32 : 28, word);
    const std::uint64_t sectionOffset = reader.Unsigned(wide ? 40 : 32, word);
    const std::uint64_t programEntrySize = reader.Unsigned(wide ? 54 : 42, 2);
    const std::uint64_t programCount = reader.Unsigned(wide ? 56 : 44, 2);
    const std::uint64_t sectionEntrySize = reader.Unsigned(wide ? 58 : 46, 2);
    std::uint64_t sectionCount = reader.Unsigned(wide ? 60 : 48, 2);

    const std::uint64_t minimumSectionEntry = wide ? 64 : 40;
    if (sectionOffset != 0 && sectionEntrySize >= minimumSectionEntry
        && reader.Contains(sectionOffset, sectionEntrySize)) {
        // More than 0xFF00 sections: the count sits in the first entry's size field.
        if (sectionCount == 0) {
            sectionCount = reader.Unsigned(sectionOffset + (wide ? 32 : 20), word);
        }
        for (std::uint64_t index = 0; index < sectionCount; ++index) {
            const std::uint64_t entry = sectionOffset + index * sectionEntrySize;
            if (!reader.Contains(entry, sectionEntrySize)) {
                break;
            }
            if (reader.Unsigned(entry + 4, 4) != kSectionNote) {
                continue;
            }
            const std::uint64_t offset = reader.Unsigned(entry + (wide ? 24 : 16), word);
            const std::uint64_t size = reader.Unsigned(entry + (wide ? 32 : 20), word);
            const std::uint64_t alignment = reader.Unsigned(entry + (wide ? 48 : 32), word);
            if (auto version = FindInNotes(reader, offset, size, NoteAlignment(alignment))) {
                return version;
            }
        }
    }

    // Without usable section headers (a stripped-down file), the loaded note segments.
    const std::uint64_t minimumProgramEntry = wide ? 56 : 32;
    if (programOffset != 0 && programEntrySize >= minimumProgramEntry) {
        for (std::uint64_t index = 0; index < programCount; ++index) {
            const std::uint64_t entry = programOffset + index * programEntrySize;
            if (!reader.Contains(entry, programEntrySize)) {
                break;
            }
            if (reader.Unsigned(entry, 4) != kSegmentNote) {
                continue;
            }
            const std::uint64_t offset = reader.Unsigned(entry + (wide ? 8 : 4), word);
            const std::uint64_t size = reader.Unsigned(entry + (wide ? 32 : 16), word);
            const std::uint64_t alignment = reader.Unsigned(entry + (wide ? 48 : 28), word);
            if (auto version = FindInNotes(reader, offset, size, NoteAlignment(alignment))) {
                return version;
            }
        }
    }
    return std::nullopt;
}

std::string FileVersionToText(const TFileVersion& version)
{
    return std::to_string(version.Major) + '.' + std::to_string(version.Minor) + '.' + std::to_string(version.Release)
           + '.' + std::to_string(version.Build);
}

// On Windows the version resource is read instead (uFileVersionWindows.cpp).
#if !defined(_WIN32)

namespace {

class TFileDescriptor {
public:
    explicit TFileDescriptor(int descriptor)
        : Descriptor_(descriptor)
    {
    }
    ~TFileDescriptor()
    {
        if (Descriptor_ >= 0) {
            ::close(Descriptor_);
        }
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    [[nodiscard]] int Get() const { return Descriptor_; }

private:
    int Descriptor_;
};

class TReadOnlyMapping {
public:
    TReadOnlyMapping(int descriptor, std::size_t size)
        : Address_(::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0))
        , Size_(size)
    {
    }
    ~TReadOnlyMapping()
    {
        if (Address_ != MAP_FAILED) {
            ::munmap(Address_, Size_);
        }
    }
    TReadOnlyMapping(const TReadOnlyMapping&) = delete;
    TReadOnlyMapping& operator=(const TReadOnlyMapping&) = delete;
    [[nodiscard]] bool IsValid() const { return Address_ != MAP_FAILED; }
    [[nodiscard]] TByteView Bytes() const { return {static_cast<const char*>(Address_), Size_}; }

private:
    void* Address_;
    std::size_t Size_;
};

} // namespace

std::optional<TFileVersion> ReadFileVersion(const std::string& path)
{
    const TFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) {
        return std::nullopt;
    }
    const TReadOnlyMapping mapping(file.Get(), static_cast<std::size_t>(status.st_size));
    if (!mapping.IsValid()) {
        return std::nullopt;
    }
    return FindFileVersionNote(mapping.Bytes());
}

#endif // !_WIN32

} // namespace tessaro
