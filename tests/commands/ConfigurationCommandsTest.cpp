#include "CommandPrinters.h"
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
    return {
        .SSID = "HomeNet",
        .Password = TByteString("s3cret\0pass", 11),
        .Security = 4,
        .DHCP = false,
        .IP = {192, 168, 1, 10},
        .Mask = {255, 255, 255, 0},
        .MAC = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E},
    };
}

TKorvanWifiConfiguration EditedConfiguration()
{
    return {
        .SSID = "Office 5G",
        .Password = "correct horse battery staple",
        .Security = 7,
        .DHCP = true,
        .IP = {10, 0, 0, 1},
        .Mask = {255, 0, 0, 0},
        .MAC = {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01}, // never written
    };
}

class ConfigurationCommands : public testing::Test {
protected:
    ConfigurationCommands()
        : Platform({}, TEmulatedHidDevice::kDefaultCaps, StoredConfiguration())
    {
        EXPECT_TRUE(Platform.Open());
        Platform.SetInputQueueDepth(128);
        Device.SetDevice(&Platform);
    }

    TDeviceEmulator::TFaults& Faults() { return Platform.Emulator().Faults(); }

    TEmulatedHidDevice Platform;
    THidDevice Device;
};

TEST_F(ConfigurationCommands, ReadsTheStoredConfiguration)
{
    const TReadResult read = ReadConfiguration(&Device);
    ASSERT_TRUE(read.Succeeded());
    ExpectSameFields(read.Configuration, StoredConfiguration());
    EXPECT_EQ(read.ReplyData, Platform.Emulator().Record());
}

TEST_F(ConfigurationCommands, WritesTheConfigurationAndKeepsTheDevicesMAC)
{
    ASSERT_FALSE(WriteConfiguration(&Device, EditedConfiguration()).Failed());
    EXPECT_EQ(Platform.Emulator().WritesAccepted(), 1);
    TKorvanWifiConfiguration expected = EditedConfiguration();
    expected.MAC = StoredConfiguration().MAC;
    ExpectSameFields(Platform.Emulator().Configuration(), expected);

    const TReadResult readBack = ReadConfiguration(&Device);
    ASSERT_TRUE(readBack.Succeeded());
    ExpectSameFields(readBack.Configuration, expected);
}

// A reply that comes a little after the first wait (a loaded host) is still
// this exchange's answer; one that misses the deadline is lost to it, and the
// next exchange must not mistake it for its own.
TEST_F(ConfigurationCommands, LateReplyWithinTheDeadlineIsFoundOneAfterItIsDrained)
{
    const TExchangeTiming timing{200ms, 500ms, kClaimWait};
    for (const auto delay : {150ms, 300ms}) {
        Faults().ReplyDelay = delay;
        EXPECT_TRUE(ReadConfiguration(&Device, timing).Succeeded()) << delay.count() << " ms";
    }

    Faults().ReplyDelay = 800ms;
    EXPECT_EQ(ReadConfiguration(&Device, timing).Error.Failure, TExchangeFailure::NoReply);
    Platform.WaitForPendingReports();
    ASSERT_GT(Platform.QueuedInputReports(), 0U);

    Faults().ReplyDelay = 0ms;
    Platform.Emulator().SetConfiguration(EditedConfiguration());
    const TReadResult read = ReadConfiguration(&Device, timing);
    ASSERT_TRUE(read.Succeeded());
    ExpectSameFields(read.Configuration, EditedConfiguration());
    EXPECT_EQ(Platform.QueuedInputReports(), 0U);
}

// The rest of a reply after a report without payload, which ends one
// collection, is collected by the next look before the deadline.
TEST_F(ConfigurationCommands, ReplyBehindAnEmptyReportIsCollected)
{
    Faults().ZeroLengthReportFirst = true;
    const TReadResult read = ReadConfiguration(&Device);
    ASSERT_TRUE(read.Succeeded());
    ExpectSameFields(read.Configuration, StoredConfiguration());
}

TEST_F(ConfigurationCommands, StaleReplyQueuedBeforeTheRequestIsDrained)
{
    for (const TByteString& report : Platform.Emulator().CutIntoInputReports(Platform.Emulator().ReadReplyFrame())) {
        Platform.QueueInputReport(report);
    }
    Platform.Emulator().SetConfiguration(EditedConfiguration());
    const TReadResult read = ReadConfiguration(&Device);
    ASSERT_TRUE(read.Succeeded());
    ExpectSameFields(read.Configuration, EditedConfiguration());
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

    const TReadResult read = ReadConfiguration(&Device);
    ASSERT_TRUE(read.Succeeded());
    ExpectSameFields(read.Configuration, StoredConfiguration());
    EXPECT_EQ(Platform.QueuedInputReports(), 0U);
}

TEST_F(ConfigurationCommands, RepliesSplitOverManyReportsAreJoined)
{
    Faults().SplitReplyPayload = 7;
    Faults().StaleBytesBeforeReply = true;
    const TReadResult read = ReadConfiguration(&Device);
    ASSERT_TRUE(read.Succeeded());
    ExpectSameFields(read.Configuration, StoredConfiguration());
    EXPECT_FALSE(WriteConfiguration(&Device, EditedConfiguration()).Failed());
}

