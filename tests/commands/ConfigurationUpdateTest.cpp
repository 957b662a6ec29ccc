// The change a person asks for, its validation, and read-modify-write-verify
// against the in-process emulated device.

#include "CommandPrinters.h"
#include "ConfigurationExpectations.h"
#include "TextRuleCases.h"
#include "uConfigurationChange.h"
#include "uConfigurationProtocol.h"
#include "uConfigurationUpdate.h"
#include "uEmulatedHidDevice.h"
#include "uHidDevice.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace tessaro {
namespace {

using test::ExpectSameFields;

// Follows a settings change from typed text to the device. The first tests need no device: they
// run tables of security names, texts and net masks through the parsing and validation functions.
// The later ones share a fixture that attaches a fresh emulated device holding the record from
// Stored(), then run an update or a save against it. They judge it by the returned result, by the
// number of requests the emulator received and by the record it holds afterwards. Faults set on
// the emulator steer an update into its failure paths.
TEST(SecurityNames, ParseNumbersAndThePanelsNames)
{
    // A number is accepted as a single digit from 0 to 7, so "05" is refused although its value is
    // in range. Names match regardless of case and of extra spaces, but must be complete: "WPA2"
    // without its bracket names no single entry.
    const struct {
        const char* Text;
        std::optional<std::uint8_t> Expected;
    } rows[] = {
        {"0", 0},
        {"7", 7},
        {"8", std::nullopt},
        {"05", std::nullopt},
        {"-1", std::nullopt},
        {"WPA2 (AES)", 5},
        {"WEP  (Open)", 1},
        {"wep (open)", 1},
        {"  wpa2   (MIXED) ", 7},
        {"Open", 0},
        {"WPA3", std::nullopt},
        {"", std::nullopt},
        {"WPA2", std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ParseSecurity(row.Text), row.Expected) << '"' << row.Text << '"';
    }
    // The reverse lookup: 8 lies just past the numbers that parse and yields no name at all rather
    // than a substitute text.
    EXPECT_EQ(SecurityName(6), "WPA2 (TKIP)");
    EXPECT_EQ(SecurityName(8), std::nullopt);
}

TEST(ConfigurationChange, ValidationRefusesWhatTheDeviceWouldCutOrChange)
{
    // Each row sets just one of the two text fields, since the conditional picks the member to
    // assign to; the other stays unset. A row without a problem expects the text to pass.
    for (const test::TTextRuleCase& row : test::kTextRuleCases) {
        TConfigurationChange change;
        (row.Field == TConfigurationField::SSID ? change.SSID : change.Password) = row.Text;
        const std::optional<TChangeProblem> expected =
            row.Problem ? std::optional(TChangeProblem{row.Field, *row.Problem}) : std::nullopt;
        EXPECT_EQ(ValidateChange(change), expected) << row.Name;
    }
    // A good SSID must not end the check early: the problem returned names the password.
    TConfigurationChange both;
    both.SSID = "fine";
    both.Password = "bad\n";
    EXPECT_EQ(ValidateChange(both), (TChangeProblem{TConfigurationField::Password, TTextProblem::ControlCharacter}));

    // Any security byte may be written back: a device may hold one the list does not know.
    TConfigurationChange security;
    security.Security = 200;
    EXPECT_EQ(ValidateChange(security), std::nullopt);

    constexpr auto kSSID = TConfigurationField::SSID;
    constexpr auto kPassword = TConfigurationField::Password;
    EXPECT_EQ(DescribeProblem({kSSID, TTextProblem::LeadingSpace}),
              "The SSID begins with a space, which the device would drop.");
    EXPECT_EQ(DescribeProblem({kPassword, TTextProblem::ControlCharacter}),
              "The password contains a control character (such as a line break or a tab).");
    EXPECT_EQ(DescribeProblem({kSSID, TTextProblem::TooLong}), "The SSID is longer than 30 bytes.");
}

// A net mask with a gap in its ones is no network's mask; both programs refuse it.
TEST(ConfigurationChange, NetMaskMustBeContiguous)
{
    const struct {
        TIPv4Bytes Mask;
        bool Contiguous;
    } rows[] = {
        {{255, 255, 255, 0}, true},  {{255, 255, 255, 255}, true}, {{0, 0, 0, 0}, true},
        {{255, 255, 254, 0}, true},  {{128, 0, 0, 0}, true},       {{255, 0, 255, 0}, false},
        {{0, 255, 255, 255}, false}, {{255, 255, 255, 1}, false},  {{255, 253, 0, 0}, false},
    };
    for (const auto& row : rows) {
        TConfigurationChange change;
        change.Mask = row.Mask;
        const std::optional<TChangeProblem> expected =
            row.Contiguous ? std::nullopt
                           : std::optional(TChangeProblem{TConfigurationField::Mask, TTextProblem::MaskNotContiguous});
        EXPECT_EQ(ValidateChange(change), expected) << IPToText(row.Mask);
    }
    EXPECT_EQ(DescribeProblem({TConfigurationField::Mask, TTextProblem::MaskNotContiguous}),
              "The net mask is not contiguous: it must be ones from the left, then zeros (such as 255.255.255.0).");
}

// The record each fixture device starts with, and the baseline for expected results. Every call
// returns a new value, so a test may alter its copy.
TKorvanWifiConfiguration Stored()
{
    // The explicit length makes the password five bytes: p, a, 0xFF, s, s. The byte 0xFF cannot
    // occur in valid UTF-8, so a round trip that treated the password as text could damage it.
    return {
        .SSID = "Workshop",
        .Password = TByteString("pa\xFFss", 5),
        .Security = 9, // not in the panel's list: must survive untouched
        .DHCP = false,
        .IP = {192, 168, 1, 50},
        .Mask = {255, 255, 255, 0},
        .MAC = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x01},
    };
}

