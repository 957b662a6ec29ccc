#include "uWinHidDevice.h"

#include "uWinErrors.h"

#include <windows.h>

#include "uWinHidApi.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace tessaro {

namespace {

// What the HID class accepts for the depth of its ring of input reports.
constexpr std::size_t kMinimumSystemBuffers = 2;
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
    // Shared both ways: another program may have the device open as well;
    // the named mutex, not the sharing mode, keeps their exchanges apart.
    TWinHandle handle(::CreateFileW(Identity_.Path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                                    nullptr));
    if (!handle) {
        LastOpenError_ = ErrnoFromWinError(::GetLastError());
        return false;
    }
    if (!WriteEvent_) {
        WriteEvent_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!WriteEvent_) {
            LastOpenError_ = ErrnoFromWinError(::GetLastError());
            return false;
        }
    }
    Handle_ = std::move(handle);
    ++Generation_;
    Gone_ = false;
    GoneReported_ = false;
    ApplyQueueDepthLocked();
    const int error = StartReaderLocked();
    LastOpenError_ = error;
    if (error != 0) {
        Handle_.Reset();
        return false;
    }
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

bool TWinHidDevice::IsGone() const noexcept
{
    return Gone_;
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
    // Our reader empties the system's ring at once; its depth only matters
    // while the reader is held up. A refusal leaves the system's default.
    depth = std::clamp(depth, kMinimumSystemBuffers, kMaximumSystemBuffers);
    HidD_SetNumInputBuffers(Handle_.Get(), static_cast<ULONG>(depth));
}

int TWinHidDevice::StartReaderLocked()
{
    if (Identity_.Caps.InputReportByteLength == 0 || Reader_.joinable()) {
        return 0;
    }
    StopEvent_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!StopEvent_) {
        return ErrnoFromWinError(::GetLastError());
    }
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
        return EAGAIN;
    }
    return 0;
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
    // The mutex outlives the handle; the exchange that holds it must still
    // not go on over a handle opened since.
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
    ReadPending_ = false;
    PendingBuffer_ = {};
    Delivered_ = 0;
    ++Generation_;
}

void TWinHidDevice::ReadLoop(HANDLE handle, HANDLE stop, std::uint64_t generation)
{
    struct TFeedEnd {
        TWinHidDevice& Device;
        ~TFeedEnd() { Device.StopFeeding(); }
    } const feedEnd{*this};
    const TWinHandle readEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!readEvent) {
        PostDataError(ErrnoFromWinError(::GetLastError()));
        return;
    }
    // Windows hands out input reports whole, report ID first (0 for a device
    // without IDs), in a buffer of the input report length.
    std::vector<std::uint8_t> buffer(Identity_.Caps.InputReportByteLength);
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
                } else {
                    PostDataError(ErrnoFromWinError(error));
                }
                return;
            }
            const HANDLE waited[2] = {readEvent.Get(), stop};
            const DWORD which = ::WaitForMultipleObjects(2, waited, FALSE, INFINITE);
            if (which != WAIT_OBJECT_0) {
                // Stopped (or the wait failed): the buffer must outlive the read.
                ::CancelIoEx(handle, &overlapped);
                ::GetOverlappedResult(handle, &overlapped, &count, TRUE);
                return;
            }
        }
        if (::GetOverlappedResult(handle, &overlapped, &count, TRUE) == FALSE) {
            const DWORD error = ::GetLastError();
            if (::WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) {
                return;
            }
            if (IsGoneWinError(error)) {
                MarkGone(generation);
            } else {
                PostDataError(ErrnoFromWinError(error));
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
    std::vector<std::uint8_t> copy(report.begin(), report.end());
    if (DeliverToHandler_) {
        Context_.Post([this, data = std::move(copy)] {
            TDataHandler handler;
            {
                const std::lock_guard lock(HandlerMutex_);
                handler = OnData_;
            }
            if (handler) {
                handler(data);
            }
        });
        return;
    }
    {
        const std::lock_guard lock(QueueMutex_);
        // The oldest goes first, so the reply asked for last survives a burst.
        while (!Queue_.empty() && Queue_.size() >= QueueDepth_) {
            Queue_.pop_front();
            ++Dropped_;
        }
        if (QueueDepth_ > 0) {
            Queue_.push_back(std::move(copy));
        } else {
            ++Dropped_;
        }
    }
    InputQueued_.notify_all();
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
            return;
        }
        CloseLocked();
    }
    TUnplugHandler unplug;
    TNodeFailedHandler nodeFailed;
    {
        const std::lock_guard lock(HandlerMutex_);
        unplug = OnUnplug_;
        nodeFailed = OnNodeFailed_;
    }
    if (unplug) {
        unplug();
    }
    if (nodeFailed) {
        nodeFailed();
    }
}

