// The address table of --addresses: each serial number its own address, as
// CSV with a header or as JSON, and every way a table could give one device
// another's address, or none, refused with a message.

#include "uCliAddresses.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace tessaro {
namespace {

// Takes the address first and the mask second. Both have the same type, so swapped arguments would
// still compile and show up only as a failed comparison.
TDeviceAddress Address(TIPv4Bytes ip, TIPv4Bytes mask)
{
    return TDeviceAddress{ip, mask};
}

// The two masks differ on purpose: a parser that gave one row's mask to the other device, or the
// same mask to both, would not compare equal to this table.
const TAddressTable kTwoDevices = {
    {"KV-1", Address({10, 1, 0, 11}, {255, 255, 0, 0})},
    {"KV-2", Address({10, 1, 0, 12}, {255, 255, 255, 0})},
};

// Every row spells the same two devices differently and is compared with the one expected table,
// so column order, line endings, quoting and the choice of CSV or JSON must leave no trace in the
// result.
TEST(CliAddresses, CsvAndJsonGiveTheSameTable)
{
    // Name appears only in failure messages; Text alone reaches the parser. In the spreadsheet row
    // the escape \xBF ends where it should because the S after it is no hex digit; a header
    // starting with a letter from A to F would be swallowed into the escape.
    const struct {
        const char* Name;
        std::string Text;
    } rows[] = {
        {"csv", "serial,ip,mask\nKV-1,10.1.0.11,255.255.0.0\nKV-2,10.1.0.12,255.255.255.0\n"},
        {"columns in another order, no final line break", "mask,serial,ip\n255.255.0.0,KV-1,10.1.0.11\n"
                                                          "255.255.255.0,KV-2,10.1.0.12"},
        {"spreadsheet: byte-order mark, CR LF, upper-case header, blank line",
         "\xEF\xBB\xBFSerial,IP,Mask\r\nKV-1,10.1.0.11,255.255.0.0\r\n\r\nKV-2,10.1.0.12,255.255.255.0\r\n"},
        {"blanks around fields, quoted fields", "serial , ip , mask\n  KV-1 , 10.1.0.11,255.255.0.0\n"
                                                "\"KV-2\", \"10.1.0.12\" ,\"255.255.255.0\"\n"},
        {"json", R"({"KV-1": {"ip": "10.1.0.11", "mask": "255.255.0.0"},
                     "KV-2": {"mask": "255.255.255.0", "ip": "10.1.0.12"}})"},
        {"json after blank lines", "\n  {\"KV-1\": {\"ip\": \"10.1.0.11\", \"mask\": \"255.255.0.0\"}, "
                                   "\"KV-2\": {\"ip\": \"10.1.0.12\", \"mask\": \"255.255.255.0\"}}\n"},
    };
    for (const auto& row : rows) {
        const TAddressTableParse parse = ParseAddressTable(row.Text);
        // Must be an ASSERT, since the next check dereferences the result. It ends the whole test,
        // so rows after a failing one are not run.
        ASSERT_TRUE(parse.HasValue()) << row.Name << ": " << parse.ProblemText();
        EXPECT_EQ(*parse, kTwoDevices) << row.Name;
        // A parse that succeeds must also leave the problem text empty, so a caller never sees a
        // table together with a complaint.
        EXPECT_EQ(parse.ProblemText(), "") << row.Name;
    }
}

// Inside quotes a comma does not split the field, a doubled quote stands for one quote, and blanks
// count. The input "KV ""7"", rack 2 " therefore yields KV "7", rack 2 with its trailing blank
// kept, whereas blanks around an unquoted field are dropped.
TEST(CliAddresses, QuotedFieldsKeepCommasQuotesAndBlanks)
{
    const TAddressTableParse parse =
        ParseAddressTable("serial,ip,mask\n\"KV \"\"7\"\", rack 2 \",10.0.0.7,255.0.0.0\n");
    ASSERT_TRUE(parse.HasValue()) << parse.ProblemText();
    // Checked with ASSERT because begin() of an empty table must not be dereferenced below.
    ASSERT_EQ(parse->size(), 1U);
    EXPECT_EQ(parse->begin()->first, "KV \"7\", rack 2 ");
}

