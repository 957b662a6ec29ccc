/*
 * Checks how a version is found in the notes of an ELF image, how it is written as text, and how
 * it is read from a file. The image tests assemble small files in memory: TElfImage encodes
 * numbers in the wanted width and byte order, joins them into notes and tables, and puts a header
 * in front whose offsets match the order of the parts. Malformed and shortened images are copied
 * into TGuardedBytes before the search, so that an overrun stops the test. The file tests rely on
 * a version embedded in the running program and on probe files whose paths come from macros.
 */
#include "uFileVersion.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace tessaro {
namespace {

// Holds bytes so that they end exactly where an unreadable page begins: a
// read past the end faults at once instead of going unnoticed.
class TGuardedBytes {
public:
    // A constructor cannot report failure by a result, so callers must check IsValid before they
    // trust a test on View.
    explicit TGuardedBytes(TByteView bytes)
    {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        // Rounds the data up to whole pages and adds one for the guard. With 4096-byte pages, 100
        // bytes give 4096 + 4096 = 8192; no bytes give 4096, the guard alone, so mmap is not asked
        // for a zero length.
        Pages_ = (bytes.size() + page - 1) / page * page + page;
        Base_ = ::mmap(nullptr, Pages_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (Base_ == MAP_FAILED) {
            return;
        }
        // The guard is the last page of the mapping. In the 100-byte example it begins at 4096 and
        // the data at 3996, so the start address can have any alignment. Reads before the start
        // are not caught there, since they land in the zeroed rest of the page.
        char* guard = static_cast<char*>(Base_) + Pages_ - page;
        Guarded_ = ::mprotect(guard, page, PROT_NONE) == 0;
        char* start = guard - bytes.size();
        // The data pointer of an empty view may be null, which memcpy does not accept even for a
        // length of zero.
        if (!bytes.empty()) {
            std::memcpy(start, bytes.data(), bytes.size());
        }
        View_ = TByteView(start, bytes.size());
    }
    ~TGuardedBytes()
    {
        // Unmaps data and guard together, also when only mprotect failed.
        if (Base_ != MAP_FAILED) {
            ::munmap(Base_, Pages_);
        }
    }
    // A copy would unmap the same pages a second time.
    TGuardedBytes(const TGuardedBytes&) = delete;
    TGuardedBytes& operator=(const TGuardedBytes&) = delete;
    [[nodiscard]] bool IsValid() const { return Base_ != MAP_FAILED && Guarded_; }
    [[nodiscard]] TByteView View() const { return View_; }

private:
    // Length of the whole mapping in bytes, guard included, not a number of pages.
    std::size_t Pages_ = 0;
    void* Base_ = MAP_FAILED;
    bool Guarded_ = false;
    // Points into the mapping, so it must not be used after this object is gone.
    TByteView View_;
};

// ---- ELF images from named parts ----

struct TElfKind {
    bool Wide;      // 64-bit layout
    bool BigEndian; // byte order of every field
};

// Keeps the low bytes of the value and drops the rest without notice: 0x12345 in 2 bytes becomes
// 0x2345. More than 8 bytes would shift by 64 or more, which is undefined.
TByteString Unsigned(std::uint64_t value, unsigned bytes, bool bigEndian)
{
    TByteString out(bytes, '\0');
    for (unsigned i = 0; i < bytes; ++i) {
        // For 0x1234 in 2 bytes the shifts are 0, 8 in little-endian order, giving 34 12, and 8, 0
        // in big-endian order, giving 12 34.
        const unsigned shift = 8 * (bigEndian ? bytes - 1 - i : i);
        out[i] = ToChar(static_cast<std::uint8_t>(value >> shift));
    }
    return out;
}

// Holds nothing but the kind; the methods return separate byte strings for the caller to join.
// Nothing checks that offsets and counts fit the parts, which lets a test describe a broken file.
class TElfImage {
public:
    explicit TElfImage(TElfKind kind)
        : Kind_(kind)
    {
    }

    [[nodiscard]] TByteString U16(std::uint64_t value) const { return Unsigned(value, 2, Kind_.BigEndian); }
    [[nodiscard]] TByteString U32(std::uint64_t value) const { return Unsigned(value, 4, Kind_.BigEndian); }
    // An address or offset: 8 bytes wide in the 64-bit layout.
    [[nodiscard]] TByteString Word(std::uint64_t value) const
    {
        return Kind_.Wide ? Unsigned(value, 8, Kind_.BigEndian) : U32(value);
    }

