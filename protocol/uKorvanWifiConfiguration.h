#pragma once

#include "uByteString.h"
#include "uNetAddress.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tessaro {

struct TKorvanWifiConfiguration {
    TByteString SSID;
    TByteString Password;
    std::uint8_t Security = 0;
    bool DHCP = false;
    TIPv4Bytes IP{};
    TIPv4Bytes Mask{};
    TMACBytes MAC{};

    friend bool operator==(const TKorvanWifiConfiguration&, const TKorvanWifiConfiguration&) = default;
};

inline constexpr std::size_t kConfigurationTextField = 30;
inline constexpr std::size_t kConfigurationReadSize = 76;
inline constexpr std::size_t kConfigurationWriteSize = 70;

// 76-byte read reply data to a record; std::nullopt when the size is wrong.
[[nodiscard]] std::optional<TKorvanWifiConfiguration> DecodeConfiguration(TByteView data);
// Record to the 70-byte write data (no MAC).
[[nodiscard]] TByteString EncodeConfiguration(const TKorvanWifiConfiguration& configuration);

} // namespace tessaro
