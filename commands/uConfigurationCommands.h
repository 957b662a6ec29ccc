#pragma once

#include "uByteString.h"
#include "uConfigurationProtocol.h"
#include "uHidPlatformDevice.h"
#include "uKorvanWifiConfiguration.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace tessaro {

class THidDevice;

// Why an exchange with the device did not give what was asked for. One type
// for every layer above the transport: the window turns it into its message,
// the command line into its sentence, exit code and JSON code.
enum class TExchangeFailure {
    None,
    NoDevice,        // no device to talk to
    InUse,           // another program held the device for the whole wait
    NotSent,         // the request could not be sent, and nothing answered
    NoReply,         // no complete reply frame by the deadline
    Refused,         // a reply with a result code other than 0
    UnexpectedReply, // a reply whose data is not what the request gives
    MalformedFrame,  // a frame that passed the check but could not be decoded
    NotKept,         // the write was accepted, but the settings read back differ
};

struct TExchangeError {
    TExchangeFailure Failure = TExchangeFailure::None;
    std::uint8_t Code = 0; // the result code of a refusal
    std::string Detail;    // MalformedFrame: the decoder's message

    [[nodiscard]] bool Failed() const noexcept { return Failure != TExchangeFailure::None; }
};

// How long an exchange waits for another program's exchange on the same
// device to end: about two of them.
inline constexpr std::chrono::milliseconds kClaimWait{2000};

// How long one exchange may take. The device is given Wait before its reply
// is looked for; a reply that is still incomplete then is waited for until
// Deadline after the request, so that a slow answer is not taken for none.
struct TExchangeTiming {
    std::chrono::milliseconds Wait = kReplyWait;
    std::chrono::milliseconds Deadline = kReplyDeadline;
    // For another program's exchange on the same device to end.
    std::chrono::milliseconds ClaimWait = kClaimWait;
    // The caller holds the device across several exchanges (TDeviceHold): an
    // exchange then claims it no more.
    bool HeldByCaller = false;
};

// Holds a device against other programs while it lives: for one exchange, or
// across the read, the write built from it and the read-back of an update, so
// that no other program's write falls between them and is undone.
class TDeviceHold {
public:
    TDeviceHold(THidDevice& device, std::chrono::milliseconds wait);
    ~TDeviceHold();
    TDeviceHold(const TDeviceHold&) = delete;
    TDeviceHold& operator=(const TDeviceHold&) = delete;

    // Another program held it for the whole wait.
    [[nodiscard]] bool InUse() const noexcept;

private:
    THidDevice& Device_;
    TDeviceClaim Claim_;
};

struct TTransactionResult {
    TExchangeError Error;
    std::uint8_t Code = 0; // the reply's result code
    TByteString Data;      // the reply's data
};

// Claim, drain, send, wait, collect, find, with the device held against other
// programs from the drain to the reply. Lock errors are thrown to the caller.
[[nodiscard]] TTransactionResult Transaction(THidDevice* device, std::uint8_t address, std::uint8_t tag,
                                             std::uint8_t code, TByteView data, const TExchangeTiming& timing = {});

struct TReadResult {
    TExchangeError Error;
    TKorvanWifiConfiguration Configuration;
    // The reply's 76 data bytes as the device sent them.
    TByteString ReplyData;

    [[nodiscard]] bool Succeeded() const noexcept { return !Error.Failed(); }
};
[[nodiscard]] TReadResult ReadConfiguration(THidDevice* device, const TExchangeTiming& timing = {});

// Sends the 70 bytes of the write layout; expects an empty accepted reply.
[[nodiscard]] TExchangeError WriteConfigurationData(THidDevice* device, TByteView writeData,
                                                    const TExchangeTiming& timing = {});
[[nodiscard]] TExchangeError WriteConfiguration(THidDevice* device, const TKorvanWifiConfiguration& configuration,
                                                const TExchangeTiming& timing = {});

} // namespace tessaro
