#pragma once

#include "uCliAddresses.h"
#include "uCliDevices.h"
#include "uCliPlatform.h"
#include "uCliProblem.h"
#include "uConfigurationChange.h"
#include "uConfigurationCommands.h"
#include "uConfigurationUpdate.h"
#include "uKorvanWifiConfiguration.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessaro {

// What to do with each device.
struct TCliJob {
    enum class TKind { Read, Update };
    TKind Kind = TKind::Read;
    // Update: the settings every device gets.
    TConfigurationChange Change;
    bool DryRun = false;
    TExchangeTiming Timing;
    // Update (--addresses): each device's own ip and mask, by serial number.
    std::optional<TAddressTable> Addresses;
    // Serial numbers that more than one device of the run has: the table
    // cannot tell those devices apart.
    std::set<std::string> SharedSerials;

    // The change one device gets: Change, and its own address from Addresses.
    [[nodiscard]] TConfigurationChange ChangeFor(const TCliDevice& device) const;
    // Whether the job may open the device: with Addresses, a device the table
    // does not name (NoAddress) or cannot tell from another (SharedSerial) is
    // left alone, so that no device is ever given another's address.
    [[nodiscard]] TCliStatus MayRunOn(const TCliDevice& device) const;
};

// The serial numbers that more than one of devices has.
[[nodiscard]] std::set<std::string> SharedSerialsOf(const std::vector<const TCliDevice*>& devices);

// The exchange timing for a deadline per exchange (--timeout): another
// program's exchanges are waited for about twice as long, at least as long
// as by default, or for claimWait when given (--wait).
[[nodiscard]] TExchangeTiming TimingFor(std::chrono::milliseconds deadline,
                                        std::optional<std::chrono::milliseconds> claimWait = std::nullopt);

struct TJobResult {
    TCliDevice Device;
    // Why the device could not be opened (PermissionDenied: no udev rule);
    // None when it opened.
    THidOpenError OpenError = THidOpenError::None;
    // Read: what the device holds.
    std::optional<TKorvanWifiConfiguration> Configuration;
    // Update: what happened.
    TUpdateResult Update;
    // Why it failed, in a sentence without any setting's value; none on success.
    std::optional<TCliProblem> Problem;

    [[nodiscard]] bool Succeeded() const noexcept { return !Problem; }
    // The write went out and no clear answer or read-back followed.
    [[nodiscard]] bool Unconfirmed() const noexcept;
};

// The text the window shows when a node may not be opened.
[[nodiscard]] const char* PermissionHint() noexcept;

// The code for programs of an exchange's failure.
[[nodiscard]] TCliErrorCode ErrorCodeOf(const TExchangeError& error) noexcept;

// Opens the device's node on the calling thread, runs the job there and closes
// it again. Blocks for the exchanges (200 ms each). Never throws. Once
// stopping (any thread may set it) is true, an update writes nothing more
// than it has begun: a device whose read was in flight fails as "stopped".
[[nodiscard]] TJobResult RunJob(const TCliDevice& device, const TCliJob& job,
                                const std::atomic<bool>* stopping = nullptr);

// The devices a run did, in the order given, and the stop signal that ended it
// early (0: none came). A device not begun when the signal came is left out.
struct TJobRun {
    std::vector<TJobResult> Results;
    int StopSignal = 0;
};

// One thread per device, all at once, so that many devices take about as long
// as one. onProgress(done, total) runs on the calling thread after each device
// finishes. When stopFd (a TStopRequests handle, or none) becomes ready, no device is
// begun any more, and none is written whose write has not begun; the writes
// in progress finish.
using TProgressHandler = std::function<void(std::size_t done, std::size_t total)>;
[[nodiscard]] TJobRun RunJobs(const std::vector<const TCliDevice*>& devices, const TCliJob& job,
                              const TProgressHandler& onProgress = {}, TWaitHandle stopFd = kNoWaitHandle);

// 0 when every job succeeded; 4 when a node could not be opened for lack of
// rights (fixing that comes first); otherwise 1 when any failed.
[[nodiscard]] int ExitCodeOf(const std::vector<TJobResult>& results);

// The same over results taken one at a time, none of them kept (a station
// runs for days).
class TExitTally {
public:
    void Add(const TJobResult& result) noexcept;
    [[nodiscard]] int Code() const noexcept;

private:
    bool Failed_ = false;
    bool PermissionDenied_ = false;
};

// "changed", "unchanged", "unconfirmed" or "failed"; a dry run reports what it
// would be.
[[nodiscard]] const char* ResultWord(const TJobResult& result) noexcept;

} // namespace tessaro
