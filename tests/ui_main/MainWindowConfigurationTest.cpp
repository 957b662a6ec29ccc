/*
 * Drives the main window by mouse and keyboard against emulated HID devices and compares what the
 * form shows, which messages come up and what the device holds afterwards. Most tests start from a
 * device that is already loaded, then edit fields or set a fault on the emulator, click Load or
 * Save, and look at all three. Faults, open errors and refused entries are tables of rows run
 * through parameterized classes that share the same form snapshot and loading helper. Messages
 * pile up in the fixture in the order shown, so a test that expects two lists both, and one that
 * loops clears them in between. The last test takes the message sink away to see the real boxes.
 */
#include "MainWindowFixture.h"
#include "TextRuleCases.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <functional>
#include <optional>

namespace tessaro::test {
namespace {

using namespace std::string_literals;

// The failed texts are also prefixes: a known cause is appended to them as a second line.
const QString kLoadFailed = QStringLiteral("Loading configuration failed!");
const QString kSaved = QStringLiteral("Configuration was saved successfully.");
const QString kSaveFailed = QStringLiteral("Saving configuration failed!");
const QString kLoadFirst = QStringLiteral("Load this device's configuration first.");
// Names what to read in words that hold for an installed program too.
const QString kPermissionLine =
    QStringLiteral("The device cannot be opened: permission denied. The udev rule "
                   "70-tessaro.rules gives the person at the seat access (see man tessaro).");

// A snapshot of the form as the user reads it: addresses as text, Security as the index in the
// combo box (-1 when no entry is selected). Comparing whole states also catches a field that
// changed although the test was about another one.
struct TFormState {
    QString SSID;
    QString Password;
    int Security;
    bool DHCP;
    QString IP;
    QString Mask;
    QString MAC;

    friend bool operator==(const TFormState&, const TFormState&) = default;
    // Lets GoogleTest print the fields when a comparison fails. The strings are converted because
    // a standard stream has no output operator for QString.
    friend std::ostream& operator<<(std::ostream& out, const TFormState& state)
    {
        return out << state.SSID.toStdString() << " | " << state.Password.toStdString() << " | " << state.Security
                   << " | " << state.DHCP << " | " << state.IP.toStdString() << " | " << state.Mask.toStdString()
                   << " | " << state.MAC.toStdString();
    }
};

class ConfigurationTest : public MainWindowTest {
public:
    // Reads the widgets at the moment of the call, so a stored result does not follow later edits.
    // The password comes from text(), which gives the real characters even while the edit displays
    // stars.
    [[nodiscard]] TFormState Form() const
    {
        return TFormState{Control<QLineEdit>("edtSSID").text(),
                          Control<QLineEdit>("edtPass").text(),
                          Control<QComboBox>("cbbSecurity").currentIndex(),
                          Control<QCheckBox>("chbDHCP").isChecked(),
                          Control<QLineEdit>("edtIP").text(),
                          Control<QLineEdit>("edtMask").text(),
                          Control<QLineEdit>("edtMAC").text()};
    }

    // One matching device, listed and focused (which loads it).
    TEmulatedHidDevice& LoadedDevice(const TKorvanWifiConfiguration& configuration = SampleConfiguration())
    {
        // The reference is to the emulated device the window talks to, so a fault set through it
        // after this call leaves the first load alone and hits the next Load or Save.
        TEmulatedHidDevice& device = PlugIn("SN-A", configuration);
        FocusRow(0);
        return device;
    }
};

// How SampleConfiguration() must look in the form: the security mode as the list index of the same
// number, the MAC as upper-case hex pairs joined by dashes.
const TFormState kSampleForm{"HomeNet", "secret12", 5, false, "192.168.1.20", "255.255.255.0", "00-1A-2B-3C-4D-5E"};

TEST_F(ConfigurationTest, FocusingARowLoadsItsDevice)
{
    // Differs from the sample in all seven fields, so a field left over from the other device
    // makes the comparison fail.
    TKorvanWifiConfiguration second{
        .SSID = "Office",
        .Password = "0ther-pass",
        .Security = 7,
        .DHCP = true,
        .IP = {10, 0, 0, 7},
        .Mask = {255, 0, 0, 0},
        .MAC = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54},
    };
    PlugIn("SN-A");
    PlugIn("SN-B", second);
    // Both rows have to be listed and visible before they are focused by number.
    ASSERT_EQ(HiddenRows(), (std::vector<bool>{false, false}));

