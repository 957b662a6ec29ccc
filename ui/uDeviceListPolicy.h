#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tessaro {

class THidController;
class THidPlatformDevice;

// The rules of the device list, apart from the widgets that show it: which
// devices stay open, how bursts of focus changes and of device notifications
// become one load and one rebuild, and which exchange may start. Rows are
// named by serial, never by address: a rebuilt list may reuse the memory of a
// row that is gone. Serial 0 names no row.
class TDeviceListPolicy {
public:
    // Runs work later from the event loop, behind the input already queued.
    using TPost = std::function<void(std::function<void()> work)>;

    // focusChanged is the window's focus handler: it runs once per burst of
    // focus changes, never while an exchange is under way.
    TDeviceListPolicy(THidController& controller, TPost post, std::function<void()> focusChanged);

    struct TRow {
        std::uint64_t Serial;
        // Of the kind this program serves (shown without the reveal gesture).
        bool Listed;
    };

    // Enumeration handed out this device: the row it gets. A device of our
    // kind is opened and stays open; any other is closed.
    [[nodiscard]] TRow AddRow(THidPlatformDevice& device, int index);
    // The list is empty again: the devices of its rows may go at once.
    void ClearRows();
    // Closes the devices of other kinds whose rows are not focused: only
    // listed devices, and a revealed one while it is focused, stay open.
    void CheckInUnlistedRows(std::uint64_t focusedRow);

    // A device notification: one rebuild, posted, for the whole burst.
    void QueueRebuild();
    // The rebuild queued so far is not wanted.
    void CancelQueuedRebuild();
    // Enumerates now (Scan); a queued rebuild is dropped.
    void Rebuild();

    // The focused row changed: one focus handler call for the whole burst.
    void QueueFocusLoad();

    // An exchange under way, with the box it may show, until destroyed.
    class TExchange {
    public:
        TExchange(TExchange&& other) noexcept;
        TExchange& operator=(TExchange&&) = delete;
        TExchange(const TExchange&) = delete;
        TExchange& operator=(const TExchange&) = delete;
        ~TExchange();

    private:
        friend class TDeviceListPolicy;
        explicit TExchange(TDeviceListPolicy& policy);

        TDeviceListPolicy* Policy_;
    };

    // A load of the focused row's device (none without a focused row): it
    // answers every focus change so far.
    [[nodiscard]] TExchange StartLoad(THidPlatformDevice* device);
    // The form holds the settings just read from this row.
    void FormLoaded(std::uint64_t row);
    // None when the form holds settings that were not read from the focused
    // row (another device's, or none at all): writing them would give the
    // device settings nobody meant for it, pass phrase included.
    [[nodiscard]] std::optional<TExchange> StartSave(std::uint64_t focusedRow);

private:
    struct TRowDevice {
        std::uint64_t Serial;
        bool Listed;
        THidPlatformDevice* Device;
    };

    void PostFocusLoad();
    void RunQueuedFocusLoad();
    void EndExchange();
    void RunQueuedRebuild();

    THidController& Controller_;
    TPost Post_;
    std::function<void()> FocusChanged_;

    std::vector<TRowDevice> Rows_;
    std::uint64_t NextRowSerial_ = 1;
    // The row whose device's settings the form holds; 0 for none.
    std::uint64_t FormRowSerial_ = 0;

    // A focus load is posted and has not run yet; later focus changes join it.
    bool FocusLoadQueued_ = false;
    // A queued focus load waits for these instead of running inside a box's
    // event loop.
    int ExchangesRunning_ = 0;
    bool RebuildQueued_ = false;
};

} // namespace tessaro
