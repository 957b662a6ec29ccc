#include "uHidSystemDevice.h"

#include <utility>

namespace tessaro {

bool THidSystemDevice::Open()
{
    const std::lock_guard lock(IoMutex_);
    if (HandleOpenLocked() && !Gone_) {
        return true;
    }
    // A handle that failed and whose notice has not been handled yet.
    if (HandleOpenLocked()) {
        CloseLocked();
    }
    if (!OpenHandleLocked()) {
        return false;
    }
    ++Generation_;
    Gone_ = false;
    GoneReported_ = false;
    // Without its reader an open handle would never deliver a report.
    if (!StartReaderLocked(Generation_)) {
        CloseLocked();
        return false;
    }
    return true;
}

bool THidSystemDevice::StartAdoptedLocked()
{
    ++Generation_;
    return StartReaderLocked(Generation_);
}

void THidSystemDevice::Close()
{
    const std::lock_guard lock(IoMutex_);
    CloseLocked();
    Gone_ = false;
}

bool THidSystemDevice::IsOpen() const
{
    const std::lock_guard lock(IoMutex_);
    return HandleOpenLocked();
}

void THidSystemDevice::SetOnNodeFailed(TNodeFailedHandler handler)
{
    const std::lock_guard lock(HandlerMutex_);
    OnNodeFailed_ = std::move(handler);
}

void THidSystemDevice::CloseLocked()
{
    // Closing the handle also ends a claim it held.
    if (Claimed_) {
        ClaimLost_ = true;
    }
    // The reader goes first, then the handle, then what it queued.
    CloseHandleLocked();
    Input_.Close();
    // A failure notice of the handle just closed has nothing left to close.
    ++Generation_;
}

void THidSystemDevice::NoteClaimedLocked() noexcept
{
    Claimed_ = true;
    ClaimLost_ = false;
}

void THidSystemDevice::MarkGone(std::uint64_t generation)
{
    Gone_ = true;
    Input_.Wake();
    if (GoneReported_.exchange(true)) {
        return;
    }
    Context_.Post([this, generation] { FinishGone(generation); });
}

void THidSystemDevice::FinishGone(std::uint64_t generation)
{
    {
        // On the creating thread; a read or write under way on another thread
        // ends first, so closing cannot pull the handle from under it.
        const std::lock_guard lock(IoMutex_);
        if (generation != Generation_) {
            return; // closed or opened again since
        }
        CloseLocked();
    }
    // A copy: the handler may clear itself.
    TNodeFailedHandler nodeFailed;
    {
        const std::lock_guard lock(HandlerMutex_);
        nodeFailed = OnNodeFailed_;
    }
    if (nodeFailed) {
        nodeFailed();
    }
}

bool THidSystemDevice::WriteReport(std::span<const std::uint8_t> report)
{
    const std::lock_guard lock(IoMutex_);
    const std::size_t length = Info().OutputReportByteLength;
    if (!UsableLocked() || ClaimLost_ || length == 0 || report.size() != length) {
        return false;
    }
    return WriteLocked(report);
}

std::size_t THidSystemDevice::TakeInputReport(std::span<std::uint8_t> buffer)
{
    const std::lock_guard lock(IoMutex_);
    if (!UsableLocked() || ClaimLost_) {
        return 0;
    }
    return Input_.Take(buffer);
}

bool THidSystemDevice::WaitForInput(std::chrono::milliseconds timeout)
{
    return Input_.Wait(timeout, [this] { return Gone_ || ClaimLost_; });
}

void THidSystemDevice::SetInputQueueDepth(std::size_t depth)
{
    Input_.SetDepth(depth);
    QueueDepthChanged(depth);
}

void THidSystemDevice::QueueDepthChanged(std::size_t /*depth*/) {}

void THidSystemDevice::ReleaseExchange() noexcept
{
    const std::lock_guard lock(IoMutex_);
    if (Claimed_) {
        LetGoOfClaimLocked(!ClaimLost_);
    }
    Claimed_ = false;
    ClaimLost_ = false;
}

} // namespace tessaro
