// THidrawController and THidrawDevice against emulated hidraw nodes in a
// umockdev test bed (run under umockdev-wrapper): enumeration from sysfs, the
// configuration commands end to end, the input queue, hot-plug events.

#include "ConfigurationExpectations.h"
#include "ProcessCounts.h"
#include "uConfigurationCommands.h"
#include "uHidDevice.h"
#include "uHidrawController.h"
#include "uHidrawDevice.h"
#include "uUmockdevTestbed.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace tessaro::test {
namespace {

using TBytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kReportId = 0x3F;
constexpr std::size_t kReportLength = 64;
constexpr std::size_t kWindowQueueDepth = 128;

TByteString Text(std::initializer_list<unsigned> values)
{
    TByteString text;
    for (const unsigned value : values) {
        text.push_back(ToChar(static_cast<std::uint8_t>(value)));
    }
    return text;
}

// Bytes a terminal line discipline would change or act on: CR (ends every
// frame), LF, ^C, ^D, ^Q/^S (flow control), ^Z, DEL, and the high half.
const TByteString kLineDisciplineBytes = Text({0x0D, 0x0A, 0x03, 0x04, 0x11, 0x13, 0x1A, 0x7F, 0x80, 0xFF});

TKorvanWifiConfiguration Configuration(TByteView ssid, TByteView password, std::uint8_t last)
{
    return {
        .SSID = TByteString(ssid),
        .Password = TByteString(password),
        .Security = 5,
        .DHCP = false,
        .IP = {192, 168, 7, last},
        .Mask = {255, 255, 255, 0},
        .MAC = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, last},
    };
}

TEmulatedHidDescription Module(std::string serial)
{
    TEmulatedHidDescription description;
    description.SerialNumber = std::move(serial);
    return description;
}

// What the window does for each enumerated device, then the wrapper around it.
struct TCheckedOut {
    THidrawDevice* Device = nullptr;
    std::unique_ptr<THidDevice> Wrapper;
};

std::vector<THidrawDevice*> Present(THidrawController& controller)
{
    std::vector<THidrawDevice*> devices;
    controller.SetOnEnumerate([&](THidPlatformDevice& device, int) {
        devices.push_back(dynamic_cast<THidrawDevice*>(&device));
        return true;
    });
    controller.Enumerate();
    controller.SetOnEnumerate({});
    return devices;
}

TCheckedOut CheckOut(THidrawController& controller, const std::string& serial)
{
    TCheckedOut checkedOut;
    int index = 0;
    for (THidrawDevice* device : Present(controller)) {
        if (device != nullptr && device->Info().SerialNumber == serial) {
            device->SetInputQueueDepth(kWindowQueueDepth);
            THidPlatformDevice* reserved = nullptr;
            EXPECT_TRUE(controller.CheckOutByIndex(index, reserved));
            EXPECT_EQ(reserved, device);
            checkedOut.Device = device;
            checkedOut.Wrapper = std::make_unique<THidDevice>();
            checkedOut.Wrapper->SetDevice(device);
            return checkedOut;
        }
        ++index;
    }
    ADD_FAILURE() << "no device with serial " << serial;
    return checkedOut;
}

class HidrawControllerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(TUmockdevTestbed::IsPreloaded()) << "run this test under umockdev-wrapper"; }

    // Created before any controller, so that libudev finds its sysfs.
    TUmockdevTestbed Testbed;
};

// ---------------------------------------------------------------------------

struct TListedDevice {
    std::string SerialNumber;
    std::uint16_t VendorID;
    std::uint16_t ProductID;
    std::string VendorName;
    std::string ProductName;
    std::uint16_t InputLength;
    std::uint16_t OutputLength;
};

