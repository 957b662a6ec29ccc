#pragma once

#include "uByteString.h"
#include "uConfigurationChange.h"
#include "uKorvanWifiConfiguration.h"

#include <QByteArray>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tessaro {

// What the command line prints as JSON: flat objects whose keys keep the
// order they were added in (the documented order), alone or in an array.
using TJsonScalar = std::variant<std::nullptr_t, bool, int, std::string>;
using TJsonObject = std::vector<std::pair<std::string, TJsonScalar>>;

// A JSON string literal. Bytes that are not valid UTF-8 become U+FFFD; callers
// that must keep bytes exact use a _hex key instead (see AddTextOrHex).
[[nodiscard]] std::string JsonString(TByteView text);
[[nodiscard]] std::string FormatJson(const TJsonObject& object);
[[nodiscard]] std::string FormatJson(const std::vector<TJsonObject>& array);

// key with the text when its bytes are valid UTF-8, else key_hex with their hex
// digits, so that the bytes survive a round trip through the file.
void AddTextOrHex(TJsonObject& object, std::string_view key, TByteView bytes);

// The configuration as show --json and export print it, from node to mac;
// the pass phrase only when withPassword.
[[nodiscard]] TJsonObject ConfigurationJson(std::string_view node, std::string_view serial,
                                            const TKorvanWifiConfiguration& configuration, bool withPassword);

// Reads a configuration file as export writes it: the settings it names
// become the change (ssid or ssid_hex, password or password_hex, security as a
// number or a name, dhcp, ip, mask); node, serial and mac are ignored. Any
// other key is refused, so that a misspelt setting is not silently skipped.
struct TJsonImport {
    TConfigurationChange Change;
    std::string Problem; // empty when the file was read
};
[[nodiscard]] TJsonImport ParseConfigurationJson(const QByteArray& text);

} // namespace tessaro
