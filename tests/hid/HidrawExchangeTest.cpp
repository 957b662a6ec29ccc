// One exchange at a time per hidraw node, against emulated nodes in a umockdev
// test bed: the claim that keeps another program (another descriptor of the
// node) out from the request to the reply, the wait for a report, and a reply
// that comes after the first wait.

#include "CommandPrinters.h"
#include "ProcessCounts.h"
#include "uConfigurationCommands.h"
#include "uHidDevice.h"
#include "uHidrawDevice.h"
#include "uUmockdevTestbed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tessaro::test {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr std::uint8_t kReportId = 0x3F;
constexpr std::size_t kReportLength = 64;
// Long enough that a wait which is not woken fails the test instead of
// passing slowly; nothing here waits that long when it works.
constexpr std::chrono::milliseconds kLongWait = 20s;

TEmulatedHidDescription Module(std::string serial)
{
    TEmulatedHidDescription description;
    description.SerialNumber = std::move(serial);
    description.Configuration.SSID = "HomeNet";
    description.Configuration.Password = "s3cret";
    description.Configuration.Security = 4;
    return description;
}

// What enumeration would learn about the node, for devices of our own on it.
THidrawIdentity IdentityOf(const TEmulatedHidNode& node)
{
    THidrawIdentity identity;
    identity.Syspath = node.Syspath();
    identity.Devnode = node.Devnode();
    identity.VendorID = node.Description().VendorID;
    identity.ProductID = node.Description().ProductID;
    identity.SerialNumber = node.Description().SerialNumber;
    identity.Lengths.InputReportByteLength = kReportLength;
    identity.Lengths.OutputReportByteLength = kReportLength;
    identity.Lengths.UsesReportIds = true;
    return identity;
}

// Another program on the node: a descriptor of its own that holds the lock
// and reads nothing (so that it takes no reply away from the host).
class TOtherProgram {
public:
    explicit TOtherProgram(const std::string& devnode)
        : Node_(::open(devnode.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC))
    {
        EXPECT_TRUE(Node_.IsOpen()) << devnode << ": " << std::strerror(errno);
    }
    [[nodiscard]] bool Hold() const { return ::flock(Node_.Get(), LOCK_EX | LOCK_NB) == 0; }
    void LetGo() const { (void)::flock(Node_.Get(), LOCK_UN); }

private:
    TFileDescriptor Node_;
};

// Runs work on a thread of its own and says when it is asleep in it, so that a
// test acts on a wait that is really under way, not on one still to come.
template <typename TResult>
class TOnThread {
public:
    explicit TOnThread(std::function<TResult()> work)
        : Thread_([this, work = std::move(work)] {
            Tid_ = ::gettid();
            const TClock::time_point start = TClock::now();
            Result_ = work();
            Took_ = TClock::now() - start;
            Done_ = true;
        })
    {
    }
    ~TOnThread()
    {
        if (Thread_.joinable()) {
            Thread_.join();
        }
    }
    TOnThread(const TOnThread&) = delete;
    TOnThread& operator=(const TOnThread&) = delete;

    // True once the thread sleeps (in the wait it was started for), false if
    // it finished first.
    [[nodiscard]] bool WaitUntilAsleep() const
    {
        return RunEventsUntil([this] { return Done_ || (Tid_ != 0 && ThreadSleeps(Tid_)); }) && !Done_;
    }
    // The result, once the thread is done, and how long the work took.
    TResult Join()
    {
        Thread_.join();
        return *Result_;
    }
    [[nodiscard]] TClock::duration Took() const { return Took_; }

private:
    std::atomic<pid_t> Tid_{0};
    std::atomic<bool> Done_{false};
    std::optional<TResult> Result_;
    TClock::duration Took_{};
    std::thread Thread_;
};

class HidrawExchangeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(TUmockdevTestbed::IsPreloaded()) << "run this test under umockdev-wrapper"; }

    // An open device of our own on node, as the command line opens one.
    static std::unique_ptr<THidrawDevice> Opened(const TEmulatedHidNode& node)
    {
        auto device = std::make_unique<THidrawDevice>(IdentityOf(node));
        EXPECT_TRUE(device->Open()) << std::strerror(device->LastOpenErrno());
        return device;
    }

    TUmockdevTestbed Testbed;
};

// ---------------------------------------------------------------------------
// The claim between two descriptors of one node.

TEST_F(HidrawExchangeTest, ClaimHeldByAnotherDescriptorIsInUseAfterTheWaitAndFreeOnceLetGo)
{
    TEmulatedHidNode& node = Testbed.AddDevice(Module("KV-30"), false);
    const std::unique_ptr<THidrawDevice> first = Opened(node);
    const std::unique_ptr<THidrawDevice> second = Opened(node);

    ASSERT_EQ(first->ClaimForExchange(0ms), TDeviceClaim::Claimed);
    const TClock::time_point start = TClock::now();
    EXPECT_EQ(second->ClaimForExchange(100ms), TDeviceClaim::InUse);
    EXPECT_GE(TClock::now() - start, 100ms) << "gave up before its wait was over";

    // A claim that is waiting when the holder lets go gets the device.
    TOnThread<TDeviceClaim> waiting([&] { return second->ClaimForExchange(kLongWait); });
    ASSERT_TRUE(waiting.WaitUntilAsleep());
    first->ReleaseExchange();
    EXPECT_EQ(waiting.Join(), TDeviceClaim::Claimed);
    EXPECT_LT(waiting.Took(), kLongWait / 2);

    // Now the first one waits for the second.
    EXPECT_EQ(first->ClaimForExchange(0ms), TDeviceClaim::InUse);
    second->ReleaseExchange();
    EXPECT_EQ(first->ClaimForExchange(0ms), TDeviceClaim::Claimed);
    first->ReleaseExchange();
}

// The lock belongs to the descriptor: closing the node ends it at once. An
// exchange that held it must not go on over the node opened again, which holds
// nothing: another program may have the device by then.
TEST_F(HidrawExchangeTest, ClosingTheNodeEndsItsClaimAndTheExchangeCannotGoOnWithoutIt)
{
    TEmulatedHidNode& node = Testbed.AddDevice(Module("KV-31"), false);
    const std::unique_ptr<THidrawDevice> device = Opened(node);
    const TOtherProgram other(node.Devnode());
    const std::vector<std::uint8_t> report = [] {
        std::vector<std::uint8_t> bytes(kReportLength, 0);
        bytes[0] = kReportId;
        return bytes;
    }();

    ASSERT_EQ(device->ClaimForExchange(0ms), TDeviceClaim::Claimed);
    EXPECT_FALSE(other.Hold());
    device->Close();
    EXPECT_TRUE(other.Hold()) << "the closed descriptor still holds the node";

    ASSERT_TRUE(device->Open());
    const std::size_t sent = node.OutputReportsReceived();
    EXPECT_FALSE(device->WriteReport(report)) << "written over a node the exchange does not hold";
    std::vector<std::uint8_t> buffer(kReportLength);
    EXPECT_EQ(device->TakeInputReport(buffer), 0U);
    EXPECT_FALSE(device->WaitForInput(kLongWait));

    // Letting go of the lost claim leaves the other program's lock alone, and
    // the next exchange claims afresh.
    device->ReleaseExchange();
    EXPECT_EQ(device->ClaimForExchange(0ms), TDeviceClaim::InUse);
    other.LetGo();
    ASSERT_EQ(device->ClaimForExchange(0ms), TDeviceClaim::Claimed);
    EXPECT_TRUE(device->WriteReport(report));
    EXPECT_TRUE(RunEventsUntil([&] { return node.OutputReportsReceived() == sent + 1; }));
    device->ReleaseExchange();
}