    // These three sizes must equal the lengths that Header, Section and Segment produce, because
    // offsets are computed from them before the parts are joined.
    [[nodiscard]] std::uint64_t HeaderSize() const { return Kind_.Wide ? 64 : 52; }
    [[nodiscard]] std::uint64_t SectionEntrySize() const { return Kind_.Wide ? 64 : 40; }
    [[nodiscard]] std::uint64_t SegmentEntrySize() const { return Kind_.Wide ? 56 : 32; }

    [[nodiscard]] TByteString Note(std::string_view owner, std::uint32_t type, TByteView descriptor) const
    {
        TByteString name(owner);
        // The closing zero counts in the owner size: "Tessaro" is stored as 8 and needs no
        // padding, "Tessarix" as 9 and is padded to 12.
        name += '\0';
        // The sizes are those before padding, so a reader has to round up by itself to find the
        // next part.
        return U32(name.size()) + U32(descriptor.size()) + U32(type) + Padded(name) + Padded(TByteString(descriptor));
    }

    [[nodiscard]] TByteString VersionDescriptor(std::uint16_t major, std::uint16_t minor, std::uint16_t release,
                                                std::uint16_t build) const
    {
        // Version 2.10.300.4000 becomes the words 0x0002000A and 0x012C0FA0. The parts are widened
        // before the shift because 65535 shifted left by 16 does not fit a signed 32-bit int.
        return U32((std::uint32_t{major} << 16) | minor) + U32((std::uint32_t{release} << 16) | build);
    }

    [[nodiscard]] TByteString Header(std::uint64_t segmentsAt, std::uint64_t segmentCount, std::uint64_t sectionsAt,
                                     std::uint64_t sectionCount) const
    {
        // The literal is split because a hex escape takes in the hex digits after it, so the E
        // would join \x7F. With the four bytes for width, byte order, version and the first zero,
        // the identity comes to 16 bytes in total.
        const TByteString identity = TByteString("\x7F"
                                                 "ELF",
                                                 4)
                                     + ToChar(Kind_.Wide ? 2 : 1) + ToChar(Kind_.BigEndian ? 2 : 1) + ToChar(1)
                                     + TByteString(9, '\0');
        return identity + U16(2) /* executable */ + U16(62) + U32(1) + Word(0) /* entry */ + Word(segmentsAt)
               + Word(sectionsAt) + U32(0) /* flags */ + U16(HeaderSize()) + U16(SegmentEntrySize()) + U16(segmentCount)
               + U16(SectionEntrySize()) + U16(sectionCount) + U16(0);
    }

    [[nodiscard]] TByteString Section(std::uint32_t type, std::uint64_t offset, std::uint64_t size,
                                      std::uint64_t alignment) const
    {
        return U32(0) /* name */ + U32(type) + Word(2) /* allocated */ + Word(0) /* address */ + Word(offset)
               + Word(size) + U32(0) + U32(0) + Word(alignment) + Word(0);
    }

    [[nodiscard]] TByteString Segment(std::uint32_t type, std::uint64_t offset, std::uint64_t size,
                                      std::uint64_t alignment) const
    {
        // The flags word stands second in the 64-bit layout but second to last in the 32-bit one,
        // so the two entries differ in order as well as width.
        if (Kind_.Wide) {
            return U32(type) + U32(4) /* readable */ + Word(offset) + Word(0) + Word(0) + Word(size) + Word(size)
                   + Word(alignment);
        }
        return U32(type) + Word(offset) + Word(0) + Word(0) + Word(size) + Word(size) + U32(4) + Word(alignment);
    }

    // Header, notes, then a section table: the null section and one note section.
    [[nodiscard]] TByteString WithNoteSection(const TByteString& notes) const
    {
        // With one 28-byte version note in the 64-bit layout, the notes begin at 64 and the table
        // at 92. That is no multiple of 8, so the table entries lie unaligned.
        const std::uint64_t notesAt = HeaderSize();
        const std::uint64_t sectionsAt = notesAt + notes.size();
        return Header(0, 0, sectionsAt, 2) + notes + Section(0, 0, 0, 0) + Section(7, notesAt, notes.size(), 4);
    }