// An unreadable reply fails the exchange with the decoder's message, which
// the window shows; it is neither a crash nor an anonymous failure.
TEST_F(ConfigurationCommands, UndecodableReplyFrameCarriesTheDecodeError)
{
    Faults().UndecodableFrame = true;
    const TReadResult read = ReadConfiguration(&Device);
    EXPECT_EQ(read.Error.Failure, TExchangeFailure::MalformedFrame);
    EXPECT_EQ(read.Error.Detail, "Incorrect PACKET (Orvix format 97)!");
    EXPECT_EQ(WriteConfiguration(&Device, EditedConfiguration()).Failure, TExchangeFailure::MalformedFrame);
}

TEST_F(ConfigurationCommands, UnpluggedDeviceFailsBothWays)
{
    Platform.Unplug();
    EXPECT_EQ(ReadConfiguration(&Device).Error.Failure, TExchangeFailure::NotSent);
    EXPECT_EQ(WriteConfiguration(&Device, EditedConfiguration()).Failure, TExchangeFailure::NotSent);
    EXPECT_EQ(Platform.Emulator().WritesAccepted(), 0);
}

// Another program's exchange on the same device would take this one's reply:
// while it holds the device, nothing is sent and the failure says why. Every
// exchange lets go of the device when it ends, whichever way.
TEST_F(ConfigurationCommands, DeviceHeldByAnotherProgramIsNotTalkedTo)
{
    Platform.SetHeldElsewhere(true);
    EXPECT_EQ(ReadConfiguration(&Device).Error.Failure, TExchangeFailure::InUse);
    EXPECT_EQ(WriteConfiguration(&Device, EditedConfiguration()).Failure, TExchangeFailure::InUse);
    EXPECT_EQ(Platform.Emulator().RequestsReceived(kReadInstruction), 0U);
    EXPECT_EQ(Platform.Emulator().RequestsReceived(kWriteInstruction), 0U);

    Platform.SetHeldElsewhere(false);
    EXPECT_TRUE(ReadConfiguration(&Device).Succeeded());
    Faults().NoReply = true;
    EXPECT_EQ(ReadConfiguration(&Device).Error.Failure, TExchangeFailure::NoReply);
    EXPECT_EQ(Platform.ClaimsTaken(), 2U);
    EXPECT_EQ(Platform.ClaimsHeld(), 0);
}

TEST(ConfigurationCommandsWithoutDevice, FailWithoutWaiting)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Transaction(nullptr, kDeviceAddress, kRequestTag, kReadInstruction, {}).Error.Failure,
              TExchangeFailure::NoDevice);
    EXPECT_EQ(ReadConfiguration(nullptr).Error.Failure, TExchangeFailure::NoDevice);
    EXPECT_EQ(WriteConfiguration(nullptr, EditedConfiguration()).Failure, TExchangeFailure::NoDevice);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kReplyWait);
}

struct TFailureCase {
    const char* Name;
    std::function<void(TDeviceEmulator::TFaults&)> Fault;
    bool Write;
    bool StoredByDevice;
    TExchangeFailure Failure;
};

void PrintTo(const TFailureCase& row, std::ostream* out)
{
    *out << row.Name;
}

class ConfigurationCommandsFailure : public ConfigurationCommands, public testing::WithParamInterface<TFailureCase> {};

// Whatever the device gets wrong, the operation reports failure with its
// cause; a save is never reported as done unless the device sent the empty
// success reply.
TEST_P(ConfigurationCommandsFailure, ReportsFailure)
{
    GetParam().Fault(Faults());
    // The deadline is not under test here: a silent device need not be waited for long.
    const TExchangeTiming timing{200ms, 250ms, kClaimWait};
    if (GetParam().Write) {
        EXPECT_EQ(WriteConfiguration(&Device, EditedConfiguration(), timing).Failure, GetParam().Failure);
        EXPECT_EQ(Platform.Emulator().WritesAccepted(), GetParam().StoredByDevice ? 1 : 0);
    } else {
        EXPECT_EQ(ReadConfiguration(&Device, timing).Error.Failure, GetParam().Failure);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ConfigurationCommandsFailure,
    testing::Values(TFailureCase{"ReadNoReply", [](auto& faults) { faults.NoReply = true; }, false, false,
                                 TExchangeFailure::NoReply},
                    TFailureCase{"ReadWrongChecksum", [](auto& faults) { faults.WrongChecksum = true; }, false, false,
                                 TExchangeFailure::NoReply},
                    TFailureCase{"ReadRefusedWithData", [](auto& faults) { faults.ResultCode = 0x01; }, false, false,
                                 TExchangeFailure::Refused},
                    TFailureCase{"ReadSeventySevenDataBytes", [](auto& faults) { faults.ExtraDataByte = true; }, false,
                                 false, TExchangeFailure::UnexpectedReply},
                    TFailureCase{"WriteNoReply", [](auto& faults) { faults.NoReply = true; }, true, false,
                                 TExchangeFailure::NoReply},
                    TFailureCase{"WriteRefused", [](auto& faults) { faults.ResultCode = 0x01; }, true, false,
                                 TExchangeFailure::Refused},
                    TFailureCase{"WriteReplyWithOneDataByte", [](auto& faults) { faults.ExtraDataByte = true; }, true,
                                 true, TExchangeFailure::UnexpectedReply},
                    TFailureCase{"WriteAnsweredByStaleReadReply",
                                 [](auto& faults) { faults.StaleReplyBeforeReply = true; }, true, true,
                                 TExchangeFailure::UnexpectedReply}),
    [](const testing::TestParamInfo<TFailureCase>& row) { return row.param.Name; });

} // namespace
} // namespace tessaro
