#include "uCliJson.h"

#include "uCliText.h"
#include "uNetAddress.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>

namespace tessaro {

namespace {

constexpr std::string_view kIndent = "  ";

void AppendEscapedCodePoints(std::string& out, TByteView text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint8_t byte = ByteAt(text, i);
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", byte);
                out += escape;
            } else {
                out.push_back(ToChar(byte));
            }
        }
    }
}

std::string ScalarText(const TJsonScalar& value)
{
    if (std::holds_alternative<std::nullptr_t>(value)) {
        return "null";
    }
    if (const bool* flag = std::get_if<bool>(&value)) {
        return *flag ? "true" : "false";
    }
    if (const int* number = std::get_if<int>(&value)) {
        return std::to_string(*number);
    }
    return JsonString(std::get<std::string>(value));
}

void AppendObject(std::string& out, const TJsonObject& object, std::string_view indent)
{
    if (object.empty()) {
        out += "{}";
        return;
    }
    out += "{\n";
    for (std::size_t i = 0; i < object.size(); ++i) {
        out.append(indent).append(kIndent);
        out += JsonString(object[i].first);
        out += ": ";
        out += ScalarText(object[i].second);
        out += i + 1 < object.size() ? ",\n" : "\n";
    }
    out.append(indent) += "}";
}

std::string Quoted(const QString& key)
{
    // Appended rather than "\"" + text: GCC 12 at -O2 with the distribution's
    // hardening flags warns (-Wrestrict) on a literal plus a string.
    std::string quoted(1, '"');
    quoted += key.toStdString();
    quoted += '"';
    return quoted;
}