// The test framework builds a new fixture for every test, so request counts and the record start
// afresh there; within one test they carry over from update to update.
class ConfigurationUpdate : public testing::Test {
protected:
    ConfigurationUpdate()
        : Platform({}, TEmulatedHidDevice::kDefaultCaps, Stored())
    {
        // A constructor cannot use the fatal ASSERT form, so a failed open is reported here and
        // the test body still runs.
        EXPECT_TRUE(Platform.Open());
        Platform.SetInputQueueDepth(128);
        Device.SetDevice(&Platform);
    }

    // Taken from the emulator rather than from the update's result, so a write that the result
    // does not mention still shows.
    [[nodiscard]] std::size_t WritesSent() const { return Platform.Emulator().RequestsReceived(kWriteInstruction); }

    // Device is given a pointer to Platform, so Platform is declared first: members are destroyed
    // in reverse order and Device goes before what it points to.
    TEmulatedHidDevice Platform;
    THidDevice Device;
};

TEST_F(ConfigurationUpdate, ChangesOnlyTheNamedFieldsAndVerifies)
{
    TConfigurationChange change;
    change.SSID = "Garden";
    change.IP = TIPv4Bytes{10, 0, 0, 7};
    const TUpdateResult result = UpdateConfiguration(&Device, change, false);

    EXPECT_EQ(result.Outcome, TUpdateOutcome::Changed) << DescribeFailure(result);
    // The vectors are compared in order, so SSID has to come before IP.
    EXPECT_EQ(result.Changes, (std::vector{TConfigurationField::SSID, TConfigurationField::IP}));
    EXPECT_EQ(WritesSent(), 1U);
    // Two reads: before and after the write.
    EXPECT_EQ(Platform.Emulator().RequestsReceived(kReadInstruction), 2U);
    // Starting from Stored() also checks the fields that were not named, among them the 0xFF in
    // the password and the unlisted security value 9.
    TKorvanWifiConfiguration expected = Stored();
    expected.SSID = "Garden";
    expected.IP = {10, 0, 0, 7};
    ExpectSameFields(Platform.Emulator().Configuration(), expected);
}

TEST_F(ConfigurationUpdate, NothingIsWrittenWhenTheDeviceHoldsEveryValueOrOnADryRun)
{
    // Setting DHCP to false is a request like any other, not the absence of one; it counts as no
    // change because the device already holds false.
    TConfigurationChange same;
    same.SSID = "Workshop";
    same.DHCP = false;
    EXPECT_EQ(UpdateConfiguration(&Device, same, false).Outcome, TUpdateOutcome::Unchanged);

    TConfigurationChange different;
    different.DHCP = true;
    // The last argument asks for a dry run: the result lists the changes and the wanted record,
    // but nothing is sent to be stored.
    const TUpdateResult dryRun = UpdateConfiguration(&Device, different, true);
    EXPECT_EQ(dryRun.Outcome, TUpdateOutcome::WouldChange);
    EXPECT_EQ(dryRun.Changes, std::vector{TConfigurationField::DHCP});
    EXPECT_TRUE(dryRun.Wanted.DHCP);

    // The count covers both updates above.
    EXPECT_EQ(WritesSent(), 0U);
    ExpectSameFields(Platform.Emulator().Configuration(), Stored());
}

