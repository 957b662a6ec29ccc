#include "ReportParts.h"
#include "uEmulatedHidDevice.h"
#include "uHidDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tessaro {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::Concat;
using test::Counting;
using test::Report64;
using test::ReportHeader;
using test::Zeros;

// Records every output report and hands out scripted input reports, each as
// many bytes as the read is to deliver.
class TRecordingDevice final : public THidPlatformDevice {
public:
    THidCaps Capabilities{64, 64};
    std::vector<TByteString> Written;
    std::deque<TByteString> Input;
    std::optional<std::size_t> FailWriteNumber; // 0-based index of the report that fails
    bool ThrowOnWrite = false;
    // Every read delivers this report, for ever.
    std::optional<TByteString> EndlessInput;
    int Takes = 0;
    int Detaches = 0;

    const THidDeviceInfo& Info() const noexcept override
    {
        Info_.InputReportByteLength = Capabilities.InputReportByteLength;
        Info_.OutputReportByteLength = Capabilities.OutputReportByteLength;
        return Info_;
    }

    bool WriteReport(std::span<const std::uint8_t> report) override
    {
        if (ThrowOnWrite) {
            throw std::runtime_error("device exploded");
        }
        const std::size_t number = Written.size();
        Written.emplace_back(report.begin(), report.end());
        return FailWriteNumber != number;
    }

    std::size_t TakeInputReport(std::span<std::uint8_t> buffer) override
    {
        ++Takes;
        if (EndlessInput) {
            Input.push_back(*EndlessInput);
        }
        if (Input.empty()) {
            return 0;
        }
        const TByteString report = Input.front();
        Input.pop_front();
        const std::size_t delivered = std::min(report.size(), buffer.size());
        std::transform(report.begin(), report.begin() + static_cast<std::ptrdiff_t>(delivered), buffer.begin(),
                       [](char byte) { return static_cast<std::uint8_t>(byte); });
        return delivered;
    }
    // Never waits: says whether a report is queued.
    bool WaitForInput(std::chrono::milliseconds) override { return !Input.empty() || EndlessInput.has_value(); }
    void SetInputQueueDepth(std::size_t) override {}
    TDeviceClaim ClaimForExchange(std::chrono::milliseconds) override { return TDeviceClaim::Claimed; }
    void ReleaseExchange() noexcept override {}
    bool IsGone() const noexcept override { return false; }
    THidOpenError LastOpenError() const noexcept override { return THidOpenError::None; }
    void Detach() noexcept override { ++Detaches; }

private:
    mutable THidDeviceInfo Info_{"", 0x2047, 0x0301, "", "", "", 64, 64, 0};
};

struct TCuttingCase {
    const char* Name;
    TByteString Data;
    std::vector<TByteString> Reports;
};

void PrintTo(const TCuttingCase& row, std::ostream* out)
{
    *out << row.Name;
}

class HidDeviceCutting : public testing::TestWithParam<TCuttingCase> {};

TEST_P(HidDeviceCutting, CutsDataIntoReportsOfTheOutputLength)
{
    TRecordingDevice platform;
    THidDevice device;
    device.SetDevice(&platform);
    EXPECT_TRUE(device.WriteData(GetParam().Data));
    EXPECT_EQ(platform.Written, GetParam().Reports);
}

const TByteString kReadRequest = Bytes({0x2A, 0x61, 0x00, 0x05, 0x31, 0x00, 0xD1, 0x6D, 0x0D});
const TByteString kFrame79 = Counting(79);
const TByteString kData124 = Counting(124);

INSTANTIATE_TEST_SUITE_P(
    Length64, HidDeviceCutting,
    testing::Values(
        TCuttingCase{"NineByteFrame", kReadRequest, {Concat({ReportHeader(0x3F, 0x09), kReadRequest, Zeros(53)})}},
        TCuttingCase{"SeventyNineByteFrame",
                     kFrame79,
                     {Concat({ReportHeader(0x3F, 0x3E), kFrame79.substr(0, 62)}),
                      Concat({ReportHeader(0x3F, 0x11), kFrame79.substr(62), Zeros(45)})}},
        TCuttingCase{"TwoFullReportsAndNoThird",
                     kData124,
                     {Concat({ReportHeader(0x3F, 0x3E), kData124.substr(0, 62)}),
                      Concat({ReportHeader(0x3F, 0x3E), kData124.substr(62)})}},
        TCuttingCase{"EmptyStringIsOneEmptyReport", {}, {Concat({ReportHeader(0x3F, 0x00), Zeros(62)})}}),
    [](const testing::TestParamInfo<TCuttingCase>& row) { return row.param.Name; });

