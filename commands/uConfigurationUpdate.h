#pragma once

#include "uConfigurationChange.h"
#include "uKorvanWifiConfiguration.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

class THidDevice;

// Why an exchange or an update did not succeed.
enum class TExchangeFailure {
    None,
    NoReply,         // no valid reply frame within the wait (also: no device, device gone)
    Refused,         // a reply with a result code other than 0
    UnexpectedReply, // accepted, but the reply data is not what the request gives
    MalformedFrame,  // a frame that passed the check but could not be decoded
    NotKept,         // the write was accepted, but the settings read back differ
};

// ReadConfiguration and WriteConfiguration that tell why they failed.
struct TCheckedRead {
    std::optional<TKorvanWifiConfiguration> Configuration;
    TExchangeFailure Failure = TExchangeFailure::None;
    std::uint8_t Code = 0; // the result code of a refusal
};
[[nodiscard]] TCheckedRead ReadConfigurationChecked(THidDevice* device);

struct TCheckedWrite {
    TExchangeFailure Failure = TExchangeFailure::None;
    std::uint8_t Code = 0;
};
[[nodiscard]] TCheckedWrite WriteConfigurationChecked(THidDevice* device, const TKorvanWifiConfiguration& configuration);

enum class TUpdateOutcome {
    Changed,     // written and read back as asked
    Unchanged,   // the device already held every requested value; nothing was written
    WouldChange, // a dry run found differences; nothing was written
    Failed,
};

enum class TUpdateStep { Read, Write, ReadBack };

struct TUpdateResult {
    TUpdateOutcome Outcome = TUpdateOutcome::Failed;
    // Where and why it failed (Outcome Failed only).
    TUpdateStep FailedStep = TUpdateStep::Read;
    TExchangeFailure Failure = TExchangeFailure::None;
    std::uint8_t Code = 0;
    // What the device held before, and what was (or would be) written.
    std::optional<TKorvanWifiConfiguration> Before;
    TKorvanWifiConfiguration Wanted;
    // Fields in which Wanted differs from Before.
    std::vector<TConfigurationField> Changes;
    // Fields that read back differently from Wanted (Failure NotKept).
    std::vector<TConfigurationField> NotKept;
};

// Read, change the named fields only, and unless nothing differs (or dryRun),
// write and read back, comparing the written fields. Fields the change does not
// name are written back exactly as read (a security value above 7 included).
// The change must have passed ValidateChange.
[[nodiscard]] TUpdateResult UpdateConfiguration(THidDevice* device, const TConfigurationChange& change, bool dryRun);

// One line for a person: what failed and why ("no reply from the device to the
// write request"). Never contains a setting's value.
[[nodiscard]] std::string DescribeFailure(const TUpdateResult& result);
[[nodiscard]] std::string DescribeFailure(TExchangeFailure failure, std::uint8_t code, TUpdateStep step);

} // namespace tessaro