TEST(CliAddresses, TablesThatCouldMisplaceAnAddressAreRefused)
{
    const struct {
        const char* Name;
        std::string Text;
        // Either the whole message or a telling part of it, as it is searched for inside the
        // problem text. It must not be empty, because an empty string is found in every text and
        // the row would then check no wording.
        const char* Problem;
    } rows[] = {
        {"serial twice", "serial,ip,mask\nKV-1,10.0.0.1,255.0.0.0\nKV-2,10.0.0.2,255.0.0.0\nKV-1,10.0.0.3,255.0.0.0\n",
         "The address table names \"KV-1\" twice (line 2 and line 4)."},
        {"serial twice, json",
         R"({"KV-1": {"ip": "10.0.0.1", "mask": "255.0.0.0"}, "KV-1": {"ip": "10.0.0.2", "mask": "255.0.0.0"}})",
         "The address table names \"KV-1\" twice."},
        // The parser would keep the second ip unseen.
        {"key twice in an entry", R"({"KV-1": {"ip": "10.0.0.1", "mask": "255.0.0.0", "ip": "10.0.0.2"}})",
         "The address table gives the key \"ip\" more than once in \"KV-1\"; keep one."},
        {"one address for two devices", "serial,ip,mask\nKV-1,10.0.0.1,255.0.0.0\nKV-2,10.0.0.1,255.255.0.0\n",
         "The address table gives 10.0.0.1 to both \"KV-1\" and \"KV-2\"; each device needs its own address."},
        {"one address for two devices, json",
         R"({"KV-1": {"ip": "10.0.0.1", "mask": "255.0.0.0"}, "KV-2": {"ip": "10.0.0.1", "mask": "255.0.0.0"}})",
         "gives 10.0.0.1 to both"},
        {"no header", "KV-1,10.0.0.1,255.0.0.0\n", "unknown column \"KV-1\""},
        {"header without mask", "serial,ip\nKV-1,10.0.0.1\n", "has no column mask"},
        {"unknown column", "serial,ip,mask,dhcp\nKV-1,10.0.0.1,255.0.0.0,off\n", "unknown column \"dhcp\""},
        {"column twice", "serial,ip,ip,mask\n", "names the column ip twice"},
        {"field missing", "serial,ip,mask\nKV-1,10.0.0.1\n", "has 2 fields on line 2, not 3"},
        {"field too many", "serial,ip,mask\nKV-1,10.0.0.1,255.0.0.0,x\n", "has 4 fields on line 2, not 3"},
        {"empty serial", "serial,ip,mask\n,10.0.0.1,255.0.0.0\n", "empty serial number (line 2)"},
        {"not an address", "serial,ip,mask\nKV-1,10.0.0,255.0.0.0\n",
         "gives \"KV-1\" an IP address that is not a dotted IPv4 address (line 2)"},
        {"not a mask", "serial,ip,mask\nKV-1,10.0.0.1,255.0.0.256\n", "a net mask that is not a dotted IPv4"},
        {"address with a leading zero", "serial,ip,mask\nKV-1,10.0.0.010,255.0.0.0\n",
         "gives \"KV-1\" an IP address that is not a dotted IPv4 address (line 2)"},
        {"mask with a gap", "serial,ip,mask\nKV-1,10.0.0.1,255.0.255.0\n",
         "The address table gives \"KV-1\" a net mask that is not contiguous: it must be ones from the left, then "
         "zeros (line 2)."},
        {"mask with a gap, json", R"({"KV-1": {"ip": "10.0.0.1", "mask": "255.255.0.255"}})",
         "a net mask that is not contiguous"},
        {"quote left open", "serial,ip,mask\n\"KV-1,10.0.0.1,255.0.0.0\n", "quote out of place on line 2"},
        {"text after a quote", "serial,ip,mask\n\"KV\"-1,10.0.0.1,255.0.0.0\n", "quote out of place on line 2"},
        {"empty", "", "The address table is empty"},
        {"header only", "serial,ip,mask\n", "The address table names no device."},
        {"json, empty", "{}", "The address table names no device."},
        {"json, not an object of objects", R"({"KV-1": "10.0.0.1"})", "must be an object with ip and mask"},
        {"json, mask missing", R"({"KV-1": {"ip": "10.0.0.1"}})", "needs mask as a text"},
        {"json, unknown key", R"({"KV-1": {"ip": "10.0.0.1", "mask": "255.0.0.0", "gateway": "10.0.0.254"}})",
         "has the unknown key \"gateway\""},
        {"json, address as a number", R"({"KV-1": {"ip": 167772161, "mask": "255.0.0.0"}})", "needs ip as a text"},
        {"json, broken", R"({"KV-1": {"ip": "10.0.0.1", )", "The address table is not JSON"},
        {"json, an array", R"([{"serial": "KV-1"}])", "must be one JSON object of serial numbers"},
        // A serial number a terminal would act on is shown escaped.
        {"escaped serial", "serial,ip,mask\n\x1b[2J,10.0.0.1,255.0.0.0\n\x1b[2J,10.0.0.2,255.0.0.0\n",
         "names \"\\x1B[2J\" twice"},
    };
    for (const auto& row : rows) {
        const TAddressTableParse parse = ParseAddressTable(row.Text);
        // EXPECT rather than ASSERT: nothing below dereferences the table, so one wrongly accepted
        // row does not hide the results of the others.
        EXPECT_FALSE(parse.HasValue()) << row.Name;
        EXPECT_NE(parse.ProblemText().find(row.Problem), std::string::npos) << row.Name << ": " << parse.ProblemText();
    }
}

