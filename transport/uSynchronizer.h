#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>

namespace tessaro {

class EMultiReadExclusiveWriteSynchronizerExtendedException : public std::runtime_error {
public:
    EMultiReadExclusiveWriteSynchronizerExtendedException(const std::string& message, std::string name, int errorCode);
    [[nodiscard]] const std::string& Name() const noexcept { return Name_; }
    [[nodiscard]] int ErrorCode() const noexcept { return ErrorCode_; }

private:
    std::string Name_;
    int ErrorCode_;
};

// The message of a lock error: the format of codes 0, 1 and 2 with name in its
// place; "Unknown error N" for any other code or when building it fails.
[[nodiscard]] std::string SynchronizerErrorMessage(int errorCode, const std::string& name) noexcept;

// Where an error goes that is found where it cannot be raised: in a
// destructor, or while another error unwinds the stack (raising there would
// terminate the program). The default writes the message to standard error.
using TUnraisedErrorReporter = void (*)(const char* message) noexcept;
// nullptr restores the default. Returns the reporter that was set before.
TUnraisedErrorReporter SetUnraisedErrorReporter(TUnraisedErrorReporter reporter) noexcept;
void ReportUnraisedError(const char* message) noexcept;

// A many-readers / one-writer lock with usage counters and misuse checks.
class TMultiReadExclusiveWriteSynchronizerExtended {
public:
    explicit TMultiReadExclusiveWriteSynchronizerExtended(std::string name);
    ~TMultiReadExclusiveWriteSynchronizerExtended();
    TMultiReadExclusiveWriteSynchronizerExtended(const TMultiReadExclusiveWriteSynchronizerExtended&) = delete;
    TMultiReadExclusiveWriteSynchronizerExtended&
    operator=(const TMultiReadExclusiveWriteSynchronizerExtended&) = delete;

    void BeginRead();
    void EndRead();
    void BeginWrite(bool raiseWhenReadLocked);
    void EndWrite();

    [[nodiscard]] const std::string& Name() const noexcept;
    [[nodiscard]] std::int32_t ReadCount() const noexcept;
    [[nodiscard]] std::int32_t WriteCount() const noexcept;
    [[nodiscard]] std::uint32_t RevisionLevel() const noexcept;

private:
    // Many readers or one writer. Read and write locks are re-entrant per
    // thread, and a thread that holds read locks may ask for the write lock: it
    // waits until the other readers are gone or wait for the write lock too
    // (std::shared_mutex would deadlock there), so that BeginWrite can report
    // the misuse instead of hanging.
    //
    // The usage counts live here and change under the same mutex as the
    // holders, and only after the caller is known to hold what it ends: an end
    // by a thread that holds nothing never touches the count the real holder's
    // own end relies on.
    class TInnerLock {
    public:
        enum class TEnd {
            Released,
            // The caller holds nothing; the count was 0 or less and went down
            // by one, as a lone end without its begin leaves it.
            NotHeldCounted,
            // The caller holds nothing, another thread does; nothing changed.
            NotHeld,
        };

        void LockShared();
        TEnd UnlockShared();
        // Also counts the write lock. True when read locks are held (by this
        // thread, or by other readers that wait for the write lock too).
        [[nodiscard]] bool LockExclusive();
        TEnd UnlockExclusive();
        [[nodiscard]] std::int32_t ReadCount() const noexcept;
        [[nodiscard]] std::int32_t WriteCount() const noexcept;
        [[nodiscard]] std::uint32_t Revision() const noexcept;

    private:
        struct TReader {
            int Depth = 0;
            // Waiting in LockExclusive: reads nothing meanwhile.
            bool Upgrading = false;
        };

        [[nodiscard]] bool OthersRead(std::thread::id self) const;

        std::mutex Mutex_;
        std::condition_variable Changed_;
        std::unordered_map<std::thread::id, TReader> Readers_;
        std::thread::id Writer_;
        int WriteDepth_ = 0;
        int WaitingWriters_ = 0;
        // Changed under Mutex_; atomic so that the getters need no lock.
        std::atomic<std::int32_t> ReadCount_{0};
        std::atomic<std::int32_t> WriteCount_{0};
        std::atomic<std::uint32_t> Revision_{0};
    };

    [[noreturn]] void Raise(int errorCode) const;

    TInnerLock Inner_;
    std::string Name_;
};

// Holds a read or write lock for one scope. End() releases it and raises a
// lock error to the caller; the destructor, reached without End() when the
// scope is left early or by an error, releases it as well but never throws:
// misuse it finds goes to ReportUnraisedError.
class TReadGuard {
public:
    explicit TReadGuard(TMultiReadExclusiveWriteSynchronizerExtended& lock);
    ~TReadGuard();
    TReadGuard(const TReadGuard&) = delete;
    TReadGuard& operator=(const TReadGuard&) = delete;
    void End();

private:
    TMultiReadExclusiveWriteSynchronizerExtended& Lock_;
    bool Held_ = true;
};

class TWriteGuard {
public:
    // Begins with the raise flag set, as every user of the lock here does.
    explicit TWriteGuard(TMultiReadExclusiveWriteSynchronizerExtended& lock);
    ~TWriteGuard();
    TWriteGuard(const TWriteGuard&) = delete;
    TWriteGuard& operator=(const TWriteGuard&) = delete;
    void End();

private:
    TMultiReadExclusiveWriteSynchronizerExtended& Lock_;
    bool Held_ = true;
};

} // namespace tessaro
