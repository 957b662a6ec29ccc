#include "uHidReportDescriptor.h"

#include <array>
#include <cstddef>
#include <optional>

namespace tessaro {

namespace {

// Item prefix layout: bits 0-1 size code (0, 1, 2 or 4 data bytes), bits 2-3
// type, bits 4-7 tag.
enum class TItemType : std::uint8_t { Main = 0, Global = 1, Local = 2, Reserved = 3 };

constexpr std::uint8_t kLongItemPrefix = 0xFE;

constexpr std::uint8_t kMainInput = 0x8;
constexpr std::uint8_t kMainOutput = 0x9;
constexpr std::uint8_t kMainCollection = 0xA;
constexpr std::uint8_t kMainFeature = 0xB;
constexpr std::uint8_t kMainEndCollection = 0xC;

constexpr std::uint8_t kGlobalUsagePage = 0x0;
constexpr std::uint8_t kGlobalReportSize = 0x7;
constexpr std::uint8_t kGlobalReportId = 0x8;
constexpr std::uint8_t kGlobalReportCount = 0x9;
constexpr std::uint8_t kGlobalPush = 0xA;
constexpr std::uint8_t kGlobalPop = 0xB;

// Real descriptors push once or twice; a bound keeps a hostile one from
// growing the stack without end.
constexpr std::size_t kMaxPushDepth = 16;

// Report IDs are one byte on the wire and 0 is reserved; 0 stands for the one
// report of a device without IDs.
constexpr std::size_t kReportIdCount = 256;

// The longest report a 16-bit byte length can describe, the ID byte aside.
constexpr std::uint64_t kMaxReportBits = (std::uint64_t{0xFFFF} - 1) * 8;

enum TDirection : std::size_t { Input = 0, Output = 1, Feature = 2, DirectionCount = 3 };

// The part of the global item state that decides report layout.
struct TGlobals {
    std::uint32_t UsagePage = 0;
    std::uint32_t ReportSize = 0;
    std::uint32_t ReportCount = 0;
    std::uint32_t ReportId = 0;
};

class TParser {
public:
    explicit TParser(std::span<const std::uint8_t> descriptor) noexcept
        : Descriptor(descriptor)
    {
    }

    [[nodiscard]] std::optional<THidReportLengths> Run() noexcept
    {
        std::size_t position = 0;
        while (position < Descriptor.size()) {
            const std::uint8_t prefix = Descriptor[position];
            if (prefix == kLongItemPrefix) {
                // Long item: prefix, data size, tag, data. No long item tags are
                // defined, so its data is skipped.
                if (Descriptor.size() - position < 3) {
                    return std::nullopt;
                }
                const std::size_t dataSize = Descriptor[position + 1];
                if (Descriptor.size() - position - 3 < dataSize) {
                    return std::nullopt;
                }
                position += 3 + dataSize;
                continue;
            }
            const std::uint8_t sizeCode = prefix & 0x03;
            const std::size_t dataSize = sizeCode == 3 ? 4 : sizeCode;
            if (Descriptor.size() - position - 1 < dataSize) {
                return std::nullopt;
            }
            std::uint32_t value = 0;
            for (std::size_t i = 0; i < dataSize; ++i) {
                value |= std::uint32_t{Descriptor[position + 1 + i]} << (8 * i);
            }
            position += 1 + dataSize;

            const auto type = static_cast<TItemType>((prefix >> 2) & 0x03);
            const auto tag = static_cast<std::uint8_t>(prefix >> 4);
            bool itemOk = true;
            if (type == TItemType::Main) {
                itemOk = MainItem(tag);
            } else if (type == TItemType::Global) {
                itemOk = GlobalItem(tag, value);
            }
            // Local and reserved items do not change report layout.
            if (!itemOk) {
                return std::nullopt;
            }
        }
        if (CollectionDepth != 0) {
            return std::nullopt;
        }
        return Lengths();
    }

private:
    [[nodiscard]] bool MainItem(std::uint8_t tag) noexcept
    {
        switch (tag) {
        case kMainInput:
            return AddField(Input);
        case kMainOutput:
            return AddField(Output);
        case kMainFeature:
            return AddField(Feature);
        case kMainCollection:
            if (CollectionDepth == 0 && !TopLevelSeen) {
                TopLevelSeen = true;
                TopUsagePage = static_cast<std::uint16_t>(Globals.UsagePage);
            }
            ++CollectionDepth;
            return true;
        case kMainEndCollection:
            if (CollectionDepth == 0) {
                return false;
            }
            --CollectionDepth;
            return true;
        default:
            return true;
        }
    }

    [[nodiscard]] bool GlobalItem(std::uint8_t tag, std::uint32_t value) noexcept
    {
        switch (tag) {
        case kGlobalUsagePage:
            Globals.UsagePage = value;
            return true;
        case kGlobalReportSize:
            Globals.ReportSize = value;
            return true;
        case kGlobalReportCount:
            Globals.ReportCount = value;
            return true;
        case kGlobalReportId:
            if (value == 0 || value >= kReportIdCount) {
                return false;
            }
            Globals.ReportId = value;
            UsesReportIds = true;
            return true;
        case kGlobalPush:
            if (PushDepth == Stack.size()) {
                return false;
            }
            Stack[PushDepth++] = Globals;
            return true;
        case kGlobalPop:
            if (PushDepth == 0) {
                return false;
            }
            Globals = Stack[--PushDepth];
            return true;
        default:
            return true;
        }
    }

    [[nodiscard]] bool AddField(TDirection direction) noexcept
    {
        // Both factors are below 2^32, so neither the product nor the sum with
        // a total already bounded by kMaxReportBits can overflow.
        const std::uint64_t bits = std::uint64_t{Globals.ReportSize} * Globals.ReportCount;
        std::uint64_t& total = Bits[Globals.ReportId][direction];
        if (total + bits > kMaxReportBits) {
            return false;
        }
        total += bits;
        return true;
    }

    [[nodiscard]] THidReportLengths Lengths() const noexcept
    {
        std::array<std::uint64_t, DirectionCount> longest{};
        for (const auto& report : Bits) {
            for (std::size_t direction = 0; direction < DirectionCount; ++direction) {
                if (report[direction] > longest[direction]) {
                    longest[direction] = report[direction];
                }
            }
        }
        // Whole bytes of data plus the ID byte, which the platform counts even
        // for a device without report IDs; no data means no report at all.
        const auto byteLength = [](std::uint64_t bits) {
            return static_cast<std::uint16_t>(bits == 0 ? 0 : 1 + (bits + 7) / 8);
        };
        THidReportLengths lengths;
        lengths.InputReportByteLength = byteLength(longest[Input]);
        lengths.OutputReportByteLength = byteLength(longest[Output]);
        lengths.FeatureReportByteLength = byteLength(longest[Feature]);
        lengths.UsesReportIds = UsesReportIds;
        lengths.UsagePage = TopUsagePage;
        return lengths;
    }

    std::span<const std::uint8_t> Descriptor;
    TGlobals Globals;
    std::array<TGlobals, kMaxPushDepth> Stack{};
    std::size_t PushDepth = 0;
    std::size_t CollectionDepth = 0;
    bool UsesReportIds = false;
    bool TopLevelSeen = false;
    std::uint16_t TopUsagePage = 0;
    std::array<std::array<std::uint64_t, DirectionCount>, kReportIdCount> Bits{};
};

} // namespace

THidReportLengths ParseReportDescriptor(std::span<const std::uint8_t> descriptor) noexcept
{
    return TParser(descriptor).Run().value_or(THidReportLengths{});
}

} // namespace tessaro
