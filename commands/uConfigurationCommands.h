#pragma once

#include "uByteString.h"
#include "uConfigurationProtocol.h"
#include "uKorvanWifiConfiguration.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace tessaro {

class THidDevice;

struct TTransactionReply {
    std::uint8_t Code = 0;
    TByteString Data;
};

// Drain, send, wait, collect, find. std::nullopt when no device or no valid reply frame.
// Throws EOrvixFormat97Error and lock errors to the caller.
[[nodiscard]] std::optional<TTransactionReply> Transaction(THidDevice* device, std::uint8_t address, std::uint8_t tag,
                                                           std::uint8_t code, TByteView data,
                                                           std::chrono::milliseconds wait);

[[nodiscard]] std::optional<TKorvanWifiConfiguration> ReadConfiguration(THidDevice* device);
[[nodiscard]] bool WriteConfiguration(THidDevice* device, const TKorvanWifiConfiguration& configuration);

} // namespace tessaro
