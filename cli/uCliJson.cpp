#include "uCliJson.h"

#include "uCliText.h"
#include "uNetAddress.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>

namespace tessaro {

namespace {

constexpr std::string_view kIndent = "  ";

void AppendCodePointEscape(std::string& out, unsigned codePoint)
{
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", codePoint);
    out += escape;
}

// The code point of a valid two- or three-byte UTF-8 sequence.
unsigned CodePoint(TByteView sequence)
{
    // The masks drop the UTF-8 marker bits. For C2 85 that leaves 0x02 shifted to 0x80, joined
    // with 0x05: U+0085.
    if (sequence.size() == 2) {
        return ((ByteAt(sequence, 0) & 0x1FU) << 6) | (ByteAt(sequence, 1) & 0x3FU);
    }
    return ((ByteAt(sequence, 0) & 0x0FU) << 12) | ((ByteAt(sequence, 1) & 0x3FU) << 6) | (ByteAt(sequence, 2) & 0x3FU);
}

// text is valid UTF-8.
void AppendEscapedCodePoints(std::string& out, TByteView text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint8_t byte = ByteAt(text, i);
        // C1 controls start with C2 and the bidirectional overrides with E2, so other lead bytes
        // need no look. Continuation bytes lie between 0x80 and 0xBF and are never mistaken for a
        // start. As the text is valid, the sequence cut out below has its full length.
        if (byte >= 0xC2 && byte <= 0xE2) {
            const std::size_t length = byte < 0xE0 ? 2 : 3;
            const TByteView sequence = text.substr(i, length);
            if (IsHiddenControl(sequence)) {
                AppendCodePointEscape(out, CodePoint(sequence));
                // The loop's own increment steps over the last byte of the sequence.
                i += length - 1;
                continue;
            }
        }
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
            // Bytes from 0x80 up are copied one at a time, which puts a longer character back
            // together unchanged.
            if (byte < 0x20 || byte == 0x7F) {
                AppendCodePointEscape(out, byte);
            } else {
                out.push_back(ToChar(byte));
            }
        }
    }
}

// Declared ahead because objects hold values and values can hold objects.
void AppendValue(std::string& out, const TJsonValue& value, std::string_view indent, bool oneLine);

// indent is the indentation of the line on which the opening brace stands, already written by the
// caller; members go one step deeper and the closing brace returns to it. With oneLine it has no
// effect.
void AppendObject(std::string& out, const TJsonObject& object, std::string_view indent, bool oneLine)
{
    if (object.empty()) {
        out += "{}";
        return;
    }
    // A string of its own, because AppendValue gets only a view of it, which must stay valid while
    // nested objects are written.
    const std::string inner = oneLine ? std::string() : std::string(indent) + std::string(kIndent);
    out += oneLine ? "{" : "{\n";
    for (std::size_t i = 0; i < object.size(); ++i) {
        out += inner;
        out += JsonString(object[i].Key);
        out += ": ";
        AppendValue(out, object[i].Value, inner, oneLine);
        if (i + 1 < object.size()) {
            out += oneLine ? ", " : ",\n";
        } else if (!oneLine) {
            out += "\n";
        }
    }
    if (!oneLine) {
        out.append(indent);
    }
    out += "}";
}

// A nested object opens on its key's line, so it takes over that line's indentation. The last
// branch assumes an object: a type added to TJsonValue needs a branch above it, or std::get
// throws.
void AppendValue(std::string& out, const TJsonValue& value, std::string_view indent, bool oneLine)
{
    if (std::holds_alternative<std::nullptr_t>(value)) {
        out += "null";
    } else if (const bool* flag = std::get_if<bool>(&value)) {
        out += *flag ? "true" : "false";
    } else if (const int* number = std::get_if<int>(&value)) {
        out += std::to_string(*number);
    } else if (const std::string* text = std::get_if<std::string>(&value)) {
        out += JsonString(*text);
    } else {
        AppendObject(out, std::get<TJsonObject>(value), indent, oneLine);
    }
}

// A key as a message names it: escaped like device strings, since the key of
// a file may hold what a terminal would act on.
std::string Quoted(const QString& key)
{
    // Appended rather than "\"" + text: GCC 12 at -O2 with the distribution's
    // hardening flags warns (-Wrestrict) on a literal plus a string.
    std::string quoted(1, '"');
    quoted += EscapeForTerminal(key.toStdString());
    quoted += '"';
    return quoted;
}