// A node that is not open, or failed, cannot be held; the exchange goes on and
// fails at its first write instead of waiting for a claim.
TEST_F(HidrawExchangeTest, NodeThatIsClosedOrFailedCannotBeClaimed)
{
    TEmulatedHidNode& node = Testbed.AddDevice(Module("KV-32"), false);
    THidrawDevice closed(IdentityOf(node));
    EXPECT_EQ(closed.ClaimForExchange(kLongWait), TDeviceClaim::Unavailable);

    const std::unique_ptr<THidrawDevice> failed = Opened(node);
    node.HangUp();
    ASSERT_TRUE(RunEventsUntil([&] { return failed->IsGone(); }));
    const TClock::time_point start = TClock::now();
    EXPECT_EQ(failed->ClaimForExchange(kLongWait), TDeviceClaim::Unavailable);
    EXPECT_LT(TClock::now() - start, kLongWait / 2);
}

// ---------------------------------------------------------------------------
// Whole exchanges.

TEST_F(HidrawExchangeTest, ExchangeWithANodeHeldElsewhereFailsInUseAndSendsNothing)
{
    TEmulatedHidNode& node = Testbed.AddDevice(Module("KV-33"), false);
    const std::unique_ptr<THidrawDevice> platform = Opened(node);
    THidDevice device;
    device.SetDevice(platform.get());
    const TOtherProgram other(node.Devnode());
    ASSERT_TRUE(other.Hold());

    TExchangeTiming timing;
    timing.ClaimWait = 100ms;
    const TReadResult held = ReadConfiguration(&device, timing);
    EXPECT_EQ(held.Error.Failure, TExchangeFailure::InUse);
    EXPECT_EQ(node.OutputReportsReceived(), 0U) << "a request went out to a device another program holds";

    other.LetGo();
    const TReadResult free = ReadConfiguration(&device, timing);
    ASSERT_TRUE(free.Succeeded()) << static_cast<int>(free.Error.Failure);
    EXPECT_EQ(free.Configuration.SSID, "HomeNet");
    EXPECT_TRUE(other.Hold()) << "the exchange kept the node after it ended";
    device.SetDevice(nullptr);
}

// Two threads of one program with exchanges on the same device: the node's
// lock is granted again to the descriptor that holds it, so without a turn of
// their own both requests go out at once and one takes the other's reply.
TEST_F(HidrawExchangeTest, ExchangesOfTwoThreadsOnOneDeviceTakeTurns)
{
    TEmulatedHidNode& node = Testbed.AddDevice(Module("KV-36"), false);
    const std::unique_ptr<THidrawDevice> platform = Opened(node);
    THidDevice device;
    device.SetDevice(platform.get());

    TOnThread<TReadResult> other([&] { return ReadConfiguration(&device); });
    const TReadResult read = ReadConfiguration(&device);
    const TReadResult otherRead = other.Join();
    EXPECT_TRUE(read.Succeeded()) << static_cast<int>(read.Error.Failure);
    EXPECT_TRUE(otherRead.Succeeded()) << static_cast<int>(otherRead.Error.Failure);
    std::size_t requests = 0;
    node.WithEmulator([&](TDeviceEmulator& emulator) { requests = emulator.RequestsReceived(kReadInstruction); });
    EXPECT_EQ(requests, 2U);
    device.SetDevice(nullptr);
}

// The device's answer may come after the first wait (a loaded host, a slow
// link): it is waited for until the deadline and found as soon as it is
// there; a device that never answers fails once the deadline has passed.
struct TReplyTiming {
    const char* Name;
    std::chrono::milliseconds ReplyDelay;
    bool Answers;
};

void PrintTo(const TReplyTiming& row, std::ostream* out)
{
    *out << row.Name;
}

class HidrawReplyTimingTest : public HidrawExchangeTest, public ::testing::WithParamInterface<TReplyTiming> {};

