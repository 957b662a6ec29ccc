#include "uEmulatedHidDevice.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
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

struct TEmulatedHidDevice::TCore {
    TCore(TIdentity identity, THidCaps caps, TKorvanWifiConfiguration configuration)
        : Identity(std::move(identity))
        , Caps(caps)
        , Emulator(caps.InputReportByteLength, std::move(configuration))
    {
    }

    // Guards everything here and the queues of every open.
    mutable std::mutex Mutex;
    // A report queued, a claim let go, an open closed, the device unplugged.
    std::condition_variable Changed;
    TIdentity Identity;
    THidCaps Caps;
    TDeviceEmulator Emulator;
    // Every open of the device, the one the controller lists among them.
    std::vector<TEmulatedHidDevice*> Opens;
    const TEmulatedHidDevice* ClaimHolder = nullptr;
    bool HeldElsewhere = false;
    int OpenError = 0;
    std::size_t OutputReports = 0;
    std::size_t ClaimsTaken = 0;
};

TEmulatedHidDevice::TEmulatedHidDevice(TIdentity identity, THidCaps caps, TKorvanWifiConfiguration configuration)
    : TEmulatedHidDevice(std::make_shared<TCore>(std::move(identity), caps, std::move(configuration)))
{
}

TEmulatedHidDevice::TEmulatedHidDevice(std::shared_ptr<TCore> core)
    : Core_(std::move(core))
    , Info_(InfoOf(Core_->Identity, Core_->Caps))
{
    const std::lock_guard lock(Core_->Mutex);
    Core_->Opens.push_back(this);
}

TEmulatedHidDevice::~TEmulatedHidDevice()
{
    {
        const std::lock_guard lock(Core_->Mutex);
        EndClaimsLocked();
        std::erase(Core_->Opens, this);
    }
    Core_->Changed.notify_all();
}

std::unique_ptr<TEmulatedHidDevice> TEmulatedHidDevice::OpenAnother(THidOpenError& error)
{
    {
        const std::lock_guard lock(Core_->Mutex);
        if (Core_->Emulator.Faults().Unplugged) {
            error = THidOpenError::Gone;
            return nullptr;
        }
        if (Core_->OpenError != 0) {
            error = OpenErrorOfErrno(Core_->OpenError);
            return nullptr;
        }
    }
    error = THidOpenError::None;
    // Not make_unique: the constructor that shares the core is private.
    std::unique_ptr<TEmulatedHidDevice> other(new TEmulatedHidDevice(Core_));
    other->Open_ = true;
    return other;
}

bool TEmulatedHidDevice::UsableLocked() const noexcept
{
    return !Core_->Emulator.Faults().Unplugged && Core_->OpenError == 0 && !Closed_;
}

const THidDeviceInfo& TEmulatedHidDevice::Info() const noexcept
{
    return Info_;
}

bool TEmulatedHidDevice::WriteReport(std::span<const std::uint8_t> report)
{
    {
        const std::lock_guard lock(Core_->Mutex);
        // Like hidraw: an unusable device, or a report that is not one whole
        // output report, is refused.
        if (!UsableLocked() || report.empty() || report.size() != Core_->Caps.OutputReportByteLength) {
            return false;
        }
        ++Core_->OutputReports;
        const TClock::time_point now = TClock::now();
        for (TDeviceEmulator::TReply& reply : Core_->Emulator.HandleOutputReport(report)) {
            for (TByteString& part : reply.Reports) {
                // Every open gets its own copy, as every open file of a node does.
                for (TEmulatedHidDevice* open : Core_->Opens) {
                    open->QueueLocked(now + reply.Delay, part);
                }
            }
        }
    }
    Core_->Changed.notify_all();
    return true;
}

void TEmulatedHidDevice::QueueLocked(TClock::time_point due, TByteString report)
{
    // Keep Pending_ ordered by due time; equal times stay in sending order.
    const auto position =
        std::upper_bound(Pending_.begin(), Pending_.end(), due,
                         [](TClock::time_point time, const TPendingReport& pending) { return time < pending.Due; });
    Pending_.insert(position, TPendingReport{due, std::move(report)});
}

