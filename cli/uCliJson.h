#pragma once

#include "uByteString.h"
#include "uCliProblem.h"
#include "uConfigurationChange.h"
#include "uKorvanWifiConfiguration.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tessaro {

// What the command line prints as JSON: objects whose keys keep the order they
// were added in (the documented order), alone or in an array; a value is a
// scalar or an object of its own.
struct TJsonMember;
using TJsonObject = std::vector<TJsonMember>;
using TJsonValue = std::variant<std::nullptr_t, bool, int, std::string, TJsonObject>;
struct TJsonMember {
    std::string Key;
    TJsonValue Value;
};

// A JSON string literal. Bytes that are not valid UTF-8 become U+FFFD; callers
// that must keep bytes exact use a _hex key instead (see AddTextOrHex). Control
// characters (C0, C1) and bidirectional overrides are written as \uXXXX, so that
// a terminal showing the JSON does not act on them.
[[nodiscard]] std::string JsonString(TByteView text);
// Indented, one member per line.
[[nodiscard]] std::string FormatJson(const TJsonObject& object);
[[nodiscard]] std::string FormatJson(const std::vector<TJsonObject>& array);
// The whole object on one line, for a stream of objects (apply --json).
[[nodiscard]] std::string FormatJsonLine(const TJsonObject& object);

// key with the text when its bytes are valid UTF-8, else key_hex with their hex
// digits, so that the bytes survive a round trip through the file.
void AddTextOrHex(TJsonObject& object, std::string_view key, TByteView bytes);

// The configuration as show --json and export print it, from node to mac;
// the pass phrase only when withPassword; the settings in omit left out.
[[nodiscard]] TJsonObject ConfigurationJson(std::string_view node, std::string_view serial,
                                            const TKorvanWifiConfiguration& configuration, bool withPassword,
                                            const std::vector<TConfigurationField>& omit = {});

// Reads a configuration file as export writes it: the settings it names
// become the change (ssid or ssid_hex, password or password_hex, security as a
// number 0 to 255 or a name, dhcp, ip, mask); node, serial and mac are ignored.
// Any other key, and a key given twice, is refused (File), so that a misspelt
// or doubled setting is not silently skipped or overruled.
using TJsonImport = TCliResult<TConfigurationChange>;
[[nodiscard]] TJsonImport ParseConfigurationJson(const QByteArray& text);

// The first key that an object gives twice, at any depth ("\u0073sid" and
// "ssid" are one key), for text that already parsed as JSON: the keys (and
// array positions, as "[N]") that lead to it, the repeated key last; none when
// no object repeats a key.
[[nodiscard]] std::optional<std::vector<QString>> FirstRepeatedKey(const QByteArray& text);
// Such a path for a message: "KV-1"."ip", "a"[2]."b".
[[nodiscard]] std::string KeyPathText(const std::vector<QString>& path);
// "<what> gives the key "b" more than once in "a"; keep one."
[[nodiscard]] std::string RepeatedKeyProblem(const std::vector<QString>& path, const std::string& what);

} // namespace tessaro