// Text or hex form of one text setting, or the problem when the file gives it
// wrongly.
TCliStatus ReadText(const QJsonObject& object, const QString& key, std::optional<TByteString>& value)
{
    const QString hexKey = key + QStringLiteral("_hex");
    const bool hasText = object.contains(key);
    const bool hasHex = object.contains(hexKey);
    if (hasText && hasHex) {
        return FileProblem("The file gives both " + Quoted(key) + " and " + Quoted(hexKey) + "; keep one.");
    }
    if (hasText) {
        const QJsonValue text = object.value(key);
        // A lone surrogate (\ud800) has no UTF-8 form: it would be sent as
        // something other than what the file says.
        if (!text.isString() || !text.toString().isValidUtf16()) {
            return FileProblem("The key " + Quoted(key) + " must be a text.");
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
            return FileProblem("The key " + Quoted(hexKey) + " must be a text of hexadecimal digit pairs.");
        }
        value = std::move(*bytes);
    }
    return {};
}

TCliStatus ReadAddress(const QJsonObject& object, const QString& key, const char* what,
                       std::optional<TIPv4Bytes>& value)
{
    if (!object.contains(key)) {
        return {};
    }
    const QJsonValue text = object.value(key);
    std::optional<TIPv4Bytes> address;
    if (text.isString()) {
        const QByteArray bytes = text.toString().toUtf8();
        address = ParseDottedDecimal(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
    if (!address) {
        return FileProblem(std::string("The ") + what + " in the file is not a dotted IPv4 address.");
    }
    value = address;
    return {};
}

TCliStatus ReadSecurity(const QJsonObject& object, std::optional<std::uint8_t>& value)
{
    std::string problem;
    const auto parse = [&](const QJsonValue& entry, const QString& key) -> std::optional<std::uint8_t> {
        if (entry.isString()) {
            return ParseSecurity(entry.toString().toStdString());
        }
        // Any byte: export writes what the device holds, a value the list
        // does not know included, and that file must import.
        const double number = entry.toDouble(-1);
        if (entry.isDouble() && number >= 0 && number <= 255 && std::floor(number) == number) {
            return static_cast<std::uint8_t>(number);
        }
        problem = "The key " + Quoted(key) + " must be a number from 0 to 255 or a security name.";
        return std::nullopt;
    };
    const QString securityKey = QStringLiteral("security");
    const QString nameKey = QStringLiteral("security_name");
    std::optional<std::uint8_t> byNumber;
    std::optional<std::uint8_t> byName;
    if (object.contains(securityKey)) {
        byNumber = parse(object.value(securityKey), securityKey);
        if (!byNumber) {
            return FileProblem(problem.empty() ? "The security in the file is not a known security name." : problem);
        }
    }
    // The name export writes for a value above 7 is null: it names nothing.
    if (object.contains(nameKey) && !object.value(nameKey).isNull()) {
        const QJsonValue name = object.value(nameKey);
        byName = name.isString() ? ParseSecurity(name.toString().toStdString()) : std::nullopt;
        if (!byName) {
            return FileProblem("The security_name in the file is not a security name.");
        }
    }
    if (byNumber && byName && *byNumber != *byName) {
        return FileProblem("The security and the security_name in the file disagree.");
    }
    value = byNumber ? byNumber : byName;
    return {};
}

} // namespace

std::string JsonString(TByteView text)
{
    std::string out = "\"";
    if (IsValidUtf8(text)) {
        AppendEscapedCodePoints(out, text);
    } else {
        // One invalid byte costs the text all its non-ASCII characters, well-formed ones too: C3
        // A9 FF turns into three U+FFFD, one per byte. The result is valid UTF-8, as
        // AppendEscapedCodePoints requires.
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
    AppendObject(out, object, "", false);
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
        // Each object starts one step in and is told the same indentation, so that its closing
        // brace lines up.
        out += kIndent;
        AppendObject(out, array[i], kIndent, false);
        out += i + 1 < array.size() ? ",\n" : "\n";
    }
    out += "]\n";
    return out;
}

// Line breaks inside keys and texts are escaped, so the final newline is the only one and a reader
// can take the stream line by line.
std::string FormatJsonLine(const TJsonObject& object)
{
    std::string out;
    AppendObject(out, object, "", true);
    out += "\n";
    return out;
}

void AddTextOrHex(TJsonObject& object, std::string_view key, TByteView bytes)
{
    if (IsValidUtf8(bytes)) {
        object.push_back({std::string(key), std::string(bytes)});
    } else {
        object.push_back({std::string(key) + "_hex", ToHex(bytes)});
    }
}

// Members are printed in the order they are pushed here, so moving a block changes the output.
// node, serial and mac stay whatever omit names; the pass phrase needs withPassword and must not
// be in omit.
TJsonObject ConfigurationJson(std::string_view node, std::string_view serial,
                              const TKorvanWifiConfiguration& configuration, bool withPassword,
                              const std::vector<TConfigurationField>& omit)
{
    const auto kept = [&omit](TConfigurationField field) {
        return std::find(omit.begin(), omit.end(), field) == omit.end();
    };
    TJsonObject object;
    object.push_back({"node", std::string(node)});
    object.push_back({"serial", std::string(serial)});
    if (kept(TConfigurationField::SSID)) {
        AddTextOrHex(object, "ssid", configuration.SSID);
    }
    if (withPassword && kept(TConfigurationField::Password)) {
        AddTextOrHex(object, "password", configuration.Password);
    }
    if (kept(TConfigurationField::Security)) {
        object.push_back({"security", static_cast<int>(configuration.Security)});
        const std::optional<std::string_view> name = SecurityName(configuration.Security);
        // Both branches are made a TJsonValue because a string and nullptr have no common type.
        // ReadSecurity skips the null on the way back.
        object.push_back({"security_name", name ? TJsonValue(std::string(*name)) : TJsonValue(nullptr)});
    }
    if (kept(TConfigurationField::DHCP)) {
        object.push_back({"dhcp", configuration.DHCP});
    }
    if (kept(TConfigurationField::IP)) {
        object.push_back({"ip", IPToText(configuration.IP)});
    }
    if (kept(TConfigurationField::Mask)) {
        object.push_back({"mask", IPToText(configuration.Mask)});
    }
    object.push_back({"mac", MACToText(configuration.MAC, "-")});
    return object;
}

namespace {

// A walk over text that already parsed as JSON: only the shape of strings and
// nesting matters, the rest is skipped.
class TKeyWalk {
public:
    explicit TKeyWalk(const QByteArray& text)
        : Text_(text)
    {
        // The decoder takes a UTF-8 signature in front of the document.
        if (text.startsWith("\xEF\xBB\xBF")) {
            Position_ = 3;
        }
    }

    // The path to the first key that an object gives twice, that key last.
    std::optional<std::vector<QString>> FirstRepeated()
    {
        if (Value()) {
            return std::move(Path_);
        }
        return std::nullopt;
    }

private:
    [[nodiscard]] bool AtEnd() const { return Position_ >= Text_.size(); }
    [[nodiscard]] char At() const { return Text_[Position_]; }

    void SkipBlanks()
    {
        while (!AtEnd() && (At() == ' ' || At() == '\t' || At() == '\n' || At() == '\r')) {
            ++Position_;
        }
    }

    // The string starting at the position (a quote), decoded; the position
    // ends after it.
    QString TakeString()
    {
        const qsizetype start = Position_++;
        bool escaped = false;
        while (!AtEnd() && At() != '"') {
            escaped = escaped || At() == '\\';
            Position_ += At() == '\\' ? 2 : 1;
        }
        ++Position_;
        if (!escaped) {
            return QString::fromUtf8(Text_.constData() + start + 1, Position_ - start - 2);
        }
        // The decoder of the whole file decodes the escapes ("\u0073sid" is "ssid").
        return QJsonDocument::fromJson("[" + Text_.mid(start, Position_ - start) + "]").array().at(0).toString();
    }

    // True when the value at the position holds a repeated key.
    bool Value()
    {
        SkipBlanks();
        if (AtEnd()) {
            return false;
        }
        if (At() == '{') {
            return Object();
        }
        if (At() == '[') {
            return Array();
        }
        if (At() == '"') {
            (void)TakeString();
            return false;
        }
        while (!AtEnd() && At() != ',' && At() != '}' && At() != ']') {
            ++Position_;
        }
        return false;
    }

    bool Object()
    {
        ++Position_;
        std::set<QString> seen;
        for (;;) {
            SkipBlanks();
            if (AtEnd() || At() == '}') {
                ++Position_;
                return false;
            }
            if (At() == ',') {
                ++Position_;
                continue;
            }
            QString key = TakeString();
            const bool repeated = !seen.insert(key).second;
            Path_.push_back(std::move(key));
            if (repeated) {
                return true;
            }
            SkipBlanks();
            ++Position_; // the colon
            if (Value()) {
                return true;
            }
            Path_.pop_back();
        }
    }

    bool Array()
    {
        ++Position_;
        for (int index = 0;;) {
            SkipBlanks();
            if (AtEnd() || At() == ']') {
                ++Position_;
                return false;
            }
            if (At() == ',') {
                ++Position_;
                ++index;
                continue;
            }
            Path_.push_back(QStringLiteral("[%1]").arg(index));
            if (Value()) {
                return true;
            }
            Path_.pop_back();
        }
    }

    const QByteArray& Text_;
    qsizetype Position_ = 0;
    std::vector<QString> Path_;
};

} // namespace

std::optional<std::vector<QString>> FirstRepeatedKey(const QByteArray& text)
{
    return TKeyWalk(text).FirstRepeated();
}

std::string KeyPathText(const std::vector<QString>& path)
{
    std::string text;
    for (const QString& step : path) {
        // Array positions are the walk's own "[N]"; a key of that shape is quoted.
        if (step.startsWith(QLatin1Char('[')) && step.endsWith(QLatin1Char(']')) && !text.empty()) {
            text += step.toStdString();
            continue;
        }
        if (!text.empty()) {
            text += '.';
        }
        text += Quoted(step);
    }
    return text;
}

std::string RepeatedKeyProblem(const std::vector<QString>& path, const std::string& what)
{
    std::string problem = what + " gives the key " + Quoted(path.back()) + " more than once";
    if (path.size() > 1) {
        problem += " in " + KeyPathText(std::vector<QString>(path.begin(), path.end() - 1));
    }
    return problem + "; keep one.";
}

TJsonImport ParseConfigurationJson(const QByteArray& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        return FileProblem("The file is not JSON: " + error.errorString().toStdString() + " at offset "
                           + std::to_string(error.offset) + ".");
    }
    if (!document.isObject()) {
        return FileProblem("The file must hold one JSON object, as export writes it.");
    }
    if (const std::optional<std::vector<QString>> repeated = FirstRepeatedKey(text)) {
        return FileProblem(RepeatedKeyProblem(*repeated, "The file"));
    }
    const QJsonObject object = document.object();
    static const std::set<QString> kKnownKeys = {
        QStringLiteral("node"),         QStringLiteral("serial"),   QStringLiteral("mac"),
        QStringLiteral("ssid"),         QStringLiteral("ssid_hex"), QStringLiteral("password"),
        QStringLiteral("password_hex"), QStringLiteral("security"), QStringLiteral("security_name"),
        QStringLiteral("dhcp"),         QStringLiteral("ip"),       QStringLiteral("mask"),
    };
    for (auto entry = object.begin(); entry != object.end(); ++entry) {
        if (kKnownKeys.count(entry.key()) == 0) {
            return FileProblem("The file has the unknown key " + Quoted(entry.key()) + ".");
        }
    }
    TConfigurationChange change;
    // Each setting is read; the first one the file gives wrongly is told.
    for (const TCliStatus& read :
         {ReadText(object, QStringLiteral("ssid"), change.SSID),
          ReadText(object, QStringLiteral("password"), change.Password), ReadSecurity(object, change.Security),
          ReadAddress(object, QStringLiteral("ip"), "IP address", change.IP),
          ReadAddress(object, QStringLiteral("mask"), "net mask", change.Mask)}) {
        if (!read) {
            return *read.Problem();
        }
    }
    if (object.contains(QStringLiteral("dhcp"))) {
        const QJsonValue dhcp = object.value(QStringLiteral("dhcp"));
        if (!dhcp.isBool()) {
            return FileProblem("The key \"dhcp\" must be true or false.");
        }
        change.DHCP = dhcp.toBool();
    }
    return change;
}

} // namespace tessaro
