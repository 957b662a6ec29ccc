#include "uConfigurationUpdate.h"

#include "uConfigurationCommands.h"
#include "uConfigurationProtocol.h"
#include "uOrvix97.h"

#include <cstdio>

namespace tessaro {

namespace {

// A frame that passes the check but cannot be decoded comes from the device,
// not from a fault of ours: it is a failed exchange like any other.
std::optional<TTransactionReply> GuardedTransaction(THidDevice* device, std::uint8_t code, TByteView data,
                                                    bool& malformed)
{
    malformed = false;
    try {
        return Transaction(device, kDeviceAddress, kRequestTag, code, data, kReplyWait);
    } catch (const EOrvixFormat97Error&) {
        malformed = true;
        return std::nullopt;
    }
}

std::string HexCode(std::uint8_t code)
{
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

} // namespace

TCheckedRead ReadConfigurationChecked(THidDevice* device)
{
    TCheckedRead result;
    bool malformed = false;
    const std::optional<TTransactionReply> reply = GuardedTransaction(device, kReadInstruction, {}, malformed);
    if (!reply) {
        result.Failure = malformed ? TExchangeFailure::MalformedFrame : TExchangeFailure::NoReply;
        return result;
    }
    if (reply->Code != kAcceptedResult) {
        result.Failure = TExchangeFailure::Refused;
        result.Code = reply->Code;
        return result;
    }
    result.Configuration = DecodeConfiguration(reply->Data);
    if (!result.Configuration) {
        result.Failure = TExchangeFailure::UnexpectedReply;
    }
    return result;
}

TCheckedWrite WriteConfigurationChecked(THidDevice* device, const TKorvanWifiConfiguration& configuration)
{
    TCheckedWrite result;
    bool malformed = false;
    const std::optional<TTransactionReply> reply =
        GuardedTransaction(device, kWriteInstruction, EncodeConfiguration(configuration), malformed);
    if (!reply) {
        result.Failure = malformed ? TExchangeFailure::MalformedFrame : TExchangeFailure::NoReply;
    } else if (reply->Code != kAcceptedResult) {
        result.Failure = TExchangeFailure::Refused;
        result.Code = reply->Code;
    } else if (!reply->Data.empty()) {
        result.Failure = TExchangeFailure::UnexpectedReply;
    }
    return result;
}

TUpdateResult UpdateConfiguration(THidDevice* device, const TConfigurationChange& change, bool dryRun)
{
    TUpdateResult result;
    const TCheckedRead read = ReadConfigurationChecked(device);
    if (!read.Configuration) {
        result.FailedStep = TUpdateStep::Read;
        result.Failure = read.Failure;
        result.Code = read.Code;
        return result;
    }
    result.Before = read.Configuration;
    result.Wanted = ApplyChange(*read.Configuration, change);
    result.Changes = ChangedFields(*read.Configuration, result.Wanted);
    if (result.Changes.empty()) {
        result.Outcome = TUpdateOutcome::Unchanged;
        return result;
    }
    if (dryRun) {
        result.Outcome = TUpdateOutcome::WouldChange;
        return result;
    }

    const TCheckedWrite write = WriteConfigurationChecked(device, result.Wanted);
    if (write.Failure != TExchangeFailure::None) {
        result.FailedStep = TUpdateStep::Write;
        result.Failure = write.Failure;
        result.Code = write.Code;
        return result;
    }
    // An accepted write is not proof: the device may have cut or refused a
    // field without saying so. Only what reads back counts.
    const TCheckedRead back = ReadConfigurationChecked(device);
    if (!back.Configuration) {
        result.FailedStep = TUpdateStep::ReadBack;
        result.Failure = back.Failure;
        result.Code = back.Code;
        return result;
    }
    result.NotKept = ChangedFields(result.Wanted, *back.Configuration);
    if (!result.NotKept.empty()) {
        result.FailedStep = TUpdateStep::ReadBack;
        result.Failure = TExchangeFailure::NotKept;
        return result;
    }
    result.Outcome = TUpdateOutcome::Changed;
    return result;
}

std::string DescribeFailure(TExchangeFailure failure, std::uint8_t code, TUpdateStep step)
{
    const char* request = step == TUpdateStep::Write  ? "the write request"
                          : step == TUpdateStep::Read ? "the read request"
                                                      : "the read-back after writing";
    switch (failure) {
    case TExchangeFailure::None:
        return {};
    case TExchangeFailure::NoReply:
        return std::string("no reply from the device to ") + request;
    case TExchangeFailure::Refused:
        return std::string("the device refused ") + request + " (result code " + HexCode(code) + ")";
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
    std::string text = DescribeFailure(result.Failure, result.Code, result.FailedStep);
    if (result.Failure == TExchangeFailure::NotKept && !result.NotKept.empty()) {
        text += " (" + FieldList(result.NotKept) + ")";
    }
    return text;
}

} // namespace tessaro
