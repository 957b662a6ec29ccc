#pragma once

#include "uByteString.h"
#include "uKorvanWifiConfiguration.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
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
        bool StaleReplyBeforeReply = false;      // an older reply frame ahead of the answer
        bool WrongChecksum = false;
        std::uint8_t ResultCode = 0;             // non-zero: the device refuses
        bool ExtraDataByte = false;              // one more data byte than the layout has
        bool ZeroLengthReportFirst = false;      // a report with c = 0 ahead of the reply
        bool UndecodableFrame = false;           // the 8-byte frame that passes the check but cannot be decoded
        bool Unplugged = false;                  // the carrier treats the device as gone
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

    [[nodiscard]] TFaults& Faults() noexcept;
    [[nodiscard]] std::size_t InputReportLength() const noexcept;
    // Number of write requests the device accepted (stored) so far.
    [[nodiscard]] int WritesAccepted() const noexcept;

    // (private members are chosen by the implementation)
};

} // namespace tessaro
