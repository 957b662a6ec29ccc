#pragma once

#include "uHidPlatformDevice.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <vector>

namespace tessaro {

// The input reports of one open device, at most a depth of them. When it is
// full the oldest goes for the new one, so that the reply asked for last
// survives a burst (the kernel's own queue drops the newest instead). Not
// locked: its owner guards it.
class THidReportQueue {
public:
    using TReport = std::vector<std::uint8_t>;

    explicit THidReportQueue(std::size_t depth = THidPlatformDevice::kDefaultInputQueueDepth)
        : Depth_(depth)
    {
    }

    void Push(TReport report);
    // Moves the oldest report into buffer, cut to its size; 0 when none is
    // queued. An empty buffer takes nothing: the report stays for a caller
    // who can hold it.
    [[nodiscard]] std::size_t Take(std::span<std::uint8_t> buffer);
    // Drops the oldest reports beyond a smaller depth at once.
    void SetDepth(std::size_t depth);
    void Clear() noexcept { Reports_.clear(); }

    [[nodiscard]] std::size_t Depth() const noexcept { return Depth_; }
    [[nodiscard]] std::size_t Size() const noexcept { return Reports_.size(); }
    [[nodiscard]] bool Empty() const noexcept { return Reports_.empty(); }
    // Reports dropped for a newer one or a smaller depth, in all.
    [[nodiscard]] std::size_t Dropped() const noexcept { return Dropped_; }

private:
    std::deque<TReport> Reports_;
    std::size_t Depth_;
    std::size_t Dropped_ = 0;
};

// A THidReportQueue that a reader thread fills while other threads take from
// it and wait for it. It knows whether a reader feeds it at all, so that a
// wait ends as soon as no report can come any more.
class THidInputQueue {
public:
    // A reader is about to fill the queue; before it starts, so that a reader
    // that stops at once says so itself.
    void StartFeeding();
    // Nothing fills the queue any more (the reader ended); waiters hear so.
    void StopFeeding();
    // Any thread. Counted as received after it is queued, so that whoever
    // reads the count sees the queue settled.
    void Push(THidReportQueue::TReport report);
    [[nodiscard]] std::size_t Take(std::span<std::uint8_t> buffer);
    // Waits until a report is queued, nothing feeds the queue, or unreadable()
    // holds, at most timeout; true when a report is queued and unreadable()
    // does not hold. unreadable() is asked with the queue's lock held.
    template <class TUnreadable>
    [[nodiscard]] bool Wait(std::chrono::milliseconds timeout, TUnreadable unreadable);
    // Wakes every waiter to look again (unreadable() has changed).
    void Wake();
    void SetDepth(std::size_t depth);
    // Drops what is queued and stops feeding: the node was closed.
    void Close();

    [[nodiscard]] std::size_t Depth() const;
    [[nodiscard]] std::size_t Size() const;
    [[nodiscard]] std::size_t Received() const;
    [[nodiscard]] std::size_t Dropped() const;

private:
    mutable std::mutex Mutex_;
    std::condition_variable Changed_;
    THidReportQueue Reports_;
    bool Fed_ = false;
    std::size_t Received_ = 0;
};

template <class TUnreadable>
bool THidInputQueue::Wait(std::chrono::milliseconds timeout, TUnreadable unreadable)
{
    std::unique_lock lock(Mutex_);
    Changed_.wait_for(lock, timeout, [&] { return !Reports_.Empty() || !Fed_ || unreadable(); });
    return !Reports_.Empty() && !unreadable();
}

} // namespace tessaro