// The device takes a leading space and drops it: an accepted write is not
// taken for success when the settings do not read back as sent.
TEST_F(ConfigurationUpdate, WriteThatDoesNotReadBackFails)
{
    // The update itself does not stop at the leading space, so the name reaches the device and
    // only the read-back can expose the difference.
    TConfigurationChange change;
    change.SSID = " Garden";
    const TUpdateResult result = UpdateConfiguration(&Device, change, false);
    EXPECT_EQ(result.Outcome, TUpdateOutcome::Failed);
    EXPECT_EQ(result.FailedStep, TUpdateStep::ReadBack);
    EXPECT_EQ(result.Error.Failure, TExchangeFailure::NotKept);
    EXPECT_EQ(result.NotKept, std::vector{TConfigurationField::SSID});
    EXPECT_EQ(DescribeFailure(result), "the device accepted the write but reads back different settings (ssid)");
}

TEST_F(ConfigurationUpdate, ReadFailuresSayWhyAndWriteNothing)
{
    const struct {
        const char* Name;
        std::function<void(TDeviceEmulator::TFaults&)> Fault;
        TExchangeFailure Failure;
        const char* Description;
    } rows[] = {
        {"no reply", [](auto& faults) { faults.NoReply = true; }, TExchangeFailure::NoReply,
         "no reply from the device to the read request"},
        {"refused", [](auto& faults) { faults.ResultCode = 0x05; }, TExchangeFailure::Refused,
         "the device refused the read request (result code 0x05)"},
        {"77 data bytes", [](auto& faults) { faults.ExtraDataByte = true; }, TExchangeFailure::UnexpectedReply,
         "the device's reply to the read request does not have the expected length"},
        {"undecodable frame", [](auto& faults) { faults.UndecodableFrame = true; }, TExchangeFailure::MalformedFrame,
         "the device sent a malformed reply to the read request"},
    };
    // Stored() has DHCP off, so this change would lead to a write if the read succeeded. Without a
    // real difference, the zero write count at the end would prove nothing.
    TConfigurationChange change;
    change.DHCP = true;
    for (const auto& row : rows) {
        // Faults persist on the emulator, so they are cleared first; otherwise the missing reply
        // of the first row would mask the rows after it.
        Platform.Emulator().Faults() = {};
        row.Fault(Platform.Emulator().Faults());
        const TUpdateResult result = UpdateConfiguration(&Device, change, false);
        EXPECT_EQ(result.Outcome, TUpdateOutcome::Failed) << row.Name;
        EXPECT_EQ(result.FailedStep, TUpdateStep::Read) << row.Name;
        EXPECT_EQ(result.Error.Failure, row.Failure) << row.Name;
        EXPECT_EQ(DescribeFailure(result), row.Description) << row.Name;
    }
    EXPECT_EQ(WritesSent(), 0U);
}

// A byte that the record does not name exactly (a DHCP byte of 2, NUL filler
// in front of a name) must go back as the device sent it when its field is not
// what changes.
TEST_F(ConfigurationUpdate, FieldsThatDoNotChangeGoBackByteForByte)
{
    TByteString record = Platform.Emulator().Record();
    // The name takes bytes 0 to 29: 22 NULs and the 8 letters of "Workshop" fill exactly 30, so
    // the bytes behind it keep their offsets.
    record.replace(0, 30, TByteString(22, '\0') + "Workshop");
    // Byte 61 is the DHCP byte. A value of 2 reads as on, yet differs from the 1 that is stored
    // when DHCP is switched on.
    record[61] = '\x02';
    Platform.Emulator().SetRecord(record);

    TConfigurationChange change;
    change.Security = 3;
    change.DHCP = true; // named, but the device already holds "on"
    const TUpdateResult result = UpdateConfiguration(&Device, change, false);
    ASSERT_EQ(result.Outcome, TUpdateOutcome::Changed) << DescribeFailure(result);
    EXPECT_EQ(result.Changes, std::vector{TConfigurationField::Security});

    // Byte 60 holds the security value and is the one byte allowed to differ. The raw records are
    // compared because decoded fields would not tell a DHCP byte of 2 from 1.
    TByteString expected = record;
    expected[60] = '\x03';
    EXPECT_EQ(Platform.Emulator().Record(), expected);
}

