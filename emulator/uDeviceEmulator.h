#pragma once

#include "uByteString.h"
#include "uKorvanWifiConfiguration.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tessaro {

// The device's side of the protocol, independent of how reports travel: it takes
// output reports, joins their payloads, answers request frames and cuts its
// replies into input reports. Carriers (the in-process emulated device, the
// umockdev testbed) deliver the reports after the reply's delay.
class TDeviceEmulator {
public:
    // Faults, switched on per test. All off by default.
    struct TFaults {
        std::chrono::milliseconds ReplyDelay{0}; // delay before the reply reports are delivered
        bool NoReply = false;                    // requests are swallowed
        std::size_t SplitReplyPayload = 0;       // >0: at most this many payload bytes per input report
        bool StaleBytesBeforeReply = false;      // noise bytes ahead of the reply frame
        bool StaleReplyBeforeReply = false;      // the previous reply frame (a read reply when there was none)
                                                 // ahead of the answer, in the same reports
        bool WrongChecksum = false;
        std::uint8_t ResultCode = 0;        // non-zero: the device refuses
        std::uint8_t WriteResultCode = 0;   // non-zero: the device refuses writes only
        bool ForgetsWrites = false;         // writes are accepted and nothing is stored
        int RepliesLeft = -1;               // >= 0: replies still sent; after them the device acts on
                                            // requests (stores writes) but its replies are lost
        bool ExtraDataByte = false;         // one more data byte than the layout has
        bool ZeroLengthReportFirst = false; // a report with c = 0 ahead of the reply
        bool UndecodableFrame = false;      // the 8-byte frame that passes the check but cannot be decoded
        bool Unplugged = false;             // the carrier treats the device as gone
    };

    // One batch of input reports, each exactly the input report length long.
    struct TReply {
        std::chrono::milliseconds Delay{0};
        std::vector<TByteString> Reports;
    };

    explicit TDeviceEmulator(std::size_t inputReportLength = 64, TKorvanWifiConfiguration configuration = {});

    // One output report as the host wrote it (byte 0 the report ID, byte 1 the
    // payload length). Returns the replies that complete request frames cause.
    std::vector<TReply> HandleOutputReport(std::span<const std::uint8_t> report);

    [[nodiscard]] const TKorvanWifiConfiguration& Configuration() const noexcept;
    void SetConfiguration(const TKorvanWifiConfiguration& configuration);
    // The device's memory as its 76-byte read layout: a read sends exactly
    // these bytes, and an accepted write stores its 70 bytes as they came (a
    // DHCP byte of 2, NUL filler). SetRecord of another size is ignored.
    [[nodiscard]] const TByteString& Record() const noexcept;
    void SetRecord(TByteView record);

    [[nodiscard]] TFaults& Faults() noexcept;
    [[nodiscard]] const TFaults& Faults() const noexcept;
    [[nodiscard]] std::size_t InputReportLength() const noexcept;
    // Number of write requests the device accepted (stored) so far.
    [[nodiscard]] int WritesAccepted() const noexcept;
    // Complete request frames with this instruction received so far, whatever
    // the answer (none, a refusal): proof that something was, or was not, sent.
    [[nodiscard]] std::size_t RequestsReceived(std::uint8_t instruction) const noexcept;

    // Follows the carrier's report length; lengths below 3 carry no payload, so
    // such a device sends no replies.
    void SetInputReportLength(std::size_t inputReportLength) noexcept;
    // The reply frame the device sends to a read request now, with no faults.
    [[nodiscard]] TByteString ReadReplyFrame() const;
    // bytes cut into input reports of the input report length, maxPayload bytes
    // at most in each (0: as many as fit).
    [[nodiscard]] std::vector<TByteString> CutIntoInputReports(TByteView bytes, std::size_t maxPayload = 0) const;

private:
    [[nodiscard]] std::vector<TReply> Answer(std::uint8_t address, std::uint8_t tag, std::uint8_t code, TByteView data);
    [[nodiscard]] TByteString ReplyFrame(std::uint8_t address, std::uint8_t tag, std::uint8_t code,
                                         TByteView data) const;

    std::size_t InputReportLength_;
    TKorvanWifiConfiguration Configuration_;
    TByteString Record_; // Configuration_ as the device keeps it
    TFaults Faults_;
    TByteString Received_;  // joined output payloads not yet taken as a request
    TByteString LastReply_; // the frame of the previous answer, for the stale-reply fault
    int WritesAccepted_ = 0;
    std::array<std::size_t, 256> RequestsReceived_{};
};

// The device's 76-byte read layout of a configuration (the codec only encodes
// the 70-byte write layout): both names right-aligned in 30 spaces, then
// security, DHCP, IP, mask and MAC.
[[nodiscard]] TByteString EncodeReadConfiguration(const TKorvanWifiConfiguration& configuration);
// The device's reading of the 70-byte write layout; std::nullopt on a wrong
// size. MAC stays zero (the write layout has none).
[[nodiscard]] std::optional<TKorvanWifiConfiguration> DecodeWriteConfiguration(TByteView data);

} // namespace tessaro