// A length byte can count 255 payload bytes at most; a longer report must not
// wrap it and corrupt the data.
TEST(HidDevice, LongReportsCarryAtMost255PayloadBytes)
{
    TRecordingDevice platform;
    platform.Capabilities.OutputReportByteLength = 300;
    THidDevice device;
    device.SetDevice(&platform);
    const TByteString data = Counting(256);
    EXPECT_TRUE(device.WriteData(data));
    ASSERT_EQ(platform.Written.size(), 2U);
    EXPECT_EQ(platform.Written[0], Concat({ReportHeader(0x2B, 0xFF), data.substr(0, 255), Zeros(43)}));
    EXPECT_EQ(platform.Written[1], Concat({ReportHeader(0x2B, 0x01), data.substr(255), Zeros(297)}));
}

// A short write is a failed one: the platform says so (see the contract suite).
TEST(HidDevice, FailedReportStopsTheWrite)
{
    const struct {
        const char* Name;
        std::size_t Fail;
        std::size_t ReportsTried;
    } rows[] = {
        {"first of three fails", 0, 1},
        {"second of three fails", 1, 2},
        {"last fails", 2, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        TRecordingDevice platform;
        platform.FailWriteNumber = row.Fail;
        THidDevice device;
        device.SetDevice(&platform);
        EXPECT_FALSE(device.WriteData(Counting(130))); // three reports at L = 64
        EXPECT_EQ(platform.Written.size(), row.ReportsTried);
    }
}

// A descriptor that could not be parsed gives report length 0: nothing may be
// sent or read, and nothing may loop (nor may a wait for input say there is
// some when none of it can be read: an exchange would ask again at once).
TEST(HidDevice, ReportLengthTooShortForPayloadSendsAndReadsNothing)
{
    const struct {
        std::uint16_t Length;
        TByteString Data;
    } rows[] = {{0, Counting(9)}, {1, Counting(9)}, {1, {}}, {2, Counting(9)}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "L = " << row.Length << ", " << row.Data.size() << " bytes");
        TRecordingDevice platform;
        platform.Capabilities = {row.Length, row.Length};
        platform.Input.push_back(Bytes({0x01, 0x01}));
        THidDevice device;
        device.SetDevice(&platform);
        EXPECT_FALSE(device.WriteData(row.Data));
        EXPECT_TRUE(platform.Written.empty());
        if (row.Length < 2) {
            EXPECT_FALSE(device.WaitForInput(0ms));
            EXPECT_EQ(device.ReadData(), "");
            EXPECT_EQ(platform.Takes, 0);
        }
    }
}

TEST(HidDevice, ReadDataJoinsPayloadsUntilAnEmptyOneAndLeavesTheRestQueued)
{
    TRecordingDevice platform;
    const TByteString first = Counting(5, 0x10);
    const TByteString second = Counting(4, 0x20);
    const TByteString later = Counting(3, 0x30);
    platform.Input = {Report64(first), Report64(second), Report64({}), Report64(later)};
    THidDevice device;
    device.SetDevice(&platform);

    EXPECT_EQ(device.ReadData(), Concat({first, second}));
    ASSERT_EQ(platform.Input.size(), 1U);
    EXPECT_EQ(platform.Takes, 3); // the report without payload ended it

    EXPECT_EQ(device.ReadData(), later);
    EXPECT_EQ(platform.Takes, 5); // and then the queue that was empty
}

// The drain before a request: every queued report goes, with payload or
// without, and a device that never stops sending cannot hold it for ever.
TEST(HidDevice, DiscardInputTakesEveryQueuedReportUpToItsLimit)
{
    TRecordingDevice platform;
    platform.Input = {Report64(Counting(5, 0x10)), Report64({}), Bytes({0x3F}), Report64(Counting(3, 0x30))};
    THidDevice device;
    device.SetDevice(&platform);
    EXPECT_EQ(device.DiscardInput(), 4U);
    EXPECT_TRUE(platform.Input.empty());
    EXPECT_EQ(platform.Takes, 5); // the last found the queue empty
    EXPECT_EQ(device.DiscardInput(), 0U);

    platform.EndlessInput = Report64({});
    EXPECT_EQ(device.DiscardInput(), THidDevice::kMaxDiscardedReports);

    THidDevice detached;
    EXPECT_EQ(detached.DiscardInput(), 0U);
}