    // The second row goes first, so the form is filled from one device and must then be replaced
    // completely by the other.
    FocusRow(1);
    EXPECT_EQ(Form(), (TFormState{"Office", "0ther-pass", 7, true, "10.0.0.7", "255.0.0.0", "FE-DC-BA-98-76-54"}));
    EXPECT_TRUE(Control<QPushButton>("btnLoad").isEnabled());
    EXPECT_TRUE(Control<QPushButton>("btnSave").isEnabled());

    FocusRow(0);
    EXPECT_EQ(Form(), kSampleForm);
    EXPECT_TRUE(Messages.empty());

    // The MAC is shown only.
    QLineEdit& mac = Control<QLineEdit>("edtMAC");
    EXPECT_TRUE(mac.isReadOnly());
    // Key events are used because read-only stops the user's typing, while setText() would still
    // change the edit.
    mac.setFocus();
    QTest::keyClicks(&mac, "77");
    EXPECT_EQ(mac.text(), kSampleForm.MAC);
}

TEST_F(ConfigurationTest, SaveStoresWhatTheFormShows)
{
    TEmulatedHidDevice& device = LoadedDevice();
    Type("edtSSID", "Garden");
    Type("edtPass", "new pass phrase");
    Control<QComboBox>("cbbSecurity").setCurrentIndex(3);
    Control<QCheckBox>("chbDHCP").setFocus();
    // The sample has DHCP off, so one press of Space turns it on.
    QTest::keyClick(&Control<QCheckBox>("chbDHCP"), Qt::Key_Space);
    Type("edtIP", "172.16.0.9");
    Type("edtMask", "255.255.240.0");
    Click("btnSave");

    EXPECT_EQ(MessageTexts(), QStringList{kSaved});
    // Starts from the sample so that the MAC, which the form cannot edit, is expected back
    // unchanged.
    TKorvanWifiConfiguration expected = SampleConfiguration();
    expected.SSID = "Garden";
    expected.Password = "new pass phrase";
    expected.Security = 3;
    expected.DHCP = true;
    expected.IP = {172, 16, 0, 9};
    expected.Mask = {255, 255, 240, 0};
    EXPECT_EQ(device.Emulator().Configuration(), expected);
    // One click on Save is one accepted write, the read back after it not counted.
    EXPECT_EQ(device.Emulator().WritesAccepted(), 1);

    // What was stored comes back by Load.
    device.Emulator().SetConfiguration(expected);
    Click("btnLoad");
    EXPECT_EQ(Form(),
              (TFormState{"Garden", "new pass phrase", 3, true, "172.16.0.9", "255.255.240.0", kSampleForm.MAC}));
}

// Begins with a line break because it is appended to either failed message.
const QString kInUse = QStringLiteral("\nThe device is in use by another program.");
const QString kSaveUnconfirmed =
    kSaveFailed + QStringLiteral("\nThe settings may already be on the device; Load shows what it holds.");
const QString kSaveNotKept = kSaveFailed + QStringLiteral("\nThe device reads back different settings than were sent.");

// One way for a Load or a Save to fail. Break is applied once the first load has succeeded, then
// Button is clicked, and Message is the whole text expected, not a part of it.
struct TFailure {
    const char* Name;
    std::function<void(TEmulatedHidDevice&)> Break;
    const char* Button;
    QString Message;

