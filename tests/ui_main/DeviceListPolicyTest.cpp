// The device list's rules without a window: which devices stay open, how
// bursts of focus changes and of device notifications merge, and which
// exchange may start. Posted work waits in a queue until the test runs it.
#include "uDeviceListPolicy.h"

#include "uEmulatedHidController.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tessaro {
namespace {

constexpr std::uint16_t kModuleVendor = 0x2047;
constexpr std::uint16_t kModuleProduct = 0x0301;
// Any device of another kind, say a keyboard.
constexpr std::uint16_t kKeyboardVendor = 0x1234;
constexpr std::uint16_t kKeyboardProduct = 0x5678;

TEmulatedHidDevice::TIdentity Identity(const std::string& serial, std::uint16_t vendorID = kModuleVendor,
                                       std::uint16_t productID = kModuleProduct)
{
    TEmulatedHidDevice::TIdentity identity;
    identity.SerialNumber = serial;
    identity.VendorID = vendorID;
    identity.ProductID = productID;
    return identity;
}

class DeviceListPolicyTest : public ::testing::Test {
public:
    DeviceListPolicyTest()
    {
        Controller.SetOnEnumerate([this](THidPlatformDevice& device, int index) {
            Rows.push_back(Policy.AddRow(device, index));
            return true;
        });
    }

    // Runs posted work, and what that work posts in turn, until none is left.
    void RunPosted()
    {
        while (!Posted.empty()) {
            const std::function<void()> work = Posted.front();
            Posted.erase(Posted.begin());
            work();
        }
    }

    // The list emptied and filled again, as Scan does.
    void Rescan()
    {
        Rows.clear();
        Policy.ClearRows();
        Policy.Rebuild();
    }

