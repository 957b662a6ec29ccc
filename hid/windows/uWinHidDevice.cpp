#include "uWinHidDevice.h"

#include "uWinErrors.h"
#include "uWinHidApi.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace tessaro {

namespace {

// The most the HID class accepts for the depth of its ring of input reports.
constexpr std::size_t kMaximumSystemBuffers = 512;

} // namespace

TWinHidDevice::TWinHidDevice(TWinHidIdentity identity)
    : Identity_(std::move(identity))
    , Lock_(DeviceLockName(Identity_.InstanceId.empty() ? Identity_.Path : Identity_.InstanceId))
{
}

TWinHidDevice::~TWinHidDevice()
{
    const std::lock_guard lock(IoMutex_);
    CloseLocked();
}

bool TWinHidDevice::Open()
{
    const std::lock_guard lock(IoMutex_);
    if (Handle_ && !Gone_) {
        return true;
    }
    if (Handle_) {
        CloseLocked();
    }
    if (!WriteEvent_) {
        WriteEvent_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!WriteEvent_) {
            LastOpenError_ = THidOpenError::Failed;
            return false;
        }
    }
    // Shared both ways: another program may have the device open as well;
    // the named mutex, not the sharing mode, keeps their exchanges apart.
    TWinHandle handle(::CreateFileW(Identity_.Path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                                    nullptr));
    if (!handle) {
        LastOpenError_ = OpenErrorFromWinError(::GetLastError());
        return false;
    }
    Handle_ = std::move(handle);
    ++Generation_;
    Gone_ = false;
    GoneReported_ = false;
    ApplyQueueDepthLocked();
    if (!StartReaderLocked()) {
        Handle_.Reset();
        LastOpenError_ = THidOpenError::Failed;
        return false;
    }
    LastOpenError_ = THidOpenError::None;
    return true;
}

void TWinHidDevice::Close()
{
    const std::lock_guard lock(IoMutex_);
    CloseLocked();
    Gone_ = false;
}

bool TWinHidDevice::IsOpen() const
{
    const std::lock_guard lock(IoMutex_);
    return Handle_.IsOpen();
}

std::size_t TWinHidDevice::QueuedReportCount() const
{
    const std::lock_guard lock(QueueMutex_);
    return Queue_.size();
}

void TWinHidDevice::SetOnNodeFailed(TNodeFailedHandler handler)
{
    const std::lock_guard lock(HandlerMutex_);
    OnNodeFailed_ = std::move(handler);
}

void TWinHidDevice::ApplyQueueDepthLocked()
{
    if (!Handle_) {
        return;
    }
    std::size_t depth = 0;
    {
        const std::lock_guard lock(QueueMutex_);
        depth = QueueDepth_;
    }
    // The system's ring only bridges the moments the reader is away; our own
    // queue applies the depth. A ring as shallow as a small depth would drop
    // reports of a burst before the reader sees them (Wine loses one in six
    // with a ring of 3), so it never holds fewer than the default. A refusal
    // leaves the system's own default.
    depth = std::clamp(depth, kDefaultInputQueueDepth, kMaximumSystemBuffers);
    HidD_SetNumInputBuffers(Handle_.Get(), static_cast<ULONG>(depth));
}

bool TWinHidDevice::StartReaderLocked()
{
    if (Identity_.Info.InputReportByteLength == 0 || Reader_.joinable()) {
        return true;
    }
    StopEvent_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!StopEvent_) {
        return false;
    }
    // Before the thread starts: a reader that stops at once says so itself.
    {
        const std::lock_guard lock(QueueMutex_);
        QueueFed_ = true;
    }
    try {
        Reader_ = std::thread([this, handle = Handle_.Get(), stop = StopEvent_.Get(), generation = Generation_] {
            ReadLoop(handle, stop, generation);
        });
    } catch (const std::system_error&) {
        StopEvent_.Reset();
        StopFeeding();
        return false;
    }
    return true;
}

