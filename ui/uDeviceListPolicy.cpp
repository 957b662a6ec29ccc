#include "uDeviceListPolicy.h"

#include "uDeviceAccess.h"
#include "uHidController.h"
#include "uHidPlatformDevice.h"

#include <utility>

namespace tessaro {

TDeviceListPolicy::TDeviceListPolicy(THidController& controller, TPost post, std::function<void()> focusChanged)
    : Controller_(controller)
    , Post_(std::move(post))
    , FocusChanged_(std::move(focusChanged))
{
}

TDeviceListPolicy::TRow TDeviceListPolicy::AddRow(THidPlatformDevice& device, int index)
{
    device.SetInputQueueDepth(kInputQueueDepth);
    const bool listed = IsModule(device.Info().VendorID, device.Info().ProductID);
    if (listed) {
        THidPlatformDevice* checkedOut = nullptr;
        // A device that cannot be opened is still listed; its load then tries again and names the cause.
        (void)Controller_.CheckOutByIndex(index, checkedOut);
    } else {
        // Any other device is never opened here: its input (a keyboard's keys, a security key's
        // replies) is none of our business. Its strings come from sysfs; one revealed and focused
        // before this rebuild is closed again.
        Controller_.CheckIn(device);
    }
    const TRowDevice row{NextRowSerial_++, listed, &device};
    Rows_.push_back(row);
    return TRow{row.Serial, row.Listed};
}

void TDeviceListPolicy::ClearRows()
{
    Rows_.clear();
}

void TDeviceListPolicy::CheckInUnlistedRows(std::uint64_t focusedRow)
{
    for (const TRowDevice& row : Rows_) {
        if (!row.Listed && row.Serial != focusedRow) {
            Controller_.CheckIn(*row.Device);
        }
    }
}

void TDeviceListPolicy::QueueRebuild()
{
    if (!RebuildQueued_) {
        RebuildQueued_ = true;
        Post_([this] { RunQueuedRebuild(); });
    }
}

void TDeviceListPolicy::CancelQueuedRebuild()
{
    RebuildQueued_ = false;
}

void TDeviceListPolicy::Rebuild()
{
    RebuildQueued_ = false;
    Controller_.Enumerate();
}

void TDeviceListPolicy::RunQueuedRebuild()
{
    // Dropped when a Scan rebuilt the list meanwhile.
    if (!RebuildQueued_) {
        return;
    }
    RebuildQueued_ = false;
    Controller_.Enumerate();
}

void TDeviceListPolicy::QueueFocusLoad()
{
    if (FocusLoadQueued_) {
        return;
    }
    FocusLoadQueued_ = true;
    // An exchange under way posts it when it ends.
    if (ExchangesRunning_ == 0) {
        PostFocusLoad();
    }
}

void TDeviceListPolicy::PostFocusLoad()
{
    // Behind the input that is already queued (held-down keys arrive in a
    // batch after a blocking exchange), so the whole batch gives one load.
    Post_([this] { RunQueuedFocusLoad(); });
}

void TDeviceListPolicy::RunQueuedFocusLoad()
{
    // Taken by a load that ran meanwhile, or to wait for the exchange under
    // way (this runs inside its box's event loop).
    if (!FocusLoadQueued_ || ExchangesRunning_ > 0) {
        return;
    }
    FocusLoadQueued_ = false;
    FocusChanged_();
}

void TDeviceListPolicy::EndExchange()
{
    if (--ExchangesRunning_ == 0 && FocusLoadQueued_) {
        PostFocusLoad();
    }
}

TDeviceListPolicy::TExchange TDeviceListPolicy::StartLoad(THidPlatformDevice* device)
{
    // This load reads the row focused now; only focus changes during it
    // (inside its box) ask for another.
    FocusLoadQueued_ = false;
    TExchange exchange(*this);
    // Opened now if its node is closed: a revealed row of another kind, a node
    // that failed while its device stayed, or one the user may open since the
    // udev rule was installed.
    if (device != nullptr) {
        (void)Controller_.CheckOut(*device);
    }
    return exchange;
}

void TDeviceListPolicy::FormLoaded(std::uint64_t row)
{
    FormRowSerial_ = row;
}

std::optional<TDeviceListPolicy::TExchange> TDeviceListPolicy::StartSave(std::uint64_t focusedRow)
{
    // With no row focused the save goes on and fails for want of a device.
    if (focusedRow != 0 && focusedRow != FormRowSerial_) {
        return std::nullopt;
    }
    return TExchange(*this);
}

TDeviceListPolicy::TExchange::TExchange(TDeviceListPolicy& policy)
    : Policy_(&policy)
{
    ++Policy_->ExchangesRunning_;
}

TDeviceListPolicy::TExchange::TExchange(TExchange&& other) noexcept
    : Policy_(std::exchange(other.Policy_, nullptr))
{
}

TDeviceListPolicy::TExchange::~TExchange()
{
    if (Policy_ != nullptr) {
        Policy_->EndExchange();
    }
}

} // namespace tessaro
