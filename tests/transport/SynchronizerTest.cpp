#include "uSynchronizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessaro {
namespace {

using namespace std::chrono_literals;
using TLock = TMultiReadExclusiveWriteSynchronizerExtended;
using TLockError = EMultiReadExclusiveWriteSynchronizerExtendedException;

// Long enough that a thread that should get through has done so; short enough
// to show that a thread which must wait is still waiting.
constexpr auto kStillWaiting = 100ms;
constexpr auto kGetsThrough = 5s;

// A one-shot signal between threads.
class TGate {
public:
    void Open()
    {
        {
            std::lock_guard lock(Mutex_);
            Open_ = true;
        }
        Changed_.notify_all();
    }
    bool WaitOpen()
    {
        std::unique_lock lock(Mutex_);
        return Changed_.wait_for(lock, kGetsThrough, [this] { return Open_; });
    }

private:
    std::mutex Mutex_;
    std::condition_variable Changed_;
    bool Open_ = false;
};

// Threads meeting at one point, again and again. Not std::barrier: without a
// futex (on Windows) libstdc++ 12 builds it on an atomic wait that can miss
// its wake-up (the waiter checks the value, the other thread changes it and
// notifies, only then the waiter sleeps, with no timeout), which hung these
// tests under Wine; tests/windows/barrier-lost-wakeup.cpp shows it.
class TRendezvous {
public:
    explicit TRendezvous(int parties)
        : Parties_(parties)
    {
    }
    void ArriveAndWait()
    {
        std::unique_lock lock(Mutex_);
        const unsigned round = Round_;
        if (++Arrived_ == Parties_) {
            Arrived_ = 0;
            ++Round_;
            Changed_.notify_all();
            return;
        }
        Changed_.wait(lock, [&] { return Round_ != round; });
    }

private:
    std::mutex Mutex_;
    std::condition_variable Changed_;
    const int Parties_;
    int Arrived_ = 0;
    unsigned Round_ = 0;
};

// A thread that takes a read lock, reports it, and holds it until released.
class TReader {
public:
    explicit TReader(TLock& lock)
        : Thread_([this, &lock] {
            lock.BeginRead();
            Holding_.Open();
            (void)Release_.WaitOpen();
            lock.EndRead();
        })
    {
        EXPECT_TRUE(Holding_.WaitOpen());
    }
    ~TReader() { Release(); }
    TReader(const TReader&) = delete;
    TReader& operator=(const TReader&) = delete;

