#include "Printers.h"
#include "ReportParts.h"
#include "uConfigurationCommands.h"
#include "uDeviceEmulator.h"
#include "uEmulatedHidController.h"
#include "uEmulatedHidDevice.h"
#include "uOrvix97.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

namespace tessaro {
namespace {

using namespace std::chrono_literals;
using test::Concat;
using test::Counting;
using test::ReportHeader;

// Wraps the payload with Report64 and copies the result into the byte vector that
// HandleOutputReport and WriteReport are given here.
std::vector<std::uint8_t> OutputReport(TByteView payload)
{
    const TByteString report = test::Report64(payload);
    return {report.begin(), report.end()};
}

TByteString ReadOne(TEmulatedHidDevice& device)
{
    std::vector<std::uint8_t> buffer(64, 0);
    buffer.resize(device.TakeInputReport(buffer));
    return {buffer.begin(), buffer.end()};
}

TEST(DeviceEmulator, AnswersARequestSplitOverReportsBehindNoiseOnce)
{
    TKorvanWifiConfiguration configuration;
    configuration.SSID = "Lab";
    configuration.MAC = {1, 2, 3, 4, 5, 6};
    TDeviceEmulator emulator(64, configuration);
    const TByteString request = BuildFrame97(kDeviceAddress, kRequestTag, kReadInstruction, {});
    // The noise looks like the start of a frame. Followed by the request, its length would read 00
    // 2A, a frame of 42 + 4 = 46 bytes that never arrives, so the emulator must find the real
    // start behind it. The split after 5 bytes also falls inside the request, just behind its
    // marker.
    const TByteString noisy = Concat({test::Bytes({0x2A, 0x61, 0x00}), request});

    EXPECT_TRUE(emulator.HandleOutputReport(OutputReport(noisy.substr(0, 5))).empty());
    const std::vector<TDeviceEmulator::TReply> replies = emulator.HandleOutputReport(OutputReport(noisy.substr(5)));
    ASSERT_EQ(replies.size(), 1U);

    TByteString joined;
    // Byte 1 of a report holds the number of payload bytes, which start at offset 2. The reply
    // needs more than one report: 76 data bytes make a frame of 85, and a report has room for 62.
    for (const TByteString& report : replies[0].Reports) {
        ASSERT_EQ(report.size(), 64U);
        EXPECT_EQ(ByteAt(report, 0), 0x3F);
        joined += report.substr(2, ByteAt(report, 1));
    }
    const std::optional<TOrvixFormat97> reply = FindFrame97(joined);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->Code, kAcceptedResult);
    EXPECT_EQ(reply->Data, EncodeReadConfiguration(configuration));
    EXPECT_EQ(DecodeConfiguration(reply->Data), configuration);