    // Header, one note segment, the notes; no section table.
    [[nodiscard]] TByteString WithNoteSegment(const TByteString& notes) const
    {
        // In the 64-bit layout the notes begin at 64 + 56 = 120, right after the single segment
        // entry.
        const std::uint64_t notesAt = HeaderSize() + SegmentEntrySize();
        return Header(HeaderSize(), 1, 0, 0) + Segment(4, notesAt, notes.size(), 4) + notes;
    }

private:
    static TByteString Padded(TByteString bytes)
    {
        // Rounds up to a multiple of 4: 5 becomes 8, 9 becomes 12, and 0 and 8 stay.
        bytes.resize((bytes.size() + 3) / 4 * 4, '\0');
        return bytes;
    }

    TElfKind Kind_;
};

// Together the two kinds cover both widths and both byte orders.
constexpr TElfKind k64Little{true, false};
constexpr TElfKind k32Big{false, true};

TEST(FileVersionNote, FoundInEitherLayoutAndByteOrder)
{
    const TElfImage wide(k64Little);
    EXPECT_EQ(
        FindFileVersionNote(wide.WithNoteSection(wide.Note("Tessaro", 1, wide.VersionDescriptor(2, 10, 300, 4000)))),
        (TFileVersion{2, 10, 300, 4000}));
    const TElfImage narrow(k32Big);
    EXPECT_EQ(FindFileVersionNote(
                  narrow.WithNoteSection(narrow.Note("Tessaro", 1, narrow.VersionDescriptor(65535, 0, 1, 65535)))),
              (TFileVersion{65535, 0, 1, 65535}));
    // Without a section table the note segment is searched.
    EXPECT_EQ(FindFileVersionNote(wide.WithNoteSegment(wide.Note("Tessaro", 1, wide.VersionDescriptor(1, 2, 3, 4)))),
              (TFileVersion{1, 2, 3, 4}));
}

TEST(FileVersionNote, SkipsOtherNotesBeforeIt)
{
    const TElfImage image(k64Little);
    // Odd-sized owner and descriptor: the padding must be stepped over.
    const TByteString buildId = image.Note("GNU", 3, TByteString("\x01\x02\x03\x04\x05", 5));
    // Has the wanted type and descriptor size, so the owner alone tells it apart. The first two
    // notes take 24 and 32 bytes, which puts ours at offset 56 of the area.
    const TByteString foreign = image.Note("Tessarix", 1, image.VersionDescriptor(9, 9, 9, 9));
    const TByteString ours = image.Note("Tessaro", 1, image.VersionDescriptor(7, 6, 5, 4));
    EXPECT_EQ(FindFileVersionNote(image.WithNoteSection(buildId + foreign + ours)), (TFileVersion{7, 6, 5, 4}));
}

TEST(FileVersionNote, MalformedOrForeignGivesNoVersion)
{
    const TElfImage image(k64Little);
    const TByteString version = image.VersionDescriptor(2, 10, 300, 4000);
    struct TRow {
        const char* What;
        TByteString Image;
    };
    // Most rows change one thing in an otherwise good image; "Tessari" even keeps the owner's
    // length. An owner size of 0xFFFFFFFF rounded up to 4 in 32-bit arithmetic would wrap to 0 and
    // look harmless. The last row puts the section table far beyond a file of 64 + 128 bytes.
    const TRow rows[] = {
        {"empty", TByteString()},
        {"not ELF", TByteString(64, 'x')},
        {"header only", image.Header(0, 0, 0, 0).substr(0, 40)},
        {"owner differs", image.WithNoteSection(image.Note("Tessari", 1, version))},
        {"type differs", image.WithNoteSection(image.Note("Tessaro", 2, version))},
        {"descriptor too short", image.WithNoteSection(image.Note("Tessaro", 1, version.substr(0, 4)))},
        {"no note at all", image.WithNoteSection(TByteString())},
        // An owner size that runs far past the end of the note area.
        {"owner size too large", image.WithNoteSection(image.U32(0xFFFFFFFF) + image.U32(8) + image.U32(1)
                                                       + TByteString("Tessaro\0", 8) + version)},
        {"section table outside the file", image.Header(0, 0, 0xFFFFFFFFFFFF, 2) + TByteString(128, '\0')},
    };
    for (const TRow& row : rows) {
        const TGuardedBytes guarded(row.Image);
        // Without the mapping the view would be empty, and the row could pass without testing its
        // image.
        ASSERT_TRUE(guarded.IsValid());
        EXPECT_EQ(FindFileVersionNote(guarded.View()), std::nullopt) << row.What;
    }
}

// The note area ends the file, and neither a view that cuts the last note
// short nor a last note whose end is not aligned may lead to reads past it.
TEST(FileVersionNote, NeverReadsPastTheView)
{
    const TElfImage image(k64Little);
    const TByteString notes = image.Note("Tessaro", 1, image.VersionDescriptor(2, 10, 300, 4000));
    const std::uint64_t notesAt = image.HeaderSize() + image.SegmentEntrySize();
    const TByteString full =
        image.Header(image.HeaderSize(), 1, 0, 0) + image.Segment(4, notesAt, notes.size(), 4) + notes;
    {
        const TGuardedBytes guarded(full);
        ASSERT_TRUE(guarded.IsValid());
        // Shows that the uncut image does give a version; otherwise the cut images could give none
        // for an unrelated reason.
        ASSERT_TRUE(FindFileVersionNote(guarded.View()).has_value());
    }
    // The file has 120 + 28 = 148 bytes, and the segment goes on claiming 28 for the note. Cuts of
    // 1 to 8 take away part or all of the descriptor.
    for (std::size_t cut = 1; cut <= 8; ++cut) {
        const TGuardedBytes guarded(TByteView(full).substr(0, full.size() - cut));
        ASSERT_TRUE(guarded.IsValid());
        EXPECT_EQ(FindFileVersionNote(guarded.View()), std::nullopt) << "cut " << cut;
    }

    // A last note of 12 header bytes and a 2-byte descriptor, unpadded: the
    // next note would start 2 bytes past the end of the area and the file.
    const TByteString unpadded = image.U32(0) + image.U32(2) + image.U32(1) + TByteString("\x01\x02", 2);
    // The 14 bytes round up to 16 with either alignment, so the next note would start at 136 in a
    // file of 134 bytes. An unsigned "bytes left" computed from that would wrap to a huge number.
    for (const std::uint64_t alignment : {4u, 8u}) {
        const TByteString file = image.Header(image.HeaderSize(), 1, 0, 0)
                                 + image.Segment(4, notesAt, unpadded.size(), alignment) + unpadded;
        const TGuardedBytes guarded(file);
        ASSERT_TRUE(guarded.IsValid());
        EXPECT_EQ(FindFileVersionNote(guarded.View()), std::nullopt) << "alignment " << alignment;
    }
}

TEST(FileVersionText, EveryPartInFullDecimal)
{
    EXPECT_EQ(FileVersionToText({2, 10, 300, 4000}), "2.10.300.4000");
    EXPECT_EQ(FileVersionToText({65535, 65535, 65535, 65535}), "65535.65535.65535.65535");
    EXPECT_EQ(FileVersionToText({1, 0, 1, 0}), "1.0.1.0");
}

TEST(FileVersionFile, ReadsTheNoteTheBuildEmbedded)
{
    // On Linux this path leads to the running program, so the test program itself must be built
    // with version 2.10.300.4000.
    EXPECT_EQ(ReadFileVersion("/proc/self/exe"), (TFileVersion{2, 10, 300, 4000}));
    const auto project = ReadFileVersion(TESSARO_PROBE_PROJECT);
    ASSERT_TRUE(project.has_value());
    EXPECT_EQ(FileVersionToText(*project), TESSARO_PROJECT_VERSION);
    EXPECT_EQ(ReadFileVersion(TESSARO_PROBE_PLAIN), std::nullopt);
    EXPECT_EQ(ReadFileVersion("/nonexistent/tessaro"), std::nullopt);
    // Linux lets a folder be opened for reading and fails only at the read, so a successful open
    // proves nothing yet.
    EXPECT_EQ(ReadFileVersion("/proc/self"), std::nullopt) << "a folder";
}

} // namespace
} // namespace tessaro