    TEmulatedHidController Controller{nullptr};
    std::vector<std::function<void()>> Posted;
    int FocusLoads = 0;
    TDeviceListPolicy Policy{Controller, [this](std::function<void()> work) { Posted.push_back(std::move(work)); },
                             [this] {
                                 EXPECT_TRUE(Exchanges.empty()) << "a focus load ran inside an exchange's box";
                                 ++FocusLoads;
                             }};
    // Under way, innermost last; they end before the policy goes.
    std::vector<TDeviceListPolicy::TExchange> Exchanges;
    std::vector<TDeviceListPolicy::TRow> Rows;
};

enum class TStep {
    Focus,    // the focused row changes
    Run,      // the event loop runs what was posted; records the focus loads so far
    Load,     // a load starts (Load pressed, or the focus handler's own)
    Save,     // a save starts
    EndInner, // the innermost exchange ends (its box closed)
};

struct TFocusCase {
    const char* Name;
    std::vector<TStep> Steps;
    std::vector<int> LoadsAtEachRun;
};

void PrintTo(const TFocusCase& row, std::ostream* out)
{
    *out << row.Name;
}

class FocusBurstTest : public DeviceListPolicyTest, public ::testing::WithParamInterface<TFocusCase> {};

// A held arrow key or a box's event loop gives many focus changes; every
// load but one would read a device again and hold the window 200 ms, and a
// load inside a box would run inside the exchange that showed it.
TEST_P(FocusBurstTest, OneFocusLoadPerBurstAndNoneDuringAnExchange)
{
    using enum TStep;
    std::vector<int> loadsAtEachRun;
    for (const TStep step : GetParam().Steps) {
        switch (step) {
        case Focus:
            Policy.QueueFocusLoad();
            break;
        case Run:
            RunPosted();
            loadsAtEachRun.push_back(FocusLoads);
            break;
        case Load:
            Exchanges.push_back(Policy.StartLoad(nullptr));
            break;
        case Save: {
            std::optional<TDeviceListPolicy::TExchange> save = Policy.StartSave(0);
            ASSERT_TRUE(save.has_value());
            Exchanges.push_back(*std::move(save));
            break;
        }
        case EndInner:
            Exchanges.pop_back();
            break;
        }
    }
    EXPECT_EQ(loadsAtEachRun, GetParam().LoadsAtEachRun);
}

using enum TStep;
INSTANTIATE_TEST_SUITE_P(
    Bursts, FocusBurstTest,
    ::testing::Values(TFocusCase{"FiveChangesOneLoad", {Focus, Focus, Focus, Focus, Focus, Run}, {1}},
                      TFocusCase{"TwoBurstsTwoLoads", {Focus, Focus, Run, Focus, Run}, {1, 2}},
                      TFocusCase{"LoadPressedMeanwhileAnswersTheBurst", {Focus, Load, EndInner, Run}, {0}},
                      TFocusCase{"ChangesDuringALoadWaitForItsEnd", {Load, Focus, Focus, Run, EndInner, Run}, {0, 1}},
                      // Posted before the save began, it comes up inside the save's box.
                      TFocusCase{"PostedLoadComingUpInsideABoxWaits", {Focus, Save, Run, EndInner, Run}, {0, 1}},
                      TFocusCase{
                          "NestedExchangesWaitForTheOuter", {Load, Focus, Save, EndInner, Run, EndInner, Run}, {0, 1}},
                      TFocusCase{"ChangeInsideTheFocusLoadsOwnBoxGivesOneMore",
                                 {Focus, Run, Load, Focus, Focus, Run, EndInner, Run},
                                 {1, 1, 2}}),
    [](const auto& row) { return std::string(row.param.Name); });

enum class TPlugStep {
    Notify, // a device notification
    Scan,   // the list rebuilt at once
    Cancel, // the queued rebuild given up (the list starts empty)
    Run,    // the event loop runs what was posted
};

struct TPlugCase {
    const char* Name;
    std::vector<TPlugStep> Steps;
    int Walks;
};

void PrintTo(const TPlugCase& row, std::ostream* out)
{
    *out << row.Name;
}

class PlugBurstTest : public DeviceListPolicyTest, public ::testing::WithParamInterface<TPlugCase> {};

// A hub of devices gives a notification each; each walk over the devices
// refills the whole list.
TEST_P(PlugBurstTest, OneWalkOverTheDevicesPerBurst)
{
    Controller.PlugIn(Identity("SN-A"));
    Controller.PlugIn(Identity("SN-B"));
    for (const TPlugStep step : GetParam().Steps) {
        switch (step) {
        case TPlugStep::Notify:
            Policy.QueueRebuild();
            break;
        case TPlugStep::Scan:
            Policy.Rebuild();
            break;
        case TPlugStep::Cancel:
            Policy.CancelQueuedRebuild();
            break;
        case TPlugStep::Run:
            RunPosted();
            break;
        }
    }
    EXPECT_EQ(Rows.size(), 2U * static_cast<std::size_t>(GetParam().Walks));
}

INSTANTIATE_TEST_SUITE_P(
    Bursts, PlugBurstTest,
    ::testing::Values(
        TPlugCase{
            "ThreeNotificationsOneWalk", {TPlugStep::Notify, TPlugStep::Notify, TPlugStep::Notify, TPlugStep::Run}, 1},
        TPlugCase{"TwoBurstsTwoWalks", {TPlugStep::Notify, TPlugStep::Run, TPlugStep::Notify, TPlugStep::Run}, 2},
        TPlugCase{"ScanTakesTheQueuedWalk", {TPlugStep::Notify, TPlugStep::Scan, TPlugStep::Run}, 1},
        TPlugCase{"CancelledBeforeItRan", {TPlugStep::Notify, TPlugStep::Cancel, TPlugStep::Run}, 0},
        TPlugCase{
            "NotifiedAgainAfterACancel", {TPlugStep::Notify, TPlugStep::Cancel, TPlugStep::Notify, TPlugStep::Run}, 1}),
    [](const auto& row) { return std::string(row.param.Name); });

// Enumeration opens the devices of our kind, also one it cannot open yet
// (listed all the same, its load names the cause), and closes every other,
// even one a revealed and focused row had opened before.
TEST_F(DeviceListPolicyTest, EnumerationOpensOnlyTheDevicesOfOurKind)
{
    TEmulatedHidDevice& module = Controller.PlugIn(Identity("SN-A"));
    TEmulatedHidDevice& refused = Controller.PlugIn(Identity("SN-B"));
    refused.SetOpenError(EACCES);
    TEmulatedHidDevice& keyboard = Controller.PlugIn(Identity("K", kKeyboardVendor, kKeyboardProduct));
    ASSERT_TRUE(Controller.CheckOut(keyboard));
    module.SetInputQueueDepth(1);

    Rescan();

    ASSERT_EQ(Rows.size(), 3U);
    EXPECT_TRUE(Rows[0].Listed);
    EXPECT_TRUE(Rows[1].Listed);
    EXPECT_FALSE(Rows[2].Listed);
    EXPECT_TRUE(module.IsOpen());
    EXPECT_FALSE(refused.IsOpen());
    EXPECT_FALSE(keyboard.IsOpen());
    EXPECT_EQ(module.InputQueueDepth(), 128U);
}

struct TRevealCase {
    const char* Name;
    int Focused;                 // index of the focused row, -1 for none
    std::vector<bool> OpenAfter; // module, keyboard 1, keyboard 2
};

void PrintTo(const TRevealCase& row, std::ostream* out)
{
    *out << row.Name;
}

class RevealedRowTest : public DeviceListPolicyTest, public ::testing::WithParamInterface<TRevealCase> {};

// A load opens the device of a revealed row of another kind; once the focus
// moves on, only the focused one may stay open.
TEST_P(RevealedRowTest, OnlyTheFocusedRevealedDeviceStaysOpen)
{
    std::vector<TEmulatedHidDevice*> devices{
        &Controller.PlugIn(Identity("SN-A")),
        &Controller.PlugIn(Identity("K1", kKeyboardVendor, kKeyboardProduct)),
        &Controller.PlugIn(Identity("K2", kKeyboardVendor, kKeyboardProduct)),
    };
    Rescan();
    for (TEmulatedHidDevice* device : devices) {
        const TDeviceListPolicy::TExchange load = Policy.StartLoad(device);
        ASSERT_TRUE(device->IsOpen());
    }

    const int focused = GetParam().Focused;
    Policy.CheckInUnlistedRows(focused < 0 ? 0 : Rows[static_cast<std::size_t>(focused)].Serial);

    std::vector<bool> open;
    for (const TEmulatedHidDevice* device : devices) {
        open.push_back(device->IsOpen());
    }
    EXPECT_EQ(open, GetParam().OpenAfter);
}

INSTANTIATE_TEST_SUITE_P(Reveal, RevealedRowTest,
                         ::testing::Values(TRevealCase{"RevealedRowFocused", 1, {true, true, false}},
                                           TRevealCase{"ListedRowFocused", 0, {true, false, false}},
                                           TRevealCase{"NoRowFocused", -1, {true, false, false}}),
                         [](const auto& row) { return std::string(row.param.Name); });

// Rows of a cleared list are forgotten: their devices may be destroyed at once.
TEST_F(DeviceListPolicyTest, ClearedRowsAreLeftAlone)
{
    TEmulatedHidDevice& keyboard = Controller.PlugIn(Identity("K", kKeyboardVendor, kKeyboardProduct));
    Rescan();
    Policy.ClearRows();
    ASSERT_TRUE(Controller.CheckOut(keyboard));
    Policy.CheckInUnlistedRows(0);
    EXPECT_TRUE(keyboard.IsOpen());
}

struct TSaveCase {
    const char* Name;
    int Loaded;  // the row whose settings the form holds, -1 for none
    int Focused; // -1 for none
    bool MayStart;
};

void PrintTo(const TSaveCase& row, std::ostream* out)
{
    *out << row.Name;
}

class SaveTest : public DeviceListPolicyTest, public ::testing::WithParamInterface<TSaveCase> {};

// Save writes the form only to the device it was read from; a refused save
// is no exchange, so a focus change goes ahead at once.
TEST_P(SaveTest, SaveStartsOnlyForTheRowTheFormWasReadFrom)
{
    Controller.PlugIn(Identity("SN-A"));
    Controller.PlugIn(Identity("SN-B"));
    Rescan();
    const auto serial = [this](int index) { return index < 0 ? 0 : Rows[static_cast<std::size_t>(index)].Serial; };
    Policy.FormLoaded(serial(GetParam().Loaded));

    const std::optional<TDeviceListPolicy::TExchange> save = Policy.StartSave(serial(GetParam().Focused));
    EXPECT_EQ(save.has_value(), GetParam().MayStart);
    Policy.QueueFocusLoad();
    RunPosted();
    EXPECT_EQ(FocusLoads, GetParam().MayStart ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, SaveTest,
                         ::testing::Values(TSaveCase{"ReadFromTheFocusedRow", 1, 1, true},
                                           TSaveCase{"ReadFromAnotherRow", 0, 1, false},
                                           TSaveCase{"NothingRead", -1, 1, false},
                                           // Goes on to fail for want of a device; nothing is written.
                                           TSaveCase{"NoRowFocused", 0, -1, true}),
                         [](const auto& row) { return std::string(row.param.Name); });

// The same device after a rebuild is a new row: the form read from its old
// row is not taken for it.
TEST_F(DeviceListPolicyTest, ARebuiltListGivesNewSerials)
{
    Controller.PlugIn(Identity("SN-A"));
    Rescan();
    const std::uint64_t before = Rows.front().Serial;
    Policy.FormLoaded(before);
    Rescan();
    const std::uint64_t after = Rows.front().Serial;
    EXPECT_NE(after, 0U);
    EXPECT_NE(after, before);
    EXPECT_FALSE(Policy.StartSave(after).has_value());
}

} // namespace
} // namespace tessaro