TEST_F(HidrawControllerTest, ListsEveryNodeWithIdentityAndReportLengthsFromSysfs)
{
    TEmulatedHidDescription module = Module("KV-1");

    TEmulatedHidDescription noIds = Module("KV-2");
    noIds.UsesReportIds = false;

    TEmulatedHidDescription broken = Module("KV-3");
    // A Usage Page item, then a Usage item whose data byte is missing.
    broken.ReportDescriptor = {0x06, 0x00, 0xFF, 0x09};

    const TEmulatedHidDescription keypad = OtherKindDescription();

    TEmulatedHidDescription wireless = Module("a4:c1:38:00:00:07");
    wireless.Bus = TEmulatedBus::Bluetooth;

    for (const TEmulatedHidDescription& description : {module, noIds, broken, keypad, wireless}) {
        Testbed.AddDevice(description, false);
    }
    THidrawController controller(nullptr);

    // Off USB there is no maker string; the HID core's name (maker and
    // product) and unique ID stand in.
    const std::vector<TListedDevice> expected = {
        {"KV-1", 0x2047, 0x0301, "Korvan Systems", "WiFi Module", 64, 64},
        {"KV-2", 0x2047, 0x0301, "Korvan Systems", "WiFi Module", 64, 64},
        {"KV-3", 0x2047, 0x0301, "Korvan Systems", "WiFi Module", 0, 0},
        {"GC-7781", 0x04D8, 0x000A, "Generic Controls", "USB Keypad", 64, 64},
        {"a4:c1:38:00:00:07", 0x2047, 0x0301, "", "Korvan Systems WiFi Module", 64, 64},
    };
    const std::vector<THidrawDevice*> listed = Present(controller);
    ASSERT_EQ(listed.size(), expected.size());
    for (const TListedDevice& row : expected) {
        SCOPED_TRACE(row.SerialNumber);
        const auto found = std::find_if(listed.begin(), listed.end(), [&](const THidrawDevice* device) {
            return device != nullptr && device->Info().SerialNumber == row.SerialNumber;
        });
        ASSERT_NE(found, listed.end());
        const THidrawDevice& device = **found;
        EXPECT_EQ(device.Info().VendorID, row.VendorID);
        EXPECT_EQ(device.Info().ProductID, row.ProductID);
        EXPECT_EQ(device.Info().VendorName, row.VendorName);
        EXPECT_EQ(device.Info().ProductName, row.ProductName);
        EXPECT_EQ(device.Caps().InputReportByteLength, row.InputLength);
        EXPECT_EQ(device.Caps().OutputReportByteLength, row.OutputLength);
        EXPECT_FALSE(device.IsOpen()) << "listing must not open the node";
    }

    // Told at once when the handler is assigned while devices are present.
    int changes = 0;
    controller.SetOnDeviceChange([&] { ++changes; });
    EXPECT_EQ(changes, 1);
}

TEST_F(HidrawControllerTest, UnparsableDescriptorIsListedButNothingIsSent)
{
    TEmulatedHidDescription broken = Module("KV-3");
    broken.ReportDescriptor = {0x06, 0x00, 0xFF, 0x09};
    TEmulatedHidNode& node = Testbed.AddDevice(broken, false);
    THidrawController controller(nullptr);

    TCheckedOut checkedOut = CheckOut(controller, "KV-3");
    ASSERT_NE(checkedOut.Device, nullptr);
    EXPECT_FALSE(checkedOut.Wrapper->WriteData(Text({0x2A, 0x61})));
    EXPECT_FALSE(ReadConfiguration(checkedOut.Wrapper.get()).Succeeded());
    EXPECT_EQ(node.OutputReportsReceived(), 0U);
}

