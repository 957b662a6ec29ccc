#include "uHidrawDevice.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tessaro {

namespace {

// Errors that mean the device is no longer there: hidraw answers ENODEV once
// the device is disconnected, EIO when the transfer fails because of it; a
// stream whose far end closed answers EPIPE or ECONNRESET.
bool IsGoneError(int error) noexcept
{
    return error == ENODEV || error == EIO || error == EPIPE || error == ECONNRESET || error == ESHUTDOWN
           || error == ENXIO;
}

} // namespace

THidDeviceInfo THidrawIdentity::Info() const
{
    THidDeviceInfo info;
    info.Path = Devnode;
    info.VendorID = VendorID;
    info.ProductID = ProductID;
    info.VendorName = VendorName;
    info.ProductName = ProductName;
    info.SerialNumber = SerialNumber;
    info.InputReportByteLength = Lengths.InputReportByteLength;
    info.OutputReportByteLength = Lengths.OutputReportByteLength;
    info.UsagePage = Lengths.UsagePage;
    return info;
}

THidrawDevice::THidrawDevice(THidrawIdentity identity)
    : Identity_(std::move(identity))
    , Info_(Identity_.Info())
{
}

THidrawDevice::THidrawDevice(THidrawIdentity identity, TFileDescriptor openNode)
    : Identity_(std::move(identity))
    , Info_(Identity_.Info())
{
    const std::lock_guard lock(IoMutex_);
    Node_ = std::move(openNode);
    if (Node_) {
        ++Generation_;
        LastOpenError_ = StartReaderLocked();
    }
}

THidrawDevice::~THidrawDevice()
{
    const std::lock_guard lock(IoMutex_);
    // The reader goes first; the node closes after it: the kernel keeps a
    // hidraw minor (only 64 exist) until the last descriptor of it is closed.
    CloseLocked();
}

bool THidrawDevice::Open()
{
    const std::lock_guard lock(IoMutex_);
    if (Node_ && !Gone_) {
        return true;
    }
    // A node that failed and whose notice has not been handled yet.
    if (Node_) {
        CloseLocked();
    }
    // O_NONBLOCK: the reader thread waits in poll(), never in read(). O_NOCTTY
    // does nothing on hidraw but keeps a node that is really a terminal (as in
    // the emulated test bed) from becoming our controlling terminal.
    const int fd = ::open(Identity_.Devnode.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        LastOpenError_ = errno;
        return false;
    }
    Node_.Reset(fd);
    ++Generation_;
    Gone_ = false;
    GoneReported_ = false;
    // Without its reader an open node would never deliver a report.
    const int error = StartReaderLocked();
    LastOpenError_ = error;
    if (error != 0) {
        Node_.Reset();
        return false;
    }
    return true;
}

void THidrawDevice::Close()
{
    const std::lock_guard lock(IoMutex_);
    CloseLocked();
    Gone_ = false;
}

bool THidrawDevice::IsOpen() const
{
    const std::lock_guard lock(IoMutex_);
    return Node_.IsOpen();
}

std::size_t THidrawDevice::QueuedReportCount() const
{
    const std::lock_guard lock(QueueMutex_);
    return Queue_.size();
}

void THidrawDevice::SetOnNodeFailed(TNodeFailedHandler handler)
{
    const std::lock_guard lock(HandlerMutex_);
    OnNodeFailed_ = std::move(handler);
}

std::size_t THidrawDevice::NodeInputLength() const noexcept
{
    const std::size_t length = Identity_.Lengths.InputReportByteLength;
    if (length == 0) {
        return 0;
    }
    return Identity_.Lengths.UsesReportIds ? length : length - 1;
}

int THidrawDevice::StartReaderLocked()
{
    // Without a parsable input report there is nothing to read.
    if (NodeInputLength() == 0 || Watch_ != 0) {
        return 0;
    }
    NodeBuffer_.resize(NodeInputLength());
    // Before the watch starts: a node that fails at once says so itself.
    {
        const std::lock_guard lock(QueueMutex_);
        QueueFed_ = true;
    }
    int error = 0;
    Watch_ = THidrawReader::Instance().Watch(
        Node_.Get(),
        [this, fd = Node_.Get(), generation = Generation_](short events) { return OnReadable(fd, events, generation); },
        error);
    if (Watch_ == 0) {
        StopFeeding();
        return error != 0 ? error : EAGAIN;
    }
    return 0;
}

