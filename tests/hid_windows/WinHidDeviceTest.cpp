// The Windows backend against emulated devices under Wine: this program runs
// inside tessaro-demo's test bed (two modules, KV-20471 "Workshop" and
// KV-20472 "Lab-5G", and a keypad), whose hidraw nodes Wine's winebus serves
// to the HID class.
#include "EventWait.h"
#include "uConfigurationCommands.h"
#include "uConfigurationProtocol.h"
#include "uHidController.h"
#include "uHidDevice.h"
#include "uOrvix97.h"
#include "uWinHidDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tessaro {
namespace {

using namespace std::chrono_literals;

constexpr auto kLongWait = 20s;

class WinHidDevice : public testing::Test {
protected:
    void SetUp() override { Controller = CreatePlatformHidController(); }

    // The listed device with this serial number, or nullptr.
    THidPlatformDevice* Listed(const std::string& serial)
    {
        THidPlatformDevice* found = nullptr;
        Controller->SetOnEnumerate([&](THidPlatformDevice& device, int) {
            if (device.Info().SerialNumber == serial) {
                found = &device;
                return false;
            }
            return true;
        });
        Controller->Enumerate();
        return found;
    }

    // A device of the test's own, apart from the listed one.
    std::unique_ptr<TWinHidDevice> OpenOwn(const std::string& serial)
    {
        THidPlatformDevice* listed = Listed(serial);
        if (listed == nullptr) {
            ADD_FAILURE() << serial << " is not listed: is this running inside tessaro-demo?";
            return nullptr;
        }
        THidOpenError error = THidOpenError::Failed;
        std::unique_ptr<THidPlatformDevice> device = Controller->Open(listed->Info(), error);
        EXPECT_EQ(error, THidOpenError::None);
        return std::unique_ptr<TWinHidDevice>(static_cast<TWinHidDevice*>(device.release()));
    }

    // The read request in one output report: ID, payload length, frame, zeros.
    static std::vector<std::uint8_t> ReadRequestReport(std::size_t length)
    {
        const TByteString frame = BuildFrame97(kDeviceAddress, kRequestTag, kReadInstruction, {});
        std::vector<std::uint8_t> report(length, 0);
        report[0] = static_cast<std::uint8_t>(length - 1);
        report[1] = static_cast<std::uint8_t>(frame.size());
        std::copy(frame.begin(), frame.end(), report.begin() + 2);
        return report;
    }