TEST_F(HidrawControllerTest, NodeTheUserMayNotOpenIsListedAndCheckOutSaysWhy)
{
    TEmulatedHidNode& node = Testbed.AddDevice(Module("KV-4"), false);
    // The emulated node links to a pseudo terminal; take away its access
    // rights the way a missing udev rule leaves a hidraw node root-only.
    const std::string link = Testbed.RootDirectory() + node.Devnode();
    ASSERT_EQ(::chmod(link.c_str(), 0), 0) << std::strerror(errno);
    const TOrdinaryFileAccess asUser;
    THidrawController controller(nullptr);

    const std::vector<THidrawDevice*> listed = Present(controller);
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed.front()->Info().SerialNumber, "KV-4");
    EXPECT_EQ(listed.front()->Info().ProductName, "WiFi Module");
    THidPlatformDevice* reserved = nullptr;
    EXPECT_FALSE(controller.CheckOutByIndex(0, reserved));
    EXPECT_EQ(reserved, nullptr);
    EXPECT_EQ(listed.front()->LastOpenError(), THidOpenError::PermissionDenied);
}

// ---------------------------------------------------------------------------
// The configuration commands end to end, for a device with and without report
// IDs. The settings carry the bytes a terminal would mangle, so both
// directions of the emulated node are shown to be transparent.

class HidrawConfigurationTest : public HidrawControllerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HidrawConfigurationTest, ReadsAndWritesTheSettingsFieldByField)
{
    const TKorvanWifiConfiguration stored =
        Configuration("Workshop" + kLineDisciplineBytes, Text({'p', 0x0D, 'w', 0x03, 0x0A}), 42);
    TEmulatedHidDescription description = Module("KV-7");
    description.UsesReportIds = GetParam();
    description.Configuration = stored;
    TEmulatedHidNode& node = Testbed.AddDevice(description, false);
    THidrawController controller(nullptr);
    TCheckedOut checkedOut = CheckOut(controller, "KV-7");
    ASSERT_NE(checkedOut.Device, nullptr);

    const TReadResult read = ReadConfiguration(checkedOut.Wrapper.get());
    ASSERT_TRUE(read.Succeeded());
    ExpectSameSettings(read.Configuration, stored);
    EXPECT_EQ(read.Configuration.MAC, stored.MAC);

    TKorvanWifiConfiguration edited =
        Configuration(Text({'L', 'a', 'b', 0x0D, 0x0A, 0xFF}), "x" + kLineDisciplineBytes, 43);
    edited.Security = 7;
    edited.DHCP = true;
    ASSERT_FALSE(WriteConfiguration(checkedOut.Wrapper.get(), edited).Failed());
    const TKorvanWifiConfiguration written = node.Configuration();
    ExpectSameSettings(written, edited);
    EXPECT_EQ(written.MAC, stored.MAC) << "the write layout carries no MAC";
    checkedOut.Wrapper->SetDevice(nullptr);
}

INSTANTIATE_TEST_SUITE_P(ReportIds, HidrawConfigurationTest, ::testing::Bool(),
                         [](const auto& row) { return row.param ? "WithReportIds" : "WithoutReportIds"; });

TEST_F(HidrawControllerTest, EveryByteValueCrossesTheNodeUnchanged)
{
    TEmulatedHidNode& node = Testbed.AddDevice(Module("KV-8"), false);
    THidrawController controller(nullptr);
    TCheckedOut checkedOut = CheckOut(controller, "KV-8");
    ASSERT_NE(checkedOut.Device, nullptr);

    // Device to host: 0x00..0xFF in the payloads of five reports.
    std::vector<TBytes> sent;
    for (unsigned first = 0; first < 256; first += 62) {
        TBytes report = {kReportId, 62};
        for (unsigned i = 0; i < 62; ++i) {
            report.push_back(static_cast<std::uint8_t>(first + i));
        }
        sent.push_back(report);
        ASSERT_TRUE(node.SendInputReport(report));
    }
    ASSERT_TRUE(RunEventsUntil([&] { return checkedOut.Device->ReceivedReportCount() == sent.size(); }));
    for (const TBytes& expected : sent) {
        TBytes buffer(kReportLength);
        ASSERT_EQ(checkedOut.Device->TakeInputReport(buffer), kReportLength);
        EXPECT_EQ(buffer, expected);
    }

    // Host to device: one write of 0x00..0x3F, then of 0xC0..0xFF.
    for (const unsigned first : {0x00U, 0xC0U}) {
        TBytes report;
        for (unsigned i = 0; i < kReportLength; ++i) {
            report.push_back(static_cast<std::uint8_t>(first + i));
        }
        report[0] = kReportId;
        const std::size_t before = node.OutputReportsReceived();
        ASSERT_TRUE(checkedOut.Device->WriteReport(report));
        ASSERT_TRUE(RunEventsUntil([&] { return node.OutputReportsReceived() == before + 1; }));
        EXPECT_EQ(node.LastOutputReport(), report);
    }
    checkedOut.Wrapper->SetDevice(nullptr);
}

