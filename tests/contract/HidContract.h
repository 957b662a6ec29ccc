#pragma once

// What every platform backend of THidPlatformDevice and THidController must
// do, as one typed suite. A backend joins with a small fixture of its own (see
// EmulatedContractTest.cpp, HidrawContractTest.cpp):
//
//   class TMyBackend {
//   public:
//       // Devices are added before the controller exists.
//       void Add(const TContractDevice& device);
//       THidController& Controller();           // made on first use
//       // The device side of device number index (in the order added):
//       bool Send(std::size_t index, std::span<const std::uint8_t> report);
//       void SetReplyDelay(std::size_t index, std::chrono::milliseconds delay);
//       void Unplug(std::size_t index);
//       // Until open has taken count reports from the system in all, or a
//       // few seconds passed; true when it did.
//       bool WaitUntilReceived(THidPlatformDevice& open, std::size_t count);
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Mine, HidContract, TMyBackend);
//
// Nothing here may name an operating system: the Windows build compiles the
// same suite with its own fixture.

#include "EventWait.h"
#include "Printers.h"
#include "uDeviceEmulator.h"
#include "uHidController.h"
#include "uHidPlatformDevice.h"
#include "uKorvanWifiConfiguration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace tessaro::contract {

using TBytes = std::vector<std::uint8_t>;

// One device as a backend's fixture is to offer it.
struct TContractDevice {
    std::uint16_t VendorID = 0x2047;
    std::uint16_t ProductID = 0x0301;
    std::string Manufacturer = "Korvan Systems";
    std::string Product = "WiFi Module";
    std::string SerialNumber = "KV-0001";
    // Input and output, report-ID byte included; report ID 0x3F.
    std::uint16_t ReportLength = 64;
    // What the device answers a read request with.
    TKorvanWifiConfiguration Configuration = [] {
        TKorvanWifiConfiguration configuration;
        configuration.SSID = "Contract";
        return configuration;
    }();
};

inline constexpr std::uint8_t kReportId = 0x3F;
inline constexpr auto kLongWait = std::chrono::seconds(20);
// A wait that a close or an unplug must cut short: far beyond it means it was not.
inline constexpr auto kPromptly = std::chrono::seconds(5);

// An input report numbered sequence: ID, one payload byte, then the number.
inline TBytes NumberedReport(std::size_t length, unsigned sequence)
{
    TBytes report(length, 0);
    report[0] = kReportId;
    report[1] = 2;
    report[2] = static_cast<std::uint8_t>(sequence >> 8);
    report[3] = static_cast<std::uint8_t>(sequence & 0xFF);
    return report;
}

inline unsigned NumberOf(const TBytes& report)
{
    return report.size() < 4 ? ~0U : (unsigned{report[2]} << 8) | report[3];
}

// The read request (2A 61 00 05 31 00 D1 6D 0D) as one output report.
inline TBytes ReadRequestReport(std::size_t length)
{
    const TBytes request = {0x2A, 0x61, 0x00, 0x05, 0x31, 0x00, 0xD1, 0x6D, 0x0D};
    TBytes report(length, 0);
    report[0] = static_cast<std::uint8_t>(length - 1);
    report[1] = static_cast<std::uint8_t>(request.size());
    std::copy(request.begin(), request.end(), report.begin() + 2);
    return report;
}

// The input reports a device with this configuration answers a read with.
inline std::vector<TBytes> ExpectedReadReply(const TContractDevice& device)
{
    const TDeviceEmulator reference(device.ReportLength, device.Configuration);
    std::vector<TBytes> reports;
    for (const TByteString& report : reference.CutIntoInputReports(reference.ReadReplyFrame())) {
        reports.emplace_back(report.begin(), report.end());
    }
    return reports;
}

// Takes one queued report, cut to its length.
inline TBytes Take(THidPlatformDevice& device, std::size_t bufferLength = 256)
{
    TBytes buffer(bufferLength, 0xEE);
    buffer.resize(device.TakeInputReport(buffer));
    return buffer;
}