// A table as large as the file limit (4 MiB, some 130,000 rows) is
// checked at once: a check of each row against every row before it took
// minutes. The bound is far above what the check takes even on a loaded
// machine or under a sanitizer, and far below what the quadratic one did.
TEST(CliAddresses, TableOfTheSizeLimitIsCheckedQuickly)
{
    // The header belongs to the text, so it counts towards the size checked below.
    std::string text = "serial,ip,mask\n";
    constexpr std::size_t kRows = 130000;
    for (std::size_t row = 0; row < kRows; ++row) {
        text += "KV-" + std::to_string(row) + ",10." + std::to_string(row >> 16) + "."
                + std::to_string((row >> 8) & 255) + "." + std::to_string(row & 255) + ",255.0.0.0\n";
    }
    // Keeps the generated text within the limit, so that a change to kRows or to the row format
    // fails here and not as a puzzling parse problem.
    ASSERT_LE(text.size(), std::size_t{4} * 1024 * 1024);
    // A steady clock is not moved by adjustments of the system time, and only the parse lies
    // between the two readings; building the text is not measured.
    const auto start = std::chrono::steady_clock::now();
    const TAddressTableParse parse = ParseAddressTable(text);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(parse.HasValue()) << parse.ProblemText();
    // Shows that the quick result is a complete one: no row was dropped to save time.
    EXPECT_EQ(parse->size(), kRows);
    EXPECT_LT(took, std::chrono::seconds(20));

    // The last row repeats the first one's address: still found.
    text += "KV-last,10.0.0.0,255.0.0.0\n";
    EXPECT_EQ(ParseAddressTable(text).ProblemText(),
              "The address table gives 10.0.0.0 to both \"KV-0\" and \"KV-last\"; each device needs its own address.");
}

} // namespace
} // namespace tessaro