TEST_F(HidrawControllerTest, QueueOf128KeepsTheNewestOf200Reports)
{
    TEmulatedHidNode& node = Testbed.AddDevice(Module("KV-9"), false);
    THidrawController controller(nullptr);
    TCheckedOut checkedOut = CheckOut(controller, "KV-9");
    ASSERT_NE(checkedOut.Device, nullptr);

    constexpr unsigned kSent = 200;
    for (unsigned sequence = 0; sequence < kSent; ++sequence) {
        TBytes report(kReportLength, 0);
        report[0] = kReportId;
        report[1] = 2;
        report[2] = static_cast<std::uint8_t>(sequence >> 8);
        report[3] = static_cast<std::uint8_t>(sequence & 0xFF);
        ASSERT_TRUE(node.SendInputReport(report));
    }
    ASSERT_TRUE(RunEventsUntil([&] { return checkedOut.Device->ReceivedReportCount() == kSent; }));
    EXPECT_EQ(checkedOut.Device->QueuedReportCount(), kWindowQueueDepth);
    EXPECT_EQ(checkedOut.Device->DroppedReportCount(), kSent - kWindowQueueDepth);

    for (unsigned expected = kSent - kWindowQueueDepth; expected < kSent; ++expected) {
        TBytes buffer(kReportLength);
        ASSERT_EQ(checkedOut.Device->TakeInputReport(buffer), kReportLength);
        EXPECT_EQ((unsigned{buffer[2]} << 8) | buffer[3], expected);
    }
    TBytes buffer(kReportLength);
    EXPECT_EQ(checkedOut.Device->TakeInputReport(buffer), 0U);
    checkedOut.Wrapper->SetDevice(nullptr);
}

// ---------------------------------------------------------------------------

TEST_F(HidrawControllerTest, AddAndRemoveEventsReachTheHandlerOnTheEventLoop)
{
    THidrawController controller(nullptr);
    ASSERT_EQ(controller.DeviceCount(), 0);
    TCheckedOut checkedOut;
    int changes = 0;
    bool onUiThread = true;
    controller.SetOnDeviceChange([&] {
        ++changes;
        onUiThread = onUiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        // The owner drops its wrappers when told, as the window clears its list.
        checkedOut.Wrapper.reset();
    });
    EXPECT_EQ(changes, 0) << "no devices, no notification on assignment";

    TEmulatedHidNode& first = Testbed.AddDevice(Module("KV-10"));
    ASSERT_TRUE(RunEventsUntil([&] { return controller.DeviceCount() == 1; }));
    EXPECT_EQ(changes, 1);
    const std::string firstNode = first.Devnode();
    // The emulated node is a link to a pseudo terminal that outlives it.
    const std::string firstNodeFile = ResolvedPath(Testbed.RootDirectory() + firstNode);
    ASSERT_FALSE(firstNodeFile.empty());
    const std::size_t openBefore = OpenDescriptorCount(firstNodeFile);
    checkedOut = CheckOut(controller, "KV-10");
    ASSERT_NE(checkedOut.Device, nullptr);
    EXPECT_TRUE(checkedOut.Device->IsOpen());
    EXPECT_EQ(OpenDescriptorCount(firstNodeFile), openBefore + 1);

    Testbed.RemoveDevice(first);
    ASSERT_TRUE(RunEventsUntil([&] { return controller.DeviceCount() == 0; }));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(checkedOut.Wrapper, nullptr);
    // The kernel holds a hidraw minor (only 64 exist) until its last close.
    EXPECT_EQ(OpenDescriptorCount(firstNodeFile), openBefore) << "the removed device's node is closed";

    // The same module plugged in again comes back under a new node.
    Testbed.AddDevice(Module("KV-10"));
    ASSERT_TRUE(RunEventsUntil([&] { return controller.DeviceCount() == 1; }));
    EXPECT_EQ(changes, 3);
    const std::vector<THidrawDevice*> listed = Present(controller);
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed.front()->Info().SerialNumber, "KV-10");
    EXPECT_NE(listed.front()->Identity().Devnode, firstNode);
    EXPECT_TRUE(onUiThread);
}

