// The test bed's emulated node as a program sees it through open(), read(),
// write(), poll() and ioctl(): what hidraw does, which the programs and Wine's
// HID stack rely on. This process opens the nodes itself (it runs under
// umockdev-wrapper like every program of the suite).

#include "Wait.h"
#include "uUmockdevTestbed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/hidraw.h>
#include <linux/input.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tessaro::test {
namespace {

using TBytes = std::vector<std::uint8_t>;

constexpr std::size_t kReportLength = 64;
constexpr std::uint8_t kReportId = 0x3F;

// An unsolicited input report whose one payload byte tells it apart.
TBytes Report(std::uint8_t tag)
{
    TBytes report(kReportLength, 0);
    report[0] = kReportId;
    report[1] = 1;
    report[2] = tag;
    return report;
}

// An open file of a node, closed at the end.
class TOpenNode {
public:
    explicit TOpenNode(const TEmulatedHidNode& node)
        : Fd_(::open(node.Devnode().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY))
    {
        EXPECT_GE(Fd_, 0) << node.Devnode() << ": " << std::strerror(errno);
    }
    ~TOpenNode() { Close(); }
    TOpenNode(const TOpenNode&) = delete;
    TOpenNode& operator=(const TOpenNode&) = delete;

    [[nodiscard]] int Fd() const noexcept { return Fd_; }

    void Close()
    {
        if (Fd_ >= 0) {
            ::close(Fd_);
            Fd_ = -1;
        }
    }

    // poll()'s events for input within timeoutMs (0 when nothing happened).
    [[nodiscard]] short Poll(int timeoutMs) const
    {
        pollfd watched{Fd_, POLLIN, 0};
        return ::poll(&watched, 1, timeoutMs) > 0 ? watched.revents : 0;
    }

    // One read of a whole report's room: the bytes, or nothing and errno.
    [[nodiscard]] std::optional<TBytes> Read() const
    {
        TBytes buffer(kReportLength + 16);
        const ssize_t count = ::read(Fd_, buffer.data(), buffer.size());
        if (count < 0) {
            return std::nullopt;
        }
        buffer.resize(static_cast<std::size_t>(count));
        return buffer;
    }

    // errno of a read that failed, 0 when it did not fail.
    [[nodiscard]] int ReadError() const
    {
        errno = 0;
        return Read() ? 0 : errno;
    }

private:
    int Fd_ = -1;
};

class CliTestbedNode : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(TUmockdevTestbed::IsPreloaded()) << "run this test under umockdev-wrapper"; }

    TUmockdevTestbed Testbed;
};