void TWinHidDevice::StopReader()
{
    if (!Reader_.joinable()) {
        return;
    }
    ::SetEvent(StopEvent_.Get());
    Reader_.join();
    StopEvent_.Reset();
}

void TWinHidDevice::CloseLocked()
{
    StopReader();
    if (Claimed_) {
        ClaimLost_ = true;
    }
    Handle_.Reset();
    {
        const std::lock_guard lock(QueueMutex_);
        Queue_.clear();
        QueueFed_ = false;
    }
    InputQueued_.notify_all();
    ++Generation_;
}

void TWinHidDevice::ReadLoop(HANDLE handle, HANDLE stop, std::uint64_t generation)
{
    // However the loop ends, a waiter must not wait on for reports that
    // nobody reads any more.
    struct TFeedEnd {
        TWinHidDevice& Device;
        ~TFeedEnd() { Device.StopFeeding(); }
    } const feedEnd{*this};
    const TWinHandle readEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!readEvent) {
        return;
    }
    // The HID class hands out one whole input report per read, report ID
    // first (0 for a device without IDs), into a buffer of the input length.
    std::vector<std::uint8_t> buffer(Identity_.Info.InputReportByteLength);
    for (;;) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = readEvent.Get();
        ::ResetEvent(readEvent.Get());
        DWORD count = 0;
        if (::ReadFile(handle, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &overlapped) == FALSE) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_IO_PENDING) {
                if (IsGoneWinError(error)) {
                    MarkGone(generation);
                }
                return;
            }
            const HANDLE waited[2] = {readEvent.Get(), stop};
            if (::WaitForMultipleObjects(2, waited, FALSE, INFINITE) != WAIT_OBJECT_0) {
                // Stopped (or the wait failed): the buffer must outlive the read.
                ::CancelIoEx(handle, &overlapped);
                ::GetOverlappedResult(handle, &overlapped, &count, TRUE);
                return;
            }
        }
        if (::GetOverlappedResult(handle, &overlapped, &count, TRUE) == FALSE) {
            const DWORD error = ::GetLastError();
            if (::WaitForSingleObject(stop, 0) != WAIT_OBJECT_0 && IsGoneWinError(error)) {
                MarkGone(generation);
            }
            return;
        }
        if (count > 0) {
            Deliver(std::span<const std::uint8_t>(buffer.data(), count));
        }
    }
}

void TWinHidDevice::Deliver(std::span<const std::uint8_t> report)
{
    {
        const std::lock_guard lock(QueueMutex_);
        // The oldest goes first, so that the reply asked for last survives a burst.
        while (!Queue_.empty() && Queue_.size() >= QueueDepth_) {
            Queue_.pop_front();
            ++Dropped_;
        }
        if (QueueDepth_ > 0) {
            Queue_.emplace_back(report.begin(), report.end());
        } else {
            ++Dropped_;
        }
    }
    InputQueued_.notify_all();
    // Counted last, so that a reader of the counters sees the queue settled.
    ++Received_;
}

void TWinHidDevice::StopFeeding()
{
    {
        const std::lock_guard lock(QueueMutex_);
        QueueFed_ = false;
    }
    InputQueued_.notify_all();
}

void TWinHidDevice::MarkGone(std::uint64_t generation)
{
    Gone_ = true;
    {
        // Taken so that a waiter between its check and its wait cannot miss the wake-up.
        const std::lock_guard lock(QueueMutex_);
    }
    InputQueued_.notify_all();
    if (GoneReported_.exchange(true)) {
        return;
    }
    Context_.Post([this, generation] { FinishGone(generation); });
}

void TWinHidDevice::FinishGone(std::uint64_t generation)
{
    {
        const std::lock_guard lock(IoMutex_);
        if (generation != Generation_) {
            return; // closed or opened again since
        }
        CloseLocked();
    }
    TNodeFailedHandler nodeFailed;
    {
        const std::lock_guard lock(HandlerMutex_);
        nodeFailed = OnNodeFailed_;
    }
    if (nodeFailed) {
        nodeFailed();
    }
}

