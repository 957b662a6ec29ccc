#include "uFileVersion.h"

#if !defined(_WIN32)
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace tessaro {

std::string FileVersionToText(const TFileVersion& version)
{
    return std::to_string(version.Major) + '.' + std::to_string(version.Minor) + '.' + std::to_string(version.Release)
           + '.' + std::to_string(version.Build);
}

// ELF programs carry their version in a note; on Windows the version
// resource is read instead (uFileVersionWindows.cpp).
#if !defined(_WIN32)

namespace {

// The structures of one ELF class; a note header is the same in both.
struct TElf32 {
    using THeader = Elf32_Ehdr;
    using TSection = Elf32_Shdr;
    using TSegment = Elf32_Phdr;
};
struct TElf64 {
    using THeader = Elf64_Ehdr;
    using TSection = Elf64_Shdr;
    using TSegment = Elf64_Phdr;
};

template <typename T>
[[nodiscard]] constexpr T ByteSwapped(T value)
{
    static_assert(std::is_unsigned_v<T>);
    T result = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        result = static_cast<T>((result << 8) | (value & 0xFFU));
        value = static_cast<T>(value >> 8);
    }
    return result;
}

// Bounds-checked copies of ELF structures out of an image of either byte order.
class TElfImage {
public:
    TElfImage(TByteView image, bool bigEndian)
        : Image_(image)
        , Swap_(bigEndian != (std::endian::native == std::endian::big))
    {
    }

    [[nodiscard]] bool Contains(std::uint64_t offset, std::uint64_t length) const
    {
        // Subtracting after the first test avoids offset + length, which could wrap for huge
        // values. With 100 bytes, offset 90 and length 20 fail because only 10 remain.
        return offset <= Image_.size() && length <= Image_.size() - offset;
    }

    // The structure at offset as the file has it; fields go through Field.
    template <typename T>
    [[nodiscard]] std::optional<T> Read(std::uint64_t offset) const
    {
        static_assert(std::is_trivially_copyable_v<T>);
        if (!Contains(offset, sizeof(T))) {
            return std::nullopt;
        }
        T value;
        std::memcpy(&value, Image_.data() + offset, sizeof(T));
        return value;
    }

    // One field of a structure read above, in the host's byte order.
    template <typename T>
    [[nodiscard]] T Field(T value) const
    {
        return Swap_ ? ByteSwapped(value) : value;
    }

    [[nodiscard]] TByteView Slice(std::uint64_t offset, std::uint64_t length) const
    {
        return Image_.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    }

private:
    TByteView Image_;
    bool Swap_;
};

[[nodiscard]] constexpr std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment)
{
    // Leaves multiples alone and rounds the rest up: with alignment 8, 20 becomes 24 and 24 stays
    // 24.
    return (value + alignment - 1) / alignment * alignment;
}

[[nodiscard]] constexpr std::uint64_t NoteAlignment(std::uint64_t declared)
{
    // Areas often declare 0 or 1; everything but 8 is walked with 4-byte padding.
    return declared == 8 ? 8 : 4;
}

[[nodiscard]] bool IsVersionNote(std::uint64_t type, TByteView name, std::uint64_t descriptorSize)
{
    // The owner is stored with its terminating zero.
    return type == kVersionNoteType && descriptorSize == 8 && name.size() == kVersionNoteOwner.size() + 1
           && name.substr(0, kVersionNoteOwner.size()) == kVersionNoteOwner && name.back() == '\0';
}

// Walks the notes of one note area; alignment is 4 or 8 (the area's own).
std::optional<TFileVersion> FindInNotes(const TElfImage& image, std::uint64_t offset, std::uint64_t size,
                                        std::uint64_t alignment)
{
    if (!image.Contains(offset, size)) {
        return std::nullopt;
    }
    std::uint64_t position = 0;
    // Aligning past the last note can step beyond the end of the area.
    while (position <= size && size - position >= sizeof(Elf32_Nhdr)) {
        const auto note = image.Read<Elf32_Nhdr>(offset + position);
        if (!note) {
            return std::nullopt;
        }
        const std::uint64_t nameSize = image.Field(note->n_namesz);
        const std::uint64_t descriptorSize = image.Field(note->n_descsz);
        const std::uint64_t nameStart = position + sizeof(Elf32_Nhdr);
        const std::uint64_t descriptorStart = AlignUp(nameStart + nameSize, alignment);
        if (descriptorStart > size || descriptorSize > size - descriptorStart) {
            return std::nullopt;
        }
        if (IsVersionNote(image.Field(note->n_type), image.Slice(offset + nameStart, nameSize), descriptorSize)) {
            const auto words = image.Read<std::array<std::uint32_t, 2>>(offset + descriptorStart);
            const std::uint32_t mostSignificant = image.Field((*words)[0]);
            const std::uint32_t leastSignificant = image.Field((*words)[1]);
            return TFileVersion{static_cast<std::uint16_t>(mostSignificant >> 16),
                                static_cast<std::uint16_t>(mostSignificant & 0xFFFF),
                                static_cast<std::uint16_t>(leastSignificant >> 16),
                                static_cast<std::uint16_t>(leastSignificant & 0xFFFF)};
        }
        position = AlignUp(descriptorStart + descriptorSize, alignment);
    }
    return std::nullopt;
}