template <typename TBackend>
class HidContract : public ::testing::Test {
protected:
    // Adds the devices and lists them; false (with a failure) when the
    // controller does not list exactly them.
    void Start(const std::vector<TContractDevice>& devices)
    {
        Devices = devices;
        for (const TContractDevice& device : devices) {
            Backend.Add(device);
        }
        ASSERT_TRUE(test::RunEventsUntil([&] { return Listed().size() == devices.size() + SystemDevices(); }))
            << "the controller lists " << Listed().size() << " of " << devices.size() << " devices";
    }

    // Devices a system lists of its own beside the test's (Wine's virtual
    // mouse and keyboard): a fixture says how many with kSystemDevices.
    static constexpr std::size_t SystemDevices()
    {
        if constexpr (requires { TBackend::kSystemDevices; }) {
            return TBackend::kSystemDevices;
        } else {
            return 0;
        }
    }

    [[nodiscard]] std::vector<THidPlatformDevice*> Listed()
    {
        std::vector<THidPlatformDevice*> listed;
        Backend.Controller().SetOnEnumerate([&](THidPlatformDevice& device, int) {
            listed.push_back(&device);
            return true;
        });
        Backend.Controller().Enumerate();
        Backend.Controller().SetOnEnumerate({});
        return listed;
    }

    // The listed device with serial number serial, or nullptr.
    [[nodiscard]] THidPlatformDevice* ListedBySerial(const std::string& serial)
    {
        for (THidPlatformDevice* device : Listed()) {
            if (device->Info().SerialNumber == serial) {
                return device;
            }
        }
        return nullptr;
    }

    // A device of the test's own for device number index, opened by
    // description; nullptr (with a failure) when it cannot be opened.
    [[nodiscard]] std::unique_ptr<THidPlatformDevice> OpenOwn(std::size_t index)
    {
        THidPlatformDevice* listed = ListedBySerial(Devices.at(index).SerialNumber);
        EXPECT_NE(listed, nullptr);
        if (listed == nullptr) {
            return nullptr;
        }
        THidOpenError error = THidOpenError::Failed;
        std::unique_ptr<THidPlatformDevice> device = Backend.Controller().Open(listed->Info(), error);
        EXPECT_NE(device, nullptr) << "open error " << static_cast<int>(error);
        EXPECT_EQ(error, device ? THidOpenError::None : error);
        return device;
    }

    // Sends count numbered reports from device number index, letting open take
    // them in as they come (the system's own queue is shorter than ours).
    void SendNumbered(std::size_t index, THidPlatformDevice& open, unsigned count)
    {
        const std::size_t before = Received;
        for (unsigned sequence = 0; sequence < count; ++sequence) {
            ASSERT_TRUE(Backend.Send(index, NumberedReport(Devices.at(index).ReportLength, sequence)));
            if (sequence % 16 == 15) {
                ASSERT_TRUE(Backend.WaitUntilReceived(open, before + sequence + 1));
            }
        }
        ASSERT_TRUE(Backend.WaitUntilReceived(open, before + count));
        Received = before + count;
    }

    TBackend Backend;
    std::vector<TContractDevice> Devices;
    // Reports sent through SendNumbered so far.
    std::size_t Received = 0;
};

TYPED_TEST_SUITE_P(HidContract);

