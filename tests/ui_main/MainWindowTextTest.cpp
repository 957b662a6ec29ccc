#include "MainWindowFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace tessaro::test {
namespace {

using namespace std::string_literals;

struct TTextRow {
    const char* Name;
    TByteString Read; // bytes from the device
    QString Shown;    // what the edit shows for them
    QString Edited;   // what the edit holds at Save
    TByteString Sent; // what goes back to the device

    friend void PrintTo(const TTextRow& row, std::ostream* out) { *out << row.Name; }
};

const QString kCafe = QStringLiteral("caf") + QChar(0x00E9);

class TextBytesTest : public ::testing::TestWithParam<TTextRow> {};

// Guards the round trip of names that are not plain ASCII: an untouched field
// must go back exactly as read, an edited one in the decoding it was shown
// with, so the characters the user left alone keep their bytes.
TEST_P(TextBytesTest, ShowsAndSendsBytes)
{
    const TTextRow& row = GetParam();
    EXPECT_EQ(BytesToText(row.Read), row.Shown);
    EXPECT_EQ(TextToBytes(row.Edited, row.Read), row.Sent);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, TextBytesTest,
    ::testing::Values(TTextRow{"Ascii", "HomeNet", "HomeNet", "HomeNet", "HomeNet"},
                      TTextRow{"Utf8Untouched", "caf\xC3\xA9", kCafe, kCafe, "caf\xC3\xA9"},
                      // Not UTF-8: one character per byte, and the same single byte back.
                      TTextRow{"Latin1Untouched", "caf\xE9", kCafe, kCafe, "caf\xE9"},
                      TTextRow{"Latin1Edited", "caf\xE9", kCafe, kCafe + QStringLiteral("s"), "caf\xE9s"},
                      TTextRow{"Latin1EditedUpToFF", "caf\xE9", kCafe, kCafe + QChar(0x00FF), "caf\xE9\xFF"},
                      // A character beyond Latin-1 cannot go back in one byte: all of it as UTF-8.
                      TTextRow{"Latin1EditedBeyond", "caf\xE9", kCafe, kCafe + QChar(0x20AC),
                               "caf\xC3\xA9\xE2\x82\xAC"},
                      TTextRow{"Utf8Edited", "caf\xC3\xA9", kCafe, kCafe + QStringLiteral("s"), "caf\xC3\xA9s"},
                      TTextRow{"ZeroByteInside", "a\0b"s, QString(QChar('a')) + QChar(0) + QChar('b'),
                               QString(QChar('a')) + QChar(0) + QChar('b'), "a\0b"s},
                      // A leading byte-order mark is a character of the name, not dropped.
                      TTextRow{"ByteOrderMark", "\xEF\xBB\xBFx", QString(QChar(0xFEFF)) + QChar('x'),
                               QString(QChar(0xFEFF)) + QChar('x'), "\xEF\xBB\xBFx"},
                      // An overlong form is not valid UTF-8.
                      TTextRow{"Overlong", "\xC0\xAF", QString(QChar(0xC0)) + QChar(0xAF),
                               QString(QChar(0xC0)) + QChar(0xAF), "\xC0\xAF"},
                      TTextRow{"TypedIntoEmpty", "", "", QStringLiteral("Zo") + QChar(0x00EB), "Zo\xC3\xAB"},
                      TTextRow{"ClearedByUser", "HomeNet", "HomeNet", "", ""}),
    [](const ::testing::TestParamInfo<TTextRow>& row) { return std::string(row.param.Name); });

TEST(VidPidTextTest, FourUppercaseHexDigitsEach)
{
    struct TRow {
        std::uint16_t Vendor;
        std::uint16_t Product;
        const char* Text;
    };
    for (const TRow& row : {TRow{0x04D8, 0x000A, "04D8/000A"}, TRow{0x2047, 0x0301, "2047/0301"},
                            TRow{0xFFFF, 0x0000, "FFFF/0000"}, TRow{0x00AB, 0xCDEF, "00AB/CDEF"}}) {
        EXPECT_EQ(VidPidText(row.Vendor, row.Product), QString::fromLatin1(row.Text));
    }
}

TEST(ShowAllGestureTest, NeedsLeftButtonCtrlAndDoubleClick)
{
    struct TRow {
        Qt::MouseButtons Buttons;
        Qt::KeyboardModifiers Modifiers;
        bool DoubleClick;
        bool Expected;
    };
    const TRow rows[] = {
        {Qt::LeftButton, Qt::ControlModifier, true, true},
        {Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier, true, true},
        {Qt::LeftButton | Qt::RightButton, Qt::ControlModifier, true, true},
        {Qt::LeftButton, Qt::ControlModifier, false, false},
        {Qt::LeftButton, Qt::NoModifier, true, false},
        {Qt::LeftButton, Qt::ShiftModifier, true, false},
        {Qt::RightButton, Qt::ControlModifier, true, false},
        {Qt::NoButton, Qt::ControlModifier, true, false},
    };
    for (const TRow& row : rows) {
        EXPECT_EQ(IsShowAllGesture(row.Buttons, row.Modifiers, row.DoubleClick), row.Expected)
            << "buttons " << row.Buttons.toInt() << " modifiers " << row.Modifiers.toInt() << " double "
            << row.DoubleClick;
    }
}

} // namespace
} // namespace tessaro::test
