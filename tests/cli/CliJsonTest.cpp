// Texts and JSON of the command line: what a device's bytes look like on a
// terminal and in a file, and that a file gives back exactly those bytes.

#include "uCliJson.h"
#include "uCliText.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace tessaro {
namespace {

TEST(CliText, Utf8ValidityIsStrict)
{
    const struct {
        const char* Name;
        TByteString Bytes;
        bool Valid;
    } rows[] = {
        {"ASCII", "Workshop", true},
        {"empty", "", true},
        {"two-byte", "Caf\xC3\xA9", true},
        {"four-byte", "\xF0\x9F\x93\xB6", true},
        {"NUL inside", TByteString("a\0b", 3), true},
        {"Latin-1 byte", "Caf\xE9", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three-byte", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"cut short", "\xE2\x82", false},
        {"lone continuation", "\x80", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(IsValidUtf8(row.Bytes), row.Valid) << row.Name;
    }
}

// A device or sysfs string must not be able to move the cursor, clear the
// screen or hide a byte on the person's terminal.
TEST(CliText, TerminalEscapingShowsEveryByte)
{
    const struct {
        TByteString Bytes;
        const char* Shown;
    } rows[] = {
        {"Caf\xC3\xA9", "Caf\xC3\xA9"},
        {"Caf\xE9", "Caf\\xE9"},
        {"\x1B[2Jnet", "\\x1B[2Jnet"},
        {"tab\there", "tab\\x09here"},
        {"del\x7F", "del\\x7F"},
        {"c1\xC2\x9B", "c1\\xC2\\x9B"},
        {"back\\slash", "back\\\\slash"},
        {TByteString("nul\0", 4), "nul\\x00"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(EscapeForTerminal(row.Bytes), row.Shown);
    }
}

TEST(CliText, HexRoundTripAndRefusals)
{
    const TByteString all = [] {
        TByteString bytes;
        for (int i = 0; i < 256; ++i) {
            bytes.push_back(static_cast<char>(i));
        }
        return bytes;
    }();
    EXPECT_EQ(FromHex(ToHex(all)), all);
    EXPECT_EQ(ToHex("\x01\xAB"), "01ab");
    EXPECT_EQ(FromHex("01AB"), std::optional<TByteString>("\x01\xAB"));
    EXPECT_EQ(FromHex("abc"), std::nullopt);
    EXPECT_EQ(FromHex("zz"), std::nullopt);
}

TKorvanWifiConfiguration Sample()
{
    TKorvanWifiConfiguration configuration;
    configuration.SSID = "Caf\xE9-\"quoted\"";      // Latin-1: not UTF-8
    configuration.Password = "p\xC3\xA4ss\\word\n"; // UTF-8 with characters JSON escapes
    configuration.Security = 5;
    configuration.DHCP = true;
    configuration.IP = {192, 168, 1, 50};
    configuration.Mask = {255, 255, 255, 0};
    configuration.MAC = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x01};
    return configuration;
}

TEST(CliJson, ConfigurationKeysInTheDocumentedOrder)
{
    const TJsonObject withPassword = ConfigurationJson("/dev/hidraw0", "KV-1", Sample(), true);
    std::vector<std::string> keys;
    for (const auto& member : withPassword) {
        keys.push_back(member.first);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"node", "serial", "ssid_hex", "password", "security",
                                              "security_name", "dhcp", "ip", "mask", "mac"}));

    TKorvanWifiConfiguration unknownSecurity = Sample();
    unknownSecurity.Security = 9;
    const std::string text = FormatJson(ConfigurationJson("/dev/hidraw0", "KV-1", unknownSecurity, false));
    EXPECT_EQ(text.find("password"), std::string::npos);
    EXPECT_NE(text.find("\"security\": 9,\n  \"security_name\": null,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"mac\": \"00-1B-2C-3D-4E-01\"\n}"), std::string::npos) << text;
}

// An export read back by import gives the same bytes, whichever form each
// text took; and the file is JSON any other program can read.
TEST(CliJson, ExportImportRoundTripIsByteExact)
{
    const TKorvanWifiConfiguration configuration = Sample();
    const std::string text = FormatJson(ConfigurationJson("/dev/hidraw0", "KV-1", configuration, true));

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << text;
    EXPECT_EQ(document.object().value(QStringLiteral("ssid_hex")).toString(),
              QStringLiteral("436166e92d2271756f74656422"));

    const TJsonImport imported = ParseConfigurationJson(QByteArray::fromStdString(text));
    ASSERT_EQ(imported.Problem, "");
    EXPECT_EQ(imported.Change.SSID, configuration.SSID);
    EXPECT_EQ(imported.Change.Password, configuration.Password);
    EXPECT_EQ(imported.Change.Security, configuration.Security);
    EXPECT_EQ(imported.Change.DHCP, configuration.DHCP);
    EXPECT_EQ(imported.Change.IP, configuration.IP);
    EXPECT_EQ(imported.Change.Mask, configuration.Mask);
}

TEST(CliJson, ImportTakesNamesAndLeavesOutWhatTheFileLeavesOut)
{
    const TJsonImport imported = ParseConfigurationJson(R"j({"ssid": "Lab", "security": "wpa2 (aes)", "mac": "x"})j");
    ASSERT_EQ(imported.Problem, "");
    TConfigurationChange expected;
    expected.SSID = "Lab";
    expected.Security = 5;
    EXPECT_EQ(imported.Change, expected);

    const TJsonImport byName = ParseConfigurationJson(R"j({"security_name": "Open", "security_name2": 1})j");
    EXPECT_NE(byName.Problem.find("unknown key \"security_name2\""), std::string::npos);
    EXPECT_EQ(ParseConfigurationJson(R"j({"security": 4, "security_name": "WPA  (AES)"})j").Change.Security, 4);
    EXPECT_EQ(ParseConfigurationJson(R"j({"security_name": "WEP  (Shared)"})j").Change.Security, 2);
}

TEST(CliJson, ImportRefusesWhatItCannotSendAsWritten)
{
    const struct {
        const char* Text;
        const char* Problem;
    } rows[] = {
        {"not json", "The file is not JSON"},
        {"[]", "one JSON object"},
        {R"j({"pasword": "x"})j", "unknown key \"pasword\""},
        {R"j({"ssid": "a", "ssid_hex": "61"})j", "both \"ssid\" and \"ssid_hex\""},
        {R"j({"ssid": 5})j", "The key \"ssid\" must be a text."},
        {R"j({"ssid": "\ud800"})j", "The key \"ssid\" must be a text."},
        {R"j({"password_hex": "abc"})j", "\"password_hex\" must be a text of hexadecimal digit pairs"},
        {R"j({"security": 9})j", "The security value 9 in the file is not one of 0 to 7; leave security out"},
        {R"j({"security": 2.5})j", "must be a number from 0 to 7 or a security name"},
        {R"j({"security": "WPA3"})j", "not a known security name"},
        {R"j({"security": 5, "security_name": "Open"})j", "disagree"},
        {R"j({"dhcp": "on"})j", "The key \"dhcp\" must be true or false."},
        {R"j({"ip": "10.0.0"})j", "The IP address in the file is not a dotted IPv4 address."},
        {R"j({"mask": 24})j", "The net mask in the file is not a dotted IPv4 address."},
    };
    for (const auto& row : rows) {
        const TJsonImport imported = ParseConfigurationJson(row.Text);
        EXPECT_NE(imported.Problem.find(row.Problem), std::string::npos) << row.Text << " -> " << imported.Problem;
        EXPECT_TRUE(imported.Change.IsEmpty()) << row.Text;
    }
}

TEST(CliJson, StringsAreEscapedAndArraysFormatted)
{
    EXPECT_EQ(JsonString("a\"b\\c\x01\n"), "\"a\\\"b\\\\c\\u0001\\n\"");
    // Not valid UTF-8 (a sysfs string): still valid JSON.
    EXPECT_EQ(JsonString("Caf\xE9"), "\"Caf\xEF\xBF\xBD\"");
    EXPECT_EQ(FormatJson(std::vector<TJsonObject>{}), "[]\n");
    EXPECT_EQ(FormatJson(std::vector<TJsonObject>{{{"serial", std::string("KV-1")}, {"error", nullptr}}}),
              "[\n  {\n    \"serial\": \"KV-1\",\n    \"error\": null\n  }\n]\n");
}

} // namespace
} // namespace tessaro
