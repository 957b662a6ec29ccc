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
    std::optional<std::size_t> ShortWriteNumber;
    bool ThrowOnWrite = false;
    bool ThrowOnClear = false;
    // Every read delivers this report, for ever.
    std::optional<TByteString> EndlessInput;
    int ReadsBegun = 0;
    int Cancels = 0;

    THidCaps Caps() const override { return Capabilities; }

    bool WriteReport(std::span<const std::uint8_t> report, std::size_t& written) override
    {
        if (ThrowOnWrite) {
            throw std::runtime_error("device exploded");
        }
        const std::size_t number = Written.size();
        Written.emplace_back(report.begin(), report.end());
        written = report.size();
        if (ShortWriteNumber == number) {
            written = report.size() - 1;
        }
        return FailWriteNumber != number;
    }

    bool BeginReadReport(std::span<std::uint8_t> buffer) override
    {
        ++ReadsBegun;
        Delivered_ = 0;
        if (EndlessInput) {
            Input.push_back(*EndlessInput);
        }
        if (Input.empty()) {
            return true;
        }
        const TByteString report = Input.front();
        Input.pop_front();
        Delivered_ = std::min(report.size(), buffer.size());
        std::transform(report.begin(), report.begin() + static_cast<std::ptrdiff_t>(Delivered_), buffer.begin(),
                       [](char byte) { return static_cast<std::uint8_t>(byte); });
        return true;
    }
    std::size_t ReadReportResult() override { return Delivered_; }
    void CancelReadReport() override { ++Cancels; }
    // Never waits: says whether a report is queued.
    bool WaitForInput(std::chrono::milliseconds) override { return !Input.empty() || EndlessInput.has_value(); }
    TDeviceClaim ClaimForExchange(std::chrono::milliseconds) override { return TDeviceClaim::Claimed; }
    void ReleaseExchange() noexcept override {}

    void SetNumInputBuffers(std::size_t) override {}
    void SetNumOverlappedBuffers(std::size_t) override {}
    void SetOnData(TDataHandler handler) override
    {
        if (ThrowOnClear && !handler) {
            throw std::runtime_error("device refused to let go");
        }
        OnData = std::move(handler);
    }
    void SetOnDataError(TDataErrorHandler handler) override { OnDataError = std::move(handler); }
    void SetOnUnplug(TUnplugHandler handler) override { OnUnplug = std::move(handler); }
    std::uint16_t VendorID() const override { return 0x2047; }
    std::uint16_t ProductID() const override { return 0x0301; }
    std::string VendorName() const override { return {}; }
    std::string ProductName() const override { return {}; }
    std::string SerialNumber() const override { return {}; }

    void InstallHandlers()
    {
        OnData = [](std::span<const std::uint8_t>) {};
        OnDataError = [](int) {};
        OnUnplug = [] {};
    }
    [[nodiscard]] bool AnyHandler() const
    {
        return static_cast<bool>(OnData) || static_cast<bool>(OnDataError) || static_cast<bool>(OnUnplug);
    }

    TDataHandler OnData;
    TDataErrorHandler OnDataError;
    TUnplugHandler OnUnplug;

private:
    std::size_t Delivered_ = 0;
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

TEST(HidDevice, FailedOrShortReportStopsTheWrite)
{
    const struct {
        const char* Name;
        std::optional<std::size_t> Fail;
        std::optional<std::size_t> Short;
        std::size_t ReportsTried;
    } rows[] = {
        {"first of three fails", 0, std::nullopt, 1},
        {"second of three fails", 1, std::nullopt, 2},
        {"last fails", 2, std::nullopt, 3},
        {"second is short", std::nullopt, 1, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        TRecordingDevice platform;
        platform.FailWriteNumber = row.Fail;
        platform.ShortWriteNumber = row.Short;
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
            EXPECT_EQ(platform.ReadsBegun, 0);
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
    EXPECT_EQ(platform.Cancels, 0);

    EXPECT_EQ(device.ReadData(), later);
    EXPECT_EQ(platform.Cancels, 1); // the read that found the queue empty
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
    EXPECT_EQ(platform.Cancels, 1); // the read that found the queue empty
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

TEST(HidDevice, ReplacingOrDroppingTheDeviceClearsItsHandlers)
{
    TRecordingDevice first;
    TRecordingDevice second;
    first.InstallHandlers();
    second.InstallHandlers();
    {
        THidDevice device;
        device.SetDevice(&first);
        EXPECT_EQ(device.GetDevice(), &first);
        EXPECT_TRUE(first.AnyHandler()); // attaching leaves them alone

        device.SetDevice(&second);
        EXPECT_EQ(device.GetDevice(), &second);
        EXPECT_FALSE(first.AnyHandler());
        EXPECT_TRUE(second.AnyHandler());
    }
    EXPECT_FALSE(second.AnyHandler()); // destroying the wrapper detaches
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
    platform.SetNumInputBuffers(2 * kReports);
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

// A destructor that throws ends the program, whether or not another error is
// unwinding; detaching a device that misbehaves must be reported instead.
std::vector<std::string> Unraised;
void RecordUnraised(const char* message) noexcept
{
    Unraised.emplace_back(message);
}

TEST(HidDevice, DestroyingTheWrapperNeverThrows)
{
    Unraised.clear();
    const TUnraisedErrorReporter previous = SetUnraisedErrorReporter(&RecordUnraised);
    TRecordingDevice platform;
    platform.ThrowOnClear = true;
    {
        THidDevice device;
        device.SetDevice(&platform);
    }
    try {
        THidDevice device;
        device.SetDevice(&platform);
        throw std::logic_error("an error on its way up");
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "an error on its way up");
    }
    SetUnraisedErrorReporter(previous);
    EXPECT_EQ(Unraised, (std::vector<std::string>{"device refused to let go", "device refused to let go"}));

    // The lock was given back on the way: the wrapper of a new device works.
    platform.ThrowOnClear = false;
    THidDevice device;
    device.SetDevice(&platform);
    EXPECT_TRUE(device.WriteData(kReadRequest));
}

} // namespace
} // namespace tessaro
