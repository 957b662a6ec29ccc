#include "uEmulatedHidDevice.h"

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

namespace tessaro {

namespace {

THidDeviceInfo InfoOf(const TEmulatedHidIdentity& identity, THidCaps caps)
{
    THidDeviceInfo info;
    info.Path = identity.Path;
    info.VendorID = identity.VendorID;
    info.ProductID = identity.ProductID;
    info.VendorName = identity.VendorName;
    info.ProductName = identity.ProductName;
    info.SerialNumber = identity.SerialNumber;
    info.InputReportByteLength = caps.InputReportByteLength;
    info.OutputReportByteLength = caps.OutputReportByteLength;
    // Vendor-defined, as the module's descriptor says.
    info.UsagePage = 0xFF00;
    return info;
}

} // namespace

TEmulatedHidDevice::TEmulatedHidDevice(TIdentity identity, THidCaps caps, TKorvanWifiConfiguration configuration)
    : Identity_(std::move(identity))
    , Caps_(caps)
    , Info_(InfoOf(Identity_, caps))
    , Emulator_(caps.InputReportByteLength, std::move(configuration))
{
}

TEmulatedHidDevice::~TEmulatedHidDevice() = default;

bool TEmulatedHidDevice::Usable() const noexcept
{
    return !Emulator_.Faults().Unplugged && OpenError_ == 0;
}

const THidDeviceInfo& TEmulatedHidDevice::Info() const noexcept
{
    return Info_;
}

bool TEmulatedHidDevice::WriteReport(std::span<const std::uint8_t> report)
{
    // Like hidraw: an unusable device, or a report that is not one whole output
    // report, is refused.
    if (!Usable() || report.empty() || report.size() != Caps_.OutputReportByteLength) {
        return false;
    }
    ++OutputReports_;
    const TClock::time_point now = TClock::now();
    for (TDeviceEmulator::TReply& reply : Emulator_.HandleOutputReport(report)) {
        const TClock::time_point due = now + reply.Delay;
        // Keep Pending_ ordered by due time; equal times stay in sending order.
        auto position =
            std::upper_bound(Pending_.begin(), Pending_.end(), due,
                             [](TClock::time_point time, const TPendingReport& pending) { return time < pending.Due; });
        for (TByteString& part : reply.Reports) {
            position = Pending_.insert(position, TPendingReport{due, std::move(part)}) + 1;
        }
    }
    return true;
}

void TEmulatedHidDevice::PushArrived(TByteString report)
{
    // The system keeps the newest reports when its queue is full.
    while (Arrived_.size() >= QueueDepth_ && !Arrived_.empty()) {
        Arrived_.pop_front();
        ++Dropped_;
    }
    if (QueueDepth_ == 0) {
        ++Dropped_;
        return;
    }
    Arrived_.push_back(std::move(report));
}

void TEmulatedHidDevice::DeliverDueReports()
{
    const TClock::time_point now = TClock::now();
    const auto firstLater = std::find_if(Pending_.begin(), Pending_.end(),
                                         [now](const TPendingReport& pending) { return pending.Due > now; });
    for (auto it = Pending_.begin(); it != firstLater; ++it) {
        PushArrived(std::move(it->Report));
    }
    Pending_.erase(Pending_.begin(), firstLater);
}

std::size_t TEmulatedHidDevice::TakeInputReport(std::span<std::uint8_t> buffer)
{
    if (!Usable()) {
        return 0;
    }
    DeliverDueReports();
    if (Arrived_.empty()) {
        return 0;
    }
    const TByteString report = std::move(Arrived_.front());
    Arrived_.pop_front();
    const std::size_t count = std::min(report.size(), buffer.size());
    std::transform(report.begin(), report.begin() + static_cast<std::ptrdiff_t>(count), buffer.begin(),
                   [](char byte) { return static_cast<std::uint8_t>(byte); });
    return count;
}

bool TEmulatedHidDevice::WaitForInput(std::chrono::milliseconds timeout)
{
    if (!Usable()) {
        return false;
    }
    DeliverDueReports();
    if (!Arrived_.empty()) {
        return true;
    }
    if (Pending_.empty()) {
        return false;
    }
    const TClock::time_point until = TClock::now() + timeout;
    std::this_thread::sleep_until(std::min(until, Pending_.front().Due));
    DeliverDueReports();
    return !Arrived_.empty();
}

TDeviceClaim TEmulatedHidDevice::ClaimForExchange(std::chrono::milliseconds /*wait*/)
{
    if (!Usable()) {
        return TDeviceClaim::Unavailable;
    }
    if (HeldElsewhere_) {
        return TDeviceClaim::InUse;
    }
    ++ClaimsHeld_;
    ++ClaimsTaken_;
    return TDeviceClaim::Claimed;
}

void TEmulatedHidDevice::ReleaseExchange() noexcept
{
    if (ClaimsHeld_ > 0) {
        --ClaimsHeld_;
    }
}

void TEmulatedHidDevice::SetHeldElsewhere(bool held) noexcept
{
    HeldElsewhere_ = held;
}

int TEmulatedHidDevice::ClaimsHeld() const noexcept
{
    return ClaimsHeld_;
}

std::size_t TEmulatedHidDevice::ClaimsTaken() const noexcept
{
    return ClaimsTaken_;
}

void TEmulatedHidDevice::SetInputQueueDepth(std::size_t depth)
{
    QueueDepth_ = depth;
    while (Arrived_.size() > QueueDepth_) {
        Arrived_.pop_front();
        ++Dropped_;
    }
}

bool TEmulatedHidDevice::IsGone() const noexcept
{
    return Emulator_.Faults().Unplugged;
}

THidOpenError TEmulatedHidDevice::LastOpenError() const noexcept
{
    switch (LastOpenError_) {
    case 0:
        return THidOpenError::None;
    case EACCES:
    case EPERM:
        return THidOpenError::PermissionDenied;
    case EBUSY:
        return THidOpenError::InUse;
    case ENOENT:
    case ENODEV:
        return THidOpenError::Gone;
    default:
        return THidOpenError::Failed;
    }
}

void TEmulatedHidDevice::Detach() noexcept
{
    ClaimsHeld_ = 0;
}

TDeviceEmulator& TEmulatedHidDevice::Emulator() noexcept
{
    return Emulator_;
}

const TDeviceEmulator& TEmulatedHidDevice::Emulator() const noexcept
{
    return Emulator_;
}

const TEmulatedHidDevice::TIdentity& TEmulatedHidDevice::Identity() const noexcept
{
    return Identity_;
}

void TEmulatedHidDevice::SetCaps(THidCaps caps)
{
    Caps_ = caps;
    Info_.InputReportByteLength = caps.InputReportByteLength;
    Info_.OutputReportByteLength = caps.OutputReportByteLength;
    Emulator_.SetInputReportLength(caps.InputReportByteLength);
}

void TEmulatedHidDevice::SetPath(std::string path)
{
    Identity_.Path = path;
    Info_.Path = std::move(path);
}

void TEmulatedHidDevice::SetOpenError(int error)
{
    OpenError_ = error;
}

bool TEmulatedHidDevice::Open()
{
    LastOpenError_ = OpenError_;
    Open_ = OpenError_ == 0;
    return Open_;
}

void TEmulatedHidDevice::Close() noexcept
{
    Open_ = false;
}

bool TEmulatedHidDevice::IsOpen() const noexcept
{
    return Open_;
}

void TEmulatedHidDevice::Unplug()
{
    if (Emulator_.Faults().Unplugged) {
        return;
    }
    Emulator_.Faults().Unplugged = true;
    Pending_.clear();
    Arrived_.clear();
}

bool TEmulatedHidDevice::IsUnplugged() const noexcept
{
    return Emulator_.Faults().Unplugged;
}

void TEmulatedHidDevice::QueueInputReport(TByteView report, std::chrono::milliseconds delay)
{
    if (!Usable()) {
        return;
    }
    const TClock::time_point due = TClock::now() + delay;
    const auto position =
        std::upper_bound(Pending_.begin(), Pending_.end(), due,
                         [](TClock::time_point time, const TPendingReport& pending) { return time < pending.Due; });
    Pending_.insert(position, TPendingReport{due, TByteString(report)});
}

std::size_t TEmulatedHidDevice::QueuedInputReports()
{
    if (!Usable()) {
        return 0;
    }
    DeliverDueReports();
    return Arrived_.size();
}

std::size_t TEmulatedHidDevice::PendingInputReports() const noexcept
{
    return Pending_.size();
}

void TEmulatedHidDevice::WaitForPendingReports() const
{
    if (!Pending_.empty()) {
        std::this_thread::sleep_until(Pending_.back().Due);
    }
}

std::size_t TEmulatedHidDevice::InputQueueDepth() const noexcept
{
    return QueueDepth_;
}

std::size_t TEmulatedHidDevice::DroppedInputReports() const noexcept
{
    return Dropped_;
}

std::size_t TEmulatedHidDevice::OutputReportsWritten() const noexcept
{
    return OutputReports_;
}

} // namespace tessaro