// After a monitor overflow the controller reads the set again; devices whose
// events were lost must come and go all the same.
TEST_F(HidrawControllerTest, RescanCatchesUpWithEventsThatWereLost)
{
    TEmulatedHidNode& early = Testbed.AddDevice(Module("KV-12"), false);
    THidrawController controller(nullptr);
    int changes = 0;
    controller.SetOnDeviceChange([&] { ++changes; });
    ASSERT_EQ(changes, 1);

    Testbed.AddDevice(Module("KV-13"), false);
    controller.Rescan();
    EXPECT_EQ(controller.DeviceCount(), 2);
    EXPECT_EQ(changes, 2);

    // The removal sends a uevent; rescanning before it is delivered shows the
    // device gone, and the late event then finds nothing left to remove.
    Testbed.RemoveDevice(early);
    controller.Rescan();
    EXPECT_EQ(changes, 3);
    const std::vector<THidrawDevice*> listed = Present(controller);
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed.front()->Info().SerialNumber, "KV-13");

    // Events arrive in order: once this add is handled, so is the late remove.
    Testbed.AddDevice(Module("KV-14"));
    ASSERT_TRUE(RunEventsUntil([&] { return controller.DeviceCount() == 2; }));
    EXPECT_EQ(changes, 4) << "the late remove of a device already dropped must not notify";
}

// A device that goes while enumeration is under way (a rescan or a remove
// event handled inside the walk) must not be handed to the handler afterwards,
// and every index handed out must still name its device for the check-out.
TEST_F(HidrawControllerTest, EnumerationSkipsADeviceRemovedDuringTheWalk)
{
    TEmulatedHidNode& first = Testbed.AddDevice(Module("KV-15"), false);
    TEmulatedHidNode& second = Testbed.AddDevice(Module("KV-16"), false);
    THidrawController controller(nullptr);
    const std::vector<THidrawDevice*> before = Present(controller);
    ASSERT_EQ(before.size(), 2U);
    // Enumeration order is udev's; the device listed second is the one to go.
    const THidPlatformDevice* doomed = before[1];
    TEmulatedHidNode& doomedNode = before[1]->Identity().Syspath == first.Syspath() ? first : second;

    std::vector<const THidPlatformDevice*> visited;
    controller.SetOnEnumerate([&](THidPlatformDevice& device, int index) {
        visited.push_back(&device);
        if (&device == doomed) {
            return false; // destroyed already: touch nothing of it
        }
        THidPlatformDevice* reserved = nullptr;
        EXPECT_TRUE(controller.CheckOutByIndex(index, reserved));
        EXPECT_EQ(reserved, &device);
        if (visited.size() == 1) {
            Testbed.RemoveDevice(doomedNode);
            controller.Rescan();
        }
        return true;
    });
    controller.Enumerate();
    EXPECT_EQ(controller.DeviceCount(), 1);
    ASSERT_EQ(visited.size(), 1U);
    EXPECT_EQ(visited.front(), before[0]);
}

