// Devices that come and go while the program runs, as Windows tells it:
// winebus sees the test bed's node appear or vanish, the HID class adds or
// removes the interface, and the controller hears of it through its
// device-interface notifications. The test bed is changed by
// tessaro-wine-testbed, which runs this program, on request.
#include "AskTestbed.h"
#include "EventWait.h"
#include "uConfigurationCommands.h"
#include "uHidController.h"
#include "uHidDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace tessaro {
namespace {

using test::AskTestbed;

TEST(WinHidHotplug, ArrivalAndRemovalReachTheOwnerWithoutARescan)
{
    ASSERT_NE(std::getenv("TESSARO_TESTBED_HOST"), nullptr) << "run this program inside tessaro-wine-testbed";
    const std::unique_ptr<THidController> controller = CreatePlatformHidController();
    int changes = 0;
    controller->SetOnDeviceChange([&] { ++changes; });
    const auto listed = [&](const std::string& serial) -> THidPlatformDevice* {
        THidPlatformDevice* found = nullptr;
        controller->SetOnEnumerate([&](THidPlatformDevice& device, int) {
            if (device.Info().SerialNumber == serial) {
                found = &device;
            }
            return found == nullptr;
        });
        controller->Enumerate();
        return found;
    };
    ASSERT_EQ(listed("KV-HOT"), nullptr);
    const int before = changes;

    ASSERT_EQ(AskTestbed("plug KV-HOT").rfind("plugged ", 0), 0U);
    ASSERT_TRUE(test::RunEventsUntil([&] { return listed("KV-HOT") != nullptr; }));
    EXPECT_GT(changes, before);
    THidOpenError error = THidOpenError::Failed;
    std::unique_ptr<THidPlatformDevice> plugged = controller->Open(listed("KV-HOT")->Info(), error);
    ASSERT_NE(plugged, nullptr);
    {
        THidDevice wrapper;
        wrapper.SetDevice(plugged.get());
        const TReadResult read = ReadConfiguration(&wrapper, TExchangeTiming{});
        ASSERT_TRUE(read.Succeeded());
        EXPECT_EQ(read.Configuration.SSID, "Plugged");
        wrapper.SetDevice(nullptr);
    }

    const int plugChanges = changes;
    ASSERT_EQ(AskTestbed("unplug KV-HOT"), "unplugged");
    ASSERT_TRUE(test::RunEventsUntil([&] { return listed("KV-HOT") == nullptr; }));
    EXPECT_GT(changes, plugChanges);
    // The device opened before the removal learns it too: its pending read
    // ends, and nothing is waited for on it any more.
    EXPECT_TRUE(test::RunEventsUntil([&] { return plugged->IsGone(); }));
    EXPECT_FALSE(plugged->WaitForInput(std::chrono::seconds(30)));
    EXPECT_EQ(controller->Open(plugged->Info(), error), nullptr);
    EXPECT_EQ(error, THidOpenError::Gone);
}

} // namespace
} // namespace tessaro
