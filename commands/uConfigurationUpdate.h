#pragma once

#include "uConfigurationChange.h"
#include "uConfigurationCommands.h"
#include "uKorvanWifiConfiguration.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

class THidDevice;

enum class TUpdateOutcome {
    Changed,     // written and read back as asked
    Unchanged,   // the device already held every requested value; nothing was written
    WouldChange, // a dry run found differences; nothing was written
    Unconfirmed, // the write went out, but no clear answer or read-back followed: it may have landed
    Failed,      // nothing was written, or the device said no, or it reads back otherwise
};

enum class TUpdateStep { Read, Write, ReadBack };

struct TUpdateResult {
    TUpdateOutcome Outcome = TUpdateOutcome::Failed;
    // Where and why it failed or stayed unconfirmed.
    TUpdateStep FailedStep = TUpdateStep::Read;
    TExchangeError Error;
    // What the device held before, and what was (or would be) written.
    std::optional<TKorvanWifiConfiguration> Before;
    TKorvanWifiConfiguration Wanted;
    // Fields in which Wanted differs from Before.
    std::vector<TConfigurationField> Changes;
    // What the device holds after the write, as read back.
    std::optional<TKorvanWifiConfiguration> After;
    // Fields that read back differently from Wanted (Failure NotKept).
    std::vector<TConfigurationField> NotKept;
    // Failed because the caller's mayWrite said no after the read: nothing
    // was written.
    bool Stopped = false;
};

// Read, change the named fields only, and unless nothing differs (or dryRun),
// write and read back, comparing the written fields. Every byte of a field
// that does not change goes back exactly as read. The device is held against
// other programs from the read to the read-back. The change must have passed
// ValidateChange. mayWrite, when given, is asked once the read is done and
// before anything is written (a stop signal came meanwhile, say).
[[nodiscard]] TUpdateResult UpdateConfiguration(THidDevice* device, const TConfigurationChange& change, bool dryRun,
                                                const TExchangeTiming& timing = {},
                                                const std::function<bool()>& mayWrite = {});

// Writes the whole record and reads it back (the window's Save), holding the
// device for both: Changed when the device holds it, Unconfirmed, or Failed.
[[nodiscard]] TUpdateResult SaveConfiguration(THidDevice* device, const TKorvanWifiConfiguration& wanted,
                                              const TExchangeTiming& timing = {});

// One line for a person: what failed and why ("no reply from the device to the
// write request"). Never contains a setting's value.
[[nodiscard]] std::string DescribeFailure(const TUpdateResult& result);
[[nodiscard]] std::string DescribeFailure(const TExchangeError& error, TUpdateStep step);

} // namespace tessaro
