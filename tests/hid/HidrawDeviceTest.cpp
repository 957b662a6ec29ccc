// THidrawDevice on descriptors of our own: a socket pair or a pseudo terminal
// plays the node, so report framing, the queue and a vanishing device can be
// shown without a kernel device (umockdev's nodes never report an error).

#include "ProcessCounts.h"
#include "uHidrawDevice.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <ostream>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace tessaro::test {
namespace {

using TBytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kReportId = 0x3F;
constexpr std::size_t kReportLength = 64;

TBytes Join(std::initializer_list<TBytes> parts)
{
    TBytes joined;
    for (const TBytes& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

// count bytes first, first + 1, ... so that a slice from the wrong place shows.
TBytes Counting(std::size_t count, std::uint8_t first = 1)
{
    TBytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(first + i);
    }
    return bytes;
}

THidrawIdentity Identity(std::uint16_t reportLength, bool usesReportIds)
{
    THidrawIdentity identity;
    identity.Devnode = "/dev/hidraw-test";
    identity.Lengths.InputReportByteLength = reportLength;
    identity.Lengths.OutputReportByteLength = reportLength;
    identity.Lengths.UsesReportIds = usesReportIds;
    return identity;
}

// A packet socket pair keeps report boundaries, as hidraw does.
struct TSocketNode {
    TSocketNode()
    {
        int ends[2] = {-1, -1};
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        Host.Reset(ends[0]);
        Device.Reset(ends[1]);
        ::fcntl(Host.Get(), F_SETFL, O_NONBLOCK);
    }
    TFileDescriptor Host;
    TFileDescriptor Device;
};

bool Send(const TFileDescriptor& end, const TBytes& report)
{
    return ::send(end.Get(), report.data(), report.size(), 0) == static_cast<ssize_t>(report.size());
}

// Empty when nothing is waiting.
TBytes Receive(const TFileDescriptor& end)
{
    TBytes buffer(512);
    const ssize_t count = ::recv(end.Get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
    buffer.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    return buffer;
}

// One read the way THidDevice does it: take one queued report, if any.
TBytes ReadOnce(THidrawDevice& device, std::size_t length = kReportLength)
{
    TBytes buffer(length, 0xEE);
    buffer.resize(device.TakeInputReport(buffer));
    return buffer;
}

// ---------------------------------------------------------------------------
// Report framing: THidDevice always sees the report ID first. hidraw carries
// it for a device with report IDs, and for one without it takes a leading
// zero on write and delivers bare data on read.

struct TFramingCase {
    const char* Name;
    bool UsesReportIds;
    std::uint8_t HostReportId; // byte 0 that THidDevice sees on reads
    std::uint8_t WireWriteId;  // byte 0 that hidraw receives on writes
    bool WireCarriesIdOnRead;  // does the node's input carry the ID byte?
};

// Test names show the row's name, not its bytes.
void PrintTo(const TFramingCase& row, std::ostream* out)
{
    *out << row.Name;
}

class HidrawFraming : public ::testing::TestWithParam<TFramingCase> {};

TEST_P(HidrawFraming, WritesAndReadsWholeReportsWithTheIdByteTheNodeExpects)
{
    const TFramingCase& row = GetParam();
    TSocketNode node;
    THidrawDevice device(Identity(kReportLength, row.UsesReportIds), std::move(node.Device));

    const TBytes payload = Counting(9, 0x2A);
    const TBytes padding(kReportLength - 2 - payload.size(), 0);
    const TBytes written = Join({{kReportId, 9}, payload, padding});
    ASSERT_TRUE(device.WriteReport(written));
    EXPECT_EQ(Receive(node.Host), Join({{row.WireWriteId, 9}, payload, padding}));

    const TBytes reply = Counting(kReportLength - 2, 0x80);
    const TBytes wireReport = row.WireCarriesIdOnRead ? Join({{kReportId, 0x3E}, reply}) : Join({{0x3E}, reply});
    ASSERT_TRUE(Send(node.Host, wireReport));
    ASSERT_TRUE(RunEventsUntil([&] { return device.QueuedReportCount() == 1; }));
    EXPECT_EQ(ReadOnce(device), Join({{row.HostReportId, 0x3E}, reply}));
}

INSTANTIATE_TEST_SUITE_P(ReportIds, HidrawFraming,
                         ::testing::Values(TFramingCase{"WithReportIds", true, kReportId, kReportId, true},
                                           TFramingCase{"WithoutReportIds", false, 0x00, 0x00, false}),
                         [](const auto& row) { return std::string(row.param.Name); });

// ---------------------------------------------------------------------------

TEST(HidrawRead, TakesOnlyWhatIsQueuedAndNeverWaits)
{
    TSocketNode node;
    THidrawDevice device(Identity(kReportLength, true), std::move(node.Device));

    // Nothing queued: the read delivers 0 at once.
    TBytes buffer(kReportLength, 0xEE);
    EXPECT_EQ(device.TakeInputReport(buffer), 0U);
    EXPECT_EQ(buffer, TBytes(kReportLength, 0xEE)) << "an empty read must not touch the buffer";

    // Two reports: delivered oldest first, one per read; a smaller buffer gets
    // the start of the report and the canary behind it stays.
    const TBytes first = Join({{kReportId, 5}, Counting(kReportLength - 2, 1)});
    const TBytes second = Join({{kReportId, 4}, Counting(kReportLength - 2, 100)});
    ASSERT_TRUE(Send(node.Host, first));
    ASSERT_TRUE(Send(node.Host, second));
    ASSERT_TRUE(RunEventsUntil([&] { return device.QueuedReportCount() == 2; }));

    TBytes small(10 + 1, 0xEE);
    EXPECT_EQ(device.TakeInputReport(std::span(small).first(10)), 10U);
    EXPECT_EQ(TBytes(small.begin(), small.begin() + 10), TBytes(first.begin(), first.begin() + 10));
    EXPECT_EQ(small[10], 0xEE);
    EXPECT_EQ(ReadOnce(device), second);
    EXPECT_EQ(ReadOnce(device), TBytes());
}

TEST(HidrawRead, KeepsTheNewestReportsWhenTheQueueIsFull)
{
    TSocketNode node;
    THidrawDevice device(Identity(kReportLength, true), std::move(node.Device));
    device.SetInputQueueDepth(3);
    for (std::uint8_t sequence = 0; sequence < 5; ++sequence) {
        ASSERT_TRUE(Send(node.Host, Join({{kReportId, 1, sequence}, TBytes(kReportLength - 3, 0)})));
    }
    ASSERT_TRUE(RunEventsUntil([&] { return device.ReceivedReportCount() == 5; }));
    EXPECT_EQ(device.QueuedReportCount(), 3U);
    EXPECT_EQ(device.DroppedReportCount(), 2U);
    for (std::uint8_t expected = 2; expected < 5; ++expected) {
        const TBytes report = ReadOnce(device);
        ASSERT_EQ(report.size(), kReportLength);
        EXPECT_EQ(report[2], expected);
    }
}

// A node that takes nothing (EAGAIN, never writable again) must fail the write
// within its wait, not hold the UI thread, and not count as a vanished device.
TEST(HidrawWrite, NodeThatTakesNothingFailsInBoundedTimeAndStaysPresent)
{
    TSocketNode node;
    ::fcntl(node.Device.Get(), F_SETFL, O_NONBLOCK);
    const TBytes report = Join({{kReportId, 0}, TBytes(kReportLength - 2, 0)});
    while (Send(node.Device, report)) {
    }
    ASSERT_EQ(errno, EAGAIN);
    THidrawDevice device(Identity(kReportLength, true), std::move(node.Device));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(device.WriteReport(report));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(device.IsGone());
    // It gives the node its whole wait, and not much more: the deadline holds
    // for all retries together. (The margin is for a loaded or sanitised run.)
    EXPECT_GE(waited, THidrawDevice::kWriteWait);
    EXPECT_LE(waited, THidrawDevice::kWriteWait + std::chrono::milliseconds(500));

    // Once the far end reads again, the next write goes through.
    while (!Receive(node.Host).empty()) {
    }
    EXPECT_TRUE(device.WriteReport(report));
}

// ---------------------------------------------------------------------------
// A device that vanishes: the node's far end closes. hidraw then answers
// ENODEV / EIO and raises POLLHUP; a closed socket gives end of file and
// EPIPE, a pseudo terminal whose master closed gives EIO and POLLHUP.

enum class TFarEnd { SocketPair, PseudoTerminal };

struct TGoneCase {
    const char* Name;
    TFarEnd FarEnd;
    std::uint16_t ReportLength; // 0: nothing is read, so only the write can notice
};

void PrintTo(const TGoneCase& row, std::ostream* out)
{
    *out << row.Name;
}

class HidrawGone : public ::testing::TestWithParam<TGoneCase> {};

// A FIFO in a directory of its own stands in for the node's path, so that
// opening the device again after the failure really opens something.
class TFifoNode {
public:
    TFifoNode()
    {
        char directory[] = "/tmp/tessaro-node-XXXXXX";
        EXPECT_NE(::mkdtemp(directory), nullptr);
        Directory_ = directory;
        Path_ = Directory_ + "/hidraw0";
        EXPECT_EQ(::mkfifo(Path_.c_str(), 0600), 0);
    }
    ~TFifoNode()
    {
        ::unlink(Path_.c_str());
        ::rmdir(Directory_.c_str());
    }
    TFifoNode(const TFifoNode&) = delete;
    TFifoNode& operator=(const TFifoNode&) = delete;
    [[nodiscard]] const std::string& Path() const { return Path_; }

private:
    std::string Directory_;
    std::string Path_;
};

TEST_P(HidrawGone, ClosesTheNodeTellsTheOwnerOnceAndOpensAgainOnRequest)
{
    const TGoneCase& row = GetParam();

    TFileDescriptor host;
    TFileDescriptor deviceEnd;
    if (row.FarEnd == TFarEnd::SocketPair) {
        TSocketNode node;
        host = std::move(node.Host);
        deviceEnd = std::move(node.Device);
    } else {
        int master = -1;
        int slave = -1;
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        host.Reset(master);
        deviceEnd.Reset(slave);
        termios mode{};
        ::tcgetattr(master, &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(master, TCSANOW, &mode);
    }
    const TFifoNode fifo;
    THidrawIdentity identity = Identity(row.ReportLength, true);
    identity.Lengths.OutputReportByteLength = kReportLength;
    identity.Devnode = fifo.Path();
    auto device = std::make_unique<THidrawDevice>(identity, std::move(deviceEnd));
    int failures = 0;
    device->SetOnNodeFailed([&] { ++failures; });

    host.Reset();
    const TBytes report = Join({{kReportId, 0}, TBytes(kReportLength - 2, 0)});
    // Whether the reader noticed first or this write does, it must fail.
    EXPECT_FALSE(device->WriteReport(report));

    ASSERT_TRUE(RunEventsUntil([&] { return failures > 0; }));
    EXPECT_TRUE(device->IsGone());
    EXPECT_FALSE(device->IsOpen()) << "the descriptor of a failed node is closed at once";
    EXPECT_FALSE(device->WriteReport(report));
    TBytes buffer(kReportLength);
    EXPECT_EQ(device->TakeInputReport(buffer), 0U);
    QCoreApplication::processEvents();
    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(NoThreadNamed(THidrawDevice::kReaderThreadName)) << "the reader ends with the node, not later";

    // The device was not given up: asked to, it opens its node again.
    ASSERT_TRUE(device->Open()) << std::strerror(device->LastOpenErrno());
    EXPECT_TRUE(device->IsOpen());
    EXPECT_FALSE(device->IsGone());
    EXPECT_EQ(ThreadCount(THidrawDevice::kReaderThreadName), row.ReportLength != 0 ? 1U : 0U);
    device->Close();
    EXPECT_FALSE(device->IsOpen());
    EXPECT_TRUE(NoThreadNamed(THidrawDevice::kReaderThreadName));
}

INSTANTIATE_TEST_SUITE_P(FarEnds, HidrawGone,
                         ::testing::Values(TGoneCase{"SocketClosedWhileReading", TFarEnd::SocketPair, 64},
                                           TGoneCase{"TerminalHungUpWhileReading", TFarEnd::PseudoTerminal, 64},
                                           TGoneCase{"SocketClosedNoticedByWrite", TFarEnd::SocketPair, 0}),
                         [](const auto& row) { return std::string(row.param.Name); });

// The reader has seen the device go and queued the notice for the event loop,
// but the owner destroys the device first (its remove event came through):
// the queued notice must die with the device, not run on freed memory.
TEST(HidrawGoneNotice, DiesWithTheDeviceDestroyedBeforeItRuns)
{
    TSocketNode node;
    auto device = std::make_unique<THidrawDevice>(Identity(kReportLength, true), std::move(node.Device));
    int failures = 0;
    device->SetOnNodeFailed([&] { ++failures; });
    // WaitUntil runs no event loop, so that the notices stay queued.
    ASSERT_TRUE(Send(node.Host, Join({{kReportId, 1, 0x55}, TBytes(kReportLength - 3, 0)})));
    ASSERT_TRUE(WaitUntil([&] { return device->ReceivedReportCount() == 1; }));
    node.Host.Reset();
    ASSERT_TRUE(WaitUntil([&] { return device->IsGone(); }));
    device.reset();

    QCoreApplication::processEvents();
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(NoThreadNamed(THidrawDevice::kReaderThreadName));
}

// Reports left in the queue of a node that failed can no longer be read: a
// wait for input must not report them, or an exchange waiting for the rest of
// its reply would ask again at once, round after round, until its deadline.
TEST(HidrawGoneNotice, WaitForInputOfAFailedNodeIsFalseAlthoughReportsAreQueued)
{
    TSocketNode node;
    THidrawDevice device(Identity(kReportLength, true), std::move(node.Device));
    // WaitUntil runs no event loop, so that the failed node is not closed
    // (and its queue not dropped) meanwhile.
    ASSERT_TRUE(Send(node.Host, Join({{kReportId, 2, 0x2A, 0x00}, TBytes(kReportLength - 4, 0)})));
    ASSERT_TRUE(WaitUntil([&] { return device.QueuedReportCount() == 1; }));
    node.Host.Reset();
    ASSERT_TRUE(WaitUntil([&] { return device.IsGone(); }));

    ASSERT_EQ(device.QueuedReportCount(), 1U);
    EXPECT_FALSE(device.WaitForInput(std::chrono::seconds(20)));
    EXPECT_EQ(ReadOnce(device), TBytes());
}

// A reader that stops at an error other than a vanished device (here a read
// of a directory: EISDIR) fills the queue no more, so a wait ends at once
// instead of lasting its whole timeout.
TEST(HidrawDevice, WaitForInputEndsAtOnceWhenTheReaderStoppedAtAnError)
{
    TFileDescriptor directory(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(directory.IsOpen());
    THidrawDevice device(Identity(kReportLength, true), std::move(directory));
    ASSERT_TRUE(RunEventsUntil([&] { return NoThreadNamed(THidrawDevice::kReaderThreadName); }));

    constexpr auto kTimeout = std::chrono::seconds(20);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(device.WaitForInput(kTimeout));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kTimeout / 2);
    EXPECT_FALSE(device.IsGone()) << "a read error is not a vanished device";
}

// ---------------------------------------------------------------------------

TEST(HidrawDevice, UnparsableDescriptorMeansNothingIsReadOrWritten)
{
    TSocketNode node;
    THidrawDevice device(Identity(0, false), std::move(node.Device));
    EXPECT_EQ(ThreadCount(THidrawDevice::kReaderThreadName), 0U) << "no reader for a device without input reports";
    EXPECT_EQ(device.Caps().InputReportByteLength, 0);
    EXPECT_EQ(device.Caps().OutputReportByteLength, 0);

    const TBytes report(kReportLength, 0x3F);
    EXPECT_FALSE(device.WriteReport(report));
    EXPECT_EQ(Receive(node.Host), TBytes());

    ASSERT_TRUE(Send(node.Host, report));
    TBytes buffer(kReportLength);
    EXPECT_EQ(device.TakeInputReport(buffer), 0U);
}

TEST(HidrawDevice, RemembersWhyOpeningFailed)
{
    THidrawIdentity identity = Identity(kReportLength, true);
    identity.Devnode = "/nonexistent/hidraw-test";
    THidrawDevice device(identity);
    EXPECT_FALSE(device.Open());
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(device.LastOpenErrno(), ENOENT);
    EXPECT_EQ(device.LastOpenError(), THidOpenError::Gone);
    EXPECT_FALSE(device.WriteReport(TBytes(kReportLength, 0)));
}

} // namespace
} // namespace tessaro::test