    void Release()
    {
        Release_.Open();
        if (Thread_.joinable()) {
            Thread_.join();
        }
    }

private:
    TGate Holding_;
    TGate Release_;
    std::thread Thread_;
};

TEST(SynchronizerErrorMessage, FormatsEachCodeWithTheLockName)
{
    const struct {
        int Code;
        const char* Expected;
    } rows[] = {
        {0, "THidDevice is currently locked for reading!"},
        {1, "THidDevice is not locked for writing!"},
        {2, "THidDevice is not locked for reading!"},
        {7, "Unknown error 7"},
        {-1, "Unknown error -1"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(SynchronizerErrorMessage(row.Code, "THidDevice"), row.Expected) << "code " << row.Code;
    }
}

// Ending a lock that was never begun must name the misuse, not release
// someone else's lock; the counter keeps its negative value.
TEST(Synchronizer, EndWithoutBeginRaisesAndLeavesTheCounterNegative)
{
    const struct {
        const char* Operation;
        std::function<void(TLock&)> End;
        std::function<std::int32_t(const TLock&)> Counter;
        int Code;
        const char* Message;
    } rows[] = {
        {"EndRead", [](TLock& lock) { lock.EndRead(); }, [](const TLock& lock) { return lock.ReadCount(); }, 2,
         "THidDevice is not locked for reading!"},
        {"EndWrite", [](TLock& lock) { lock.EndWrite(); }, [](const TLock& lock) { return lock.WriteCount(); }, 1,
         "THidDevice is not locked for writing!"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Operation);
        TLock lock("THidDevice");
        try {
            row.End(lock);
            ADD_FAILURE() << "no error raised";
        } catch (const TLockError& error) {
            EXPECT_EQ(error.ErrorCode(), row.Code);
            EXPECT_EQ(error.Name(), "THidDevice");
            EXPECT_STREQ(error.what(), row.Message);
        }
        EXPECT_EQ(row.Counter(lock), -1);
    }
}

TEST(Synchronizer, WriteAfterReadOnOneThreadRaisesAndStaysReadLockedOnly)
{
    TLock lock("THidDevice");
    lock.BeginRead();
    try {
        lock.BeginWrite(true);
        ADD_FAILURE() << "no error raised";
    } catch (const TLockError& error) {
        EXPECT_EQ(error.ErrorCode(), 0);
        EXPECT_EQ(error.Name(), "THidDevice");
        EXPECT_STREQ(error.what(), "THidDevice is currently locked for reading!");
    }
    EXPECT_EQ(lock.ReadCount(), 1);
    EXPECT_EQ(lock.WriteCount(), 0);

    // The write lock really was given back: another thread can read at once.
    auto otherReader = std::async(std::launch::async, [&lock] {
        lock.BeginRead();
        lock.EndRead();
    });
    if (otherReader.wait_for(kGetsThrough) != std::future_status::ready) {
        ADD_FAILURE() << "the write lock was kept";
        lock.EndWrite(); // let the reader finish instead of hanging the test
    }

    lock.EndRead();
    EXPECT_EQ(lock.ReadCount(), 0);
    lock.BeginWrite(true);
    EXPECT_EQ(lock.WriteCount(), 1);
    lock.EndWrite();
}

TEST(Synchronizer, TwoReadersAtOnceAndAWriterWaitsForBoth)
{
    TLock lock("THidDevice");
    TReader first(lock);
    TReader second(lock); // would never report holding if readers excluded each other
    EXPECT_EQ(lock.ReadCount(), 2);

    std::atomic<bool> writing{false};
    auto writer = std::async(std::launch::async, [&] {
        lock.BeginWrite(true);
        writing = true;
        const std::int32_t readersSeen = lock.ReadCount();
        lock.EndWrite();
        return readersSeen;
    });
    EXPECT_EQ(writer.wait_for(kStillWaiting), std::future_status::timeout);
    first.Release();
    EXPECT_EQ(writer.wait_for(kStillWaiting), std::future_status::timeout);
    EXPECT_FALSE(writing);
    second.Release();
    ASSERT_EQ(writer.wait_for(kGetsThrough), std::future_status::ready);
    EXPECT_EQ(writer.get(), 0);
    EXPECT_EQ(lock.WriteCount(), 0);
}

// A thread that reads and asks for the write lock must not deadlock against
// the other readers: it waits for them, then the check reports the misuse.
TEST(Synchronizer, ReaderAskingForWriteWaitsForOtherReadersThenRaises)
{
    TLock lock("THidDevice");
    TReader other(lock);

    auto upgrader = std::async(std::launch::async, [&lock] {
        lock.BeginRead();
        int code = -1;
        try {
            lock.BeginWrite(true);
            lock.EndWrite();
        } catch (const TLockError& error) {
            code = error.ErrorCode();
        }
        lock.EndRead();
        return code;
    });
    EXPECT_EQ(upgrader.wait_for(kStillWaiting), std::future_status::timeout);
    other.Release();
    ASSERT_EQ(upgrader.wait_for(kGetsThrough), std::future_status::ready);
    EXPECT_EQ(upgrader.get(), 0);
    EXPECT_EQ(lock.ReadCount(), 0);
    EXPECT_EQ(lock.WriteCount(), 0);
}

// Two readers that both ask for the write lock would each wait for the other's
// read lock to go; the misuse must be raised on both, not hang them.
TEST(Synchronizer, TwoReadersAskingForWriteBothRaise)
{
    TLock lock("THidDevice");
    TRendezvous bothReading(2);
    std::promise<int> firstCode;
    std::promise<int> secondCode;
    const auto upgrade = [&](std::promise<int>& code) {
        lock.BeginRead();
        bothReading.ArriveAndWait();
        int raised = -1;
        try {
            lock.BeginWrite(true);
            lock.EndWrite();
        } catch (const TLockError& error) {
            raised = error.ErrorCode();
        }
        lock.EndRead();
        code.set_value(raised);
    };
    std::thread first(upgrade, std::ref(firstCode));
    std::thread second(upgrade, std::ref(secondCode));
    std::future<int> firstResult = firstCode.get_future();
    std::future<int> secondResult = secondCode.get_future();
    if (firstResult.wait_for(kGetsThrough) != std::future_status::ready
        || secondResult.wait_for(kGetsThrough) != std::future_status::ready) {
        // The threads are stuck inside the lock; joining them would hang the run.
        ADD_FAILURE() << "two readers asking for the write lock deadlocked";
        std::fflush(stdout);
        std::_Exit(EXIT_FAILURE);
    }
    first.join();
    second.join();
    EXPECT_EQ(firstResult.get(), 0);
    EXPECT_EQ(secondResult.get(), 0);
    EXPECT_EQ(lock.ReadCount(), 0);
    EXPECT_EQ(lock.WriteCount(), 0);
}

TEST(Synchronizer, WithoutTheFlagAReaderGetsTheWriteLock)
{
    TLock lock("THidDevice");
    lock.BeginRead();
    const std::uint32_t before = lock.RevisionLevel();
    lock.BeginWrite(false);
    EXPECT_EQ(lock.WriteCount(), 1);
    EXPECT_EQ(lock.RevisionLevel(), before + 1);
    lock.EndWrite();
    lock.EndRead();
    EXPECT_EQ(lock.ReadCount(), 0);
    EXPECT_EQ(lock.WriteCount(), 0);
}

// Releasing a lock another thread holds would corrupt it; it is reported as
// the misuse it is and the holder keeps its lock.
TEST(Synchronizer, EndingAnotherThreadsLockRaises)
{
    TLock lock("THidDevice");
    TReader reader(lock);
    auto foreignEndRead = std::async(std::launch::async, [&lock] {
        try {
            lock.EndRead();
        } catch (const TLockError& error) {
            return error.ErrorCode();
        }
        return -1;
    });
    EXPECT_EQ(foreignEndRead.get(), 2);
    EXPECT_EQ(lock.ReadCount(), 1);
    reader.Release();
    EXPECT_EQ(lock.ReadCount(), 0);

    lock.BeginWrite(true);
    auto foreignEndWrite = std::async(std::launch::async, [&lock] {
        try {
            lock.EndWrite();
        } catch (const TLockError& error) {
            return error.ErrorCode();
        }
        return -1;
    });
    EXPECT_EQ(foreignEndWrite.get(), 1);
    EXPECT_EQ(lock.WriteCount(), 1);
    lock.EndWrite();
    EXPECT_EQ(lock.WriteCount(), 0);
}

// A foreign end that runs at the same moment as the holder's own end must not
// disturb it: the holder's end succeeds and the lock is free afterwards. (An
// end that changed the count before finding that its caller held nothing
// made the holder's end fail in that gap and left the inner lock held.)
TEST(Synchronizer, ForeignEndAtTheSameMomentAsTheHoldersEndLeavesTheLockFree)
{
    constexpr int kRounds = 5000;
    const struct {
        const char* Name;
        std::function<void(TLock&)> Begin;
        std::function<void(TLock&)> End;
        int ForeignCode;
    } rows[] = {
        {"read", [](TLock& lock) { lock.BeginRead(); }, [](TLock& lock) { lock.EndRead(); }, 2},
        {"write", [](TLock& lock) { lock.BeginWrite(true); }, [](TLock& lock) { lock.EndWrite(); }, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        TLock lock("THidDevice");
        TRendezvous bothReady(2);
        std::atomic<bool> holderRefused{false};
        std::atomic<int> foreignCodesWrong{0};
        std::atomic<bool> stop{false};
        // Both threads live for all rounds, so that each round starts the two
        // ends at one rendezvous instead of waiting for a new thread.
        std::thread foreign([&] {
            for (;;) {
                bothReady.ArriveAndWait(); // the holder holds the lock
                bothReady.ArriveAndWait(); // go
                if (stop) {
                    return;
                }
                try {
                    row.End(lock);
                    ++foreignCodesWrong;
                } catch (const TLockError& error) {
                    if (error.ErrorCode() != row.ForeignCode) {
                        ++foreignCodesWrong;
                    }
                }
                bothReady.ArriveAndWait(); // round over
            }
        });
        int round = 0;
        for (; round < kRounds && !holderRefused; ++round) {
            row.Begin(lock);
            bothReady.ArriveAndWait();
            bothReady.ArriveAndWait();
            try {
                row.End(lock);
            } catch (const TLockError&) {
                holderRefused = true;
            }
            bothReady.ArriveAndWait();
        }
        stop = true;
        bothReady.ArriveAndWait();
        bothReady.ArriveAndWait();
        foreign.join();
        ASSERT_FALSE(holderRefused) << "the holder's own end was refused in round " << round;
        EXPECT_EQ(foreignCodesWrong, 0);
        // (The counts are not looked at: a foreign end that lands after the
        // holder's own is a lone end, which leaves its count below zero.)
        // Free for another thread's writer.
        auto writer = std::async(std::launch::async, [&lock] {
            lock.BeginWrite(true);
            lock.EndWrite();
        });
        if (writer.wait_for(kGetsThrough) != std::future_status::ready) {
            ADD_FAILURE() << "the lock stayed held";
            std::fflush(stdout);
            std::_Exit(EXIT_FAILURE);
        }
    }
}

std::vector<std::string> Unraised;
void RecordUnraised(const char* message) noexcept
{
    Unraised.emplace_back(message);
}

// A guard's End() raises misuse to the caller; a guard left by an error must
// not raise (that would terminate the program) but report it.
TEST(SynchronizerGuard, MisuseRaisesOnEndAndIsReportedWhileUnwinding)
{
    const struct {
        const char* Name;
        std::function<void(TLock&)> UnwindWithEarlyEnd;
        std::function<void(TLock&)> EndTwice;
        const char* Message;
    } rows[] = {
        {"read",
         [](TLock& lock) {
             TReadGuard guard(lock);
             lock.EndRead(); // ended behind the guard's back
             throw std::runtime_error("error in the body");
         },
         [](TLock& lock) {
             TReadGuard guard(lock);
             lock.EndRead();
             guard.End();
         },
         "THidDevice is not locked for reading!"},
        {"write",
         [](TLock& lock) {
             TWriteGuard guard(lock);
             lock.EndWrite();
             throw std::runtime_error("error in the body");
         },
         [](TLock& lock) {
             TWriteGuard guard(lock);
             lock.EndWrite();
             guard.End();
         },
         "THidDevice is not locked for writing!"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        Unraised.clear();
        const TUnraisedErrorReporter previous = SetUnraisedErrorReporter(&RecordUnraised);
        TLock lock("THidDevice");
        EXPECT_THROW(row.UnwindWithEarlyEnd(lock), std::runtime_error);
        EXPECT_EQ(Unraised, std::vector<std::string>{row.Message});
        try {
            row.EndTwice(lock);
            ADD_FAILURE() << "no error raised";
        } catch (const TLockError& error) {
            EXPECT_STREQ(error.what(), row.Message);
        }
        EXPECT_EQ(Unraised.size(), 1U) << "End() raises; the destructor then has nothing left to end";
        SetUnraisedErrorReporter(previous);
    }
}

// A guard left early releases what it holds, so another thread gets in.
TEST(SynchronizerGuard, ReleasesWhenLeftByAnError)
{
    TLock lock("THidDevice");
    EXPECT_THROW(
        {
            TWriteGuard guard(lock);
            throw std::runtime_error("error in the body");
        },
        std::runtime_error);
    EXPECT_THROW(
        {
            TReadGuard guard(lock);
            throw std::runtime_error("error in the body");
        },
        std::runtime_error);
    EXPECT_EQ(lock.ReadCount(), 0);
    EXPECT_EQ(lock.WriteCount(), 0);
    auto writer = std::async(std::launch::async, [&lock] {
        lock.BeginWrite(true);
        lock.EndWrite();
    });
    EXPECT_EQ(writer.wait_for(kGetsThrough), std::future_status::ready);
}

} // namespace
} // namespace tessaro