    // The request was used up: an empty report does not answer it again.
    EXPECT_TRUE(emulator.HandleOutputReport(OutputReport({})).empty());
}

// A frame that passes the check but cannot be decoded must not stop the
// device from answering the good request that follows it.
TEST(DeviceEmulator, UndecodableRequestIsDroppedAndTheNextOneAnswered)
{
    TDeviceEmulator emulator;
    // Length 4 makes an eight-byte frame without a code. The checksum has to be taken before
    // anything is appended: the six bytes add up to C0, so it is 3F.
    TByteString broken = test::Bytes({0x2A, 0x61, 0x00, 0x04, 0x31, 0x00});
    broken.push_back(ToChar(FrameChecksum(broken)));
    broken.push_back('\r');
    EXPECT_TRUE(emulator.HandleOutputReport(OutputReport(broken)).empty());
    const TByteString request = BuildFrame97(kDeviceAddress, kRequestTag, kReadInstruction, {});
    // The same emulator is used on purpose, since bytes left over from the broken frame would show
    // up here.
    EXPECT_EQ(emulator.HandleOutputReport(OutputReport(request)).size(), 1U);
}

TEST(DeviceEmulator, WriteWithWrongDataSizeIsRefusedAndNotStored)
{
    TDeviceEmulator emulator;
    // A write record is 70 bytes long, so this data cannot be a configuration. The refusal is
    // still a reply, with a code other than the accepted one.
    const TByteString request = BuildFrame97(kDeviceAddress, kRequestTag, kWriteInstruction, Counting(20));
    const std::vector<TDeviceEmulator::TReply> replies = emulator.HandleOutputReport(OutputReport(request));
    ASSERT_EQ(replies.size(), 1U);
    const TByteString& report = replies[0].Reports.at(0);
    const std::optional<TOrvixFormat97> reply = FindFrame97(report.substr(2, ByteAt(report, 1)));
    ASSERT_TRUE(reply.has_value());
    EXPECT_NE(reply->Code, kAcceptedResult);
    EXPECT_EQ(emulator.WritesAccepted(), 0);
}

TEST(EmulatedHidDevice, FullQueueDropsTheOldestReports)
{
    TEmulatedHidDevice device;
    EXPECT_EQ(device.InputQueueDepth(), TEmulatedHidDevice::kDefaultInputQueueDepth);
    const std::size_t depth = device.InputQueueDepth();
    for (std::size_t i = 0; i < depth + 3; ++i) {
        device.QueueInputReport(Concat({ReportHeader(0x3F, 1), Counting(1, static_cast<unsigned>(i))}));
    }
    EXPECT_EQ(device.QueuedInputReports(), depth);
    EXPECT_EQ(device.DroppedInputReports(), 3U);
    EXPECT_EQ(ReadOne(device), Concat({ReportHeader(0x3F, 1), Counting(1, 3)}));

    device.SetInputQueueDepth(128);
    for (std::size_t i = 0; i < 128; ++i) {
        device.QueueInputReport(Concat({ReportHeader(0x3F, 1), Counting(1)}));
    }
    EXPECT_EQ(device.QueuedInputReports(), 128U);
}

TEST(EmulatedHidDevice, ReportIsReadableOnlyOnceItsTimeHasCome)
{
    TEmulatedHidDevice device;
    // An hour is far longer than the test runs, so the report stays pending without any waiting.
    // The queued count leaves it out until it is due.
    device.QueueInputReport(Concat({ReportHeader(0x3F, 1), Counting(1)}), 1h);
    EXPECT_EQ(device.QueuedInputReports(), 0U);
    EXPECT_EQ(device.PendingInputReports(), 1U);
    EXPECT_EQ(ReadOne(device), "");
}

// Tests that wait for a late reply rely on finding it queued afterwards; a
// sleep that wakes before the reply's time (as MinGW's does, by up to a
// millisecond) made them see an empty queue.
TEST(EmulatedHidDevice, AfterWaitingForPendingReportsAllAreReadable)
{
    TEmulatedHidDevice device;
    const TByteString report = Concat({ReportHeader(0x3F, 1), Counting(1)});
    for (int round = 0; round < 20; ++round) {
        device.QueueInputReport(report, 7ms);
        device.WaitForPendingReports();
        ASSERT_EQ(device.QueuedInputReports(), 1U) << "round " << round;
        EXPECT_EQ(ReadOne(device), report);
    }
}

TEST(EmulatedHidDevice, UnpluggedDeviceRefusesIO)
{
    TEmulatedHidDevice device;
    device.QueueInputReport(Concat({ReportHeader(0x3F, 1), Counting(1)}));
    device.Unplug();
    device.Unplug();
    EXPECT_TRUE(device.IsGone());
    EXPECT_FALSE(device.WriteReport(OutputReport({})));
    std::vector<std::uint8_t> buffer(64);
    EXPECT_EQ(device.TakeInputReport(buffer), 0U);
}

TEST(EmulatedHidDevice, OpenErrorIsReportedAndBlocksIO)
{
    TEmulatedHidDevice device;
    EXPECT_EQ(device.LastOpenError(), THidOpenError::None);
    device.SetOpenError(EACCES);
    EXPECT_FALSE(device.Open());
    EXPECT_EQ(device.LastOpenError(), THidOpenError::PermissionDenied);
    EXPECT_FALSE(device.WriteReport(OutputReport({})));
}

TEST(EmulatedHidController, PlugInAndUnplugNotifyInOrder)
{
    TEmulatedHidController controller(nullptr);
    std::vector<std::string> events;
    controller.SetOnDeviceChange([&] { events.push_back("change " + std::to_string(controller.DeviceCount())); });

    TEmulatedHidDevice& matching = controller.PlugIn();
    TEmulatedHidDevice::TIdentity other;
    other.VendorID = 0x046D;
    other.ProductID = 0xC077;
    TEmulatedHidDevice& mouse = controller.PlugIn(other);
    EXPECT_EQ(controller.Device(0), &matching);
    EXPECT_EQ(controller.Device(1), &mouse);
    EXPECT_EQ(controller.Device(2), nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"change 1", "change 2"}));

    std::vector<std::uint16_t> vendors;
    controller.SetOnEnumerate([&](THidPlatformDevice& device, int) {
        vendors.push_back(device.Info().VendorID);
        return true;
    });
    controller.Enumerate();
    EXPECT_EQ(vendors, (std::vector<std::uint16_t>{0x2047, 0x046D}));

    // The removed device still exists while the owner handles the change.
    controller.SetOnDeviceChange(
        [&] { events.push_back("change, removed unplugged " + std::to_string(matching.IsUnplugged())); });
    events.clear();
    controller.Unplug(matching);
    EXPECT_EQ(events, (std::vector<std::string>{"change, removed unplugged 1"}));
    EXPECT_EQ(controller.DeviceCount(), 1);
    EXPECT_EQ(controller.Device(0), &mouse);
}