// A Scan opens every listed module: one thread reads them all, however many
// there are, and each still gets its own reports.
TEST_F(HidrawControllerTest, OpenNodesShareOneReaderThread)
{
    constexpr unsigned kModules = 6;
    std::vector<TEmulatedHidNode*> nodes;
    for (unsigned i = 0; i < kModules; ++i) {
        nodes.push_back(&Testbed.AddDevice(Module("KV-3" + std::to_string(i)), false));
    }
    THidrawController controller(nullptr);
    std::vector<TCheckedOut> open;
    for (unsigned i = 0; i < kModules; ++i) {
        open.push_back(CheckOut(controller, "KV-3" + std::to_string(i)));
        ASSERT_NE(open.back().Device, nullptr);
    }
    EXPECT_EQ(ThreadCount(THidrawDevice::kReaderThreadName), 1U);
    EXPECT_EQ(THidrawReader::Instance().WatchedCount(), kModules);

    for (unsigned i = 0; i < kModules; ++i) {
        TBytes report(kReportLength, 0);
        report[0] = kReportId;
        report[1] = 1;
        report[2] = static_cast<std::uint8_t>(i);
        ASSERT_TRUE(nodes[i]->SendInputReport(report));
    }
    for (unsigned i = 0; i < kModules; ++i) {
        ASSERT_TRUE(RunEventsUntil([&] { return open[i].Device->QueuedReportCount() == 1; })) << i;
        TBytes buffer(kReportLength);
        ASSERT_EQ(open[i].Device->TakeInputReport(buffer), kReportLength);
        EXPECT_EQ(buffer[2], i) << "a report reached another device";
    }

    for (TCheckedOut& checkedOut : open) {
        checkedOut.Wrapper.reset();
        controller.CheckIn(*checkedOut.Device);
    }
    EXPECT_EQ(THidrawReader::Instance().WatchedCount(), 0U);
    EXPECT_TRUE(NoThreadNamed(THidrawDevice::kReaderThreadName)) << "the reader ends with the last node";
}

TEST_F(HidrawControllerTest, UnplugDuringAnExchangeFailsAndLeavesNoThread)
{
    TEmulatedHidNode& node = Testbed.AddDevice(Module("KV-11"), false);
    THidrawController controller(nullptr);
    TCheckedOut checkedOut;
    controller.SetOnDeviceChange([&] { checkedOut.Wrapper.reset(); });
    checkedOut = CheckOut(controller, "KV-11");
    ASSERT_NE(checkedOut.Device, nullptr);
    EXPECT_EQ(ThreadCount(THidrawDevice::kReaderThreadName), 1U);

    node.UnplugOnNextRequest();
    EXPECT_FALSE(ReadConfiguration(checkedOut.Wrapper.get()).Succeeded());
    ASSERT_TRUE(RunEventsUntil([&] { return controller.DeviceCount() == 0; }));
    EXPECT_EQ(checkedOut.Wrapper, nullptr);
    EXPECT_TRUE(NoThreadNamed(THidrawDevice::kReaderThreadName));
}