void TEmulatedHidDevice::DeliverDueReportsLocked()
{
    const TClock::time_point now = TClock::now();
    const auto firstLater = std::find_if(Pending_.begin(), Pending_.end(),
                                         [now](const TPendingReport& pending) { return pending.Due > now; });
    for (auto it = Pending_.begin(); it != firstLater; ++it) {
        Arrived_.Push(THidReportQueue::TReport(it->Report.begin(), it->Report.end()));
    }
    Pending_.erase(Pending_.begin(), firstLater);
}

std::size_t TEmulatedHidDevice::TakeInputReport(std::span<std::uint8_t> buffer)
{
    const std::lock_guard lock(Core_->Mutex);
    if (!UsableLocked()) {
        return 0;
    }
    DeliverDueReportsLocked();
    return Arrived_.Take(buffer);
}

bool TEmulatedHidDevice::WaitForInput(std::chrono::milliseconds timeout)
{
    const TClock::time_point until = TClock::now() + timeout;
    std::unique_lock lock(Core_->Mutex);
    for (;;) {
        if (!UsableLocked()) {
            return false;
        }
        DeliverDueReportsLocked();
        if (!Arrived_.Empty()) {
            return true;
        }
        if (Pending_.empty() && Core_->Opens.size() < 2) {
            return false;
        }
        if (TClock::now() >= until) {
            return false;
        }
        const TClock::time_point wake = Pending_.empty() ? until : std::min(until, Pending_.front().Due);
        Core_->Changed.wait_until(lock, wake);
    }
}

TDeviceClaim TEmulatedHidDevice::ClaimForExchange(std::chrono::milliseconds wait)
{
    std::unique_lock lock(Core_->Mutex);
    if (!UsableLocked()) {
        return TDeviceClaim::Unavailable;
    }
    if (Core_->HeldElsewhere) {
        return TDeviceClaim::InUse;
    }
    // Held again by the open that holds it, as flock grants its own descriptor.
    const bool free = Core_->Changed.wait_for(
        lock, wait, [this] { return Core_->ClaimHolder == nullptr || Core_->ClaimHolder == this || !UsableLocked(); });
    if (!UsableLocked()) {
        return TDeviceClaim::Unavailable;
    }
    if (!free) {
        return TDeviceClaim::InUse;
    }
    Core_->ClaimHolder = this;
    ++ClaimsHeld_;
    ++Core_->ClaimsTaken;
    return TDeviceClaim::Claimed;
}

void TEmulatedHidDevice::ReleaseExchange() noexcept
{
    {
        const std::lock_guard lock(Core_->Mutex);
        if (ClaimsHeld_ > 0) {
            --ClaimsHeld_;
        }
        if (ClaimsHeld_ == 0 && Core_->ClaimHolder == this) {
            Core_->ClaimHolder = nullptr;
        }
    }
    Core_->Changed.notify_all();
}

void TEmulatedHidDevice::EndClaimsLocked() noexcept
{
    ClaimsHeld_ = 0;
    if (Core_->ClaimHolder == this) {
        Core_->ClaimHolder = nullptr;
    }
}

void TEmulatedHidDevice::SetHeldElsewhere(bool held) noexcept
{
    const std::lock_guard lock(Core_->Mutex);
    Core_->HeldElsewhere = held;
}

int TEmulatedHidDevice::ClaimsHeld() const noexcept
{
    const std::lock_guard lock(Core_->Mutex);
    return ClaimsHeld_;
}

std::size_t TEmulatedHidDevice::ClaimsTaken() const noexcept
{
    const std::lock_guard lock(Core_->Mutex);
    return Core_->ClaimsTaken;
}

void TEmulatedHidDevice::SetInputQueueDepth(std::size_t depth)
{
    const std::lock_guard lock(Core_->Mutex);
    Arrived_.SetDepth(depth);
}

bool TEmulatedHidDevice::IsGone() const noexcept
{
    const std::lock_guard lock(Core_->Mutex);
    return Core_->Emulator.Faults().Unplugged;
}

THidOpenError TEmulatedHidDevice::LastOpenError() const noexcept
{
    const std::lock_guard lock(Core_->Mutex);
    return OpenErrorOfErrno(LastOpenError_);
}

void TEmulatedHidDevice::Detach() noexcept
{
    {
        const std::lock_guard lock(Core_->Mutex);
        EndClaimsLocked();
    }
    Core_->Changed.notify_all();
}

TDeviceEmulator& TEmulatedHidDevice::Emulator() noexcept
{
    return Core_->Emulator;
}