void THidrawDevice::StopReader()
{
    if (Watch_ == 0) {
        return;
    }
    THidrawReader::Instance().Unwatch(Watch_);
    Watch_ = 0;
}

void THidrawDevice::CloseLocked()
{
    StopReader();
    // Closing the descriptor also ends a claim it held.
    if (Claimed_) {
        ClaimLost_ = true;
    }
    Node_.Reset();
    {
        const std::lock_guard lock(QueueMutex_);
        Queue_.clear();
        QueueFed_ = false;
    }
    InputQueued_.notify_all();
    // A failure notice of the node just closed has nothing left to close.
    ++Generation_;
}

bool THidrawDevice::OnReadable(int fd, short events, std::uint64_t generation)
{
    // However reading ends, a waiter must not wait on for reports that nobody
    // reads from the node any more.
    const auto stop = [this] {
        StopFeeding();
        return false;
    };
    // hidraw sets POLLERR | POLLHUP once the device is disconnected; they
    // stay set, so watching on would spin.
    if ((events & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        MarkGone(generation);
        return stop();
    }
    if ((events & POLLIN) == 0) {
        return true;
    }
    // One read per wake-up, of exactly one report: hidraw hands out one
    // report per read and truncates it to the buffer; a byte-stream node
    // (a pseudo terminal set to wake only for a whole report) stays aligned on
    // report boundaries that way. fd stays open until the watch has ended.
    const ssize_t count = ::read(fd, NodeBuffer_.data(), NodeBuffer_.size());
    if (count > 0) {
        Deliver(std::span<const std::uint8_t>(NodeBuffer_.data(), static_cast<std::size_t>(count)));
        return true;
    }
    if (count == 0) {
        // End of file: the far end closed (hidraw never reads 0 bytes).
        MarkGone(generation);
        return stop();
    }
    const int error = errno;
    if (error == EAGAIN || error == EINTR) {
        return true;
    }
    if (IsGoneError(error)) {
        MarkGone(generation);
        return stop();
    }
    // Anything else would repeat at once: stop reading; waiters hear that
    // nothing comes any more.
    return stop();
}

void THidrawDevice::Deliver(std::span<const std::uint8_t> nodeReport)
{
    std::vector<std::uint8_t> report;
    report.reserve(nodeReport.size() + 1);
    if (!Identity_.Lengths.UsesReportIds) {
        report.push_back(0);
    }
    report.insert(report.end(), nodeReport.begin(), nodeReport.end());

    {
        const std::lock_guard lock(QueueMutex_);
        // The kernel's own queue drops the newest report when full; ours drops
        // the oldest, so the reply that was asked for last survives a burst.
        while (!Queue_.empty() && Queue_.size() >= QueueDepth_) {
            Queue_.pop_front();
            ++Dropped_;
        }
        if (QueueDepth_ > 0) {
            Queue_.push_back(std::move(report));
        } else {
            ++Dropped_;
        }
    }
    InputQueued_.notify_all();
    // Counted last, so that a reader of the counters sees the queue settled.
    ++Received_;
}

void THidrawDevice::WakeInputWaiters()
{
    {
        // Taken so that a waiter between its check and its wait cannot miss the wake-up.
        const std::lock_guard lock(QueueMutex_);
    }
    InputQueued_.notify_all();
}

void THidrawDevice::StopFeeding()
{
    {
        const std::lock_guard lock(QueueMutex_);
        QueueFed_ = false;
    }
    InputQueued_.notify_all();
}

void THidrawDevice::MarkGone(std::uint64_t generation)
{
    Gone_ = true;
    WakeInputWaiters();
    if (GoneReported_.exchange(true)) {
        return;
    }
    Context_.Post([this, generation] { FinishGone(generation); });
}

void THidrawDevice::FinishGone(std::uint64_t generation)
{
    {
        // On the creating thread; a read or write under way on another thread
        // ends first, so closing cannot pull the node from under it.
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

bool THidrawDevice::WriteReport(std::span<const std::uint8_t> report)
{
    const std::lock_guard lock(IoMutex_);
    // One whole output report or nothing: a short one would go out as a
    // different report (Windows refuses it too).
    if (!Node_ || Gone_ || ClaimLost_ || Identity_.Lengths.OutputReportByteLength == 0
        || report.size() != Identity_.Lengths.OutputReportByteLength) {
        return false;
    }
    // hidraw takes the report ID as byte 0 and, when it is 0, sends the rest as
    // a report of a device without IDs.
    std::vector<std::uint8_t> nodeReport(report.begin(), report.end());
    if (!Identity_.Lengths.UsesReportIds) {
        nodeReport[0] = 0;
    }
    // One deadline for all retries, so that a node that keeps saying EAGAIN
    // (or a signal that keeps interrupting the wait) cannot hold the caller.
    const auto deadline = std::chrono::steady_clock::now() + kWriteWait;
    for (;;) {
        const ssize_t count = ::write(Node_.Get(), nodeReport.data(), nodeReport.size());
        if (count >= 0) {
            // One report per write: a short write is not completed later.
            return static_cast<std::size_t>(count) == nodeReport.size();
        }
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error == EAGAIN) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd watched{Node_.Get(), POLLOUT, 0};
            const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
            if (ready > 0 && (watched.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
                MarkGone(Generation_);
                return false;
            }
            // Writable, timed out or interrupted: the next round tells which.
            continue;
        }
        if (IsGoneError(error)) {
            MarkGone(Generation_);
        }
        return false;
    }
}

std::size_t THidrawDevice::TakeInputReport(std::span<std::uint8_t> buffer)
{
    const std::lock_guard lock(IoMutex_);
    if (!Node_ || Gone_ || ClaimLost_ || buffer.empty()) {
        return 0;
    }
    std::vector<std::uint8_t> report;
    {
        const std::lock_guard queueLock(QueueMutex_);
        if (Queue_.empty()) {
            return 0;
        }
        report = std::move(Queue_.front());
        Queue_.pop_front();
    }
    const std::size_t count = std::min(report.size(), buffer.size());
    std::copy_n(report.begin(), count, buffer.begin());
    return count;
}

bool THidrawDevice::WaitForInput(std::chrono::milliseconds timeout)
{
    // Nothing can be read from a failed node, nor by an exchange whose claim
    // ended: reports queued there would only have the caller ask again at once,
    // round after round, until its deadline.
    const auto unreadable = [this] { return Gone_ || ClaimLost_; };
    std::unique_lock lock(QueueMutex_);
    InputQueued_.wait_for(lock, timeout, [&] { return !Queue_.empty() || !QueueFed_ || unreadable(); });
    return !Queue_.empty() && !unreadable();
}

TDeviceClaim THidrawDevice::ClaimForExchange(std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        {
            const std::lock_guard lock(IoMutex_);
            if (!Node_ || Gone_) {
                return TDeviceClaim::Unavailable;
            }
            if (::flock(Node_.Get(), LOCK_EX | LOCK_NB) == 0) {
                Claimed_ = true;
                ClaimLost_ = false;
                return TDeviceClaim::Claimed;
            }
            const int error = errno;
            // A file system without locks: nothing can be held, so nothing is.
            if (error != EWOULDBLOCK && error != EINTR) {
                return TDeviceClaim::Unavailable;
            }
        }
        // Not held here while waiting: the node's owner may close it meanwhile.
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return TDeviceClaim::InUse;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kClaimRetry, deadline - now));
    }
}

void THidrawDevice::ReleaseExchange() noexcept
{
    const std::lock_guard lock(IoMutex_);
    // A claim of a descriptor closed since ended with it; the node open now
    // holds nothing to let go of.
    if (Claimed_ && !ClaimLost_ && Node_) {
        (void)::flock(Node_.Get(), LOCK_UN);
    }
    Claimed_ = false;
    ClaimLost_ = false;
}

void THidrawDevice::SetInputQueueDepth(std::size_t depth)
{
    const std::lock_guard lock(QueueMutex_);
    QueueDepth_ = depth;
    while (Queue_.size() > QueueDepth_) {
        Queue_.pop_front();
        ++Dropped_;
    }
}

bool THidrawDevice::IsGone() const noexcept
{
    return Gone_;
}

THidOpenError THidrawDevice::LastOpenError() const noexcept
{
    return OpenErrorOfErrno(LastOpenError_);
}

void THidrawDevice::Detach() noexcept
{
    ReleaseExchange();
}

} // namespace tessaro