TEST_P(HidrawReplyTimingTest, ReplyIsTakenWheneverItArrivesBeforeTheDeadline)
{
    const TReplyTiming& row = GetParam();
    TEmulatedHidNode& node = Testbed.AddDevice(Module("KV-34"), false);
    node.WithEmulator([&](TDeviceEmulator& emulator) {
        emulator.Faults().ReplyDelay = row.ReplyDelay;
        emulator.Faults().NoReply = !row.Answers;
    });
    const std::unique_ptr<THidrawDevice> platform = Opened(node);
    THidDevice device;
    device.SetDevice(platform.get());

    const TExchangeTiming timing;
    ASSERT_GT(timing.Deadline, row.ReplyDelay);
    const TClock::time_point start = TClock::now();
    const TReadResult read = ReadConfiguration(&device, timing);
    const TClock::duration took = TClock::now() - start;
    if (row.Answers) {
        ASSERT_TRUE(read.Succeeded()) << static_cast<int>(read.Error.Failure);
        EXPECT_EQ(read.Configuration.SSID, "HomeNet");
        EXPECT_GE(took, std::max(timing.Wait, row.ReplyDelay));
    } else {
        EXPECT_EQ(read.Error.Failure, TExchangeFailure::NoReply);
        EXPECT_GE(took, timing.Deadline);
    }
    device.SetDevice(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Replies, HidrawReplyTimingTest,
                         ::testing::Values(TReplyTiming{"WithinTheFirstWait", 0ms, true},
                                           TReplyTiming{"AfterTheFirstWait", 500ms, true},
                                           TReplyTiming{"Never", 0ms, false}),
                         [](const auto& row) { return std::string(row.param.Name); });

// ---------------------------------------------------------------------------
// The wait for a report ends when one arrives, and at once when none can come
// any more: a node that is removed, hangs up or is closed by its owner.

enum class TWaitEnd { ReportArrives, DeviceRemoved, NodeHangsUp, OwnerCloses };

struct TWaitCase {
    const char* Name;
    TWaitEnd End;
    bool Queued;
};

void PrintTo(const TWaitCase& row, std::ostream* out)
{
    *out << row.Name;
}

class HidrawInputWaitTest : public HidrawExchangeTest, public ::testing::WithParamInterface<TWaitCase> {};

TEST_P(HidrawInputWaitTest, WaitEndsWithAReportOrWhenNoneCanCome)
{
    const TWaitCase& row = GetParam();
    TEmulatedHidNode& node = Testbed.AddDevice(Module("KV-35"), false);
    const std::unique_ptr<THidrawDevice> device = Opened(node);

    TOnThread<bool> waiting([&] { return device->WaitForInput(kLongWait); });
    ASSERT_TRUE(waiting.WaitUntilAsleep()) << "the wait ended with nothing to end it";
    switch (row.End) {
    case TWaitEnd::ReportArrives: {
        std::vector<std::uint8_t> report(kReportLength, 0);
        report[0] = kReportId;
        report[1] = 1;
        ASSERT_TRUE(node.SendInputReport(report));
        break;
    }
    case TWaitEnd::DeviceRemoved:
        Testbed.RemoveDevice(node);
        break;
    case TWaitEnd::NodeHangsUp:
        node.HangUp();
        break;
    case TWaitEnd::OwnerCloses:
        device->Close();
        break;
    }
    EXPECT_EQ(waiting.Join(), row.Queued);
    EXPECT_LT(waiting.Took(), kLongWait / 2) << "the wait was not woken";
}

INSTANTIATE_TEST_SUITE_P(Ends, HidrawInputWaitTest,
                         ::testing::Values(TWaitCase{"ReportArrives", TWaitEnd::ReportArrives, true},
                                           TWaitCase{"DeviceRemoved", TWaitEnd::DeviceRemoved, false},
                                           TWaitCase{"NodeHangsUp", TWaitEnd::NodeHangsUp, false},
                                           TWaitCase{"OwnerCloses", TWaitEnd::OwnerCloses, false}),
                         [](const auto& row) { return std::string(row.param.Name); });

} // namespace
} // namespace tessaro::test
