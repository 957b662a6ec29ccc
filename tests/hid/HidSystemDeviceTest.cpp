// The core that the hidraw and the Windows devices share, over a backend of
// the test's own: no node, no reader thread, so that each failure, claim and
// close comes exactly when the test says.

#include "EventWait.h"
#include "uHidInputQueue.h"
#include "uHidSystemDevice.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

namespace tessaro {
namespace {

using test::RunEventsUntil;
using TBytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kLength = 8;

TBytes Numbered(std::uint8_t number)
{
    TBytes report(kLength, 0);
    report[0] = 0x3F;
    report[1] = 1;
    report[2] = number;
    return report;
}

// Its handle is a flag; a claim is held by the handle, as flock's is by the
// descriptor, and ends with it.
class TFakeSystemDevice final : public THidSystemDevice {
public:
    TFakeSystemDevice()
    {
        Info_.InputReportByteLength = kLength;
        Info_.OutputReportByteLength = kLength;
    }
    ~TFakeSystemDevice() override
    {
        const auto lock = LockIo();
        CloseLocked();
    }

    [[nodiscard]] const THidDeviceInfo& Info() const noexcept override { return Info_; }
    [[nodiscard]] THidOpenError LastOpenError() const noexcept override { return THidOpenError::None; }
    [[nodiscard]] TDeviceClaim ClaimForExchange(std::chrono::milliseconds wait) override
    {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            {
                const auto lock = LockIo();
                if (!UsableLocked()) {
                    return TDeviceClaim::Unavailable;
                }
                if (!Held_) {
                    Held_ = true;
                    NoteClaimedLocked();
                    return TDeviceClaim::Claimed;
                }
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return TDeviceClaim::InUse;
            }
            std::this_thread::yield();
        }
    }

    // What a reader would do, from any thread.
    void Arrive(const TBytes& report) { QueueReport(report); }
    void FailNow()
    {
        std::uint64_t generation = 0;
        {
            const auto lock = LockIo();
            generation = GenerationLocked();
        }
        MarkGone(generation);
    }

    std::atomic<int> Closes{0};
    std::atomic<int> Writes{0};
    // A claim let go of as held by a handle that does not hold it, or as lost
    // while the handle still holds it (a lock left behind).
    std::atomic<int> WrongLetGo{0};

private:
    [[nodiscard]] bool HandleOpenLocked() const noexcept override { return Open_; }
    [[nodiscard]] bool OpenHandleLocked() override
    {
        Open_ = true;
        return true;
    }
    [[nodiscard]] bool StartReaderLocked(std::uint64_t /*generation*/) override
    {
        StartFeeding();
        return true;
    }
    void CloseHandleLocked() noexcept override
    {
        if (Open_) {
            ++Closes;
        }
        Open_ = false;
        Held_ = false;
        StopFeeding();
    }
    [[nodiscard]] bool WriteLocked(std::span<const std::uint8_t> /*report*/) override
    {
        ++Writes;
        return true;
    }
    void LetGoOfClaimLocked(bool handleHoldsIt) noexcept override
    {
        if (handleHoldsIt != Held_) {
            ++WrongLetGo;
        }
        Held_ = false;
    }

