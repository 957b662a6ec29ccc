#include "uConfigurationCommands.h"

#include "uHidDevice.h"
#include "uOrvix97.h"

#include <thread>

namespace tessaro {

std::optional<TTransactionReply> Transaction(THidDevice* device, std::uint8_t address, std::uint8_t tag,
                                             std::uint8_t code, TByteView data, std::chrono::milliseconds wait)
{
    if (device == nullptr) {
        return std::nullopt;
    }
    // Whatever is still queued (a late reply of an earlier exchange, stray or
    // empty reports) must not be taken for the answer to this request, nor
    // stand in front of it: the collection below stops at the first report
    // without payload.
    (void)device->DiscardInput();
    // A failed send simply shows up as a missing reply.
    (void)device->WriteData(BuildFrame97(address, tag, code, data));
    std::this_thread::sleep_for(wait);
    const TByteString received = device->ReadData();
    std::optional<TOrvixFormat97> frame = FindFrame97(received);
    if (!frame) {
        return std::nullopt;
    }
    return TTransactionReply{frame->Code, std::move(frame->Data)};
}

std::optional<TKorvanWifiConfiguration> ReadConfiguration(THidDevice* device)
{
    const std::optional<TTransactionReply> reply =
        Transaction(device, kDeviceAddress, kRequestTag, kReadInstruction, {}, kReplyWait);
    if (!reply || reply->Code != kAcceptedResult) {
        return std::nullopt;
    }
    return DecodeConfiguration(reply->Data);
}

bool WriteConfiguration(THidDevice* device, const TKorvanWifiConfiguration& configuration)
{
    const TByteString data = EncodeConfiguration(configuration);
    const std::optional<TTransactionReply> reply =
        Transaction(device, kDeviceAddress, kRequestTag, kWriteInstruction, data, kReplyWait);
    return reply && reply->Code == kAcceptedResult && reply->Data.empty();
}

} // namespace tessaro