TEST(EmulatedHidController, RefusesCheckOutOfADeviceThatCannotBeOpened)
{
    TEmulatedHidController controller(nullptr);
    controller.PlugIn();
    controller.PlugIn().SetOpenError(EACCES);
    THidPlatformDevice* device = nullptr;
    EXPECT_TRUE(controller.CheckOutByIndex(0, device));
    EXPECT_EQ(device, controller.Device(0));
    EXPECT_FALSE(controller.CheckOutByIndex(1, device));
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(controller.Device(1)->LastOpenError(), THidOpenError::PermissionDenied);
}

// Every device present for the whole walk is visited, whichever other one is
// removed meanwhile (a remove event handled inside the walk); a removed one is
// never handed out after its removal, an added one not at all. (Walking the
// live set by index skipped the device behind one removed at or before it.)
TEST(EmulatedHidController, EnumerationVisitsEveryDevicePresentForTheWholeWalk)
{
    struct TRow {
        const char* Name;
        const char* RemovedWhileVisiting;
        const char* Removed; // nullptr: a device is plugged in instead
        std::vector<std::string> Visited;
    };
    const TRow rows[] = {
        {"the device visited", "SN-B", "SN-B", {"SN-A", "SN-B", "SN-C", "SN-D"}},
        {"an earlier device", "SN-B", "SN-A", {"SN-A", "SN-B", "SN-C", "SN-D"}},
        {"a later device", "SN-A", "SN-C", {"SN-A", "SN-B", "SN-D"}},
        {"none; one plugged in", "SN-A", nullptr, {"SN-A", "SN-B", "SN-C", "SN-D"}},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        TEmulatedHidController controller(nullptr);
        for (const char* serial : {"SN-A", "SN-B", "SN-C", "SN-D"}) {
            TEmulatedHidDevice::TIdentity identity;
            identity.SerialNumber = serial;
            controller.PlugIn(identity);
        }
        std::vector<std::string> visited;
        controller.SetOnEnumerate([&](THidPlatformDevice& device, int index) {
            const std::string serial = device.Info().SerialNumber;
            visited.push_back(serial);
            EXPECT_EQ(controller.Device(index), &device) << serial;
            if (serial != row.RemovedWhileVisiting) {
                return true;
            }
            if (row.Removed == nullptr) {
                TEmulatedHidDevice::TIdentity identity;
                identity.SerialNumber = "SN-NEW";
                controller.PlugIn(identity);
                return true;
            }
            for (int i = 0; i < controller.DeviceCount(); ++i) {
                if (controller.Device(i)->Info().SerialNumber == row.Removed) {
                    controller.Unplug(*controller.Device(i));
                }
            }
            return true;
        });
        controller.Enumerate();
        EXPECT_EQ(visited, row.Visited);
    }
}

// Check-out by device opens it again after a check-in, and refuses a device
// that is not (or no longer) present.
TEST(EmulatedHidController, ChecksOutAndInAPresentDevice)
{
    TEmulatedHidController controller(nullptr);
    TEmulatedHidDevice& device = controller.PlugIn();
    // Plugging in does not open a device; checking it out does.
    EXPECT_FALSE(device.IsOpen());
    EXPECT_TRUE(controller.CheckOut(device));
    EXPECT_TRUE(device.IsOpen());
    controller.CheckIn(device);
    EXPECT_FALSE(device.IsOpen());
    device.SetOpenError(EACCES);
    EXPECT_FALSE(controller.CheckOut(device));
    // Zero clears the error, and the device can be checked out again without being plugged in
    // anew.
    device.SetOpenError(0);
    EXPECT_TRUE(controller.CheckOut(device));

    // Never plugged into this controller, so the check-out must fail and leave it closed, although
    // nothing was set to make opening fail.
    TEmulatedHidDevice stranger;
    EXPECT_FALSE(controller.CheckOut(stranger));
    EXPECT_FALSE(stranger.IsOpen());
}

} // namespace
} // namespace tessaro
