// The contract suite over the Windows backend, run under Wine inside the test
// bed of tessaro-wine-testbed: this program asks it on standard output to
// plug, feed and unplug the emulated devices, whose hidraw nodes winebus
// serves to Wine's HID class.

#include "AskTestbed.h"
#include "HidContract.h"
#include "QtTestMain.h"
#include "uWinHidDevice.h"
#include "uWinHidEnumeration.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tessaro::contract {
namespace {

std::string Hex(std::span<const std::uint8_t> bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const std::uint8_t byte : bytes) {
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 0x0F]);
    }
    return hex;
}

std::string Hex(const std::string& text)
{
    return Hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

using test::AskTestbed;

bool SerialListed(const std::string& serial)
{
    for (const TWinHidIdentity& identity : EnumerateHidInterfaces()) {
        if (identity.Info.SerialNumber == serial) {
            return true;
        }
    }
    return false;
}

class TWindowsBackend {
public:
    // Wine's own virtual mouse and keyboard are HID devices too, and so are
    // the test bed's three resident devices: Wine 8's winebus loses every
    // device, its own included, once the last hidraw node it serves goes.
    static constexpr std::size_t kSystemDevices = 5;

    ~TWindowsBackend()
    {
        Controller_.reset();
        // The next test may plug a device of the same serial number, whose
        // interface path Wine makes from it: this one must be gone first.
        for (std::size_t index = 0; index < Ids_.size(); ++index) {
            if (!Ids_[index].empty()) {
                Unplug(index);
            }
        }
        for (const std::string& serial : Serials_) {
            EXPECT_TRUE(test::RunEventsUntil([&] { return !SerialListed(serial); }, std::chrono::seconds(20)));
        }
    }

    void Add(const TContractDevice& device)
    {
        char numbers[32];
        std::snprintf(numbers, sizeof numbers, "%04x %04x %u", device.VendorID, device.ProductID,
                      unsigned{device.ReportLength});
        const TByteString& ssid = device.Configuration.SSID;
        const std::string answer =
            AskTestbed(std::string("plug ") + numbers + " " + device.SerialNumber + " " + Hex(device.Manufacturer) + " "
                       + Hex(device.Product) + " " + Hex(std::string(ssid.begin(), ssid.end())));
        EXPECT_EQ(answer.rfind("plugged ", 0), 0U) << answer;
        Ids_.push_back(answer.substr(answer.find(' ') + 1));
        Serials_.push_back(device.SerialNumber);
    }

    THidController& Controller()
    {
        if (!Controller_) {
            Controller_ = CreatePlatformHidController(nullptr);
        }
        return *Controller_;
    }

    bool Send(std::size_t index, std::span<const std::uint8_t> report)
    {
        return AskTestbed("send " + Ids_.at(index) + " " + Hex(report)) == "sent";
    }

    void SetReplyDelay(std::size_t index, std::chrono::milliseconds delay)
    {
        EXPECT_EQ(AskTestbed("delay " + Ids_.at(index) + " " + std::to_string(delay.count())), "delayed");
    }

    void Unplug(std::size_t index)
    {
        EXPECT_EQ(AskTestbed("unplug " + Ids_.at(index)), "unplugged");
        Ids_.at(index).clear();
    }

    bool WaitUntilReceived(THidPlatformDevice& open, std::size_t count)
    {
        const auto& device = static_cast<const TWinHidDevice&>(open);
        return test::RunEventsUntil([&] { return device.ReceivedReportCount() >= count; });
    }

private:
    std::vector<std::string> Ids_;
    std::vector<std::string> Serials_;
    std::unique_ptr<THidController> Controller_;
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Windows, HidContract, TWindowsBackend);

} // namespace tessaro::contract

int main(int argc, char** argv)
{
    if (std::getenv("TESSARO_TESTBED_HOST") == nullptr) {
        std::fprintf(stderr, "run inside tessaro-wine-testbed (see tests/contract/CMakeLists.txt)\n");
        return 2;
    }
    return tessaro::test::RunQtTests(argc, argv);
}