template <typename TClass>
std::optional<TFileVersion> FindInSections(const TElfImage& image, const typename TClass::THeader& header)
{
    using TSection = typename TClass::TSection;
    const std::uint64_t tableOffset = image.Field(header.e_shoff);
    const std::uint64_t entrySize = image.Field(header.e_shentsize);
    if (tableOffset == 0 || entrySize < sizeof(TSection) || !image.Contains(tableOffset, entrySize)) {
        return std::nullopt;
    }
    std::uint64_t count = image.Field(header.e_shnum);
    // More than 0xFF00 sections: the count sits in the first entry's size field.
    if (count == 0) {
        count = image.Field(image.Read<TSection>(tableOffset)->sh_size);
    }
    for (std::uint64_t index = 0; index < count; ++index) {
        const std::uint64_t entry = tableOffset + index * entrySize;
        const auto section = image.Read<TSection>(entry);
        if (!section || !image.Contains(entry, entrySize)) {
            break;
        }
        if (image.Field(section->sh_type) != SHT_NOTE) {
            continue;
        }
        if (auto version = FindInNotes(image, image.Field(section->sh_offset), image.Field(section->sh_size),
                                       NoteAlignment(image.Field(section->sh_addralign)))) {
            return version;
        }
    }
    return std::nullopt;
}

template <typename TClass>
std::optional<TFileVersion> FindInSegments(const TElfImage& image, const typename TClass::THeader& header)
{
    using TSegment = typename TClass::TSegment;
    const std::uint64_t tableOffset = image.Field(header.e_phoff);
    const std::uint64_t entrySize = image.Field(header.e_phentsize);
    if (tableOffset == 0 || entrySize < sizeof(TSegment)) {
        return std::nullopt;
    }
    const std::uint64_t count = image.Field(header.e_phnum);
    for (std::uint64_t index = 0; index < count; ++index) {
        const std::uint64_t entry = tableOffset + index * entrySize;
        const auto segment = image.Read<TSegment>(entry);
        if (!segment || !image.Contains(entry, entrySize)) {
            break;
        }
        if (image.Field(segment->p_type) != PT_NOTE) {
            continue;
        }
        if (auto version = FindInNotes(image, image.Field(segment->p_offset), image.Field(segment->p_filesz),
                                       NoteAlignment(image.Field(segment->p_align)))) {
            return version;
        }
    }
    return std::nullopt;
}

template <typename TClass>
std::optional<TFileVersion> FindInImage(const TElfImage& image)
{
    const auto header = image.Read<typename TClass::THeader>(0);
    if (!header) {
        return std::nullopt;
    }
    if (auto version = FindInSections<TClass>(image, *header)) {
        return version;
    }
    // Without usable section headers (a stripped-down file), the loaded note segments.
    return FindInSegments<TClass>(image, *header);
}

} // namespace

std::optional<TFileVersion> FindFileVersionNote(TByteView image)
{
    if (image.size() < EI_NIDENT || image.substr(0, SELFMAG) != ELFMAG) {
        return std::nullopt;
    }
    const auto fileClass = static_cast<std::uint8_t>(image[EI_CLASS]);
    const auto byteOrder = static_cast<std::uint8_t>(image[EI_DATA]);
    if (byteOrder != ELFDATA2LSB && byteOrder != ELFDATA2MSB) {
        return std::nullopt;
    }
    const TElfImage elf(image, byteOrder == ELFDATA2MSB);
    switch (fileClass) {
    case ELFCLASS32:
        return FindInImage<TElf32>(elf);
    case ELFCLASS64:
        return FindInImage<TElf64>(elf);
    default:
        return std::nullopt;
    }
}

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
