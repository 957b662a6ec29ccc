#include "uConfigurationCommands.h"

#include "uHidDevice.h"
#include "uOrvix97.h"

#include <optional>
#include <thread>

namespace tessaro {

namespace {

using TClock = std::chrono::steady_clock;

TExchangeError Failure(TExchangeFailure failure, std::uint8_t code = 0)
{
    return TExchangeError{failure, code, {}};
}

// A frame that passes the check but cannot be decoded comes from the device,
// not from a fault of ours: it fails the exchange like any other bad reply.
bool FindReply(TByteView received, std::optional<TOrvixFormat97>& frame, TExchangeError& error)
{
    try {
        frame = FindFrame97(received);
    } catch (const EOrvixFormat97Error& decodeError) {
        error = TExchangeError{TExchangeFailure::MalformedFrame, 0, decodeError.what()};
        return true;
    }
    return frame.has_value();
}

} // namespace

TDeviceHold::TDeviceHold(THidDevice& device, std::chrono::milliseconds wait)
    : Device_(device)
    , Claim_(device.ClaimForExchange(wait))
{
}

TDeviceHold::~TDeviceHold()
{
    if (Claim_ == TDeviceClaim::Claimed) {
        Device_.ReleaseExchange();
    }
}

bool TDeviceHold::InUse() const noexcept
{
    return Claim_ == TDeviceClaim::InUse;
}

TTransactionResult Transaction(THidDevice* device, std::uint8_t address, std::uint8_t tag, std::uint8_t code,
                               TByteView data, const TExchangeTiming& timing)
{
    TTransactionResult result;
    if (device == nullptr) {
        result.Error = Failure(TExchangeFailure::NoDevice);
        return result;
    }
    // From the drain to the reply: another program's request in between would
    // take this one's reply, or give it its own.
    std::optional<TDeviceHold> claim;
    if (!timing.HeldByCaller) {
        claim.emplace(*device, timing.ClaimWait);
    }
    if (claim && claim->InUse()) {
        result.Error = Failure(TExchangeFailure::InUse);
        return result;
    }
    // Whatever is still queued (a late reply of an earlier exchange, stray or
    // empty reports) must not be taken for the answer to this request, nor
    // stand in front of it: the collection below stops at the first report
    // without payload.
    (void)device->DiscardInput();
    const TClock::time_point deadline = TClock::now() + timing.Deadline;
    // A send that failed part-way may still have reached the device, so its
    // answer is looked for all the same; only the wait beyond the first is
    // kept for requests that went out whole.
    const bool sent = device->WriteData(BuildFrame97(address, tag, code, data));
    std::this_thread::sleep_for(timing.Wait);

    TByteString received = device->ReadData();
    std::optional<TOrvixFormat97> frame;
    bool ended = FindReply(received, frame, result.Error);
    while (!ended && sent) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now());
        if (left.count() <= 0 || !device->WaitForInput(left)) {
            break;
        }
        received += device->ReadData();
        ended = FindReply(received, frame, result.Error);
    }
    if (result.Error.Failed()) {
        return result;
    }
    if (!frame) {
        result.Error = Failure(sent ? TExchangeFailure::NoReply : TExchangeFailure::NotSent);
        return result;
    }
    result.Code = frame->Code;
    result.Data = std::move(frame->Data);
    return result;
}

TReadResult ReadConfiguration(THidDevice* device, const TExchangeTiming& timing)
{
    TReadResult result;
    TTransactionResult reply = Transaction(device, kDeviceAddress, kRequestTag, kReadInstruction, {}, timing);
    if (reply.Error.Failed()) {
        result.Error = std::move(reply.Error);
        return result;
    }
    if (reply.Code != kAcceptedResult) {
        result.Error = Failure(TExchangeFailure::Refused, reply.Code);
        return result;
    }
    std::optional<TKorvanWifiConfiguration> configuration = DecodeConfiguration(reply.Data);
    if (!configuration) {
        result.Error = Failure(TExchangeFailure::UnexpectedReply);
        return result;
    }
    result.Configuration = *std::move(configuration);
    result.ReplyData = std::move(reply.Data);
    return result;
}

TExchangeError WriteConfigurationData(THidDevice* device, TByteView writeData, const TExchangeTiming& timing)
{
    TTransactionResult reply = Transaction(device, kDeviceAddress, kRequestTag, kWriteInstruction, writeData, timing);
    if (reply.Error.Failed()) {
        return std::move(reply.Error);
    }
    if (reply.Code != kAcceptedResult) {
        return Failure(TExchangeFailure::Refused, reply.Code);
    }
    if (!reply.Data.empty()) {
        return Failure(TExchangeFailure::UnexpectedReply);
    }
    return {};
}

TExchangeError WriteConfiguration(THidDevice* device, const TKorvanWifiConfiguration& configuration,
                                  const TExchangeTiming& timing)
{
    return WriteConfigurationData(device, EncodeConfiguration(configuration), timing);
}

} // namespace tessaro
