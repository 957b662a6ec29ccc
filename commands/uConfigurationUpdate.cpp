#include "uConfigurationUpdate.h"

#include "uDeviceAccess.h"

#include <cstdio>

namespace tessaro {

namespace {

std::string HexCode(std::uint8_t code)
{
    // Two hex digits hold any byte, so the text needs five characters with its terminator: 10
    // gives "0x0A".
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", code);
    return text;
}

std::string FieldList(const std::vector<TConfigurationField>& fields)
{
    std::string list;
    for (const TConfigurationField field : fields) {
        if (!list.empty()) {
            list += ", ";
        }
        list += FieldName(field);
    }
    return list;
}

// Whether the device may have taken a write that gave this error: the request
// went out and no clear yes or no came back.
bool MayHaveLanded(const TExchangeError& error) noexcept
{
    // UnexpectedReply counts as possibly landed because WriteConfigurationData gives it for an
    // accepted reply that carries data. NotSent means that nothing answered either.
    switch (error.Failure) {
    case TExchangeFailure::NoReply:
    case TExchangeFailure::UnexpectedReply:
    case TExchangeFailure::MalformedFrame:
        return true;
    case TExchangeFailure::None:
    case TExchangeFailure::NoDevice:
    case TExchangeFailure::InUse:
    case TExchangeFailure::NotSent:
    case TExchangeFailure::Refused:
    case TExchangeFailure::NotKept:
        return false;
    }
    return false;
}

// result.Wanted must be set before the call, since the read-back is compared with it. The timing
// should come from HoldForChange, so that both exchanges run under the caller's hold.
void WriteAndReadBack(THidDevice* device, TByteView writeData, const TExchangeTiming& timing, TUpdateResult& result)
{
    TExchangeError write = WriteConfigurationData(device, writeData, timing);
    if (write.Failed()) {
        result.Outcome = MayHaveLanded(write) ? TUpdateOutcome::Unconfirmed : TUpdateOutcome::Failed;
        result.FailedStep = TUpdateStep::Write;
        result.Error = std::move(write);
        return;
    }
    // An accepted write is not proof: the device may have cut or refused a
    // field without saying so. Only what reads back counts.
    TReadResult back = ReadConfiguration(device, timing);
    // Even a refused read-back leaves the outcome Unconfirmed: the write was already accepted, and
    // only its effect is unknown.
    if (!back.Succeeded()) {
        result.Outcome = TUpdateOutcome::Unconfirmed;
        result.FailedStep = TUpdateStep::ReadBack;
        result.Error = std::move(back.Error);
        return;
    }
    // Stored before the comparison, so that a NotKept result also shows what the device holds now.
    result.After = back.Configuration;
    result.NotKept = ChangedFields(result.Wanted, back.Configuration);
    if (!result.NotKept.empty()) {
        result.Outcome = TUpdateOutcome::Failed;
        result.FailedStep = TUpdateStep::ReadBack;
        result.Error = TExchangeError{TExchangeFailure::NotKept, 0, {}};
        return;
    }
    result.Outcome = TUpdateOutcome::Changed;
}

// One hold for every exchange of a change: another program's write between
// them would be undone by this one (which carries what was read) or read back
// as if it were this one's. False when another program holds the device.
bool HoldForChange(THidDevice* device, TExchangeTiming& timing, std::optional<TDeviceHold>& hold)
{
    // A null device passes here, and the first exchange then reports NoDevice.
    if (device == nullptr || timing.HeldByCaller) {
        return true;
    }
    // The hold is built in the caller's optional, so it outlasts this function and is released
    // when the caller returns.
    hold.emplace(*device, timing.ClaimWait);
    if (hold->InUse()) {
        return false;
    }
    // Transaction now skips its own claim for each exchange.
    timing.HeldByCaller = true;
    return true;
}

} // namespace

TUpdateResult UpdateConfiguration(THidDevice* device, const TConfigurationChange& change, bool dryRun,
                                  const TExchangeTiming& timing, const std::function<bool()>& mayWrite)
{
    TUpdateResult result;
    std::optional<TDeviceHold> hold;
    TExchangeTiming held = timing;
    if (!HoldForChange(device, held, hold)) {
        result.Error = TExchangeError{TExchangeFailure::InUse, 0, {}};
        return result;
    }
    TReadResult read = ReadConfiguration(device, held);
    if (!read.Succeeded()) {
        result.FailedStep = TUpdateStep::Read;
        result.Error = std::move(read.Error);
        return result;
    }
    result.Before = read.Configuration;
    result.Wanted = ApplyChange(read.Configuration, change);
    result.Changes = ChangedFields(read.Configuration, result.Wanted);
    if (result.Changes.empty()) {
        result.Outcome = TUpdateOutcome::Unchanged;
        return result;
    }
    if (dryRun) {
        result.Outcome = TUpdateOutcome::WouldChange;
        return result;
    }
    if (mayWrite && !mayWrite()) {
        result.Outcome = TUpdateOutcome::Failed;
        result.FailedStep = TUpdateStep::Write;
        result.Stopped = true;
        return result;
    }
    WriteAndReadBack(device, EncodeChangedFields(read.ReplyData, result.Wanted, result.Changes), held, result);
    return result;
}

// Nothing is read first, so Before and Changes stay empty and every field is encoded from wanted.
TUpdateResult SaveConfiguration(THidDevice* device, const TKorvanWifiConfiguration& wanted,
                                const TExchangeTiming& timing)
{
    TUpdateResult result;
    result.Wanted = wanted;
    std::optional<TDeviceHold> hold;
    TExchangeTiming held = timing;
    if (!HoldForChange(device, held, hold)) {
        result.FailedStep = TUpdateStep::Write;
        result.Error = TExchangeError{TExchangeFailure::InUse, 0, {}};
        return result;
    }
    WriteAndReadBack(device, EncodeConfiguration(wanted), held, result);
    return result;
}

std::string DescribeFailure(const TExchangeError& error, TUpdateStep step)
{
    // These phrases must fit into the sentences below: a refused write with code 5 gives "the
    // device refused the write request (result code 0x05)".
    const char* request = step == TUpdateStep::Write  ? "the write request"
                          : step == TUpdateStep::Read ? "the read request"
                                                      : "the read-back after writing";
    switch (error.Failure) {
    case TExchangeFailure::None:
        return {};
    case TExchangeFailure::NoDevice:
        return "no device";
    case TExchangeFailure::InUse:
        return kDeviceInUseText;
    case TExchangeFailure::NotSent:
        return std::string(request) + " could not be sent to the device";
    case TExchangeFailure::NoReply:
        return std::string("no reply from the device to ") + request;
    case TExchangeFailure::Refused:
        return std::string("the device refused ") + request + " (result code " + HexCode(error.Code) + ")";
    case TExchangeFailure::UnexpectedReply:
        return std::string("the device's reply to ") + request + " does not have the expected length";
    case TExchangeFailure::MalformedFrame:
        return std::string("the device sent a malformed reply to ") + request;
    case TExchangeFailure::NotKept:
        return "the device accepted the write but reads back different settings";
    }
    return {};
}

std::string DescribeFailure(const TUpdateResult& result)
{
    std::string text = DescribeFailure(result.Error, result.FailedStep);
    // Adds the names of the differing fields, never their values.
    if (result.Error.Failure == TExchangeFailure::NotKept && !result.NotKept.empty()) {
        text += " (" + FieldList(result.NotKept) + ")";
    }
    return text;
}

} // namespace tessaro
