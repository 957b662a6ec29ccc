#include "uDeviceEmulator.h"

#include "uConfigurationProtocol.h"
#include "uOrvix97.h"

#include <algorithm>
#include <utility>

namespace tessaro {

namespace {

constexpr std::size_t kReportHeader = 2;
constexpr std::size_t kMaxPayloadPerReport = 255; // c is one byte
// The device's answer to an instruction it does not know or data it cannot take.
constexpr std::uint8_t kRejected = 0x01;
// The longest frame the 16-bit length allows; more unmatched bytes than this
// can never become part of a frame.
constexpr std::size_t kMaxFrameSize = 0xFFFF + 4;

[[nodiscard]] TByteString Bytes(std::initializer_list<std::uint8_t> values)
{
    TByteString bytes;
    for (const std::uint8_t value : values) {
        bytes.push_back(ToChar(value));
    }
    return bytes;
}

} // namespace

TByteString EncodeReadConfiguration(const TKorvanWifiConfiguration& configuration)
{
    // The read layout is the write layout followed by the MAC.
    TByteString data = EncodeConfiguration(configuration);
    for (const std::uint8_t byte : configuration.MAC) {
        data.push_back(ToChar(byte));
    }
    return data;
}

// Takes only data of exactly kConfigurationWriteSize bytes. The zeros appended fill the place of
// the MAC, which a write does not carry, so the caller must put the stored MAC back.
std::optional<TKorvanWifiConfiguration> DecodeWriteConfiguration(TByteView data)
{
    if (data.size() != kConfigurationWriteSize) {
        return std::nullopt;
    }
    // The device strips the filler of its text fields as the host does.
    TByteString padded(data);
    padded.append(kConfigurationReadSize - kConfigurationWriteSize, '\0');
    return DecodeConfiguration(padded);
}

// Record_ is encoded from the member because the parameter has been moved from by then; this needs
// Configuration_ to be declared before Record_.
TDeviceEmulator::TDeviceEmulator(std::size_t inputReportLength, TKorvanWifiConfiguration configuration)
    : InputReportLength_(inputReportLength)
    , Configuration_(std::move(configuration))
    , Record_(EncodeReadConfiguration(Configuration_))
{
}

std::vector<TDeviceEmulator::TReply> TDeviceEmulator::HandleOutputReport(std::span<const std::uint8_t> report)
{
    std::vector<TReply> replies;
    if (Faults_.Unplugged || report.size() < kReportHeader) {
        return replies;
    }
    // Byte 1 counts the payload; a count past the report's end is cut to it. In a 64-byte report a
    // count of 10 takes bytes 2 to 11, a count of 200 bytes 2 to 63.
    const std::size_t end = std::min(report.size(), kReportHeader + report[1]);
    for (std::size_t i = kReportHeader; i < end; ++i) {
        Received_.push_back(ToChar(report[i]));
    }
    for (;;) {
        std::optional<TOrvixFormat97> request;
        try {
            request = FindFrame97(Received_);
        } catch (const EOrvixFormat97Error&) {
            // A frame without an instruction byte: the device starts over.
            Received_.clear();
            break;
        }
        if (!request) {
            if (Received_.size() > kMaxFrameSize) {
                Received_.erase(0, Received_.size() - kMaxFrameSize);
            }
            break;
        }
        // The checksum follows from the content, so the rebuilt frame is the
        // received one; everything up to its end has been used.
        const TByteString frame = BuildFrame97(request->Address, request->Tag, request->Code, request->Data);
        const std::size_t position = Received_.find(frame);
        // When the rebuilt frame is not found the whole buffer goes; otherwise the same request
        // would be found again without end.
        Received_.erase(0, position == TByteString::npos ? Received_.size() : position + frame.size());
        ++RequestsReceived_[request->Code];
        for (TReply& reply : Answer(request->Address, request->Tag, request->Code, request->Data)) {
            replies.push_back(std::move(reply));
        }
    }
    return replies;
}

std::vector<TDeviceEmulator::TReply> TDeviceEmulator::Answer(std::uint8_t address, std::uint8_t tag, std::uint8_t code,
                                                             TByteView data)
{
    if (address != kDeviceAddress || Faults_.NoReply) {
        return {};
    }
    std::uint8_t result = Faults_.ResultCode;
    if (code == kWriteInstruction && result == kAcceptedResult) {
        result = Faults_.WriteResultCode;
    }
    TByteString replyData;
    if (code == kReadInstruction) {
        replyData = Record_;
    } else if (code == kWriteInstruction) {
        const std::optional<TKorvanWifiConfiguration> written = DecodeWriteConfiguration(data);
        if (!written) {
            result = kRejected;
        } else if (result == kAcceptedResult && !Faults_.ForgetsWrites) {
            const TMACBytes mac = Configuration_.MAC;
            Configuration_ = *written;
            Configuration_.MAC = mac;
            Record_.replace(0, kConfigurationWriteSize, data);
            ++WritesAccepted_;
        }
    } else {
        result = kRejected;
    }
    if (Faults_.ExtraDataByte) {
        replyData.push_back('\0');
    }

    TByteString frame;
    if (Faults_.UndecodableFrame) {
        // Length 4 leaves no room for the code byte: the frame passes the check
        // but cannot be decoded.
        frame = Bytes({kFrame97Prefix, kFrame97FormatCode, 0x00, 0x04, address, tag});
        frame.push_back(ToChar(FrameChecksum(frame)));
        frame.push_back(ToChar(kFrame97Terminator));
    } else {
        frame = ReplyFrame(address, tag, result, replyData);
    }

    TByteString stream;
    if (Faults_.StaleBytesBeforeReply) {
        // Noise and the cut-off start of a frame.
        stream += Bytes({0x13, 0x37, kFrame97Prefix, kFrame97FormatCode, 0x00});
    }
    if (Faults_.StaleReplyBeforeReply) {
        stream += LastReply_.empty() ? ReadReplyFrame() : LastReply_;
    }
    stream += frame;
    LastReply_ = frame;

    if (Faults_.RepliesLeft == 0) {
        return {};
    }
    if (Faults_.RepliesLeft > 0) {
        --Faults_.RepliesLeft;
    }
    std::vector<TByteString> reports = CutIntoInputReports(stream, Faults_.SplitReplyPayload);
    if (reports.empty()) {
        return {};
    }
    if (Faults_.ZeroLengthReportFirst) {
        TByteString empty(InputReportLength_, '\0');
        empty[0] = ToChar(static_cast<std::uint8_t>(InputReportLength_ - 1));
        reports.insert(reports.begin(), std::move(empty));
    }
    std::vector<TReply> replies;
    replies.push_back(TReply{Faults_.ReplyDelay, std::move(reports)});
    return replies;
}

TByteString TDeviceEmulator::ReplyFrame(std::uint8_t address, std::uint8_t tag, std::uint8_t code, TByteView data) const
{
    TByteString frame = BuildFrame97(address, tag, code, data);
    if (Faults_.WrongChecksum) {
        const std::size_t checksum = frame.size() - 2;
        frame[checksum] = ToChar(static_cast<std::uint8_t>(ByteAt(frame, checksum) + 1));
    }
    return frame;
}

TByteString TDeviceEmulator::ReadReplyFrame() const
{
    return BuildFrame97(kDeviceAddress, kRequestTag, kAcceptedResult, Record_);
}

// A maxPayload of 0 sets no limit of its own. With 64-byte reports the capacity is 62, so 100
// bytes become two reports counting 62 and 38, both zero-padded to 64.
std::vector<TByteString> TDeviceEmulator::CutIntoInputReports(TByteView bytes, std::size_t maxPayload) const
{
    std::vector<TByteString> reports;
    if (InputReportLength_ <= kReportHeader) {
        return reports;
    }
    std::size_t capacity = std::min(InputReportLength_ - kReportHeader, kMaxPayloadPerReport);
    if (maxPayload > 0) {
        capacity = std::min(capacity, maxPayload);
    }
    while (!bytes.empty()) {
        const std::size_t count = std::min(bytes.size(), capacity);
        TByteString report(InputReportLength_, '\0');
        report[0] = ToChar(static_cast<std::uint8_t>(InputReportLength_ - 1));
        report[1] = ToChar(static_cast<std::uint8_t>(count));
        std::copy_n(bytes.begin(), count, report.begin() + kReportHeader);
        reports.push_back(std::move(report));
        bytes.remove_prefix(count);
    }
    return reports;
}

const TKorvanWifiConfiguration& TDeviceEmulator::Configuration() const noexcept
{
    return Configuration_;
}

void TDeviceEmulator::SetConfiguration(const TKorvanWifiConfiguration& configuration)
{
    Configuration_ = configuration;
    Record_ = EncodeReadConfiguration(Configuration_);
}

const TByteString& TDeviceEmulator::Record() const noexcept
{
    return Record_;
}

void TDeviceEmulator::SetRecord(TByteView record)
{
    // A record that does not decode is ignored without a sign to the caller, and both forms keep
    // their old values. A good one is kept byte for byte, not encoded anew.
    if (std::optional<TKorvanWifiConfiguration> configuration = DecodeConfiguration(record)) {
        Configuration_ = *std::move(configuration);
        Record_ = TByteString(record);
    }
}

TDeviceEmulator::TFaults& TDeviceEmulator::Faults() noexcept
{
    return Faults_;
}

const TDeviceEmulator::TFaults& TDeviceEmulator::Faults() const noexcept
{
    return Faults_;
}

std::size_t TDeviceEmulator::InputReportLength() const noexcept
{
    return InputReportLength_;
}

// Applies from the next reply on; at 2 or less, requests still take effect but no reply goes out.
void TDeviceEmulator::SetInputReportLength(std::size_t inputReportLength) noexcept
{
    InputReportLength_ = inputReportLength;
}

int TDeviceEmulator::WritesAccepted() const noexcept
{
    return WritesAccepted_;
}

// Counted before Answer runs, so requests for another address or left unanswered are included.
std::size_t TDeviceEmulator::RequestsReceived(std::uint8_t instruction) const noexcept
{
    return RequestsReceived_[instruction];
}

} // namespace tessaro