// Every hot-plug leaves nothing behind: not the test bed's pseudo terminal of
// the node (it kept one per removed device, and after about a thousand the
// test bed could add no more), not the controller's descriptor of the opened
// node, not a reader thread.
TEST_F(HidrawControllerTest, ThousandPlugAndUnplugCyclesLeaveTheDescriptorCountFlat)
{
    constexpr int kCycles = 1000;
    THidrawController controller(nullptr);
    const std::string testbedRoot = Testbed.RootDirectory();
    const auto descriptors = [&testbedRoot] { return DescriptorCountOutsideTestbed(testbedRoot); };
    // Rescans instead of waiting for events, so that no cycle waits for the
    // emulated netlink: the set is read from sysfs at once, both ways. (umockdev
    // still sends an add event of its own; the event loop takes it, and finds
    // the device known already.)
    const auto cycle = [&](int number) {
        TEmulatedHidDescription description = Module("KV-C" + std::to_string(number));
        description.Served = false;
        // Fewer sysfs devices to make and remove than a USB one has.
        description.Bus = TEmulatedBus::Bluetooth;
        TEmulatedHidNode& node = Testbed.AddDevice(description, false);
        controller.Rescan();
        QCoreApplication::processEvents();
        THidPlatformDevice* reserved = nullptr;
        if (controller.DeviceCount() != 1 || !controller.CheckOutByIndex(0, reserved)) {
            return false;
        }
        Testbed.RemoveDevice(node, false);
        controller.Rescan();
        return controller.DeviceCount() == 0;
    };
    // The first cycle may open what stays open for good (the monitor's
    // netlink socket of the emulation, Qt's notifiers).
    ASSERT_TRUE(cycle(-1));
    const std::size_t before = descriptors();
    for (int number = 0; number < kCycles; ++number) {
        ASSERT_TRUE(cycle(number)) << "cycle " << number;
    }
    // A leak is a thousand descriptors and never goes away. (Not equality: a
    // connection umockdev's worker opens and closes while a count is taken can
    // still be counted once.)
    EXPECT_TRUE(RunEventsUntil([&] { return descriptors() <= before; }))
        << descriptors() << " descriptors open, " << before << " before the cycles";
    EXPECT_TRUE(NoThreadNamed(THidrawDevice::kReaderThreadName));
}

// A node that fails is checked against sysfs: a device still there stays
// listed and its next check-out opens a fresh node; one that is gone goes,
// even though its remove event never comes. (The failed device used to stay
// listed and refuse every check-out until it was unplugged for real.)
struct TNodeFailure {
    const char* Name;
    bool DeviceStays;
};

void PrintTo(const TNodeFailure& row, std::ostream* out)
{
    *out << row.Name;
}

class HidrawNodeFailureTest : public HidrawControllerTest, public ::testing::WithParamInterface<TNodeFailure> {};

TEST_P(HidrawNodeFailureTest, FailedNodeIsReopenedOrItsDeviceDropped)
{
    TEmulatedHidNode& node = Testbed.AddDevice(Module("KV-20"), false);
    THidrawController controller(nullptr);
    TCheckedOut checkedOut;
    int changes = 0;
    controller.SetOnDeviceChange([&] {
        ++changes;
        checkedOut.Wrapper.reset();
    });
    checkedOut = CheckOut(controller, "KV-20");
    ASSERT_NE(checkedOut.Device, nullptr);
    ASSERT_TRUE(ReadConfiguration(checkedOut.Wrapper.get()).Succeeded());
    const int changesBefore = changes;

    if (GetParam().DeviceStays) {
        node.HangUp();
    } else {
        Testbed.RemoveDevice(node, false);
    }

    if (!GetParam().DeviceStays) {
        ASSERT_TRUE(RunEventsUntil([&] { return controller.DeviceCount() == 0; }));
        EXPECT_EQ(changes, changesBefore + 1);
        EXPECT_TRUE(NoThreadNamed(THidrawDevice::kReaderThreadName));
        return;
    }
    THidrawDevice& device = *checkedOut.Device;
    ASSERT_TRUE(RunEventsUntil([&] { return device.IsGone() && !device.IsOpen(); }));
    // The presence check is queued by the failure notice that closed the node;
    // it runs now, finds the device and leaves it alone.
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.DeviceCount(), 1);
    EXPECT_EQ(changes, changesBefore);
    ASSERT_TRUE(controller.CheckOut(device));
    EXPECT_TRUE(device.IsOpen());
    EXPECT_TRUE(ReadConfiguration(checkedOut.Wrapper.get()).Succeeded());
}

INSTANTIATE_TEST_SUITE_P(Failures, HidrawNodeFailureTest,
                         ::testing::Values(TNodeFailure{"HangUpOfAPresentDevice", true},
                                           TNodeFailure{"DeviceGoneWithoutItsEvent", false}),
                         [](const auto& row) { return std::string(row.param.Name); });

} // namespace
} // namespace tessaro::test