const TDeviceEmulator& TEmulatedHidDevice::Emulator() const noexcept
{
    return Core_->Emulator;
}

const TEmulatedHidDevice::TIdentity& TEmulatedHidDevice::Identity() const noexcept
{
    return Core_->Identity;
}

void TEmulatedHidDevice::SetCaps(THidCaps caps)
{
    const std::lock_guard lock(Core_->Mutex);
    Core_->Caps = caps;
    Info_.InputReportByteLength = caps.InputReportByteLength;
    Info_.OutputReportByteLength = caps.OutputReportByteLength;
    Core_->Emulator.SetInputReportLength(caps.InputReportByteLength);
}

void TEmulatedHidDevice::SetPath(std::string path)
{
    const std::lock_guard lock(Core_->Mutex);
    Core_->Identity.Path = path;
    Info_.Path = std::move(path);
}

void TEmulatedHidDevice::SetOpenError(int error)
{
    const std::lock_guard lock(Core_->Mutex);
    Core_->OpenError = error;
}

bool TEmulatedHidDevice::Open()
{
    const std::lock_guard lock(Core_->Mutex);
    LastOpenError_ = Core_->OpenError;
    Open_ = Core_->OpenError == 0;
    if (Open_) {
        Closed_ = false;
    }
    return Open_;
}

void TEmulatedHidDevice::Close() noexcept
{
    {
        const std::lock_guard lock(Core_->Mutex);
        Open_ = false;
        Closed_ = true;
        Pending_.clear();
        Arrived_.Clear();
        EndClaimsLocked();
    }
    Core_->Changed.notify_all();
}

bool TEmulatedHidDevice::IsOpen() const noexcept
{
    const std::lock_guard lock(Core_->Mutex);
    return Open_;
}

void TEmulatedHidDevice::Unplug()
{
    {
        const std::lock_guard lock(Core_->Mutex);
        if (Core_->Emulator.Faults().Unplugged) {
            return;
        }
        Core_->Emulator.Faults().Unplugged = true;
        for (TEmulatedHidDevice* open : Core_->Opens) {
            open->Pending_.clear();
            open->Arrived_.Clear();
        }
    }
    Core_->Changed.notify_all();
}

bool TEmulatedHidDevice::IsUnplugged() const noexcept
{
    return IsGone();
}

void TEmulatedHidDevice::QueueInputReport(TByteView report, std::chrono::milliseconds delay)
{
    {
        const std::lock_guard lock(Core_->Mutex);
        if (Core_->Emulator.Faults().Unplugged || Core_->OpenError != 0) {
            return;
        }
        const TClock::time_point due = TClock::now() + delay;
        for (TEmulatedHidDevice* open : Core_->Opens) {
            if (!open->Closed_) {
                open->QueueLocked(due, TByteString(report));
            }
        }
    }
    Core_->Changed.notify_all();
}

std::size_t TEmulatedHidDevice::QueuedInputReports()
{
    const std::lock_guard lock(Core_->Mutex);
    if (!UsableLocked()) {
        return 0;
    }
    DeliverDueReportsLocked();
    return Arrived_.Size();
}

std::size_t TEmulatedHidDevice::PendingInputReports() const noexcept
{
    const std::lock_guard lock(Core_->Mutex);
    return Pending_.size();
}

void TEmulatedHidDevice::WaitForPendingReports() const
{
    TClock::time_point last;
    {
        const std::lock_guard lock(Core_->Mutex);
        if (Pending_.empty()) {
            return;
        }
        last = Pending_.back().Due;
    }
    // Looked at again: for a steady clock the runtime sleeps once, and
    // MinGW's sleep drops the part below a millisecond, so it wakes early.
    while (TClock::now() < last) {
        std::this_thread::sleep_until(last);
    }
}

std::size_t TEmulatedHidDevice::InputQueueDepth() const noexcept
{
    const std::lock_guard lock(Core_->Mutex);
    return Arrived_.Depth();
}

std::size_t TEmulatedHidDevice::DroppedInputReports() const noexcept
{
    const std::lock_guard lock(Core_->Mutex);
    return Arrived_.Dropped();
}

std::size_t TEmulatedHidDevice::OutputReportsWritten() const noexcept
{
    const std::lock_guard lock(Core_->Mutex);
    return Core_->OutputReports;
}

} // namespace tessaro
