// The change a person asks for, its validation, and read-modify-write-verify
// against the in-process emulated device.

#include "ConfigurationExpectations.h"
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

TEST(SecurityNames, ParseNumbersAndThePanelsNames)
{
    const struct {
        const char* Text;
        std::optional<std::uint8_t> Expected;
    } rows[] = {
        {"0", 0},           {"7", 7},           {"8", std::nullopt},  {"05", std::nullopt},
        {"-1", std::nullopt}, {"WPA2 (AES)", 5}, {"WEP  (Open)", 1},   {"wep (open)", 1},
        {"  wpa2   (MIXED) ", 7}, {"Open", 0},  {"WPA3", std::nullopt}, {"", std::nullopt},
        {"WPA2", std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ParseSecurity(row.Text), row.Expected) << '"' << row.Text << '"';
    }
    EXPECT_EQ(SecurityName(6), "WPA2 (TKIP)");
    EXPECT_EQ(SecurityName(8), std::nullopt);
}

TEST(ConfigurationChange, ValidationRefusesWhatTheDeviceWouldCutOrChange)
{
    const auto ssid = [](std::string text) {
        TConfigurationChange change;
        change.SSID = std::move(text);
        return change;
    };
    const auto password = [](std::string text) {
        TConfigurationChange change;
        change.Password = std::move(text);
        return change;
    };
    TConfigurationChange security;
    security.Security = 8;
    const struct {
        const char* Name;
        TConfigurationChange Change;
        const char* Problem; // nullptr: valid
    } rows[] = {
        {"30-byte SSID", ssid(std::string(30, 'a')), nullptr},
        {"31-byte SSID", ssid(std::string(31, 'a')), "The SSID is longer than 30 bytes."},
        {"empty SSID", ssid(""), nullptr},
        {"SSID with trailing space", ssid("net "), nullptr},
        {"SSID with leading space", ssid(" net"), "begins with a space"},
        {"SSID with leading tab", ssid("\tnet"), "begins with a space"},
        {"empty password", password(""), nullptr},
        {"31-byte password", password(std::string(31, 'p')), "The password is longer than 30 bytes."},
        {"password with leading NUL", password(std::string("\0pw", 3)), "begins with a space"},
        {"security 8", security, "is not one of 0 to 7"},
    };
    for (const auto& row : rows) {
        const std::optional<std::string> problem = ValidateChange(row.Change);
        if (row.Problem == nullptr) {
            EXPECT_EQ(problem, std::nullopt) << row.Name;
        } else {
            ASSERT_TRUE(problem.has_value()) << row.Name;
            EXPECT_NE(problem->find(row.Problem), std::string::npos) << row.Name << ": " << *problem;
        }
    }
}

TKorvanWifiConfiguration Stored()
{
    TKorvanWifiConfiguration configuration;
    configuration.SSID = "Workshop";
    configuration.Password = TByteString("pa\xFFss", 5);
    configuration.Security = 9; // not in the panel's list: must survive untouched
    configuration.DHCP = false;
    configuration.IP = {192, 168, 1, 50};
    configuration.Mask = {255, 255, 255, 0};
    configuration.MAC = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x01};
    return configuration;
}

class ConfigurationUpdate : public testing::Test {
protected:
    ConfigurationUpdate()
        : Platform({}, TEmulatedHidDevice::kDefaultCaps, Stored())
    {
        EXPECT_TRUE(Platform.Open());
        Platform.SetNumInputBuffers(128);
        Device.SetDevice(&Platform);
    }

    [[nodiscard]] std::size_t WritesSent() const
    {
        return Platform.Emulator().RequestsReceived(kWriteInstruction);
    }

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
    EXPECT_EQ(result.Changes, (std::vector{TConfigurationField::SSID, TConfigurationField::IP}));
    EXPECT_EQ(WritesSent(), 1U);
    // Two reads: before and after the write.
    EXPECT_EQ(Platform.Emulator().RequestsReceived(kReadInstruction), 2U);
    TKorvanWifiConfiguration expected = Stored();
    expected.SSID = "Garden";
    expected.IP = {10, 0, 0, 7};
    ExpectSameFields(Platform.Emulator().Configuration(), expected);
}

TEST_F(ConfigurationUpdate, NothingIsWrittenWhenTheDeviceHoldsEveryValueOrOnADryRun)
{
    TConfigurationChange same;
    same.SSID = "Workshop";
    same.DHCP = false;
    EXPECT_EQ(UpdateConfiguration(&Device, same, false).Outcome, TUpdateOutcome::Unchanged);

    TConfigurationChange different;
    different.DHCP = true;
    const TUpdateResult dryRun = UpdateConfiguration(&Device, different, true);
    EXPECT_EQ(dryRun.Outcome, TUpdateOutcome::WouldChange);
    EXPECT_EQ(dryRun.Changes, std::vector{TConfigurationField::DHCP});
    EXPECT_TRUE(dryRun.Wanted.DHCP);

    EXPECT_EQ(WritesSent(), 0U);
    ExpectSameFields(Platform.Emulator().Configuration(), Stored());
}

// The device takes a leading space and drops it: an accepted write is not
// taken for success when the settings do not read back as sent.
TEST_F(ConfigurationUpdate, WriteThatDoesNotReadBackFails)
{
    TConfigurationChange change;
    change.SSID = " Garden";
    const TUpdateResult result = UpdateConfiguration(&Device, change, false);
    EXPECT_EQ(result.Outcome, TUpdateOutcome::Failed);
    EXPECT_EQ(result.FailedStep, TUpdateStep::ReadBack);
    EXPECT_EQ(result.Failure, TExchangeFailure::NotKept);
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
    TConfigurationChange change;
    change.DHCP = true;
    for (const auto& row : rows) {
        Platform.Emulator().Faults() = {};
        row.Fault(Platform.Emulator().Faults());
        const TUpdateResult result = UpdateConfiguration(&Device, change, false);
        EXPECT_EQ(result.Outcome, TUpdateOutcome::Failed) << row.Name;
        EXPECT_EQ(result.FailedStep, TUpdateStep::Read) << row.Name;
        EXPECT_EQ(result.Failure, row.Failure) << row.Name;
        EXPECT_EQ(DescribeFailure(result), row.Description) << row.Name;
    }
    EXPECT_EQ(WritesSent(), 0U);
}

} // namespace
} // namespace tessaro
