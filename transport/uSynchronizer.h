#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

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

// A many-readers / one-writer lock with usage counters and misuse checks.
class TMultiReadExclusiveWriteSynchronizerExtended {
public:
    explicit TMultiReadExclusiveWriteSynchronizerExtended(std::string name);
    ~TMultiReadExclusiveWriteSynchronizerExtended();
    TMultiReadExclusiveWriteSynchronizerExtended(const TMultiReadExclusiveWriteSynchronizerExtended&) = delete;
    TMultiReadExclusiveWriteSynchronizerExtended& operator=(const TMultiReadExclusiveWriteSynchronizerExtended&) = delete;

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
    class TInnerLock {
    public:
        void LockShared();
        // false when the calling thread holds no read lock.
        bool UnlockShared();
        void LockExclusive();
        // false when the calling thread does not hold the write lock.
        bool UnlockExclusive();
        [[nodiscard]] std::uint32_t Revision() const noexcept;

    private:
        [[nodiscard]] bool OthersRead(std::thread::id self) const;

        std::mutex Mutex_;
        std::condition_variable Changed_;
        std::unordered_map<std::thread::id, int> Readers_;
        // Readers waiting in LockExclusive.
        std::unordered_set<std::thread::id> Upgrading_;
        std::thread::id Writer_;
        int WriteDepth_ = 0;
        int WaitingWriters_ = 0;
        std::atomic<std::uint32_t> Revision_{0};
    };

    [[noreturn]] void Raise(int errorCode) const;

    TInnerLock Inner_;
    std::atomic<std::int32_t> ReadCount_{0};
    // Changed only by the write lock's holder; atomic so that other threads may
    // look at it.
    std::atomic<std::int32_t> WriteCount_{0};
    std::string Name_;
};

} // namespace tessaro
