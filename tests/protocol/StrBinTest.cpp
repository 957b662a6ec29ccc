/*
 * Table-driven tests for byte-string helpers that pad, split at a separator and read a byte from
 * text. A loop calls the helper once per table row and streams the input, so a failure shows which
 * row broke. Values with a zero byte take the s suffix, since a plain literal converted to a
 * string would end at that byte.
 */
#include "ByteParts.h"
#include "uStrBin.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tessaro {
namespace {

using namespace std::string_literals;

struct TPadRow {
    const char* text;
    char fill;
    int width;
    // Without cut, text longer than width must come back whole: "abcdef" at width 4 stays "abcdef"
    // instead of becoming "cdef" or "abcd".
    bool cut;
    TByteString expected;
};

TEST(PadLeft, FillsInFrontOrKeepsTheLastCharacters)
{
    const TPadRow rows[] = {
        {"abc", ' ', 5, true, "  abc"},      {"abc", ' ', 5, false, "  abc"}, {"abcdef", ' ', 4, true, "cdef"},
        {"abcdef", ' ', 4, false, "abcdef"}, {"abcd", '.', 4, true, "abcd"},  {"", '0', 3, true, "000"},
        {"abc", ' ', 0, true, ""},           {"abc", ' ', -2, false, "abc"},
    };
    for (const TPadRow& row : rows) {
        EXPECT_EQ(PadLeft(row.text, row.fill, row.width, row.cut), row.expected)
            << row.text << " " << row.width << " " << row.cut;
    }
}

TEST(PadRight, FillsBehindOrKeepsTheFirstCharacters)
{
    const TPadRow rows[] = {
        {"ab", '\0', 4, true, "ab\0\0"s},    {"ab", '\0', 4, false, "ab\0\0"s}, {"abcdef", ' ', 4, true, "abcd"},
        {"abcdef", ' ', 4, false, "abcdef"}, {"abcd", '.', 4, true, "abcd"},    {"abc", ' ', 0, true, ""},
        {"abc", ' ', -1, false, "abc"},
    };
    for (const TPadRow& row : rows) {
        EXPECT_EQ(PadRight(row.text, row.fill, row.width, row.cut), row.expected)
            << row.text << " " << row.width << " " << row.cut;
    }
}

// TPadRow holds its text as a const char*, which would lose everything from the first zero byte
// on, so these inputs stand outside the tables.
TEST(PadRight, KeepsZeroBytesOfTheText)
{
    EXPECT_EQ(PadRight("a\0b"s, 'x', 5, true), "a\0bxx"s);
    EXPECT_EQ(PadLeft("a\0b"s, 'x', 2, true), "\0b"s);
}

TEST(SplitAt, SplitsAtTheFirstSeparator)
{
    struct Row {
        TByteString text;
        TByteString separator;
        bool ok;
        TByteString left;
        TByteString right;
    };
    // A missing or empty separator still counts as success, with the whole text on the left; of
    // these rows only the empty text gives Ok false.
    const Row rows[] = {
        {"a.b.c", ".", true, "a", "b.c"}, {"abc", ".", true, "abc", ""},
        {"", ".", false, "", ""},         {".abc", ".", true, "", "abc"},
        {"abc.", ".", true, "abc", ""},   {"key::value::x", "::", true, "key", "value::x"},
        {"a\0b"s, "\0"s, true, "a", "b"}, {"abc", "", true, "abc", ""},
    };
    for (const Row& row : rows) {
        const TSplitResult split = SplitAt(row.text, row.separator);
        EXPECT_EQ(split.Ok, row.ok) << row.text;
        EXPECT_EQ(split.Left, row.left) << row.text;
        EXPECT_EQ(split.Right, row.right) << row.text;
    }
}

TEST(StrToByte, ReadsDecimalAndHexadecimalInRange)
{
    struct Row {
        TByteString text;
        std::optional<std::uint8_t> expected;
    };
    // Leading spaces, one sign and a $, x or 0x prefix are accepted, so "X1A" is 1 * 16 + 10 = 26.
    // A minus passes only with zero. Leading zeros do not count towards the range, while anything
    // behind the digits, even a space or zero byte, gives nullopt.
    const Row rows[] = {
        {"0", 0},
        {"255", 255},
        {"007", 7},
        {"000000000000000000255", 255},
        {"   42", 42},
        {"+42", 42},
        {"-0", 0},
        {"$FF", 255},
        {"$0a", 10},
        {"xff", 255},
        {"X1A", 26},
        {"0x10", 16},
        {"0X10", 16},
        {"-$0", 0},
        {"256", std::nullopt},
        {"$100", std::nullopt},
        {"-1", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"12 ", std::nullopt},
        {"1a", std::nullopt},
        {"ff", std::nullopt},
        {"\t5", std::nullopt},
        {"--1", std::nullopt},
        {"- 1", std::nullopt},
        {"1.5", std::nullopt},
        {"5\0"s, std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(StrToByte(row.text), row.expected) << '"' << row.text << '"';
    }
}

} // namespace
} // namespace tessaro
