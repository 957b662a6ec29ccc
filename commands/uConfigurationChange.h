#pragma once

#include "uByteString.h"
#include "uKorvanWifiConfiguration.h"
#include "uNetAddress.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

// The security modes as the configuration panel lists them; the index is the
// record's Security byte (the double spaces belong to the names).
inline constexpr std::array<std::string_view, 8> kSecurityNames = {
    "Open", "WEP  (Open)", "WEP  (Shared)", "WPA  (TKIP)", "WPA  (AES)", "WPA2 (AES)", "WPA2 (TKIP)", "WPA2 (MIXED)",
};

// The panel's name of a security value; none above 7 (a device may hold one).
[[nodiscard]] std::optional<std::string_view> SecurityName(std::uint8_t security) noexcept;
// A number 0 to 7, or a name as the panel lists it; letter case and the number
// of blanks between words do not matter ("wpa2 (aes)").
[[nodiscard]] std::optional<std::uint8_t> ParseSecurity(std::string_view text);

// The settings a person asked to change; a field without a value stays as the
// device holds it, byte for byte.
struct TConfigurationChange {
    std::optional<TByteString> SSID;
    std::optional<TByteString> Password;
    std::optional<std::uint8_t> Security;
    std::optional<bool> DHCP;
    std::optional<TIPv4Bytes> IP;
    std::optional<TIPv4Bytes> Mask;

    [[nodiscard]] bool IsEmpty() const noexcept;
    friend bool operator==(const TConfigurationChange&, const TConfigurationChange&) = default;
};

// The settings a write carries, in the order of the write layout.
enum class TConfigurationField { SSID, Password, Security, DHCP, IP, Mask };

// Lower-case name of a field, as the command line and JSON files spell it.
[[nodiscard]] std::string_view FieldName(TConfigurationField field) noexcept;

// Why the device could not keep the change as asked, in a sentence; none when
// it can. Texts that the device would cut (longer than its 30-byte fields) or
// change (it drops spaces and control bytes in front) are refused, as is a
// security value the panel does not list.
[[nodiscard]] std::optional<std::string> ValidateChange(const TConfigurationChange& change);

// base with the named fields replaced; the MAC always stays base's.
[[nodiscard]] TKorvanWifiConfiguration ApplyChange(TKorvanWifiConfiguration base, const TConfigurationChange& change);

// The written fields in which after differs from before (the MAC is never
// written and never counts).
[[nodiscard]] std::vector<TConfigurationField> ChangedFields(const TKorvanWifiConfiguration& before,
                                                             const TKorvanWifiConfiguration& after);

} // namespace tessaro