// A write that went out but was not confirmed may have landed: it is neither
// "changed" nor a plain failure. A refusal is a failure: nothing was stored.
TEST_F(ConfigurationUpdate, WriteWithoutConfirmationIsUnconfirmed)
{
    // RepliesLeft counts the replies still to be given. With 1, the first read is answered and the
    // write's reply is lost; with 2, the write is answered too and the read-back gets nothing.
    const struct {
        const char* Name;
        std::function<void(TDeviceEmulator::TFaults&)> Fault;
        TUpdateOutcome Outcome;
        TUpdateStep Step;
        bool Stored;
    } rows[] = {
        {"write reply lost", [](auto& faults) { faults.RepliesLeft = 1; }, TUpdateOutcome::Unconfirmed,
         TUpdateStep::Write, true},
        {"read-back lost", [](auto& faults) { faults.RepliesLeft = 2; }, TUpdateOutcome::Unconfirmed,
         TUpdateStep::ReadBack, true},
        {"write refused", [](auto& faults) { faults.WriteResultCode = 0x07; }, TUpdateOutcome::Failed,
         TUpdateStep::Write, false},
    };
    const TExchangeTiming timing{std::chrono::milliseconds(200), std::chrono::milliseconds(250), kClaimWait};
    for (const auto& row : rows) {
        // An earlier row may have left "Garden" on the device; the next update would then find
        // nothing to change and never reach the write.
        Platform.Emulator().SetConfiguration(Stored());
        Platform.Emulator().Faults() = {};
        row.Fault(Platform.Emulator().Faults());
        TConfigurationChange change;
        change.SSID = "Garden";
        const TUpdateResult result = UpdateConfiguration(&Device, change, false, timing);
        EXPECT_EQ(result.Outcome, row.Outcome) << row.Name;
        EXPECT_EQ(result.FailedStep, row.Step) << row.Name;
        // Only the emulator's own record can settle whether the write landed, since the result
        // cannot know.
        EXPECT_EQ(Platform.Emulator().Configuration().SSID == "Garden", row.Stored) << row.Name;
    }
}

// Another program's write between this update's read and its write would be
// undone by it (the write carries every field as read): one hold spans the
// read, the write and the read-back, and a device held elsewhere is not
// talked to at all.
TEST_F(ConfigurationUpdate, OneHoldFromTheReadToTheReadBack)
{
    TConfigurationChange change;
    change.SSID = "Garden";
    const TUpdateResult result = UpdateConfiguration(&Device, change, false);
    ASSERT_EQ(result.Outcome, TUpdateOutcome::Changed) << DescribeFailure(result);
    // Two reads and one write make three requests, all under the single claim counted below, which
    // is released by the end.
    EXPECT_EQ(Platform.Emulator().RequestsReceived(kReadInstruction) + WritesSent(), 3U);
    EXPECT_EQ(Platform.ClaimsTaken(), 1U);
    EXPECT_EQ(Platform.ClaimsHeld(), 0);

    Platform.SetHeldElsewhere(true);
    // "Lab" differs from the "Garden" now stored, so this update would have something to write if
    // it got through.
    change.SSID = "Lab";
    const TUpdateResult held = UpdateConfiguration(&Device, change, false);
    EXPECT_EQ(held.Outcome, TUpdateOutcome::Failed);
    EXPECT_EQ(held.Error.Failure, TExchangeFailure::InUse);
    EXPECT_EQ(DescribeFailure(held), "The device is in use by another program.");
    // Still the two reads of the first update: the held device was not even asked for its
    // settings.
    EXPECT_EQ(Platform.Emulator().RequestsReceived(kReadInstruction), 2U);
    EXPECT_EQ(Platform.Emulator().Configuration().SSID, "Garden");
}

// The window's Save writes the whole record and believes only what reads back.
TEST_F(ConfigurationUpdate, SaveWritesTheWholeRecordAndReadsItBack)
{
    TKorvanWifiConfiguration wanted = Stored();
    wanted.SSID = "Garden";
    wanted.DHCP = true;
    const TUpdateResult saved = SaveConfiguration(&Device, wanted);
    ASSERT_EQ(saved.Outcome, TUpdateOutcome::Changed) << DescribeFailure(saved);
    // Fatal on purpose, as the next line dereferences the value.
    ASSERT_TRUE(saved.After.has_value());
    ExpectSameFields(*saved.After, wanted);
    EXPECT_EQ(Platform.Emulator().Record()[61], '\x01');

    // The device already holds "Garden" and ends up with it again, but the save still fails
    // because that is not the name it was given.
    wanted.SSID = " Garden";
    const TUpdateResult dropped = SaveConfiguration(&Device, wanted);
    EXPECT_EQ(dropped.Outcome, TUpdateOutcome::Failed);
    EXPECT_EQ(dropped.NotKept, std::vector{TConfigurationField::SSID});
}

} // namespace
} // namespace tessaro
