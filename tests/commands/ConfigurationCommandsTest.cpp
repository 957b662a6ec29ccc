#include "ConfigurationExpectations.h"
#include "uConfigurationCommands.h"
#include "uEmulatedHidDevice.h"
#include "uHidDevice.h"
#include "uOrvix97.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

namespace tessaro {
namespace {

using namespace std::chrono_literals;
using test::ExpectSameFields;

TKorvanWifiConfiguration StoredConfiguration()
{
    TKorvanWifiConfiguration configuration;
    configuration.SSID = "HomeNet";
    configuration.Password = TByteString("s3cret\0pass", 11);
    configuration.Security = 4;
    configuration.DHCP = false;
    configuration.IP = {192, 168, 1, 10};
    configuration.Mask = {255, 255, 255, 0};
    configuration.MAC = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    return configuration;
}

TKorvanWifiConfiguration EditedConfiguration()
{
    TKorvanWifiConfiguration configuration;
    configuration.SSID = "Office 5G";
    configuration.Password = "correct horse battery staple";
    configuration.Security = 7;
    configuration.DHCP = true;
    configuration.IP = {10, 0, 0, 1};
    configuration.Mask = {255, 0, 0, 0};
    configuration.MAC = {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01}; // never written
    return configuration;
}

class ConfigurationCommands : public testing::Test {
protected:
    ConfigurationCommands()
        : Platform({}, TEmulatedHidDevice::kDefaultCaps, StoredConfiguration())
    {
        EXPECT_TRUE(Platform.Open());
        Platform.SetNumInputBuffers(128);
        Platform.SetNumOverlappedBuffers(128);
        Device.SetDevice(&Platform);
    }

    TDeviceEmulator::TFaults& Faults() { return Platform.Emulator().Faults(); }

