#include "uHidReportDescriptor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace tessaro {

// Lets GoogleTest compare and print lengths as one value.
bool operator==(const THidReportLengths& a, const THidReportLengths& b)
{
    return std::tie(a.InputReportByteLength, a.OutputReportByteLength, a.FeatureReportByteLength, a.UsesReportIds)
           == std::tie(b.InputReportByteLength, b.OutputReportByteLength, b.FeatureReportByteLength, b.UsesReportIds);
}

void PrintTo(const THidReportLengths& lengths, std::ostream* out)
{
    *out << "{in " << lengths.InputReportByteLength << ", out " << lengths.OutputReportByteLength << ", feature "
         << lengths.FeatureReportByteLength << (lengths.UsesReportIds ? ", IDs" : ", no IDs") << "}";
}

namespace {

using TBytes = std::vector<std::uint8_t>;

TBytes Concat(std::initializer_list<TBytes> parts)
{
    TBytes all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// A short item: prefix (tag and type, size bits clear) and dataSize bytes of
// value, little-endian; dataSize is 0, 1, 2 or 4.
TBytes ShortItem(std::uint8_t prefix, std::uint32_t value, std::size_t dataSize)
{
    const std::uint8_t sizeCode = dataSize == 4 ? 3 : static_cast<std::uint8_t>(dataSize);
    TBytes item{static_cast<std::uint8_t>(prefix | sizeCode)};
    for (std::size_t i = 0; i < dataSize; ++i) {
        item.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    return item;
}

// The same item with the fewest data bytes that hold value.
TBytes Global(std::uint8_t prefix, std::uint32_t value)
{
    return ShortItem(prefix, value, value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : 4);
}

TBytes UsagePage(std::uint32_t page)
{
    return Global(0x04, page);
}
TBytes Usage(std::uint32_t usage)
{
    return Global(0x08, usage);
}
TBytes ReportSize(std::uint32_t bits)
{
    return Global(0x74, bits);
}
TBytes ReportId(std::uint32_t id)
{
    return Global(0x84, id);
}
TBytes ReportCount(std::uint32_t count)
{
    return Global(0x94, count);
}
TBytes Push()
{
    return {0xA4};
}
TBytes Pop()
{
    return {0xB4};
}
TBytes Collection()
{
    return {0xA1, 0x01};
}
TBytes EndCollection()
{
    return {0xC0};
}
TBytes Input()
{
    return {0x81, 0x02};
}
TBytes Output()
{
    return {0x91, 0x02};
}
TBytes Feature()
{
    return {0xB1, 0x02};
}
TBytes LongItem(std::uint8_t tag, const TBytes& data)
{
    return Concat({{0xFE, static_cast<std::uint8_t>(data.size()), tag}, data});
}

// count bytes of one direction: Report Size 8, Report Count count, main item.
TBytes Bytes(std::uint32_t count, const TBytes& mainItem)
{
    return Concat({ReportSize(8), ReportCount(count), mainItem});
}

THidReportLengths Lengths(std::uint16_t input, std::uint16_t output, std::uint16_t feature, bool ids)
{
    return {input, output, feature, ids};
}

const THidReportLengths kUnparsable{};

TBytes FromHex(const std::string& hex)
{
    TBytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

struct TFixtureRow {
    std::string Case;
    THidReportLengths Expected;
    TBytes Descriptor;
};

std::vector<TFixtureRow> ReadFixture()
{
    std::ifstream file(TESSARO_HID_DESCRIPTORS_TSV);
    std::vector<TFixtureRow> rows;
    std::string line;
    std::getline(file, line); // column names
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        TFixtureRow row;
        unsigned input = 0, output = 0, feature = 0;
        std::string hex;
        fields >> row.Case >> input >> output >> feature >> hex;
        if (!fields) {
            ADD_FAILURE() << "unreadable fixture line: " << line;
        }
        row.Expected = Lengths(static_cast<std::uint16_t>(input), static_cast<std::uint16_t>(output),
                               static_cast<std::uint16_t>(feature), false);
        row.Descriptor = FromHex(hex);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Real descriptors against the lengths the platform's HID stack reported for
// them: catches wrong rounding, a missed ID byte, summing instead of taking
// the longest report, and mis-sized item skipping on real-world layouts.
TEST(ParseReportDescriptor, MatchesPlatformLengthsOfRealDevices)
{
    const auto rows = ReadFixture();
    ASSERT_EQ(rows.size(), 25u) << "fixture " << TESSARO_HID_DESCRIPTORS_TSV << " not read whole";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Case);
        const auto lengths = ParseReportDescriptor(row.Descriptor);
        EXPECT_EQ(lengths.InputReportByteLength, row.Expected.InputReportByteLength);
        EXPECT_EQ(lengths.OutputReportByteLength, row.Expected.OutputReportByteLength);
        EXPECT_EQ(lengths.FeatureReportByteLength, row.Expected.FeatureReportByteLength);
    }
}

struct TCase {
    const char* Name;
    TBytes Descriptor;
    THidReportLengths Expected;
};

void PrintTo(const TCase& c, std::ostream* out)
{
    *out << c.Name;
}

class ParseReportDescriptorCases : public testing::TestWithParam<TCase> {};

TEST_P(ParseReportDescriptorCases, GivesLengths)
{
    EXPECT_EQ(ParseReportDescriptor(GetParam().Descriptor), GetParam().Expected);
}

std::string CaseName(const testing::TestParamInfo<TCase>& info)
{
    return info.param.Name;
}

// A vendor-defined layout with 64-byte reports both ways under report ID 0x3F,
// the shape of the reports this program exchanges.
const TBytes kVendorDevice = Concat({UsagePage(0xFF00), Usage(0x01), Collection(), ReportId(0x3F), Usage(0x01),
                                     Bytes(63, Input()), Usage(0x01), Bytes(63, Output()), EndCollection()});

const TCase kLayouts[] = {
    TCase{"VendorDevice", kVendorDevice, Lengths(64, 64, 0, true)},
    // The platform counts an ID byte even where the device sends none.
    TCase{"NoReportIdsStillCountIdByte", Concat({Collection(), Bytes(8, Input()), EndCollection()}),
          Lengths(9, 0, 0, false)},
    TCase{"BitFieldsRoundUpToWholeBytes",
          Concat({ReportSize(1), ReportCount(3), Input(), ReportCount(6), Input(), ReportCount(1), Feature()}),
          Lengths(3, 0, 2, false)},
    // Longest report per direction, not the sum over report IDs; fields of
    // one ID add up even when other IDs come between them.
    TCase{"LongestReportOverIds",
          Concat({ReportId(1), Bytes(2, Input()), Bytes(3, Output()), ReportId(2), Bytes(10, Input()), ReportId(1),
                  Bytes(1, Output()), Bytes(4, Feature())}),
          Lengths(11, 5, 5, true)},
    // One hidraw node carries every top-level collection of the descriptor.
    TCase{"LongestOverTopLevelCollections",
          Concat({Collection(), ReportId(1), Bytes(4, Input()), EndCollection(), Collection(), ReportId(2),
                  Bytes(9, Output()), EndCollection()}),
          Lengths(5, 10, 0, true)},
    TCase{"ReportIdWithoutFieldsStillMeansIds", Concat({ReportId(5), Collection(), EndCollection()}),
          Lengths(0, 0, 0, true)},
    TCase{"EmptyDescriptor", TBytes{}, Lengths(0, 0, 0, false)},
    TCase{"FieldsWithoutBitsMakeNoReport", Concat({ReportSize(8), ReportCount(0), Input(), Output()}),
          Lengths(0, 0, 0, false)},
    // Pop brings back Report ID, Size and Count as they were at Push.
    TCase{"PopRestoresIdSizeAndCount",
          Concat({ReportId(1), Bytes(20, {}), Push(), ReportId(2), ReportCount(7), Input(), Pop(), Input()}),
          Lengths(21, 0, 0, true)},
    // Data bytes of skipped items look like main items; a wrong skip counts them.
    TCase{"LongItemSkippedWhole", Concat({LongItem(0x01, Concat({Input(), Bytes(200, Output())})), Bytes(2, Input())}),
          Lengths(3, 0, 0, false)},
    TCase{"FourByteLocalItemSkippedWhole", Concat({ShortItem(0x08, 0x02810291, 4), Bytes(2, Input())}),
          Lengths(3, 0, 0, false)},
    TCase{"ReservedTypeItemSkippedWhole", Concat({ShortItem(0x0C, 0x02810281, 4), Bytes(2, Input())}),
          Lengths(3, 0, 0, false)},
    TCase{"MultiByteValuesAreLittleEndian",
          Concat({ReportSize(8), ShortItem(0x94, 0x0102, 2), Input(), ShortItem(0x94, 0x00000003, 4), Output()}),
          Lengths(259, 4, 0, false)},
    TCase{"LongestReportTheLengthCanHold", Bytes(65534, Input()), Lengths(65535, 0, 0, false)},
};
INSTANTIATE_TEST_SUITE_P(Layouts, ParseReportDescriptorCases, testing::ValuesIn(kLayouts), CaseName);

// Each broken descriptor holds a valid field before its fault, so a parser
// that skips past the fault would report a length instead of none.
const TBytes kField = Bytes(4, Input());

TBytes Repeat(const TBytes& part, std::size_t times)
{
    TBytes all;
    for (std::size_t i = 0; i < times; ++i) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

const TCase kUnparsableCases[] = {
    TCase{"TruncatedShortItem", Concat({kField, {0x75}}), kUnparsable},
    TCase{"TruncatedFourByteItem", Concat({kField, {0x97, 0x01, 0x00}}), kUnparsable},
    TCase{"TruncatedLongItemHeader", Concat({kField, {0xFE, 0x02}}), kUnparsable},
    TCase{"TruncatedLongItemData", Concat({kField, {0xFE, 0x04, 0x01, 0xAA, 0xBB, 0xCC}}), kUnparsable},
    TCase{"PopWithoutPush", Concat({kField, Pop()}), kUnparsable},
    TCase{"MorePopsThanPushes", Concat({kField, Push(), Pop(), Pop()}), kUnparsable},
    TCase{"PushStackTooDeep", Concat({kField, Repeat(Push(), 17)}), kUnparsable},
    TCase{"ReportIdZero", Concat({kField, ReportId(0)}), kUnparsable},
    TCase{"ReportIdBeyondOneByte", Concat({kField, ReportId(256)}), kUnparsable},
    TCase{"EndCollectionWithoutCollection", Concat({kField, EndCollection()}), kUnparsable},
    TCase{"CollectionNeverEnded", Concat({Collection(), kField}), kUnparsable},
    // 2^32-1 squared overflows 32 bits and would wrap in a narrow product.
    TCase{"AbsurdFieldSize", Concat({kField, ReportSize(0xFFFFFFFF), ReportCount(0xFFFFFFFF), Input()}), kUnparsable},
    TCase{"ReportTooLongForLength", Bytes(65535, Input()), kUnparsable},
    TCase{"ReportTooLongAfterAdding", Concat({Bytes(65000, Feature()), Bytes(1000, Feature())}), kUnparsable},
};
INSTANTIATE_TEST_SUITE_P(Unparsable, ParseReportDescriptorCases, testing::ValuesIn(kUnparsableCases), CaseName);

// Sixteen nested pushes are allowed and unwound; the seventeenth push above is
// what is refused.
TEST(ParseReportDescriptor, AcceptsSixteenNestedPushes)
{
    const auto descriptor = Concat({ReportId(3), Repeat(Push(), 16), ReportId(4), Repeat(Pop(), 16), kField});
    EXPECT_EQ(ParseReportDescriptor(descriptor), Lengths(5, 0, 0, true));
}

// Every prefix of a real descriptor is either parsed or refused, never read
// past its end (run under the sanitizers to see an overread).
TEST(ParseReportDescriptor, PrefixesOfRealDescriptorNeverOverread)
{
    for (const auto& row : ReadFixture()) {
        SCOPED_TRACE(row.Case);
        for (std::size_t size = 0; size < row.Descriptor.size(); ++size) {
            const TBytes prefix(row.Descriptor.begin(), row.Descriptor.begin() + static_cast<std::ptrdiff_t>(size));
            const auto lengths = ParseReportDescriptor(prefix);
            // A cut real descriptor leaves a collection open or an item short.
            EXPECT_EQ(lengths, kUnparsable) << "prefix of " << size << " bytes";
        }
    }
}

} // namespace
} // namespace tessaro
