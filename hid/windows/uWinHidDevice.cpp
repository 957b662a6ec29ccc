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
    const auto lock = LockIo();
    CloseLocked();
}

bool TWinHidDevice::OpenHandleLocked()
{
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
    ApplyQueueDepthLocked(QueueDepth());
    return true;
}

void TWinHidDevice::QueueDepthChanged(std::size_t depth)
{
    const auto lock = LockIo();
    ApplyQueueDepthLocked(depth);
}

void TWinHidDevice::ApplyQueueDepthLocked(std::size_t depth)
{
    if (!Handle_) {
        return;
    }
    // The system's ring only bridges the moments the reader is away; our own
    // queue applies the depth. A ring as shallow as a small depth would drop
    // reports of a burst before the reader sees them (Wine loses one in six
    // with a ring of 3), so it never holds fewer than the default. A refusal
    // leaves the system's own default.
    depth = std::clamp(depth, kDefaultInputQueueDepth, kMaximumSystemBuffers);
    HidD_SetNumInputBuffers(Handle_.Get(), static_cast<ULONG>(depth));
}

bool TWinHidDevice::StartReaderLocked(std::uint64_t generation)
{
    LastOpenError_ = THidOpenError::Failed;
    if (Identity_.Info.InputReportByteLength == 0 || Reader_.joinable()) {
        LastOpenError_ = THidOpenError::None;
        return true;
    }
    StopEvent_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!StopEvent_) {
        return false;
    }
    StartFeeding();
    try {
        Reader_ = std::thread([this, handle = Handle_.Get(), stop = StopEvent_.Get(), generation] {
            ReadLoop(handle, stop, generation);
        });
    } catch (const std::system_error&) {
        StopEvent_.Reset();
        StopFeeding();
        return false;
    }
    LastOpenError_ = THidOpenError::None;
    return true;
}

void TWinHidDevice::CloseHandleLocked() noexcept
{
    if (Reader_.joinable()) {
        ::SetEvent(StopEvent_.Get());
        Reader_.join();
        StopEvent_.Reset();
    }
    Handle_.Reset();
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
            QueueReport(THidReportQueue::TReport(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count)));
        }
    }
}

bool TWinHidDevice::WriteLocked(std::span<const std::uint8_t> report)
{
    const std::size_t length = report.size();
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
                MarkGone(GenerationLocked());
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
            MarkGone(GenerationLocked());
        }
        return false;
    }
    // The HID class sends a report whole or fails it. Windows counts the
    // report-ID byte; Wine does not (63 for a 64-byte report).
    return count + 1 >= length;
}

TDeviceClaim TWinHidDevice::ClaimForExchange(std::chrono::milliseconds wait)
{
    {
        const auto lock = LockIo();
        if (!UsableLocked()) {
            return TDeviceClaim::Unavailable;
        }
    }
    // Not under the I/O lock while waiting: the owner may close the device meanwhile.
    const TDeviceClaim claim = Lock_.Acquire(wait);
    if (claim != TDeviceClaim::Claimed) {
        return claim;
    }
    const auto lock = LockIo();
    if (!UsableLocked()) {
        Lock_.Release();
        return TDeviceClaim::Unavailable;
    }
    NoteClaimedLocked();
    return TDeviceClaim::Claimed;
}

void TWinHidDevice::LetGoOfClaimLocked(bool /*handleHoldsIt*/) noexcept
{
    // The mutex outlives the handle: it is let go of whether or not the handle
    // that was open when it was taken still is.
    Lock_.Release();
}

} // namespace tessaro