    // Names the row in test output; without it GoogleTest would dump the bytes of the struct.
    friend void PrintTo(const TFailure& row, std::ostream* out) { *out << row.Name; }
};

class FailureTest : public ConfigurationTest, public ::testing::WithParamInterface<TFailure> {};

TEST_P(FailureTest, SaysWhatFailedAndKeepsTheForm)
{
    TEmulatedHidDevice& device = LoadedDevice();
    ASSERT_TRUE(Messages.empty());
    // Edited before the fault is set: a failed Load must not put HomeNet back, and a failed Save
    // must not drop the edit.
    Type("edtSSID", "Edited");
    GetParam().Break(device);
    Click(GetParam().Button);
    EXPECT_EQ(MessageTexts(), QStringList{GetParam().Message});
    TFormState edited = kSampleForm;
    edited.SSID = "Edited";
    EXPECT_EQ(Form(), edited);
}

// The Save rows differ in what is known about the device afterwards. No clear answer gives the
// unconfirmed text, also when the single reply left is used up by the write and the read back gets
// none. A read back that differs gives the not-kept text. A refusal, or a device held elsewhere,
// means nothing was stored, so neither hint appears.
INSTANTIATE_TEST_SUITE_P(
    Faults, FailureTest,
    ::testing::Values(
        TFailure{"LoadNoReply", [](TEmulatedHidDevice& d) { d.Emulator().Faults().NoReply = true; }, "btnLoad",
                 kLoadFailed},
        TFailure{"LoadRefused", [](TEmulatedHidDevice& d) { d.Emulator().Faults().ResultCode = 1; }, "btnLoad",
                 kLoadFailed},
        // Later than the second the window waits for a slow reply.
        TFailure{"LoadTooLate",
                 [](TEmulatedHidDevice& d) { d.Emulator().Faults().ReplyDelay = std::chrono::milliseconds(1200); },
                 "btnLoad", kLoadFailed},
        TFailure{"LoadInUse", [](TEmulatedHidDevice& d) { d.SetHeldElsewhere(true); }, "btnLoad", kLoadFailed + kInUse},
        // The write went out and no clear answer came: it may have landed.
        TFailure{"SaveNoReply", [](TEmulatedHidDevice& d) { d.Emulator().Faults().NoReply = true; }, "btnSave",
                 kSaveUnconfirmed},
        TFailure{"SaveReplyWithData", [](TEmulatedHidDevice& d) { d.Emulator().Faults().ExtraDataByte = true; },
                 "btnSave", kSaveUnconfirmed},
        TFailure{"SaveReadBackLost", [](TEmulatedHidDevice& d) { d.Emulator().Faults().RepliesLeft = 1; }, "btnSave",
                 kSaveUnconfirmed},
        TFailure{"SaveNotKept", [](TEmulatedHidDevice& d) { d.Emulator().Faults().ForgetsWrites = true; }, "btnSave",
                 kSaveNotKept},
        TFailure{"SaveInUse", [](TEmulatedHidDevice& d) { d.SetHeldElsewhere(true); }, "btnSave", kSaveFailed + kInUse},
        TFailure{"SaveRefused", [](TEmulatedHidDevice& d) { d.Emulator().Faults().ResultCode = 2; }, "btnSave",
                 kSaveFailed}),
    [](const ::testing::TestParamInfo<TFailure>& row) { return std::string(row.param.Name); });

// Error is the errno value that opening the device reports. Message is what follows the failed
// load's text, empty when no cause is named.
struct TOpenError {
    const char* Name;
    int Error;
    QString Message;