void TWinHidDevice::PostDataError(int error)
{
    Context_.Post([this, error] {
        TDataErrorHandler handler;
        {
            const std::lock_guard lock(HandlerMutex_);
            handler = OnDataError_;
        }
        if (handler) {
            handler(error);
        }
    });
}

bool TWinHidDevice::WriteReport(std::span<const std::uint8_t> report, std::size_t& written)
{
    written = 0;
    const std::lock_guard lock(IoMutex_);
    const std::size_t length = Identity_.Caps.OutputReportByteLength;
    if (!Handle_ || Gone_ || ClaimLost_ || length == 0 || report.empty() || report.size() > length) {
        return false;
    }
    // The HID class takes exactly one report of the output length; a shorter
    // one is padded with zeros, as the device would read it anyway.
    std::vector<std::uint8_t> systemReport(length, 0);
    std::copy(report.begin(), report.end(), systemReport.begin());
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
    // The HID class sends a report whole or fails it; Windows counts the
    // report ID byte, Wine does not (63 for a 64-byte report).
    if (count + 1 >= length) {
        written = report.size();
        return true;
    }
    written = count;
    return false;
}

bool TWinHidDevice::BeginReadReport(std::span<std::uint8_t> buffer)
{
    const std::lock_guard lock(IoMutex_);
    ReadPending_ = false;
    PendingBuffer_ = {};
    Delivered_ = 0;
    if (!Handle_ || Gone_ || ClaimLost_ || Identity_.Caps.InputReportByteLength == 0 || buffer.empty()) {
        return false;
    }
    PendingBuffer_ = buffer;
    ReadPending_ = true;
    TakeQueuedReportLocked();
    return true;
}

std::size_t TWinHidDevice::ReadReportResult()
{
    const std::lock_guard lock(IoMutex_);
    if (ReadPending_ && !Gone_ && !ClaimLost_) {
        TakeQueuedReportLocked();
    }
    return Delivered_;
}

void TWinHidDevice::CancelReadReport()
{
    const std::lock_guard lock(IoMutex_);
    ReadPending_ = false;
    PendingBuffer_ = {};
}

void TWinHidDevice::TakeQueuedReportLocked()
{
    std::vector<std::uint8_t> report;
    {
        const std::lock_guard lock(QueueMutex_);
        if (Queue_.empty()) {
            return;
        }
        report = std::move(Queue_.front());
        Queue_.pop_front();
    }
    const std::size_t count = std::min(report.size(), PendingBuffer_.size());
    std::copy_n(report.begin(), count, PendingBuffer_.begin());
    Delivered_ = count;
    ReadPending_ = false;
    PendingBuffer_ = {};
}

bool TWinHidDevice::WaitForInput(std::chrono::milliseconds timeout)
{
    const auto unreadable = [this] { return Gone_ || ClaimLost_; };
    std::unique_lock lock(QueueMutex_);
    InputQueued_.wait_for(lock, timeout, [&] { return !Queue_.empty() || !QueueFed_ || unreadable(); });
    return !Queue_.empty() && !unreadable();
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

void TWinHidDevice::SetNumInputBuffers(std::size_t count)
{
    {
        const std::lock_guard lock(QueueMutex_);
        QueueDepth_ = count;
        while (Queue_.size() > QueueDepth_) {
            Queue_.pop_front();
            ++Dropped_;
        }
    }
    const std::lock_guard lock(IoMutex_);
    ApplyQueueDepthLocked();
}

void TWinHidDevice::SetNumOverlappedBuffers(std::size_t count)
{
    SetNumInputBuffers(count);
}

void TWinHidDevice::SetOnData(TDataHandler handler)
{
    const std::lock_guard lock(HandlerMutex_);
    OnData_ = std::move(handler);
    DeliverToHandler_ = static_cast<bool>(OnData_);
}

void TWinHidDevice::SetOnDataError(TDataErrorHandler handler)
{
    const std::lock_guard lock(HandlerMutex_);
    OnDataError_ = std::move(handler);
}

void TWinHidDevice::SetOnUnplug(TUnplugHandler handler)
{
    const std::lock_guard lock(HandlerMutex_);
    OnUnplug_ = std::move(handler);
}

} // namespace tessaro