bool TWinHidDevice::WriteReport(std::span<const std::uint8_t> report)
{
    const std::lock_guard lock(IoMutex_);
    const std::size_t length = Identity_.Info.OutputReportByteLength;
    // The HID class takes exactly one report of the output length.
    if (!Handle_ || Gone_ || ClaimLost_ || length == 0 || report.size() != length) {
        return false;
    }
    std::vector<std::uint8_t> systemReport(report.begin(), report.end());
    if (!Identity_.OutputUsesReportIds) {
        systemReport[0] = 0;
    }
    OVERLAPPED overlapped{};
    overlapped.hEvent = WriteEvent_.Get();
    ::ResetEvent(WriteEvent_.Get());
    DWORD count = 0;
    if (::WriteFile(Handle_.Get(), systemReport.data(), static_cast<DWORD>(length), nullptr, &overlapped) == FALSE) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_IO_PENDING) {
            if (IsGoneWinError(error)) {
                MarkGone(Generation_);
            }
            return false;
        }
        if (::WaitForSingleObject(WriteEvent_.Get(), static_cast<DWORD>(kWriteWait.count())) != WAIT_OBJECT_0) {
            // The buffer must outlive the write: cancel it and wait for that.
            ::CancelIoEx(Handle_.Get(), &overlapped);
            ::GetOverlappedResult(Handle_.Get(), &overlapped, &count, TRUE);
            return false;
        }
    }
    if (::GetOverlappedResult(Handle_.Get(), &overlapped, &count, TRUE) == FALSE) {
        if (IsGoneWinError(::GetLastError())) {
            MarkGone(Generation_);
        }
        return false;
    }
    // The HID class sends a report whole or fails it. Windows counts the
    // report-ID byte; Wine does not (63 for a 64-byte report).
    return count + 1 >= length;
}

std::size_t TWinHidDevice::TakeInputReport(std::span<std::uint8_t> buffer)
{
    const std::lock_guard lock(IoMutex_);
    if (!Handle_ || Gone_ || ClaimLost_ || buffer.empty()) {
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

bool TWinHidDevice::WaitForInput(std::chrono::milliseconds timeout)
{
    // Nothing can be read from a failed device, nor by an exchange whose
    // claim ended.
    const auto unreadable = [this] { return Gone_ || ClaimLost_; };
    std::unique_lock lock(QueueMutex_);
    InputQueued_.wait_for(lock, timeout, [&] { return !Queue_.empty() || !QueueFed_ || unreadable(); });
    return !Queue_.empty() && !unreadable();
}

void TWinHidDevice::SetInputQueueDepth(std::size_t depth)
{
    {
        const std::lock_guard lock(QueueMutex_);
        QueueDepth_ = depth;
        while (Queue_.size() > QueueDepth_) {
            Queue_.pop_front();
            ++Dropped_;
        }
    }
    const std::lock_guard lock(IoMutex_);
    ApplyQueueDepthLocked();
}

TDeviceClaim TWinHidDevice::ClaimForExchange(std::chrono::milliseconds wait)
{
    {
        const std::lock_guard lock(IoMutex_);
        if (!Handle_ || Gone_) {
            return TDeviceClaim::Unavailable;
        }
    }
    // Not under IoMutex_ while waiting: the owner may close the device meanwhile.
    const TDeviceClaim claim = Lock_.Acquire(wait);
    if (claim != TDeviceClaim::Claimed) {
        return claim;
    }
    const std::lock_guard lock(IoMutex_);
    if (!Handle_ || Gone_) {
        Lock_.Release();
        return TDeviceClaim::Unavailable;
    }
    Claimed_ = true;
    ClaimLost_ = false;
    return TDeviceClaim::Claimed;
}

void TWinHidDevice::ReleaseExchange() noexcept
{
    const std::lock_guard lock(IoMutex_);
    if (Claimed_) {
        Lock_.Release();
    }
    Claimed_ = false;
    ClaimLost_ = false;
}

void TWinHidDevice::Detach() noexcept
{
    ReleaseExchange();
}

} // namespace tessaro