// The old node gave each report to one reader only: a second program took
// the first one's replies.
TEST_F(CliTestbedNode, EveryOpenFileGetsItsOwnCopyOfWhatCameAfterItOpened)
{
    TEmulatedHidNode& node = Testbed.AddDevice(TEmulatedHidDescription{}, false);
    const TOpenNode first(node);
    ASSERT_TRUE(node.SendInputReport(Report(1)));
    const TOpenNode second(node);
    ASSERT_TRUE(node.SendInputReport(Report(2)));

    EXPECT_NE(first.Poll(5000) & POLLIN, 0) << "poll() must wake for input";
    EXPECT_EQ(first.Read(), Report(1));
    EXPECT_EQ(first.Read(), Report(2));
    EXPECT_EQ(first.ReadError(), EAGAIN);
    EXPECT_EQ(second.Read(), Report(2)) << "a report from before the open must not be handed out";
    EXPECT_EQ(second.ReadError(), EAGAIN);
    EXPECT_EQ(first.Poll(0), 0) << "nothing is queued for anyone: poll() must not wake";

    // All open files of the node share one lock, as programs take turns by it.
    ASSERT_EQ(::flock(first.Fd(), LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
    EXPECT_EQ(::flock(second.Fd(), LOCK_EX | LOCK_NB), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    ASSERT_EQ(::flock(first.Fd(), LOCK_UN), 0);
    EXPECT_EQ(::flock(second.Fd(), LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
}

// hidraw keeps 63 reports for a file that is not read and drops the newer.
TEST_F(CliTestbedNode, QueueOfAnUnreadFileKeepsTheFirstSixtyThree)
{
    TEmulatedHidNode& node = Testbed.AddDevice(TEmulatedHidDescription{}, false);
    const TOpenNode idle(node);
    constexpr unsigned kSent = 70;
    for (unsigned tag = 0; tag < kSent; ++tag) {
        ASSERT_TRUE(node.SendInputReport(Report(static_cast<std::uint8_t>(tag))));
    }
    for (unsigned tag = 0; tag < 63; ++tag) {
        ASSERT_EQ(idle.Read(), Report(static_cast<std::uint8_t>(tag))) << "report " << tag;
    }
    EXPECT_EQ(idle.ReadError(), EAGAIN);
}

// Reports queued for a file that was closed must not keep waking the others.
TEST_F(CliTestbedNode, ClosedFileNoLongerKeepsTheNodeReady)
{
    TEmulatedHidNode& node = Testbed.AddDevice(TEmulatedHidDescription{}, false);
    const TOpenNode reader(node);
    TOpenNode leaver(node);
    ASSERT_TRUE(node.SendInputReport(Report(7)));
    ASSERT_EQ(reader.Read(), Report(7));
    leaver.Close();
    EXPECT_TRUE(WaitUntil([&] { return reader.ReadError() == EAGAIN && reader.Poll(0) == 0; }));
}

// Wine's HID stack finds a device by these ioctls alone.
TEST_F(CliTestbedNode, IoctlsDescribeTheEmulatedDevice)
{
    struct TCase {
        const char* Name;
        TEmulatedHidDescription Description;
        std::uint32_t Bus;
        std::string RawName;
        std::string PhysStart;
    };
    TEmulatedHidDescription bluetooth;
    bluetooth.Bus = TEmulatedBus::Bluetooth;
    bluetooth.VendorID = 0x1234;
    bluetooth.ProductID = 0xFEDC;
    bluetooth.Manufacturer = "";
    bluetooth.Product = "Remote";
    bluetooth.SerialNumber = "aa:bb:cc:dd:ee:ff";
    bluetooth.ReportDescriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1};
    const TCase cases[] = {
        {"usb", TEmulatedHidDescription{}, BUS_USB, "Korvan Systems WiFi Module", "usb-"},
        {"bluetooth", bluetooth, BUS_BLUETOOTH, "Remote", ""},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        const TEmulatedHidNode& node = Testbed.AddDevice(row.Description, false);
        const TOpenNode file(node);
        const TBytes descriptor = row.Description.ReportDescriptor.empty() ? VendorReportDescriptor(kReportLength, true)
                                                                           : row.Description.ReportDescriptor;

        int size = -1;
        ASSERT_EQ(::ioctl(file.Fd(), HIDIOCGRDESCSIZE, &size), 0) << std::strerror(errno);
        EXPECT_EQ(size, static_cast<int>(descriptor.size()));
        hidraw_report_descriptor published{};
        published.size = static_cast<std::uint32_t>(size);
        ASSERT_EQ(::ioctl(file.Fd(), HIDIOCGRDESC, &published), 0) << std::strerror(errno);
        EXPECT_EQ(TBytes(published.value, published.value + size), descriptor);
        published.size = HID_MAX_DESCRIPTOR_SIZE;
        EXPECT_EQ(::ioctl(file.Fd(), HIDIOCGRDESC, &published), -1) << "more than the largest is refused";
        EXPECT_EQ(errno, EINVAL);

        hidraw_devinfo info{};
        ASSERT_EQ(::ioctl(file.Fd(), HIDIOCGRAWINFO, &info), 0) << std::strerror(errno);
        EXPECT_EQ(info.bustype, row.Bus);
        EXPECT_EQ(static_cast<std::uint16_t>(info.vendor), row.Description.VendorID);
        EXPECT_EQ(static_cast<std::uint16_t>(info.product), row.Description.ProductID);

        // The length copied comes back, the terminating zero counted.
        char text[256] = {};
        ASSERT_EQ(::ioctl(file.Fd(), HIDIOCGRAWNAME(sizeof text), text), static_cast<int>(row.RawName.size() + 1));
        EXPECT_EQ(std::string(text), row.RawName);
        ASSERT_EQ(::ioctl(file.Fd(), HIDIOCGRAWUNIQ(sizeof text), text),
                  static_cast<int>(row.Description.SerialNumber.size() + 1));
        EXPECT_EQ(std::string(text), row.Description.SerialNumber);
        ASSERT_GT(::ioctl(file.Fd(), HIDIOCGRAWPHYS(sizeof text), text), 1);
        EXPECT_EQ(std::string(text).rfind(row.PhysStart, 0), 0U) << text;
        // Cut to the caller's room, without the zero.
        char four[5] = {'-', '-', '-', '-', '-'};
        ASSERT_EQ(::ioctl(file.Fd(), HIDIOCGRAWNAME(4), four), 4);
        EXPECT_EQ(std::string(four, 5), row.RawName.substr(0, 4) + "-");

        EXPECT_EQ(::ioctl(file.Fd(), HIDIOCGFEATURE(8), text), -1);
        EXPECT_EQ(errno, ENOTTY);
    }
}

// Writes go to the device one report each; hidraw refuses less than two bytes.
TEST_F(CliTestbedNode, EachWriteIsOneOutputReport)
{
    TEmulatedHidNode& node = Testbed.AddDevice(TEmulatedHidDescription{}, false);
    const TOpenNode file(node);
    const TBytes report = Report(0x42);
    ASSERT_EQ(::write(file.Fd(), report.data(), report.size()), static_cast<ssize_t>(report.size()))
        << std::strerror(errno);
    ASSERT_TRUE(WaitUntil([&] { return node.OutputReportsReceived() == 1; }));
    EXPECT_EQ(node.LastOutputReport(), report);
    EXPECT_EQ(::write(file.Fd(), report.data(), 1), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(node.OutputReportsReceived(), 1U);
}

// A program may find a new device in sysfs (or by its "add" uevent) and write
// to its node at once; hidraw passes that write to the device. The node used
// to be served before the device took output reports, so the request of a
// program that came quickly was swallowed.
TEST_F(CliTestbedNode, WriteAsSoonAsTheDeviceAppearsReachesIt)
{
    constexpr unsigned kDevices = 10;
    std::vector<ssize_t> written(kDevices, -2);
    std::thread prober([&written] {
        const TBytes request = Report(0x51);
        for (unsigned index = 0; index < kDevices; ++index) {
            const std::string name = "hidraw" + std::to_string(index);
            const std::string sysfs = "/sys/class/hidraw/" + name;
            // Polls without pause: the point is to come as early as possible.
            if (!PollUntil([&sysfs] { return ::access(sysfs.c_str(), F_OK) == 0; }, [] {})) {
                return;
            }
            const int fd = ::open(("/dev/" + name).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            if (fd < 0) {
                written[index] = -1;
                continue;
            }
            written[index] = ::write(fd, request.data(), request.size());
            ::close(fd);
        }
    });
    std::vector<TEmulatedHidNode*> nodes;
    for (unsigned index = 0; index < kDevices; ++index) {
        nodes.push_back(&Testbed.AddDevice(TEmulatedHidDescription{}, true));
    }
    prober.join();
    for (unsigned index = 0; index < kDevices; ++index) {
        SCOPED_TRACE(nodes[index]->Devnode());
        ASSERT_EQ(written[index], static_cast<ssize_t>(kReportLength));
        // The write returned: the device has it, or never will.
        EXPECT_EQ(nodes[index]->OutputReportsReceived(), 1U);
    }
}

// A program that opens several nodes from several threads at once (tessaro-cli
// --all does) gets an emulated file for each: every write reaches its device.
// umockdev's preload used to lose one open file of two that came together; its
// writes went to the terminal behind the node, and the program waited for a
// reply that could not come.
TEST_F(CliTestbedNode, NodesOpenedAtTheSameTimeAreEachServed)
{
    constexpr unsigned kDevices = 6;
    constexpr unsigned kRounds = 1000;
    std::vector<TEmulatedHidNode*> nodes;
    for (unsigned index = 0; index < kDevices; ++index) {
        nodes.push_back(&Testbed.AddDevice(TEmulatedHidDescription{}));
    }
    const TBytes request = Report(0x51);
    for (unsigned round = 0; round < kRounds; ++round) {
        std::atomic<unsigned> ready{0};
        std::vector<std::thread> openers;
        for (TEmulatedHidNode* node : nodes) {
            openers.emplace_back([&ready, &request, node] {
                // All at once: each thread opens as soon as every one is there.
                ++ready;
                while (ready < kDevices) {
                }
                const int fd = ::open(node->Devnode().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
                if (fd >= 0) {
                    (void)::write(fd, request.data(), request.size());
                    ::close(fd);
                }
            });
        }
        for (std::thread& opener : openers) {
            opener.join();
        }
    }
    for (TEmulatedHidNode* node : nodes) {
        SCOPED_TRACE(node->Devnode());
        // Counted before the write returns: nothing is still on its way.
        EXPECT_EQ(node->OutputReportsReceived(), kRounds);
    }
}

// A program with the node open sees a hang-up and errors, never a report from
// a later device or a write that seems to go out.
TEST_F(CliTestbedNode, OpenFilesOfANodeThatFailsSeeTheFailure)
{
    struct TCase {
        const char* Name;
        std::function<void(TUmockdevTestbed&, TEmulatedHidNode&)> Fail;
        int WriteError;
        bool Reopens;
    };
    const TCase cases[] = {
        {"hang-up", [](TUmockdevTestbed&, TEmulatedHidNode& node) { node.HangUp(); }, EIO, true},
        {"unplug", [](TUmockdevTestbed& testbed, TEmulatedHidNode& node) { testbed.RemoveDevice(node); }, ENODEV,
         false},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        TEmulatedHidNode& node = Testbed.AddDevice(TEmulatedHidDescription{}, false);
        const std::string devnode = node.Devnode();
        const TOpenNode file(node);
        ASSERT_TRUE(node.SendInputReport(Report(1)));
        row.Fail(Testbed, node);

        EXPECT_NE(file.Poll(5000) & POLLHUP, 0);
        EXPECT_EQ(file.ReadError(), EIO) << "what was queued goes with the node";
        const TBytes report = Report(2);
        EXPECT_EQ(::write(file.Fd(), report.data(), report.size()), -1);
        EXPECT_EQ(errno, row.WriteError);
        if (row.Reopens) {
            const TOpenNode again(node);
            ASSERT_TRUE(node.SendInputReport(Report(3)));
            EXPECT_EQ(again.Read(), Report(3));
            EXPECT_EQ(file.ReadError(), EIO) << "the old file stays failed";
        }
    }
}

} // namespace
} // namespace tessaro::test
