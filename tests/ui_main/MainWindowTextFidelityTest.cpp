#include "MainWindowFixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <string>

namespace tessaro::test {
namespace {

using namespace std::string_literals;

const QString kSaved = QStringLiteral("Configuration was saved successfully.");
const QString kSSIDTooLong = QStringLiteral("The SSID is longer than 30 bytes.");
const QChar kEAcute(0x00E9);

class TextFidelityTest : public MainWindowTest {
public:
    // One matching device holding ssid, listed and focused (which loads it).
    TEmulatedHidDevice& LoadedDevice(const TByteString& ssid)
    {
        TKorvanWifiConfiguration configuration = SampleConfiguration();
        configuration.SSID = ssid;
        TEmulatedHidDevice& device = PlugIn("SN-A", configuration);
        FocusRow(0);
        return device;
    }

    // Types text at the end of the edit, after what it shows.
    void Append(const char* editName, const QString& text)
    {
        QLineEdit& edit = Control<QLineEdit>(editName);
        edit.setFocus();
        QTest::keyClick(&edit, Qt::Key_End);
        for (const QChar character : text) {
            // QTest maps only ASCII to keys; other characters come as a key event's text.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(character));
            QApplication::sendEvent(&edit, &press);
        }
    }
};

// A name read through the one-byte fallback and then edited must keep the
// bytes of the characters the user did not touch: E9 must not become C3 A9.
TEST_F(TextFidelityTest, EditedLatin1NameKeepsItsOtherBytes)
{
    TEmulatedHidDevice& device = LoadedDevice("Caf\xE9");
    ASSERT_EQ(Control<QLineEdit>("edtSSID").text(), QStringLiteral("Caf") + kEAcute);

    Append("edtSSID", QStringLiteral("!"));
    Click("btnSave");
    EXPECT_EQ(MessageTexts(), QStringList{kSaved});
    EXPECT_EQ(device.Emulator().Configuration().SSID, "Caf\xE9!");

    // The device now holds those bytes; a second edit goes on in the same way.
    Append("edtSSID", QStringLiteral("?"));
    Click("btnSave");
    EXPECT_EQ(device.Emulator().Configuration().SSID, "Caf\xE9!?");
}

// The 30-byte limit counts the bytes that are really sent, which for a name
// read as Latin-1 is one per character.
TEST_F(TextFidelityTest, LengthLimitCountsTheBytesSent)
{
    struct TRow {
        const char* Name;
        QString Typed;    // appended to the 4 characters read
        TByteString Sent; // empty: refused
    };
    const TRow rows[] = {
        // 4 + 26 characters: 30 bytes as Latin-1, though 57 as UTF-8.
        {"Latin1Fits", QString(kEAcute).repeated(26), "Caf\xE9"s + std::string(26, '\xE9')},
        {"Latin1TooLong", QString(kEAcute).repeated(27), {}},
        // The euro sign sends all of it as UTF-8: 5 + 3 + 22 = 30 bytes, and one more is too many.
        {"Utf8Fits", QChar(0x20AC) + QString(22, 'x'), "Caf\xC3\xA9\xE2\x82\xAC"s + std::string(22, 'x')},
        {"Utf8TooLong", QChar(0x20AC) + QString(23, 'x'), {}},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        Messages.clear();
        TEmulatedHidDevice& device = LoadedDevice("Caf\xE9");
        Append("edtSSID", row.Typed);
        Click("btnSave");
        if (row.Sent.empty()) {
            EXPECT_EQ(MessageTexts(), QStringList{kSSIDTooLong});
            EXPECT_EQ(device.Emulator().WritesAccepted(), 0);
        } else {
            EXPECT_EQ(MessageTexts(), QStringList{kSaved});
            EXPECT_EQ(device.Emulator().Configuration().SSID, row.Sent);
        }
        Controller->Unplug(device);
        QCoreApplication::processEvents();
    }
}

} // namespace
} // namespace tessaro::test