    friend void PrintTo(const TOpenError& row, std::ostream* out) { *out << row.Name; }
};

class OpenErrorTest : public ConfigurationTest, public ::testing::WithParamInterface<TOpenError> {};

// A node the user may not open says so, and how to fix it; nothing is saved
// to it unread; once it may be opened, Load works without a Scan.
TEST_P(OpenErrorTest, NamesPermissionProblems)
{
    // Built by hand so that the open error is in place before the window learns of the device.
    auto unopenable =
        std::make_unique<TEmulatedHidDevice>(Identity("SN-A"), TEmulatedHidDevice::kDefaultCaps, SampleConfiguration());
    unopenable->SetOpenError(GetParam().Error);
    // Ownership moves to the controller and the local pointer is null from here on; the test goes
    // on through the returned reference.
    TEmulatedHidDevice& device = Controller->PlugIn(std::move(unopenable));
    // The plug event is handled in the event loop, so the row has to be created here before it can
    // be focused.
    QCoreApplication::processEvents();
    FocusRow(0);
    // The load failed and filled in nothing. Valid addresses are typed so that Save stops at the
    // missing load and not at an address.
    Type("edtIP", "192.168.1.20");
    Type("edtMask", "255.255.255.0");
    Click("btnSave");
    EXPECT_EQ(MessageTexts(), (QStringList{kLoadFailed + GetParam().Message, kLoadFirst}));

    // Zero clears the error, so the next attempt to open succeeds.
    device.SetOpenError(0);
    Click("btnLoad");
    // Still the two messages from before: this Load added none.
    EXPECT_EQ(Messages.size(), 2U);
    EXPECT_EQ(Form(), kSampleForm);
    EXPECT_TRUE(device.IsOpen());
}

// EACCES and EPERM share the permission text, EBUSY reads the same as a device held by another
// program, and EIO stands for causes the window does not explain.
INSTANTIATE_TEST_SUITE_P(Errors, OpenErrorTest,
                         ::testing::Values(TOpenError{"AccessDenied", EACCES, QStringLiteral("\n") + kPermissionLine},
                                           TOpenError{"NotPermitted", EPERM, QStringLiteral("\n") + kPermissionLine},
                                           // A system that lets one program open a device at a time.
                                           TOpenError{"OpenElsewhere", EBUSY, kInUse},
                                           TOpenError{"OtherCause", EIO, QString()}),
                         [](const ::testing::TestParamInfo<TOpenError>& row) { return std::string(row.param.Name); });

TEST_F(ConfigurationTest, EmptyPasswordIsMarkedUntilOneIsTyped)
{
    TKorvanWifiConfiguration open = SampleConfiguration();
    open.Password.clear();
    LoadedDevice(open);
    QLineEdit& password = Control<QLineEdit>("edtPass");
    // The normal colour depends on the style, so it is taken from a neighbouring edit. The
    // assertion after it makes sure the mark can be told apart from it.
    const QColor standard = Control<QLineEdit>("edtSSID").palette().color(QPalette::Base);
    ASSERT_NE(standard, QColor(255, 223, 223));

    EXPECT_EQ(password.palette().color(QPalette::Base), QColor(255, 223, 223));
    EXPECT_EQ(password.toolTip(), QStringLiteral("Password is not set!"));

    // One character is enough to clear both the colour and the tool tip.
    password.setFocus();
    QTest::keyClick(&password, Qt::Key_X);
    EXPECT_EQ(password.palette().color(QPalette::Base), standard);
    EXPECT_TRUE(password.toolTip().isEmpty());

    // Back to empty by typing: the mark follows the text, not just what a load brought.
    QTest::keyClick(&password, Qt::Key_Backspace);
    EXPECT_EQ(password.palette().color(QPalette::Base), QColor(255, 223, 223));
    EXPECT_EQ(password.toolTip(), QStringLiteral("Password is not set!"));
}

TEST_F(ConfigurationTest, PasswordIsMaskedWithStarsUnlessShown)
{
    QLineEdit& password = Control<QLineEdit>("edtPass");
    QCheckBox& show = Control<QCheckBox>("chbShowCharacters");
    password.setFocus();
    QTest::keyClicks(&password, "abc");
    // displayText() is what is painted; text() would give abc in both states.
    EXPECT_EQ(password.displayText(), QStringLiteral("***"));
    QTest::mouseClick(&show, Qt::LeftButton);
    EXPECT_EQ(password.displayText(), QStringLiteral("abc"));
    QTest::mouseClick(&show, Qt::LeftButton);
    EXPECT_EQ(password.displayText(), QStringLiteral("***"));
}

// One text typed into the edit named by Edit. Despite the type's name, rows with an empty Message
// are entries the device can keep, and they must be saved.
struct TRefusedEntry {
    const char* Name;
    const char* Edit;
    QString Text;
    QString Message; // empty: the save goes through