// Text or hex form of one text setting; false with problem set when the file
// gives it wrongly.
bool ReadText(const QJsonObject& object, const QString& key, std::optional<TByteString>& value, std::string& problem)
{
    const QString hexKey = key + QStringLiteral("_hex");
    const bool hasText = object.contains(key);
    const bool hasHex = object.contains(hexKey);
    if (hasText && hasHex) {
        problem = "The file gives both " + Quoted(key) + " and " + Quoted(hexKey) + "; keep one.";
        return false;
    }
    if (hasText) {
        const QJsonValue text = object.value(key);
        // A lone surrogate (\ud800) has no UTF-8 form: it would be sent as
        // something other than what the file says.
        if (!text.isString() || !text.toString().isValidUtf16()) {
            problem = "The key " + Quoted(key) + " must be a text.";
            return false;
        }
        const QByteArray bytes = text.toString().toUtf8();
        value = TByteString(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    } else if (hasHex) {
        const QJsonValue hex = object.value(hexKey);
        std::optional<TByteString> bytes;
        if (hex.isString()) {
            bytes = FromHex(hex.toString().toStdString());
        }
        if (!bytes) {
            problem = "The key " + Quoted(hexKey) + " must be a text of hexadecimal digit pairs.";
            return false;
        }
        value = std::move(*bytes);
    }
    return true;
}

bool ReadAddress(const QJsonObject& object, const QString& key, const char* what, std::optional<TIPv4Bytes>& value,
                 std::string& problem)
{
    if (!object.contains(key)) {
        return true;
    }
    const QJsonValue text = object.value(key);
    std::optional<TIPv4Bytes> address;
    if (text.isString()) {
        const QByteArray bytes = text.toString().toUtf8();
        address = TextToIP(TByteView(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
    if (!address) {
        problem = std::string("The ") + what + " in the file is not a dotted IPv4 address.";
        return false;
    }
    value = address;
    return true;
}

bool ReadSecurity(const QJsonObject& object, std::optional<std::uint8_t>& value, std::string& problem)
{
    const auto parse = [&](const QJsonValue& entry, const QString& key) -> std::optional<std::uint8_t> {
        if (entry.isString()) {
            return ParseSecurity(entry.toString().toStdString());
        }
        const double number = entry.toDouble(-1);
        if (entry.isDouble() && number >= 0 && number <= 255 && std::floor(number) == number) {
            const auto security = static_cast<std::uint8_t>(number);
            if (SecurityName(security)) {
                return security;
            }
            problem = "The security value " + std::to_string(security)
                + " in the file is not one of 0 to 7; leave security out to keep each device's own.";
            return std::nullopt;
        }
        problem = "The key " + Quoted(key) + " must be a number from 0 to 7 or a security name.";
        return std::nullopt;
    };
    const QString securityKey = QStringLiteral("security");
    const QString nameKey = QStringLiteral("security_name");
    std::optional<std::uint8_t> byNumber;
    std::optional<std::uint8_t> byName;
    if (object.contains(securityKey)) {
        byNumber = parse(object.value(securityKey), securityKey);
        if (!byNumber) {
            if (problem.empty()) {
                problem = "The security in the file is not a known security name.";
            }
            return false;
        }
    }
    // The name export writes for a value above 7 is null: it names nothing.
    if (object.contains(nameKey) && !object.value(nameKey).isNull()) {
        const QJsonValue name = object.value(nameKey);
        byName = name.isString() ? ParseSecurity(name.toString().toStdString()) : std::nullopt;
        if (!byName) {
            problem = "The security_name in the file is not a security name.";
            return false;
        }
    }
    if (byNumber && byName && *byNumber != *byName) {
        problem = "The security and the security_name in the file disagree.";
        return false;
    }
    value = byNumber ? byNumber : byName;
    return true;
}

} // namespace

std::string JsonString(TByteView text)
{
    std::string out = "\"";
    if (IsValidUtf8(text)) {
        AppendEscapedCodePoints(out, text);
    } else {
        std::string repaired;
        for (const char c : text) {
            const auto byte = static_cast<std::uint8_t>(c);
            repaired += byte < 0x80 ? std::string(1, c) : std::string("\xEF\xBF\xBD");
        }
        AppendEscapedCodePoints(out, repaired);
    }
    out += "\"";
    return out;
}

std::string FormatJson(const TJsonObject& object)
{
    std::string out;
    AppendObject(out, object, "");
    out += "\n";
    return out;
}

std::string FormatJson(const std::vector<TJsonObject>& array)
{
    if (array.empty()) {
        return "[]\n";
    }
    std::string out = "[\n";
    for (std::size_t i = 0; i < array.size(); ++i) {
        out += kIndent;
        AppendObject(out, array[i], kIndent);
        out += i + 1 < array.size() ? ",\n" : "\n";
    }
    out += "]\n";
    return out;
}

void AddTextOrHex(TJsonObject& object, std::string_view key, TByteView bytes)
{
    if (IsValidUtf8(bytes)) {
        object.emplace_back(std::string(key), std::string(bytes));
    } else {
        object.emplace_back(std::string(key) + "_hex", ToHex(bytes));
    }
}

TJsonObject ConfigurationJson(std::string_view node, std::string_view serial,
                              const TKorvanWifiConfiguration& configuration, bool withPassword)
{
    TJsonObject object;
    object.emplace_back("node", std::string(node));
    object.emplace_back("serial", std::string(serial));
    AddTextOrHex(object, "ssid", configuration.SSID);
    if (withPassword) {
        AddTextOrHex(object, "password", configuration.Password);
    }
    object.emplace_back("security", static_cast<int>(configuration.Security));
    const std::optional<std::string_view> name = SecurityName(configuration.Security);
    object.emplace_back("security_name", name ? TJsonScalar(std::string(*name)) : TJsonScalar(nullptr));
    object.emplace_back("dhcp", configuration.DHCP);
    object.emplace_back("ip", IPToText(configuration.IP));
    object.emplace_back("mask", IPToText(configuration.Mask));
    object.emplace_back("mac", MACToText(configuration.MAC, "-"));
    return object;
}

TJsonImport ParseConfigurationJson(const QByteArray& text)
{
    TJsonImport result;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        result.Problem = "The file is not JSON: " + error.errorString().toStdString() + " at offset "
            + std::to_string(error.offset) + ".";
        return result;
    }
    if (!document.isObject()) {
        result.Problem = "The file must hold one JSON object, as export writes it.";
        return result;
    }
    const QJsonObject object = document.object();
    static const std::set<QString> kKnownKeys = {
        QStringLiteral("node"),          QStringLiteral("serial"), QStringLiteral("mac"),
        QStringLiteral("ssid"),          QStringLiteral("ssid_hex"), QStringLiteral("password"),
        QStringLiteral("password_hex"),  QStringLiteral("security"), QStringLiteral("security_name"),
        QStringLiteral("dhcp"),          QStringLiteral("ip"),     QStringLiteral("mask"),
    };
    for (auto entry = object.begin(); entry != object.end(); ++entry) {
        if (kKnownKeys.count(entry.key()) == 0) {
            result.Problem = "The file has the unknown key " + Quoted(entry.key()) + ".";
            return result;
        }
    }
    TConfigurationChange& change = result.Change;
    if (!ReadText(object, QStringLiteral("ssid"), change.SSID, result.Problem)
        || !ReadText(object, QStringLiteral("password"), change.Password, result.Problem)
        || !ReadSecurity(object, change.Security, result.Problem)
        || !ReadAddress(object, QStringLiteral("ip"), "IP address", change.IP, result.Problem)
        || !ReadAddress(object, QStringLiteral("mask"), "net mask", change.Mask, result.Problem)) {
        result.Change = {};
        return result;
    }
    if (object.contains(QStringLiteral("dhcp"))) {
        const QJsonValue dhcp = object.value(QStringLiteral("dhcp"));
        if (!dhcp.isBool()) {
            result.Problem = "The key \"dhcp\" must be true or false.";
            result.Change = {};
            return result;
        }
        change.DHCP = dhcp.toBool();
    }
    return result;
}

} // namespace tessaro