// What enumeration says is what the device is, and opening by that
// description gives the same device: identity, strings and report lengths.
TYPED_TEST_P(HidContract, DescribesEachDeviceAsItIsAndOpensItByThatDescription)
{
    TContractDevice module;
    module.SerialNumber = "KV-4711";
    TContractDevice other;
    other.VendorID = 0x04D8;
    other.ProductID = 0x000A;
    other.Manufacturer = "Other maker";
    other.Product = "Keypad";
    other.SerialNumber = "OT-1";
    other.ReportLength = 33;
    this->Start({module, other});

    std::vector<std::string> paths;
    for (const TContractDevice& expected : this->Devices) {
        SCOPED_TRACE(expected.SerialNumber);
        const THidPlatformDevice* listed = this->ListedBySerial(expected.SerialNumber);
        ASSERT_NE(listed, nullptr);
        const THidDeviceInfo& info = listed->Info();
        EXPECT_EQ(info.VendorID, expected.VendorID);
        EXPECT_EQ(info.ProductID, expected.ProductID);
        EXPECT_EQ(info.VendorName, expected.Manufacturer);
        EXPECT_EQ(info.ProductName, expected.Product);
        EXPECT_EQ(info.InputReportByteLength, expected.ReportLength);
        EXPECT_EQ(info.OutputReportByteLength, expected.ReportLength);
        EXPECT_EQ(listed->Caps().InputReportByteLength, expected.ReportLength);
        EXPECT_FALSE(info.Path.empty());
        paths.push_back(info.Path);

        THidOpenError error = THidOpenError::Failed;
        const std::unique_ptr<THidPlatformDevice> own = this->Backend.Controller().Open(info, error);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(error, THidOpenError::None);
        EXPECT_EQ(own->Info(), info);
        EXPECT_FALSE(own->IsGone());
        EXPECT_EQ(own->LastOpenError(), THidOpenError::None);
    }
    EXPECT_NE(paths.front(), paths.back());

    // A description of nothing present opens nothing, and says so.
    THidDeviceInfo absent = this->ListedBySerial("KV-4711")->Info();
    absent.Path += "-absent";
    THidOpenError error = THidOpenError::None;
    EXPECT_EQ(this->Backend.Controller().Open(absent, error), nullptr);
    EXPECT_NE(error, THidOpenError::None);
}

// One whole output report goes out; the reply comes back as the device cut
// it, oldest first; a report of another length is refused, not sent short.
TYPED_TEST_P(HidContract, WriteGoesOutWholeAndTheReplyIsReadBackInOrder)
{
    this->Start({TContractDevice{}});
    const std::unique_ptr<THidPlatformDevice> device = this->OpenOwn(0);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(Take(*device), TBytes()) << "nothing queued before the request";
    EXPECT_FALSE(device->WaitForInput(std::chrono::milliseconds(0)));

    const std::size_t length = this->Devices.front().ReportLength;
    const TBytes tooShort(length - 1, kReportId);
    EXPECT_FALSE(device->WriteReport(tooShort));
    ASSERT_TRUE(device->WriteReport(ReadRequestReport(length)));

    const std::vector<TBytes> expected = ExpectedReadReply(this->Devices.front());
    ASSERT_FALSE(expected.empty());
    // A buffer of nothing takes nothing: the first report of the reply stays.
    ASSERT_TRUE(device->WaitForInput(kLongWait));
    EXPECT_EQ(device->TakeInputReport({}), 0U);
    std::vector<TBytes> received;
    const auto deadline = std::chrono::steady_clock::now() + kLongWait;
    while (received.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
        if (device->WaitForInput(std::chrono::milliseconds(500))) {
            received.push_back(Take(*device));
        }
    }
    EXPECT_EQ(received, expected);
    EXPECT_EQ(Take(*device), TBytes()) << "the reply was read once, and only it came";
}

struct TDepthCase {
    std::size_t Depth;
    unsigned Sent;
};

// Depth N keeps the N newest reports, dropping the oldest; 0 keeps none.
TYPED_TEST_P(HidContract, QueueKeepsTheNewestReportsUpToItsDepth)
{
    this->Start({TContractDevice{}});
    const std::unique_ptr<THidPlatformDevice> device = this->OpenOwn(0);
    ASSERT_NE(device, nullptr);
    // The default depth first: 128 of 130 survive.
    const TDepthCase rows[] = {{THidPlatformDevice::kDefaultInputQueueDepth, 130}, {0, 3}, {1, 3}, {128, 128}};
    bool first = true;
    for (const TDepthCase& row : rows) {
        SCOPED_TRACE(::testing::Message() << "depth " << row.Depth << ", " << row.Sent << " sent");
        if (!first) {
            device->SetInputQueueDepth(row.Depth);
        }
        first = false;
        this->SendNumbered(0, *device, row.Sent);
        const unsigned kept = std::min<unsigned>(row.Sent, static_cast<unsigned>(row.Depth));
        for (unsigned expected = row.Sent - kept; expected < row.Sent; ++expected) {
            const TBytes report = Take(*device);
            ASSERT_EQ(report.size(), this->Devices.front().ReportLength);
            ASSERT_EQ(NumberOf(report), expected);
        }
        EXPECT_EQ(Take(*device), TBytes());
    }

    // A smaller depth drops the oldest of what is queued at once.
    device->SetInputQueueDepth(128);
    this->SendNumbered(0, *device, 5);
    device->SetInputQueueDepth(2);
    EXPECT_EQ(NumberOf(Take(*device)), 3U);
    EXPECT_EQ(NumberOf(Take(*device)), 4U);
    EXPECT_EQ(Take(*device), TBytes());
}