    THidDeviceInfo Info_;
    bool Open_ = false;
    bool Held_ = false;
};

std::size_t Take(THidPlatformDevice& device)
{
    TBytes buffer(kLength);
    return device.TakeInputReport(buffer);
}

struct TDepthCase {
    std::size_t Depth;
    unsigned Sent;
    unsigned FirstKept; // numbers FirstKept to Sent - 1 survive
};

// The newest reports survive a burst: the oldest go for them, and a smaller
// depth drops the oldest of what is queued at once.
TEST(HidReportQueue, KeepsTheNewestUpToItsDepth)
{
    const TDepthCase rows[] = {{128, 130, 2}, {3, 3, 0}, {1, 3, 2}, {0, 3, 3}};
    for (const TDepthCase& row : rows) {
        SCOPED_TRACE(::testing::Message() << "depth " << row.Depth << ", " << row.Sent << " sent");
        THidReportQueue queue(row.Depth);
        for (unsigned number = 0; number < row.Sent; ++number) {
            queue.Push(Numbered(static_cast<std::uint8_t>(number)));
        }
        EXPECT_EQ(queue.Dropped(), row.FirstKept);
        TBytes buffer(kLength);
        for (unsigned expected = row.FirstKept; expected < row.Sent; ++expected) {
            ASSERT_EQ(queue.Take(buffer), kLength);
            ASSERT_EQ(buffer[2], expected);
        }
        EXPECT_EQ(queue.Take(buffer), 0U);
    }

    THidReportQueue queue;
    for (std::uint8_t number = 0; number < 5; ++number) {
        queue.Push(Numbered(number));
    }
    queue.SetDepth(2);
    EXPECT_EQ(queue.Dropped(), 3U);
    TBytes buffer(kLength);
    ASSERT_EQ(queue.Take(buffer), kLength);
    EXPECT_EQ(buffer[2], 3);
}

// A buffer of nothing takes nothing: the caller would learn "none queued"
// while a report was lost. A short buffer gets the report's start.
TEST(HidReportQueue, TakesIntoTheBufferItIsGivenAndNoMore)
{
    THidReportQueue queue;
    queue.Push(Numbered(7));
    EXPECT_EQ(queue.Take({}), 0U);
    EXPECT_EQ(queue.Size(), 1U);
    TBytes small(3 + 1, 0xEE);
    EXPECT_EQ(queue.Take(std::span(small).first(3)), 3U);
    EXPECT_EQ(small, (TBytes{0x3F, 1, 7, 0xEE}));
    EXPECT_TRUE(queue.Empty()) << "the rest of a cut report is not a report of its own";
}

// The reader and a write see the device go at the same moment: the owner is
// told once, the handle closed once, and reads stop at once although reports
// are queued. Opened again, a new failure is told again.
TEST(HidSystemDevice, AFailureSeenTwiceAtOnceIsHandedOverOnce)
{
    TFakeSystemDevice device;
    ASSERT_TRUE(device.Open());
    int failures = 0;
    device.SetOnNodeFailed([&] { ++failures; });
    device.Arrive(Numbered(1));

    std::vector<std::thread> sightings;
    for (int i = 0; i < 4; ++i) {
        sightings.emplace_back([&] { device.FailNow(); });
    }
    for (std::thread& sighting : sightings) {
        sighting.join();
    }
    EXPECT_TRUE(device.IsGone());
    EXPECT_FALSE(device.WaitForInput(std::chrono::seconds(20)));
    EXPECT_EQ(Take(device), 0U);
    EXPECT_FALSE(device.WriteReport(Numbered(2)));
    EXPECT_EQ(device.Writes, 0);

    ASSERT_TRUE(RunEventsUntil([&] { return failures > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(device.Closes, 1);
    EXPECT_FALSE(device.IsOpen());
    EXPECT_TRUE(device.IsGone()) << "gone until opened again";

    ASSERT_TRUE(device.Open());
    EXPECT_FALSE(device.IsGone());
    EXPECT_EQ(device.QueuedReportCount(), 0U) << "what the failed handle queued went with it";
    device.FailNow();
    ASSERT_TRUE(RunEventsUntil([&] { return failures == 2; }));
    EXPECT_EQ(device.Closes, 2);
}

// A notice still queued when its owner closed the device and opened it again
// belongs to the handle closed: it must not close the new one.
TEST(HidSystemDevice, ANoticeOfAClosedHandleLeavesTheOneOpenedSince)
{
    TFakeSystemDevice device;
    ASSERT_TRUE(device.Open());
    int failures = 0;
    device.SetOnNodeFailed([&] { ++failures; });
    device.FailNow();
    device.Close();
    ASSERT_TRUE(device.Open());
    ASSERT_EQ(device.Closes, 1);

    QCoreApplication::processEvents();
    EXPECT_TRUE(device.IsOpen());
    EXPECT_FALSE(device.IsGone());
    EXPECT_EQ(device.Closes, 1);
    EXPECT_EQ(failures, 0) << "the owner closed it itself";
    EXPECT_TRUE(device.WriteReport(Numbered(1)));
}

// Closing ends the claim with the handle: the exchange that held it gets
// nothing through the handle opened since until it lets go, and letting go
// then does not touch that handle's locks.
TEST(HidSystemDevice, AClaimEndsWithItsHandleAndTheExchangeStopsUntilItLetsGo)
{
    TFakeSystemDevice device;
    ASSERT_TRUE(device.Open());
    ASSERT_EQ(device.ClaimForExchange(std::chrono::milliseconds(0)), TDeviceClaim::Claimed);
    device.Close();
    ASSERT_TRUE(device.Open());
    device.Arrive(Numbered(1));
    EXPECT_FALSE(device.WriteReport(Numbered(2)));
    EXPECT_EQ(Take(device), 0U);
    EXPECT_FALSE(device.WaitForInput(std::chrono::seconds(20)));

    device.ReleaseExchange();
    EXPECT_EQ(device.WrongLetGo, 0);
    EXPECT_TRUE(device.WriteReport(Numbered(2)));
    EXPECT_EQ(Take(device), kLength) << "the report queued meanwhile is still there";

    // Detaching its user ends a claim on the handle that holds it.
    ASSERT_EQ(device.ClaimForExchange(std::chrono::milliseconds(0)), TDeviceClaim::Claimed);
    device.Detach();
    EXPECT_EQ(device.WrongLetGo, 0);
    EXPECT_EQ(device.ClaimForExchange(std::chrono::milliseconds(0)), TDeviceClaim::Claimed);
    device.ReleaseExchange();
}

// Exchanges claim and let go while the owner closes and opens the device and
// reports come and go: each claim is let go of as held or as lost exactly as
// it was, and the device ends usable.
TEST(HidSystemDevice, ClaimsAndClosesOnSeveralThreadsKeepTheClaimStraight)
{
    TFakeSystemDevice device;
    ASSERT_TRUE(device.Open());
    constexpr int kRounds = 400;
    std::thread exchange([&] {
        for (int round = 0; round < kRounds; ++round) {
            if (device.ClaimForExchange(std::chrono::milliseconds(1)) == TDeviceClaim::Claimed) {
                (void)device.WriteReport(Numbered(1));
                (void)Take(device);
            }
            device.ReleaseExchange();
        }
    });
    std::thread owner([&] {
        for (int round = 0; round < kRounds; ++round) {
            device.Close();
            (void)device.Open();
        }
    });
    std::thread reader([&] {
        for (int round = 0; round < kRounds; ++round) {
            device.Arrive(Numbered(static_cast<std::uint8_t>(round)));
            (void)device.WaitForInput(std::chrono::milliseconds(0));
        }
    });
    exchange.join();
    owner.join();
    reader.join();

    EXPECT_EQ(device.WrongLetGo, 0);
    EXPECT_TRUE(device.IsOpen());
    EXPECT_EQ(device.ClaimForExchange(std::chrono::milliseconds(0)), TDeviceClaim::Claimed);
    EXPECT_TRUE(device.WriteReport(Numbered(2)));
    device.ReleaseExchange();
    EXPECT_EQ(device.WrongLetGo, 0);
}

} // namespace
} // namespace tessaro
