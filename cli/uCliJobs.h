#pragma once

#include "uCliDevices.h"
#include "uConfigurationChange.h"
#include "uConfigurationUpdate.h"
#include "uKorvanWifiConfiguration.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

// What to do with each device.
struct TCliJob {
    enum class TKind { Read, Update };
    TKind Kind = TKind::Read;
    TConfigurationChange Change; // Update
    bool DryRun = false;         // Update
};

struct TJobResult {
    TCliDevice Device;
    // errno of a failed open (EACCES: no udev rule), 0 when it opened.
    int OpenError = 0;
    // Read: what the device holds.
    std::optional<TKorvanWifiConfiguration> Configuration;
    // Update: what happened.
    TUpdateResult Update;
    // Why it failed, in a sentence without any setting's value; empty on success.
    std::string Error;

    [[nodiscard]] bool Succeeded() const noexcept { return Error.empty(); }
    [[nodiscard]] bool PermissionDenied() const noexcept;
};

// The text the window shows when a node may not be opened.
[[nodiscard]] const char* PermissionHint() noexcept;

// Opens the device's node on the calling thread, runs the job there and closes
// it again. Blocks for the exchanges (200 ms each). Never throws.
[[nodiscard]] TJobResult RunJob(const TCliDevice& device, const TCliJob& job);

// One thread per device, all at once, so that many devices take about as long
// as one. onProgress(done, total) runs on the calling thread after each device
// finishes. The results come in the order of devices.
using TProgressHandler = std::function<void(std::size_t done, std::size_t total)>;
[[nodiscard]] std::vector<TJobResult> RunJobs(const std::vector<const TCliDevice*>& devices, const TCliJob& job,
                                              const TProgressHandler& onProgress = {});

// 0 when every job succeeded; 4 when a node could not be opened for lack of
// rights (fixing that comes first); otherwise 1 when any failed.
[[nodiscard]] int ExitCodeOf(const std::vector<TJobResult>& results);

// "changed", "unchanged" or "failed"; a dry run reports what it would be.
[[nodiscard]] const char* ResultWord(const TJobResult& result) noexcept;

} // namespace tessaro