// A report shorter than the input length comes as the device sent it, and a
// buffer shorter than a report gets its start, the bytes behind untouched.
TYPED_TEST_P(HidContract, ShortReportsAndShortBuffersKeepTheirBounds)
{
    this->Start({TContractDevice{}});
    const std::unique_ptr<THidPlatformDevice> device = this->OpenOwn(0);
    ASSERT_NE(device, nullptr);
    const TBytes shortReport = {kReportId, 3, 0x11, 0x22, 0x33};
    ASSERT_TRUE(this->Backend.Send(0, shortReport));
    const TBytes whole = NumberedReport(this->Devices.front().ReportLength, 7);
    ASSERT_TRUE(this->Backend.Send(0, whole));
    ASSERT_TRUE(this->Backend.WaitUntilReceived(*device, 2));

    EXPECT_EQ(Take(*device), shortReport);
    TBytes small(8 + 1, 0xEE);
    EXPECT_EQ(device->TakeInputReport(std::span(small).first(8)), 8U);
    EXPECT_EQ(TBytes(small.begin(), small.begin() + 8), TBytes(whole.begin(), whole.begin() + 8));
    EXPECT_EQ(small[8], 0xEE) << "written past the buffer";
    EXPECT_EQ(Take(*device), TBytes()) << "the rest of a cut report is not a report of its own";
}