TEST(HidDevice, ReportPayloadFollowsItsLengthByte)
{
    const TByteString body = Counting(62, 0x40);
    const struct {
        const char* Name;
        TByteString Delivered;
        TByteString Payload;
    } rows[] = {
        {"c = 63 of 64 bytes is cut at the report end", Concat({ReportHeader(0x3F, 63), body}), body},
        {"c = 62 of 64 bytes", Concat({ReportHeader(0x3F, 62), body}), body},
        {"c equal to the bytes read is refused", Concat({ReportHeader(0x3F, 64), body}), ""},
        {"c = 0", Concat({ReportHeader(0x3F, 0), body}), ""},
        {"one byte read", Bytes({0x3F}), ""},
        {"short report is cut where its bytes end", Concat({ReportHeader(0x3F, 9), body.substr(0, 8)}),
         body.substr(0, 8)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        TRecordingDevice platform;
        platform.Input = {row.Delivered};
        THidDevice device;
        device.SetDevice(&platform);
        EXPECT_EQ(device.ReadData(), row.Payload);
    }
}

TEST(HidDevice, WithoutDeviceNothingIsSentOrRead)
{
    THidDevice device;
    EXPECT_EQ(device.GetDevice(), nullptr);
    EXPECT_FALSE(device.WriteData(kReadRequest));
    EXPECT_EQ(device.ReadData(), "");
}

TEST(HidDevice, ReplacingOrDroppingTheDeviceDetachesIt)
{
    TRecordingDevice first;
    TRecordingDevice second;
    {
        THidDevice device;
        device.SetDevice(&first);
        EXPECT_EQ(device.GetDevice(), &first);
        EXPECT_EQ(first.Detaches, 0); // attaching leaves it alone

        device.SetDevice(&second);
        EXPECT_EQ(device.GetDevice(), &second);
        EXPECT_EQ(first.Detaches, 1);
        EXPECT_EQ(second.Detaches, 0);
    }
    EXPECT_EQ(second.Detaches, 1); // destroying the wrapper detaches
}

// Every way out of a locked operation, an exception included, must release
// the lock, or the next caller from another thread would hang.
TEST(HidDevice, LockIsReleasedOnEveryWayOut)
{
    TRecordingDevice platform;
    THidDevice device;
    EXPECT_FALSE(device.WriteData(kReadRequest)); // no device
    (void)device.ReadData();
    device.SetDevice(&platform);
    platform.FailWriteNumber = 0;
    EXPECT_FALSE(device.WriteData(kReadRequest));
    platform.ThrowOnWrite = true;
    EXPECT_THROW((void)device.WriteData(kReadRequest), std::runtime_error);
    platform.ThrowOnWrite = false;
    platform.FailWriteNumber.reset();

    std::promise<bool> done;
    std::future<bool> result = done.get_future();
    std::thread elsewhere([&] {
        const bool sent = device.WriteData(kReadRequest);
        (void)device.ReadData();
        done.set_value(sent && device.GetDevice() == &platform);
    });
    if (result.wait_for(5s) != std::future_status::ready) {
        // The other thread waits for a lock that is never given back; joining it
        // would hang the whole run, so report and leave at once.
        ADD_FAILURE() << "a lock was kept: another thread cannot use the device";
        std::fflush(stdout);
        std::_Exit(EXIT_FAILURE);
    }
    elsewhere.join();
    EXPECT_TRUE(result.get());
}

// Two threads reading one wrapper at once: a platform read keeps state between
// its calls and takes reports out of a queue, so the reads must not overlap.
// Every report is taken exactly once. (ThreadSanitizer shows an overlap at
// once; without it, reports come out twice, go missing or the queue breaks.)
TEST(HidDevice, TwoThreadsReadingAtOnceTakeEveryReportOnce)
{
    constexpr std::size_t kReports = 2000;
    TEmulatedHidDevice platform;
    platform.SetInputQueueDepth(2 * kReports);
    // An empty report after each one, so that each ReadData takes one payload
    // and the two threads take turns many times.
    for (std::size_t sequence = 0; sequence < kReports; ++sequence) {
        platform.QueueInputReport(
            Report64(Bytes({static_cast<std::uint8_t>(sequence >> 8), static_cast<std::uint8_t>(sequence & 0xFF)})));
        platform.QueueInputReport(Report64({}));
    }
    THidDevice device;
    device.SetDevice(&platform);

    std::mutex takenMutex;
    std::multiset<std::size_t> taken;
    std::atomic<std::size_t> payloads{0};
    std::atomic<int> emptyInARow{0};
    const auto read = [&] {
        // Until both threads have found nothing a few times: the queue is empty.
        while (emptyInARow < 8) {
            const TByteString payload = device.ReadData();
            if (payload.empty()) {
                ++emptyInARow;
                continue;
            }
            emptyInARow = 0;
            std::lock_guard lock(takenMutex);
            for (std::size_t i = 0; i + 1 < payload.size(); i += 2) {
                taken.insert((static_cast<std::size_t>(static_cast<std::uint8_t>(payload[i])) << 8)
                             | static_cast<std::uint8_t>(payload[i + 1]));
            }
            ++payloads;
        }
    };
    std::thread first(read);
    std::thread second(read);
    first.join();
    second.join();

    ASSERT_EQ(taken.size(), kReports);
    std::size_t expected = 0;
    for (const std::size_t sequence : taken) {
        ASSERT_EQ(sequence, expected) << "a report was taken twice or not at all";
        ++expected;
    }
}

} // namespace
} // namespace tessaro