    std::unique_ptr<THidController> Controller;
};

TEST_F(WinHidDevice, ListsEveryInterfaceWithItsIdentityAndReportLengths)
{
    std::vector<THidDeviceInfo> modules;
    bool keypad = false;
    Controller->SetOnEnumerate([&](THidPlatformDevice& device, int) {
        const THidDeviceInfo& info = device.Info();
        if (info.VendorID == 0x2047 && info.ProductID == 0x0301) {
            modules.push_back(info);
        }
        keypad = keypad || (info.VendorID == 0x04D8 && info.ProductID == 0x000A && info.SerialNumber == "GC-7781");
        return true;
    });
    Controller->Enumerate();
    ASSERT_EQ(modules.size(), 2U);
    std::sort(modules.begin(), modules.end(),
              [](const auto& a, const auto& b) { return a.SerialNumber < b.SerialNumber; });
    EXPECT_EQ(modules[0].SerialNumber, "KV-20471");
    EXPECT_EQ(modules[1].SerialNumber, "KV-20472");
    for (const THidDeviceInfo& info : modules) {
        // Windows reads the USB product string; Wine 8 takes the kernel's
        // HID_NAME, which is maker and product.
        EXPECT_TRUE(info.ProductName.ends_with("WiFi Module")) << info.ProductName;
        EXPECT_EQ(info.InputReportByteLength, 64);
        EXPECT_EQ(info.OutputReportByteLength, 64);
        EXPECT_EQ(info.UsagePage, 0xFF00);
        // An interface path in UTF-8, as CreateFileW takes it back.
        EXPECT_EQ(info.Path.rfind("\\\\?\\hid#", 0), 0U) << info.Path;
    }
    EXPECT_NE(modules[0].Path, modules[1].Path);
    EXPECT_TRUE(keypad);
}

TEST_F(WinHidDevice, ExchangesThroughTheHidClass)
{
    std::unique_ptr<TWinHidDevice> device = OpenOwn("KV-20472");
    ASSERT_NE(device, nullptr);
    THidDevice wrapper;
    wrapper.SetDevice(device.get());
    const TReadResult read = ReadConfiguration(&wrapper, TExchangeTiming{});
    ASSERT_TRUE(read.Succeeded());
    EXPECT_EQ(read.Configuration.SSID, "Lab-5G");
    wrapper.SetDevice(nullptr);
}

// The HID class gives every open handle its own copy of each input report,
// as hidraw does every descriptor: two programs each see every reply (which
// is why an exchange needs the claim).
TEST_F(WinHidDevice, EveryOpenGetsItsOwnCopyOfEachReport)
{
    std::unique_ptr<TWinHidDevice> first = OpenOwn("KV-20471");
    std::unique_ptr<TWinHidDevice> second = OpenOwn("KV-20471");
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(first->WriteReport(ReadRequestReport(64)));
    // The 85-byte reply in two reports of 62 and 23 payload bytes.
    EXPECT_TRUE(
        test::RunEventsUntil([&] { return first->QueuedReportCount() == 2 && second->QueuedReportCount() == 2; }));
    std::vector<std::uint8_t> buffer(64);
    ASSERT_EQ(second->TakeInputReport(buffer), 64U);
    EXPECT_EQ(buffer[1], 62);
    EXPECT_EQ(second->TakeInputReport(buffer), 64U);
    EXPECT_EQ(buffer[1], 23);
    EXPECT_EQ(second->TakeInputReport(buffer), 0U);
    EXPECT_EQ(first->QueuedReportCount(), 2U);
}

// Past the queue's depth the oldest report goes, so that the reply asked for
// last is the one kept.
TEST_F(WinHidDevice, AFullQueueDropsTheOldestReports)
{
    std::unique_ptr<TWinHidDevice> device = OpenOwn("KV-20471");
    ASSERT_NE(device, nullptr);
    device->SetInputQueueDepth(3);
    for (int request = 0; request < 3; ++request) {
        ASSERT_TRUE(device->WriteReport(ReadRequestReport(64)));
    }
    ASSERT_TRUE(test::RunEventsUntil([&] { return device->DroppedReportCount() == 3; }))
        << device->DroppedReportCount() << " dropped, " << device->QueuedReportCount() << " queued";
    EXPECT_EQ(device->QueuedReportCount(), 3U);
    std::vector<std::uint8_t> buffer(64);
    std::vector<int> payloads;
    while (device->TakeInputReport(buffer) != 0) {
        payloads.push_back(buffer[1]);
    }
    // The second half of the second reply, then the whole third.
    EXPECT_EQ(payloads, (std::vector<int>{23, 62, 23}));
}

// Another open of the same device, in this program as in another, waits
// for the exchange that holds it; detaching lets go of a claim.
TEST_F(WinHidDevice, AClaimKeepsEveryOtherOpenOut)
{
    std::unique_ptr<TWinHidDevice> first = OpenOwn("KV-20471");
    std::unique_ptr<TWinHidDevice> second = OpenOwn("KV-20471");
    std::unique_ptr<TWinHidDevice> other = OpenOwn("KV-20472");
    ASSERT_TRUE(first && second && other);
    ASSERT_EQ(first->ClaimForExchange(0ms), TDeviceClaim::Claimed);
    EXPECT_EQ(second->ClaimForExchange(100ms), TDeviceClaim::InUse);
    EXPECT_EQ(other->ClaimForExchange(0ms), TDeviceClaim::Claimed);
    first->Detach();
    EXPECT_EQ(second->ClaimForExchange(kLongWait), TDeviceClaim::Claimed);
    second->ReleaseExchange();
    other->ReleaseExchange();
}

// A closed device takes no part: nothing is read, written or claimed, and
// waiting for input ends at once.
TEST_F(WinHidDevice, AClosedDeviceRefusesEverythingAtOnce)
{
    std::unique_ptr<TWinHidDevice> device = OpenOwn("KV-20471");
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->WriteReport(ReadRequestReport(64)));
    ASSERT_TRUE(device->WaitForInput(kLongWait));
    device->Close();
    std::vector<std::uint8_t> buffer(64);
    EXPECT_EQ(device->TakeInputReport(buffer), 0U);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(device->WaitForInput(kLongWait));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kLongWait / 2);
    EXPECT_FALSE(device->WriteReport(ReadRequestReport(64)));
    EXPECT_EQ(device->ClaimForExchange(0ms), TDeviceClaim::Unavailable);
    EXPECT_TRUE(device->Open());
}

// The HID class takes a report of the output length only; anything else is
// refused here, before it reaches the device.
TEST_F(WinHidDevice, AReportOfAnotherLengthIsNotSent)
{
    std::unique_ptr<TWinHidDevice> device = OpenOwn("KV-20471");
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(device->WriteReport(ReadRequestReport(63)));
    EXPECT_FALSE(device->WriteReport(ReadRequestReport(65)));
    EXPECT_FALSE(device->WaitForInput(300ms));
}

} // namespace
} // namespace tessaro
