/*
 * Buffers input reports between a reader thread and the threads that consume them. THidReportQueue
 * does the bounded storage and counts drops without a lock; THidInputQueue guards it with Mutex_
 * and signals Changed_ after changes that can end a wait. StartFeeding has to precede the wait for
 * a first report, since Wait gives up at once on an empty queue that nobody feeds.
 */
#include "uHidInputQueue.h"

#include <algorithm>
#include <utility>

namespace tessaro {

void THidReportQueue::Push(TReport report)
{
    // With depth 2 and A, B queued, pushing C drops A, counts one drop and leaves B, C.
    while (!Reports_.empty() && Reports_.size() >= Depth_) {
        Reports_.pop_front();
        ++Dropped_;
    }
    if (Depth_ == 0) {
        ++Dropped_;
        return;
    }
    Reports_.push_back(std::move(report));
}

std::size_t THidReportQueue::Take(std::span<std::uint8_t> buffer)
{
    if (Reports_.empty() || buffer.empty()) {
        return 0;
    }
    // The report leaves the queue whole, so bytes beyond the buffer are lost, not kept for the
    // next call.
    const TReport report = std::move(Reports_.front());
    Reports_.pop_front();
    const std::size_t count = std::min(report.size(), buffer.size());
    std::copy_n(report.begin(), count, buffer.begin());
    return count;
}

void THidReportQueue::SetDepth(std::size_t depth)
{
    Depth_ = depth;
    while (Reports_.size() > Depth_) {
        Reports_.pop_front();
        ++Dropped_;
    }
}

void THidInputQueue::StartFeeding()
{
    const std::lock_guard lock(Mutex_);
    Fed_ = true;
}

void THidInputQueue::StopFeeding()
{
    {
        const std::lock_guard lock(Mutex_);
        // Reports already queued stay, so Wait still returns true for them after the reader has
        // ended.
        Fed_ = false;
    }
    Changed_.notify_all();
}

void THidInputQueue::Push(THidReportQueue::TReport report)
{
    {
        const std::lock_guard lock(Mutex_);
        Reports_.Push(std::move(report));
        // Counts every report pushed, even one that depth 0 dropped at once.
        ++Received_;
    }
    Changed_.notify_all();
}

std::size_t THidInputQueue::Take(std::span<std::uint8_t> buffer)
{
    const std::lock_guard lock(Mutex_);
    return Reports_.Take(buffer);
}

void THidInputQueue::Wake()
{
    {
        // Taken so that a waiter between its check and its wait cannot miss the wake-up.
        const std::lock_guard lock(Mutex_);
    }
    Changed_.notify_all();
}

void THidInputQueue::SetDepth(std::size_t depth)
{
    const std::lock_guard lock(Mutex_);
    Reports_.SetDepth(depth);
}

void THidInputQueue::Close()
{
    {
        const std::lock_guard lock(Mutex_);
        // Reports cleared here do not count as dropped.
        Reports_.Clear();
        Fed_ = false;
    }
    Changed_.notify_all();
}

std::size_t THidInputQueue::Depth() const
{
    const std::lock_guard lock(Mutex_);
    return Reports_.Depth();
}

std::size_t THidInputQueue::Size() const
{
    const std::lock_guard lock(Mutex_);
    return Reports_.Size();
}

std::size_t THidInputQueue::Received() const
{
    const std::lock_guard lock(Mutex_);
    return Received_;
}

std::size_t THidInputQueue::Dropped() const
{
    const std::lock_guard lock(Mutex_);
    return Reports_.Dropped();
}

} // namespace tessaro
