#include "uHidDevice.h"

#include "uStrBin.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

namespace tessaro {

namespace {

// Report byte 0 (the report ID, L - 1) and byte 1 (the payload length c) come
// before the payload.
constexpr std::size_t kReportHeader = 2;
// c is one byte: a report longer than this still carries at most 255 bytes.
constexpr std::size_t kMaxPayloadPerReport = 255;

[[nodiscard]] std::size_t PayloadCapacity(std::size_t reportLength) noexcept
{
    return reportLength < kReportHeader ? 0 : std::min(reportLength - kReportHeader, kMaxPayloadPerReport);
}

} // namespace

THidDevice::THidDevice()
    : Lock_("THidDevice")
{
}

THidDevice::~THidDevice()
{
    // A destructor that threw would end the program (always, and while another
    // error unwinds in particular): whatever goes wrong detaching is reported.
    try {
        SetDevice(nullptr);
    } catch (const std::exception& error) {
        ReportUnraisedError(error.what());
    } catch (...) {
        ReportUnraisedError("unknown error while detaching a HID device");
    }
}

// Each public member ends its guard explicitly, so that a lock error on the
// way out still reaches the caller; the guard's destructor releases the lock
// (without throwing) when an error leaves the body early.

void THidDevice::SetDevice(THidPlatformDevice* device)
{
    TWriteGuard guard(Lock_);
    SetDeviceLocked(device);
    guard.End();
}

void THidDevice::SetDeviceLocked(THidPlatformDevice* device)
{
    if (Device_ != nullptr) {
        // Nothing of this wrapper's stays in force on the old device; it stays
        // open and belongs to the controller as before.
        Device_->Detach();
    }
    Device_ = device;
}

THidPlatformDevice* THidDevice::GetDevice()
{
    TReadGuard guard(Lock_);
    THidPlatformDevice* device = Device_;
    guard.End();
    return device;
}

bool THidDevice::WriteData(TByteView data)
{
    TWriteGuard guard(Lock_);
    const bool sent = WriteDataLocked(data);
    guard.End();
    return sent;
}

bool THidDevice::WriteDataLocked(TByteView data)
{
    if (Device_ == nullptr) {
        return false;
    }
    const std::size_t reportLength = Device_->Caps().OutputReportByteLength;
    const std::size_t capacity = PayloadCapacity(reportLength);
    // A report that cannot carry a length byte, or non-empty data with no room
    // for payload, would send garbage or never finish.
    if (reportLength < kReportHeader || (capacity == 0 && !data.empty())) {
        return false;
    }
    TByteView remaining = data;
    while (remaining.size() > capacity) {
        if (!WriteReport(*Device_, remaining.substr(0, capacity), reportLength)) {
            return false;
        }
        remaining.remove_prefix(capacity);
    }
    return WriteReport(*Device_, remaining, reportLength);
}

TByteString THidDevice::ReadData()
{
    TWriteGuard guard(Lock_);
    TByteString result = ReadDataLocked();
    guard.End();
    return result;
}

TByteString THidDevice::ReadDataLocked()
{
    TByteString result;
    if (Device_ == nullptr) {
        return result;
    }
    const std::size_t reportLength = Device_->Caps().InputReportByteLength;
    if (reportLength < kReportHeader) {
        return result;
    }
    for (;;) {
        const TByteString payload = ReadReport(*Device_, reportLength);
        if (payload.empty()) {
            break;
        }
        result += payload;
    }
    return result;
}

std::size_t THidDevice::DiscardInput()
{
    TWriteGuard guard(Lock_);
    std::size_t discarded = 0;
    if (Device_ != nullptr) {
        // Room for one report of any length the platform can give.
        std::vector<std::uint8_t> buffer(std::max<std::size_t>(Device_->Caps().InputReportByteLength, 1));
        while (discarded < kMaxDiscardedReports && Device_->TakeInputReport(buffer) != 0) {
            ++discarded;
        }
    }
    guard.End();
    return discarded;
}

// The waits below hold the lock shared, so that the device cannot be swapped
// out from under them; a claim waits for another thread's exchange without it.

bool THidDevice::WaitForInput(std::chrono::milliseconds timeout)
{
    TReadGuard guard(Lock_);
    // Reports too short for a length byte are never read (ReadData leaves
    // them queued): none of them is input for the caller.
    const bool queued =
        Device_ != nullptr && Device_->Caps().InputReportByteLength >= kReportHeader && Device_->WaitForInput(timeout);
    guard.End();
    return queued;
}

TDeviceClaim THidDevice::ClaimForExchange(std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    {
        std::unique_lock turn(TurnMutex_);
        if (!TurnFree_.wait_until(turn, deadline, [this] { return TurnHolder_ == std::thread::id(); })) {
            return TDeviceClaim::InUse;
        }
        TurnHolder_ = std::this_thread::get_id();
    }
    TDeviceClaim claim = TDeviceClaim::Unavailable;
    try {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        TReadGuard guard(Lock_);
        if (Device_ != nullptr) {
            claim = Device_->ClaimForExchange(std::max(left, std::chrono::milliseconds(0)));
        }
        guard.End();
    } catch (...) {
        EndTurn();
        throw;
    }
    // Only a claim that is held keeps the turn: the caller lets go of nothing else.
    if (claim != TDeviceClaim::Claimed) {
        EndTurn();
    }
    return claim;
}

void THidDevice::ReleaseExchange() noexcept
{
    {
        const std::lock_guard turn(TurnMutex_);
        if (TurnHolder_ != std::this_thread::get_id()) {
            return;
        }
    }
    // A lock error here would leave the device held by this program; the
    // platform ends the claim anyway when the node closes.
    try {
        TReadGuard guard(Lock_);
        if (Device_ != nullptr) {
            Device_->ReleaseExchange();
        }
        guard.End();
    } catch (const std::exception& error) {
        ReportUnraisedError(error.what());
    }
    EndTurn();
}

void THidDevice::EndTurn() noexcept
{
    {
        const std::lock_guard turn(TurnMutex_);
        TurnHolder_ = std::thread::id();
    }
    TurnFree_.notify_all();
}

bool THidDevice::WriteReport(THidPlatformDevice& device, TByteView slice, std::size_t reportLength)
{
    const std::size_t capacity = PayloadCapacity(reportLength);
    const std::size_t count = std::min(slice.size(), capacity);
    std::vector<std::uint8_t> report(reportLength, 0);
    report[0] = static_cast<std::uint8_t>(reportLength - 1);
    report[1] = static_cast<std::uint8_t>(count);
    const TByteString payload =
        PadRight(slice.substr(0, count), '\0', static_cast<int>(reportLength - kReportHeader), true);
    std::transform(payload.begin(), payload.end(), report.begin() + kReportHeader,
                   [](char byte) { return static_cast<std::uint8_t>(byte); });
    // The platform says true only when the whole report of reportLength bytes went out.
    return device.WriteReport(report);
}

TByteString THidDevice::ReadReport(THidPlatformDevice& device, std::size_t reportLength)
{
    // Taking a queued report is the whole read: there is nothing pending to
    // cancel when none was queued.
    std::vector<std::uint8_t> buffer(reportLength, 0);
    const std::size_t delivered = std::min(device.TakeInputReport(buffer), buffer.size());
    if (delivered < kReportHeader) {
        return {};
    }
    const std::size_t count = buffer[1];
    if (count == 0 || count >= delivered) {
        return {};
    }
    // Cut at the bytes actually delivered: a short report's zero tail is not
    // data the device sent.
    const std::size_t end = std::min(kReportHeader + count, delivered);
    TByteString payload;
    payload.reserve(end - kReportHeader);
    for (std::size_t i = kReportHeader; i < end; ++i) {
        payload.push_back(ToChar(buffer[i]));
    }
    return payload;
}

} // namespace tessaro