    TEmulatedHidDevice Platform;
    THidDevice Device;
};

TEST_F(ConfigurationCommands, ReadsTheStoredConfiguration)
{
    const std::optional<TKorvanWifiConfiguration> read = ReadConfiguration(&Device);
    ASSERT_TRUE(read.has_value());
    ExpectSameFields(*read, StoredConfiguration());
}

TEST_F(ConfigurationCommands, WritesTheConfigurationAndKeepsTheDevicesMAC)
{
    ASSERT_TRUE(WriteConfiguration(&Device, EditedConfiguration()));
    EXPECT_EQ(Platform.Emulator().WritesAccepted(), 1);
    TKorvanWifiConfiguration expected = EditedConfiguration();
    expected.MAC = StoredConfiguration().MAC;
    ExpectSameFields(Platform.Emulator().Configuration(), expected);

    const std::optional<TKorvanWifiConfiguration> readBack = ReadConfiguration(&Device);
    ASSERT_TRUE(readBack.has_value());
    ExpectSameFields(*readBack, expected);
}

TEST_F(ConfigurationCommands, ReplyWithinTheWaitIsFound)
{
    Faults().ReplyDelay = 150ms;
    EXPECT_TRUE(ReadConfiguration(&Device).has_value());
}

// A reply that comes after the wait is lost to its exchange, and the next
// exchange must not mistake it for its own answer.
TEST_F(ConfigurationCommands, LateReplyFailsAndIsDrainedByTheNextExchange)
{
    Faults().ReplyDelay = 300ms;
    EXPECT_FALSE(ReadConfiguration(&Device).has_value());
    Platform.WaitForPendingReports();
    ASSERT_GT(Platform.QueuedInputReports(), 0U);

    Faults().ReplyDelay = 0ms;
    Platform.Emulator().SetConfiguration(EditedConfiguration());
    const std::optional<TKorvanWifiConfiguration> read = ReadConfiguration(&Device);
    ASSERT_TRUE(read.has_value());
    ExpectSameFields(*read, EditedConfiguration());
    EXPECT_EQ(Platform.QueuedInputReports(), 0U);
}

TEST_F(ConfigurationCommands, StaleReplyQueuedBeforeTheRequestIsDrained)
{
    for (const TByteString& report :
         Platform.Emulator().CutIntoInputReports(Platform.Emulator().ReadReplyFrame())) {
        Platform.QueueInputReport(report);
    }
    Platform.Emulator().SetConfiguration(EditedConfiguration());
    const std::optional<TKorvanWifiConfiguration> read = ReadConfiguration(&Device);
    ASSERT_TRUE(read.has_value());
    ExpectSameFields(*read, EditedConfiguration());
}

// Reports without a payload the collection can take (c = 0, c past the end of
// the report, too short to carry c) and reports of garbage, more than the
// queue holds: the drain must take all of them, not stop at the first empty
// one, so that the very next exchange finds its reply.
TEST_F(ConfigurationCommands, FloodOfEmptyAndGarbageReportsIsDrainedBeforeTheRequest)
{
    const TByteString empty = TByteString("\x3F\x00", 2) + TByteString(62, '\0');
    const TByteString pastTheEnd = TByteString("\x3F\xFF", 2) + TByteString(62, 'x');
    const TByteString tooShort("\x3F", 1);
    const TByteString garbage = TByteString("\x3F\x3E", 2) + TByteString(62, '\x2A');
    const TByteString flood[] = {empty, pastTheEnd, tooShort, garbage};
    for (int i = 0; i < 200; ++i) {
        Platform.QueueInputReport(flood[i % 4]);
    }
    ASSERT_EQ(Platform.QueuedInputReports(), 128U);

    const std::optional<TKorvanWifiConfiguration> read = ReadConfiguration(&Device);
    ASSERT_TRUE(read.has_value());
    ExpectSameFields(*read, StoredConfiguration());
    EXPECT_EQ(Platform.QueuedInputReports(), 0U);
}

TEST_F(ConfigurationCommands, RepliesSplitOverManyReportsAreJoined)
{
    Faults().SplitReplyPayload = 7;
    Faults().StaleBytesBeforeReply = true;
    const std::optional<TKorvanWifiConfiguration> read = ReadConfiguration(&Device);
    ASSERT_TRUE(read.has_value());
    ExpectSameFields(*read, StoredConfiguration());
    EXPECT_TRUE(WriteConfiguration(&Device, EditedConfiguration()));
}

// An unreadable reply is reported by the decode error, not turned into a
// plain failure or a crash.
TEST_F(ConfigurationCommands, UndecodableReplyFrameRaisesTheDecodeError)
{
    Faults().UndecodableFrame = true;
    try {
        (void)ReadConfiguration(&Device);
        ADD_FAILURE() << "no error raised";
    } catch (const EOrvixFormat97Error& error) {
        EXPECT_STREQ(error.what(), "Incorrect PACKET (Orvix format 97)!");
    }
}

TEST_F(ConfigurationCommands, UnpluggedDeviceFailsBothWays)
{
    int unplugCalls = 0;
    Platform.SetOnUnplug([&unplugCalls] { ++unplugCalls; });
    Platform.Unplug();
    EXPECT_EQ(unplugCalls, 1);
    EXPECT_FALSE(ReadConfiguration(&Device).has_value());
    EXPECT_FALSE(WriteConfiguration(&Device, EditedConfiguration()));
    EXPECT_EQ(Platform.Emulator().WritesAccepted(), 0);
}

TEST(ConfigurationCommandsWithoutDevice, FailWithoutWaiting)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Transaction(nullptr, kDeviceAddress, kRequestTag, kReadInstruction, {}, kReplyWait).has_value());
    EXPECT_FALSE(ReadConfiguration(nullptr).has_value());
    EXPECT_FALSE(WriteConfiguration(nullptr, EditedConfiguration()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kReplyWait);
}

struct TFailureCase {
    const char* Name;
    std::function<void(TDeviceEmulator::TFaults&)> Fault;
    bool Write;
    bool StoredByDevice;
};

void PrintTo(const TFailureCase& row, std::ostream* out)
{
    *out << row.Name;
}

class ConfigurationCommandsFailure : public ConfigurationCommands,
                                     public testing::WithParamInterface<TFailureCase> {};

// Whatever the device gets wrong, the operation reports failure; a save is
// never reported as done unless the device sent the empty success reply.
TEST_P(ConfigurationCommandsFailure, ReportsFailure)
{
    GetParam().Fault(Faults());
    if (GetParam().Write) {
        EXPECT_FALSE(WriteConfiguration(&Device, EditedConfiguration()));
        EXPECT_EQ(Platform.Emulator().WritesAccepted(), GetParam().StoredByDevice ? 1 : 0);
    } else {
        EXPECT_FALSE(ReadConfiguration(&Device).has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ConfigurationCommandsFailure,
    testing::Values(
        TFailureCase{"ReadNoReply", [](auto& faults) { faults.NoReply = true; }, false, false},
        TFailureCase{"ReadWrongChecksum", [](auto& faults) { faults.WrongChecksum = true; }, false, false},
        TFailureCase{"ReadRefusedWithData", [](auto& faults) { faults.ResultCode = 0x01; }, false, false},
        TFailureCase{"ReadSeventySevenDataBytes", [](auto& faults) { faults.ExtraDataByte = true; }, false, false},
        TFailureCase{"ReadEndsAtEmptyReport", [](auto& faults) { faults.ZeroLengthReportFirst = true; }, false,
                     false},
        TFailureCase{"WriteNoReply", [](auto& faults) { faults.NoReply = true; }, true, false},
        TFailureCase{"WriteRefused", [](auto& faults) { faults.ResultCode = 0x01; }, true, false},
        TFailureCase{"WriteReplyWithOneDataByte", [](auto& faults) { faults.ExtraDataByte = true; }, true, true},
        TFailureCase{"WriteAnsweredByStaleReadReply", [](auto& faults) { faults.StaleReplyBeforeReply = true; },
                     true, true}),
    [](const testing::TestParamInfo<TFailureCase>& row) { return row.param.Name; });

} // namespace
} // namespace tessaro