// A wait for a reply that is on its way ends as soon as the device goes;
// from then on nothing is read or written.
TYPED_TEST_P(HidContract, UnplugDuringAWaitEndsItAndTheDeviceIsGone)
{
    this->Start({TContractDevice{}});
    const std::unique_ptr<THidPlatformDevice> device = this->OpenOwn(0);
    ASSERT_NE(device, nullptr);
    this->Backend.SetReplyDelay(0, std::chrono::seconds(60));
    ASSERT_TRUE(device->WriteReport(ReadRequestReport(this->Devices.front().ReportLength)));

    std::atomic<bool> waiting{false};
    auto wait = std::async(std::launch::async, [&] {
        waiting = true;
        const auto start = std::chrono::steady_clock::now();
        const bool input = device->WaitForInput(kLongWait);
        return std::make_pair(input, std::chrono::steady_clock::now() - start);
    });
    ASSERT_TRUE(test::RunEventsUntil([&] { return waiting.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    this->Backend.Unplug(0);
    ASSERT_EQ(wait.wait_for(kLongWait), std::future_status::ready);
    const auto [input, waited] = wait.get();
    EXPECT_FALSE(input);
    EXPECT_LT(waited, kPromptly);

    EXPECT_TRUE(test::RunEventsUntil([&] { return device->IsGone(); }));
    EXPECT_EQ(Take(*device), TBytes());
    EXPECT_FALSE(device->WriteReport(ReadRequestReport(this->Devices.front().ReportLength)));
    EXPECT_FALSE(device->WaitForInput(std::chrono::milliseconds(0)));
    EXPECT_NE(device->ClaimForExchange(std::chrono::milliseconds(0)), TDeviceClaim::Claimed);
}

// Checking a listed device in closes it: a wait under way on another thread
// ends at once, and the device reads nothing until it is checked out again.
TYPED_TEST_P(HidContract, CloseDuringAWaitEndsItAndCheckOutOpensItAgain)
{
    this->Start({TContractDevice{}});
    THidController& controller = this->Backend.Controller();
    THidPlatformDevice* device = this->ListedBySerial(this->Devices.front().SerialNumber);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(controller.CheckOut(*device));
    this->Backend.SetReplyDelay(0, std::chrono::seconds(60));
    ASSERT_TRUE(device->WriteReport(ReadRequestReport(this->Devices.front().ReportLength)));

    std::atomic<bool> waiting{false};
    auto wait = std::async(std::launch::async, [&] {
        waiting = true;
        const auto start = std::chrono::steady_clock::now();
        const bool input = device->WaitForInput(kLongWait);
        return std::make_pair(input, std::chrono::steady_clock::now() - start);
    });
    ASSERT_TRUE(test::RunEventsUntil([&] { return waiting.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    controller.CheckIn(*device);
    ASSERT_EQ(wait.wait_for(kLongWait), std::future_status::ready);
    const auto [input, waited] = wait.get();
    EXPECT_FALSE(input);
    EXPECT_LT(waited, kPromptly);
    EXPECT_FALSE(device->IsGone()) << "closed is not gone";
    EXPECT_FALSE(device->WriteReport(ReadRequestReport(this->Devices.front().ReportLength)));

    // The device is still busy with the late reply: it sends a report of its
    // own, again until it arrives (an emulated node may learn of the new open
    // file a moment after open() returned; the kernel knows at once).
    ASSERT_TRUE(controller.CheckOut(*device));
    const TBytes report = NumberedReport(this->Devices.front().ReportLength, 9);
    bool arrived = false;
    for (int attempt = 0; attempt < 40 && !arrived; ++attempt) {
        ASSERT_TRUE(this->Backend.Send(0, report));
        arrived = device->WaitForInput(std::chrono::milliseconds(250));
    }
    ASSERT_TRUE(arrived);
    EXPECT_EQ(Take(*device), report);
    controller.CheckIn(*device);
}

// Two opens of one device (two programs, or the window beside tessaro-cli):
// each gets its own copy of every report, and a claim of one keeps the other
// out until it lets go.
TYPED_TEST_P(HidContract, TwoOpensEachGetEveryReportAndTakeTurns)
{
    this->Start({TContractDevice{}});
    const std::unique_ptr<THidPlatformDevice> first = this->OpenOwn(0);
    const std::unique_ptr<THidPlatformDevice> second = this->OpenOwn(0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    ASSERT_EQ(first->ClaimForExchange(std::chrono::milliseconds(0)), TDeviceClaim::Claimed);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(second->ClaimForExchange(std::chrono::milliseconds(100)), TDeviceClaim::InUse);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100)) << "the claim waited";

    ASSERT_TRUE(first->WriteReport(ReadRequestReport(this->Devices.front().ReportLength)));
    const std::vector<TBytes> expected = ExpectedReadReply(this->Devices.front());
    for (THidPlatformDevice* open : {first.get(), second.get()}) {
        std::vector<TBytes> received;
        const auto deadline = std::chrono::steady_clock::now() + kLongWait;
        while (received.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
            if (open->WaitForInput(std::chrono::milliseconds(500))) {
                received.push_back(Take(*open));
            }
        }
        EXPECT_EQ(received, expected);
    }

    // The one waiting gets the device as soon as the holder lets go.
    auto claim = std::async(std::launch::async, [&] { return second->ClaimForExchange(kLongWait); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    first->ReleaseExchange();
    ASSERT_EQ(claim.wait_for(kLongWait), std::future_status::ready);
    EXPECT_EQ(claim.get(), TDeviceClaim::Claimed);
    EXPECT_EQ(first->ClaimForExchange(std::chrono::milliseconds(0)), TDeviceClaim::InUse);
    // Detaching its user ends a claim too.
    second->Detach();
    EXPECT_EQ(first->ClaimForExchange(std::chrono::milliseconds(0)), TDeviceClaim::Claimed);
    first->ReleaseExchange();
}

REGISTER_TYPED_TEST_SUITE_P(HidContract, DescribesEachDeviceAsItIsAndOpensItByThatDescription,
                            WriteGoesOutWholeAndTheReplyIsReadBackInOrder, QueueKeepsTheNewestReportsUpToItsDepth,
                            ShortReportsAndShortBuffersKeepTheirBounds, UnplugDuringAWaitEndsItAndTheDeviceIsGone,
                            CloseDuringAWaitEndsItAndCheckOutOpensItAgain, TwoOpensEachGetEveryReportAndTakeTurns);

} // namespace tessaro::contract