    friend void PrintTo(const TRefusedEntry& row, std::ostream* out) { *out << row.Name; }
};

class EntryTest : public ConfigurationTest, public ::testing::WithParamInterface<TRefusedEntry> {};

// An address that does not parse, or a name longer than the device keeps, must
// not reach the device in a changed form.
TEST_P(EntryTest, SendsOnlyWhatTheDeviceCanKeep)
{
    TEmulatedHidDevice& device = LoadedDevice();
    // Counted after the load, because loading sends output reports of its own.
    const std::size_t reportsBefore = device.OutputReportsWritten();
    Type(GetParam().Edit, GetParam().Text);
    Click("btnSave");
    if (GetParam().Message.isEmpty()) {
        EXPECT_EQ(MessageTexts(), QStringList{kSaved});
        EXPECT_EQ(device.Emulator().WritesAccepted(), 1);
    } else {
        EXPECT_EQ(MessageTexts(), QStringList{GetParam().Message});
        // The field the message names takes the focus back from Save.
        EXPECT_EQ(Window->focusWidget(), &Control<QLineEdit>(GetParam().Edit));
        // An unchanged count means that no request at all went out, not merely that the device
        // rejected a write.
        EXPECT_EQ(device.OutputReportsWritten(), reportsBefore);
        EXPECT_EQ(device.Emulator().WritesAccepted(), 0);
        EXPECT_EQ(device.Emulator().Configuration(), SampleConfiguration());
    }
}

const QString kIPInvalid = QStringLiteral("The IP address is not valid.");
const QString kMaskInvalid = QStringLiteral("The net mask is not valid.");
const QString kMaskNotContiguous = QStringLiteral(
    "The net mask is not contiguous: it must be ones from the left, then zeros (such as 255.255.255.0).");
const QString kSSIDTooLong = QStringLiteral("The SSID is longer than 30 bytes.");
const QString kPasswordTooLong = QStringLiteral("The password is longer than 30 bytes.");
// One character but two bytes in UTF-8 (C3 A9), which tells a limit in bytes from a limit in
// characters.
const QString kEAcute(QChar(0x00E9));

INSTANTIATE_TEST_SUITE_P(
    Entries, EntryTest,
    ::testing::Values(TRefusedEntry{"IPThreeNumbers", "edtIP", "192.168.1", kIPInvalid},
                      TRefusedEntry{"IPEmpty", "edtIP", "", kIPInvalid},
                      TRefusedEntry{"IPOutOfRange", "edtIP", "192.168.1.256", kIPInvalid},
                      TRefusedEntry{"MaskFiveNumbers", "edtMask", "255.255.255.0.0", kMaskInvalid},
                      TRefusedEntry{"MaskWord", "edtMask", "mask", kMaskInvalid},
                      TRefusedEntry{"MaskWithAGap", "edtMask", "255.0.255.0", kMaskNotContiguous},
                      TRefusedEntry{"MaskOfASlash23", "edtMask", "255.255.254.0", QString()},
                      TRefusedEntry{"SSID30Bytes", "edtSSID", QString(30, 'n'), QString()},
                      TRefusedEntry{"SSID31Bytes", "edtSSID", QString(31, 'n'), kSSIDTooLong},
                      // 15 characters of two bytes each fit; 16 do not, though 16 < 30 characters.
                      TRefusedEntry{"SSID15TwoByteCharacters", "edtSSID", kEAcute.repeated(15), QString()},
                      TRefusedEntry{"SSID16TwoByteCharacters", "edtSSID", kEAcute.repeated(16), kSSIDTooLong},
                      TRefusedEntry{"Password31Bytes", "edtPass", QString(31, 'p'), kPasswordTooLong}),
    [](const ::testing::TestParamInfo<TRefusedEntry>& row) { return std::string(row.param.Name); });

// The window refuses what the command line refuses, from the same table.
TEST_F(ConfigurationTest, SaveFollowsTheSharedTextRules)
{
    TEmulatedHidDevice& device = LoadedDevice();
    for (const test::TTextRuleCase& row : test::kTextRuleCases) {
        // The rows share one window and one device, so messages are cleared and writes are counted
        // as a difference per row.
        Messages.clear();
        // Each row alone: the other field back to a text that passes.
        Control<QLineEdit>("edtSSID").setText(kSampleForm.SSID);
        Control<QLineEdit>("edtPass").setText(kSampleForm.Password);
        const bool ssid = row.Field == TConfigurationField::SSID;
        QLineEdit& edit = Control<QLineEdit>(ssid ? "edtSSID" : "edtPass");
        // Set, not typed: a pasted tab or line break arrives the same way.
        edit.setText(QString::fromUtf8(row.Text.data(), static_cast<qsizetype>(row.Text.size())));
        // A line edit could alter control characters by itself. The row would then test a
        // different text, so the test stops here.
        ASSERT_EQ(edit.text().toUtf8().toStdString(), row.Text) << row.Name << ": the edit changed the text";
        const int writesBefore = device.Emulator().WritesAccepted();
        Click("btnSave");
        if (!row.Problem) {
            EXPECT_EQ(MessageTexts(), QStringList{kSaved}) << row.Name;
            EXPECT_EQ(device.Emulator().WritesAccepted(), writesBefore + 1) << row.Name;
            const TByteString& stored =
                ssid ? device.Emulator().Configuration().SSID : device.Emulator().Configuration().Password;
            EXPECT_EQ(stored, row.Text) << row.Name;
            continue;
        }
        ASSERT_EQ(MessageTexts().size(), 1) << row.Name;
        // Just the start is compared: it names the field at fault, and the rest depends on the
        // rule that was broken.
        EXPECT_TRUE(
            MessageTexts().front().startsWith(ssid ? QStringLiteral("The SSID ") : QStringLiteral("The password ")))
            << row.Name << ": " << MessageTexts().front().toStdString();
        EXPECT_EQ(Window->focusWidget(), &edit) << row.Name;
        EXPECT_EQ(device.Emulator().WritesAccepted(), writesBefore) << row.Name;
    }
}

// A mode the list does not know must survive a Save untouched, not become 255.
TEST_F(ConfigurationTest, UnknownSecurityIsKeptUnlessTheUserPicksOne)
{
    TKorvanWifiConfiguration unknown = SampleConfiguration();
    unknown.Security = 9;
    TEmulatedHidDevice& device = LoadedDevice(unknown);
    // Index -1 is no selection; squeezed into one byte it would be 255, so Save cannot take the
    // mode from the index here.
    EXPECT_EQ(Control<QComboBox>("cbbSecurity").currentIndex(), -1);

    Click("btnSave");
    EXPECT_EQ(device.Emulator().Configuration().Security, 9);

    // Once an entry is picked, its index replaces the 9 that was read.
    Control<QComboBox>("cbbSecurity").setCurrentIndex(2);
    Click("btnSave");
    EXPECT_EQ(device.Emulator().Configuration().Security, 2);
    EXPECT_EQ(MessageTexts(), (QStringList{kSaved, kSaved}));
}

TEST_F(ConfigurationTest, UntouchedNamesGoBackByteForByte)
{
    TKorvanWifiConfiguration read = SampleConfiguration();
    // E9 opens a three-byte sequence in UTF-8 and nothing follows it, so the name is read as one
    // byte per character, E9 becoming U+00E9.
    read.SSID = "caf\xE9";            // not UTF-8
    // The s suffix keeps the zero byte, six bytes in all. As a plain literal the string would end
    // before it, with five.
    read.Password = "p\xC3\xA4ss\0"s; // UTF-8 with a trailing zero byte
    TEmulatedHidDevice& device = LoadedDevice(read);
    EXPECT_EQ(Control<QLineEdit>("edtSSID").text(), QStringLiteral("caf") + QChar(0x00E9));

    // Encoding the shown text again would turn E9 into C3 A9 and lose the zero byte, so fields
    // that were not edited must go back as the bytes that were read.
    Click("btnSave");
    EXPECT_EQ(device.Emulator().Configuration().SSID, read.SSID);
    EXPECT_EQ(device.Emulator().Configuration().Password, read.Password);

    // Edited, the name goes back as it was read: one byte per character.
    Type("edtSSID", QStringLiteral("Zo") + QChar(0x00EB));
    Click("btnSave");
    // U+00EB is stored as the single byte EB, not as C3 AB, because this name was not UTF-8 when
    // it was read.
    EXPECT_EQ(device.Emulator().Configuration().SSID, "Zo\xEB");
    // The password was not touched, so it keeps its zero byte even though the name beside it was
    // edited.
    EXPECT_EQ(device.Emulator().Configuration().Password, read.Password);
    EXPECT_EQ(MessageTexts(), (QStringList{kSaved, kSaved}));
}

TEST_F(ConfigurationTest, DecodeErrorIsShownAndTheWindowGoesOn)
{
    TEmulatedHidDevice& device = LoadedDevice();
    device.Emulator().Faults().UndecodableFrame = true;
    Click("btnLoad");
    ASSERT_EQ(Messages.size(), 1U);
    EXPECT_EQ(Messages[0].Kind, TMessageKind::Error);
    EXPECT_EQ(Messages[0].Text, QStringLiteral("Incorrect PACKET (Orvix format 97)!"));
    EXPECT_TRUE(Window->isVisible());
    // A reply that cannot be decoded leaves the form as it was.
    EXPECT_EQ(Form(), kSampleForm);

    device.Emulator().Faults().UndecodableFrame = false;
    TKorvanWifiConfiguration changed = SampleConfiguration();
    // A new name shows that the next Load really read the device and did not leave the old form
    // standing.
    changed.SSID = "Changed";
    device.Emulator().SetConfiguration(changed);
    Click("btnLoad");
    EXPECT_EQ(Control<QLineEdit>("edtSSID").text(), QStringLiteral("Changed"));
    EXPECT_EQ(Messages.size(), 1U);
}

struct TShownBox {
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QString Text;
};

// Closes the next modal message box once it is up and reports what it showed.
std::optional<TShownBox> AnswerNextBox(const std::function<void()>& action)
{
    // Stays empty when no box came up while action ran. If several come up in turn, each is closed
    // and the last one is reported.
    std::optional<TShownBox> shown;
    // A modal box blocks action() until it is closed, so the answer has to come from a timer that
    // fires inside the box's own event loop. The timer is local and ends with this function, so
    // its references cannot outlive what they refer to.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // With no modal widget up the cast gives null, and the timer simply tries again 10 ms
        // later.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // Copied before accept(), since the box may be gone once its loop ends.
            shown = TShownBox{box->icon(), box->text()};
            box->accept();
        }
    });
    poll.start(10);
    action();
    return shown;
}

TEST_F(ConfigurationTest, DefaultMessagesAreModalBoxes)
{
    // An empty sink makes the window fall back to its own message boxes.
    Window->SetMessageSink({});
    // Nothing is plugged in yet, so Scan has something to report without any fault being set.
    const std::optional<TShownBox> information = AnswerNextBox([&] { Click("btnScan"); });
    ASSERT_TRUE(information.has_value());
    EXPECT_EQ(information->Icon, QMessageBox::Information);
    EXPECT_EQ(information->Text, QStringLiteral("No device found!"));

    TEmulatedHidDevice& device = PlugIn("SN-A");
    // Set before the row is focused, because focusing is what starts the load.
    device.Emulator().Faults().UndecodableFrame = true;
    const std::optional<TShownBox> error = AnswerNextBox([&] { FocusRow(0); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->Icon, QMessageBox::Critical);
    EXPECT_EQ(error->Text, QStringLiteral("Incorrect PACKET (Orvix format 97)!"));
}

} // namespace
} // namespace tessaro::test
