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

// What is wrong with a text of a change, for the program to say in its own
// words and to point at the field.
enum class TTextProblem {
    TooLong,          // more bytes than the device's 30-byte field: it would keep only the last 30
    LeadingSpace,     // the device drops spaces in front, so it would not come back
    ControlCharacter, // a byte below 0x20 or 0x7F anywhere: a line break or tab from a file, an escape
    // The net mask's one bits are not one block from the top (255.0.255.0):
    // no network has such a mask.
    MaskNotContiguous,
};

struct TChangeProblem {
    TConfigurationField Field = TConfigurationField::SSID;
    TTextProblem Problem = TTextProblem::TooLong;

    friend bool operator==(const TChangeProblem&, const TChangeProblem&) = default;
};

// The rules every change obeys before anything is sent, in the window and on
// the command line alike; none when the device can keep the change as asked.
// Any security byte passes: a device may hold one the list does not know, and
// it must be possible to write it back.
[[nodiscard]] std::optional<TChangeProblem> ValidateChange(const TConfigurationChange& change);

// Whether mask is ones from the top, then zeros (0.0.0.0 and 255.255.255.255
// included).
[[nodiscard]] bool IsContiguousMask(const TIPv4Bytes& mask) noexcept;

// The problem in a sentence, for the command line ("The SSID begins with a
// space, which the device would drop.").
[[nodiscard]] std::string DescribeProblem(const TChangeProblem& problem);

// base with the named fields replaced; the MAC always stays base's.
[[nodiscard]] TKorvanWifiConfiguration ApplyChange(TKorvanWifiConfiguration base, const TConfigurationChange& change);

// The written fields in which after differs from before (the MAC is never
// written and never counts).
[[nodiscard]] std::vector<TConfigurationField> ChangedFields(const TKorvanWifiConfiguration& before,
                                                             const TKorvanWifiConfiguration& after);

// The 70 bytes of the write layout for wanted: the changed fields encoded, every
// other byte exactly as the device sent it in readData (76 bytes), so that a
// field nobody named goes back byte for byte (a DHCP byte of 2, filler that is
// not spaces). readData of another size gives EncodeConfiguration(wanted).
[[nodiscard]] TByteString EncodeChangedFields(TByteView readData, const TKorvanWifiConfiguration& wanted,
                                              const std::vector<TConfigurationField>& changed);

} // namespace tessaro
