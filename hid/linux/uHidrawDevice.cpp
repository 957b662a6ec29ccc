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
    const auto lock = LockIo();
    Node_ = std::move(openNode);
    if (Node_) {
        (void)StartAdoptedLocked();
    }
}

THidrawDevice::~THidrawDevice()
{
    const auto lock = LockIo();
    // The reader goes first; the node closes after it: the kernel keeps a
    // hidraw minor (only 64 exist) until the last descriptor of it is closed.
    CloseLocked();
}

bool THidrawDevice::OpenHandleLocked()
{
    // O_NONBLOCK: the reader thread waits in poll(), never in read(). O_NOCTTY
    // does nothing on hidraw but keeps a node that is really a terminal (as in
    // the emulated test bed) from becoming our controlling terminal.
    const int fd = ::open(Identity_.Devnode.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        LastOpenError_ = errno;
        return false;
    }
    Node_.Reset(fd);
    return true;
}

bool THidrawDevice::StartReaderLocked(std::uint64_t generation)
{
    LastOpenError_ = WatchLocked(generation);
    return LastOpenError_ == 0;
}

std::size_t THidrawDevice::NodeInputLength() const noexcept
{
    const std::size_t length = Identity_.Lengths.InputReportByteLength;
    if (length == 0) {
        return 0;
    }
    return Identity_.Lengths.UsesReportIds ? length : length - 1;
}

int THidrawDevice::WatchLocked(std::uint64_t generation)
{
    // Without a parsable input report there is nothing to read.
    if (NodeInputLength() == 0 || Watch_ != 0) {
        return 0;
    }
    NodeBuffer_.resize(NodeInputLength());
    StartFeeding();
    int error = 0;
    Watch_ = THidrawReader::Instance().Watch(
        Node_.Get(), [this, fd = Node_.Get(), generation](short events) { return OnReadable(fd, events, generation); },
        error);
    if (Watch_ == 0) {
        StopFeeding();
        return error != 0 ? error : EAGAIN;
    }
    return 0;
}

void THidrawDevice::CloseHandleLocked() noexcept
{
    if (Watch_ != 0) {
        THidrawReader::Instance().Unwatch(Watch_);
        Watch_ = 0;
    }
    Node_.Reset();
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
    THidReportQueue::TReport report;
    report.reserve(nodeReport.size() + 1);
    if (!Identity_.Lengths.UsesReportIds) {
        report.push_back(0);
    }
    report.insert(report.end(), nodeReport.begin(), nodeReport.end());
    QueueReport(std::move(report));
}

bool THidrawDevice::WriteLocked(std::span<const std::uint8_t> report)
{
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
                MarkGone(GenerationLocked());
                return false;
            }
            // Writable, timed out or interrupted: the next round tells which.
            continue;
        }
        if (IsGoneError(error)) {
            MarkGone(GenerationLocked());
        }
        return false;
    }
}

TDeviceClaim THidrawDevice::ClaimForExchange(std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        {
            const auto lock = LockIo();
            if (!UsableLocked()) {
                return TDeviceClaim::Unavailable;
            }
            if (::flock(Node_.Get(), LOCK_EX | LOCK_NB) == 0) {
                NoteClaimedLocked();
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

void THidrawDevice::LetGoOfClaimLocked(bool handleHoldsIt) noexcept
{
    // A claim of a descriptor closed since ended with it; the node open now
    // holds nothing to let go of.
    if (handleHoldsIt && Node_) {
        (void)::flock(Node_.Get(), LOCK_UN);
    }
}

THidOpenError THidrawDevice::LastOpenError() const noexcept
{
    return OpenErrorOfErrno(LastOpenError_);
}

} // namespace tessaro
