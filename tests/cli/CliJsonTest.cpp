// Texts and JSON of the command line: what a device's bytes look like on a
// terminal and in a file, and that a file gives back exactly those bytes.

#include "CommandPrinters.h"
#include "uCliJson.h"
#include "uCliText.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace tessaro {
namespace {

// Checks the helpers that turn device bytes into terminal text, hex and JSON, and the import that
// turns JSON back into settings. ConfigurationJson builds an ordered list of members, FormatJson
// writes it, and ParseConfigurationJson reads such a text into a change in which absent settings
// stay unset. A name that is not valid UTF-8 travels as hex digits, which is what keeps the round
// trip exact. Refused input yields a problem text and no value, so the tests check the problem
// before they use the result.
TEST(CliText, Utf8ValidityIsStrict)
{
    // The refused rows are byte patterns a lax decoder would accept. C0 AF and E0 80 AF both spell
    // the slash, 2F, in more bytes than it needs; ED A0 80 would be the surrogate U+D800; F4 90 80
    // 80 would be U+110000, one past the last code point; E2 82 lacks its third byte. The row with
    // a NUL passes its length, so that the bytes after the NUL count.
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
    // A backslash is itself doubled, so a device that really sends the four characters \\x1B
    // cannot be mistaken for one that sends the escape byte. Characters are judged whole but shown
    // byte by byte: C2 9B is the control U+009B and comes out as two escapes, while C2 A0 stays as
    // it is. Some literals are split because a C++ hex escape takes in every hex digit after it:
    // \\xAE followed by 1 would be read as one number.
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
        // What follows an override is shown reversed: "KV-\u202E1-VK" reads as "KV-KV-1".
        {"KV-\xE2\x80\xAE"
         "1-VK",
         "KV-\\xE2\\x80\\xAE"
         "1-VK"},
        {"a\xE2\x81\xA6"
         "b\xE2\x81\xA9",
         "a\\xE2\\x81\\xA6"
         "b\\xE2\\x81\\xA9"},
        {"\xE2\x80\xAA\xE2\x80\xAD", "\\xE2\\x80\\xAA\\xE2\\x80\\xAD"},
        // Their neighbours are ordinary characters: a no-break space, U+202F, U+2065, U+00A0.
        {"a\xC2\xA0"
         "b\xE2\x80\xAF"
         "c\xE2\x81\xA5",
         "a\xC2\xA0"
         "b\xE2\x80\xAF"
         "c\xE2\x81\xA5"},
        {"back\\slash", "back\\\\slash"},
        {TByteString("nul\0", 4), "nul\\x00"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(EscapeForTerminal(row.Bytes), row.Shown);
    }
}

TEST(CliText, HexRoundTripAndRefusals)
{
    // All 256 byte values, zero included, so the round trip would show a conversion that stops at
    // a NUL or mishandles bytes from 80 up, which are negative where char is signed.
    const TByteString all = [] {
        TByteString bytes;
        for (int i = 0; i < 256; ++i) {
            bytes.push_back(static_cast<char>(i));
        }
        return bytes;
    }();
    EXPECT_EQ(FromHex(ToHex(all)), all);
    // Output is in lower case while input is taken in either. An odd number of digits leaves half
    // a byte, so \"abc\" is refused just like a character that is no hex digit.
    EXPECT_EQ(ToHex("\x01\xAB"), "01ab");
    EXPECT_EQ(FromHex("01AB"), std::optional<TByteString>("\x01\xAB"));
    EXPECT_EQ(FromHex("abc"), std::nullopt);
    EXPECT_EQ(FromHex("zz"), std::nullopt);
}

// The two texts take different ways through JSON: the SSID has to go out as hex, and the pass
// phrase as a string with a quoted backslash and line break. Tests that need another security
// value change a copy.
TKorvanWifiConfiguration Sample()
{
    return {
        .SSID = "Caf\xE9-\"quoted\"",      // Latin-1: not UTF-8
        .Password = "p\xC3\xA4ss\\word\n", // UTF-8 with characters JSON escapes
        .Security = 5,
        .DHCP = true,
        .IP = {192, 168, 1, 50},
        .Mask = {255, 255, 255, 0},
        .MAC = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x01},
    };
}

TEST(CliJson, ConfigurationKeysInTheDocumentedOrder)
{
    // The order is checked on the member list itself; read back through Qt, the keys would come
    // out sorted.
    const TJsonObject withPassword = ConfigurationJson("/dev/hidraw0", "KV-1", Sample(), true);
    std::vector<std::string> keys;
    for (const auto& member : withPassword) {
        keys.push_back(member.Key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"node", "serial", "ssid_hex", "password", "security", "security_name",
                                              "dhcp", "ip", "mask", "mac"}));

    TKorvanWifiConfiguration unknownSecurity = Sample();
    // The byte 9 has no name in the list, so the number is written and the name is null.
    unknownSecurity.Security = 9;
    const std::string text = FormatJson(ConfigurationJson("/dev/hidraw0", "KV-1", unknownSecurity, false));
    EXPECT_EQ(text.find("password"), std::string::npos);
    // The match includes the line break and indent, so it also fixes that the two members stand
    // next to each other.
    EXPECT_NE(text.find("\"security\": 9,\n  \"security_name\": null,"), std::string::npos) << text;
    // The brace right after the address shows that mac is the last member, with no comma behind
    // it.
    EXPECT_NE(text.find("\"mac\": \"00-1B-2C-3D-4E-01\"\n}"), std::string::npos) << text;
}

// An export read back by import gives the same bytes, whichever form each
// text took; and the file is JSON any other program can read.
TEST(CliJson, ExportImportRoundTripIsByteExact)
{
    const TKorvanWifiConfiguration configuration = Sample();
    const std::string text = FormatJson(ConfigurationJson("/dev/hidraw0", "KV-1", configuration, true));

    // Qt's parser is a second reader, so the text is not judged by the tool's own import alone.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << text;
    // Byte by byte: 43 61 66 is \"Caf\", e9 the Latin-1 letter, 2d the hyphen, and 22 the
    // quotation mark on either side of \"quoted\".
    EXPECT_EQ(document.object().value(QStringLiteral("ssid_hex")).toString(),
              QStringLiteral("436166e92d2271756f74656422"));

    const TJsonImport imported = ParseConfigurationJson(QByteArray::fromStdString(text));
    // Fatal on purpose: the lines below reach into the value, which a refused import does not
    // have.
    ASSERT_EQ(imported.ProblemText(), "");
    EXPECT_EQ(imported->SSID, configuration.SSID);
    EXPECT_EQ(imported->Password, configuration.Password);
    EXPECT_EQ(imported->Security, configuration.Security);
    EXPECT_EQ(imported->DHCP, configuration.DHCP);
    EXPECT_EQ(imported->IP, configuration.IP);
    EXPECT_EQ(imported->Mask, configuration.Mask);
}

TEST(CliJson, ImportTakesNamesAndLeavesOutWhatTheFileLeavesOut)
{
    // The name is matched without regard to case and gives 5. The mac value is no address at all,
    // yet the import succeeds and the change below has no trace of it.
    const TJsonImport imported = ParseConfigurationJson(R"j({"ssid": "Lab", "security": "wpa2 (aes)", "mac": "x"})j");
    ASSERT_EQ(imported.ProblemText(), "");
    // Comparing with a whole change, in which just these two are set, proves that the import set
    // nothing else.
    TConfigurationChange expected;
    expected.SSID = "Lab";
    expected.Security = 5;
    EXPECT_EQ(*imported, expected);

    // The good key does not save the file: a single unknown one refuses all of it.
    const TJsonImport byName = ParseConfigurationJson(R"j({"security_name": "Open", "security_name2": 1})j");
    EXPECT_NE(byName.ProblemText().find("unknown key \"security_name2\""), std::string::npos);
    // Number and name may stand together as long as they mean the same value; the next line shows
    // that a name is enough by itself.
    EXPECT_EQ(ParseConfigurationJson(R"j({"security": 4, "security_name": "WPA  (AES)"})j")->Security, 4);
    EXPECT_EQ(ParseConfigurationJson(R"j({"security_name": "WEP  (Shared)"})j")->Security, 2);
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
        {R"j({"security": 256})j", "The key \"security\" must be a number from 0 to 255 or a security name."},
        {R"j({"security": -1})j", "must be a number from 0 to 255"},
        {R"j({"security": 2.5})j", "must be a number from 0 to 255 or a security name"},
        {R"j({"security": 9, "security_name": "Open"})j", "disagree"},
        // The last of two would win unseen: which one was meant cannot be known.
        {R"j({"ssid": "Lab", "dhcp": true, "ssid": "Garden"})j",
         "The file gives the key \"ssid\" more than once; keep one."},
        {R"j({"ssid": "Lab", "\u0073sid": "Garden"})j", "the key \"ssid\" more than once"},
        {R"j({"ssid": "a", "x": {"ssid": 1, "ssid": 2}, "ssid": "b"})j", "the key \"ssid\" more than once"},
        {"\xEF\xBB\xBF{\"dhcp\": true, \"dhcp\": false}", "the key \"dhcp\" more than once"},
        // A key is echoed as device strings are: escaped, never raw to the terminal.
        {R"j({"\u001b[2Jpass": "x"})j", "The file has the unknown key \"\\x1B[2Jpass\"."},
        {R"j({"k\u009b\u202e": 1})j", "unknown key \"k\\xC2\\x9B\\xE2\\x80\\xAE\""},
        {R"j({"security": "WPA3"})j", "not a known security name"},
        {R"j({"security": 5, "security_name": "Open"})j", "disagree"},
        {R"j({"dhcp": "on"})j", "The key \"dhcp\" must be true or false."},
        {R"j({"ip": "10.0.0"})j", "The IP address in the file is not a dotted IPv4 address."},
        {R"j({"mask": 24})j", "The net mask in the file is not a dotted IPv4 address."},
        // Only the canonical form: another reader of the file may take these otherwise.
        {R"j({"ip": "010.0.0.1"})j", "The IP address in the file is not a dotted IPv4 address."},
        {R"j({"ip": "10.0.0.1 "})j", "The IP address in the file is not a dotted IPv4 address."},
        {R"j({"mask": "0xff.0.0.0"})j", "The net mask in the file is not a dotted IPv4 address."},
    };
    for (const auto& row : rows) {
        const TJsonImport imported = ParseConfigurationJson(row.Text);
        EXPECT_NE(imported.ProblemText().find(row.Problem), std::string::npos)
            << row.Text << " -> " << imported.ProblemText();
        // A refusal gives no partial change, so the settings that were fine cannot be applied
        // without the one that was not.
        EXPECT_FALSE(imported.HasValue()) << row.Text;
    }
}

// What export writes, whatever the device holds, import takes back: any
// security byte, a value the list does not know included.
TEST(CliJson, ImportTakesEverySecurityByteExportWrites)
{
    // The values run from the lowest to the highest a byte can hold, and 9 is among them as one
    // known to have no name.
    for (const int security : {0, 7, 8, 9, 200, 255}) {
        TKorvanWifiConfiguration configuration = Sample();
        configuration.Security = static_cast<std::uint8_t>(security);
        const std::string text = FormatJson(ConfigurationJson("/dev/hidraw0", "KV-1", configuration, true));
        const TJsonImport imported = ParseConfigurationJson(QByteArray::fromStdString(text));
        EXPECT_EQ(imported.ProblemText(), "") << security;
        EXPECT_EQ(imported->Security, std::optional<std::uint8_t>(static_cast<std::uint8_t>(security)));
    }
    // A null name means that the number has none, so it does not contradict the 9, whereas the
    // name \"Open\" beside 9 is refused above.
    EXPECT_EQ(ParseConfigurationJson(R"j({"security": 9, "security_name": null})j")->Security, 9);
}

TEST(CliJson, OmittedSettingsAreLeftOutOfTheExport)
{
    // The last argument lists the settings to leave out, in no particular order. Omitting the SSID
    // also drops its ssid_hex form, while node, serial and mac describe the device and remain.
    const TJsonObject object = ConfigurationJson(
        "/dev/hidraw0", "KV-1", Sample(), true,
        {TConfigurationField::IP, TConfigurationField::Mask, TConfigurationField::DHCP, TConfigurationField::SSID});
    std::vector<std::string> keys;
    for (const TJsonMember& member : object) {
        keys.push_back(member.Key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"node", "serial", "password", "security", "security_name", "mac"}));
    // Leaving the pass phrase out wins over the true before it, which asks for it to be included.
    const TJsonObject noSecret = ConfigurationJson("/dev/hidraw0", "KV-1", Sample(), true,
                                                   {TConfigurationField::Password, TConfigurationField::Security});
    // Searching for the bare word also covers keys that merely begin with it, such as
    // security_name.
    EXPECT_EQ(FormatJson(noSecret).find("password"), std::string::npos);
    EXPECT_EQ(FormatJson(noSecret).find("security"), std::string::npos);
}

// The parser keeps the last of two equal keys at any depth; the walk finds
// the first such key and the way to it.
TEST(CliJson, FirstRepeatedKeyIsFoundAtEveryDepth)
{
    using TPath = std::vector<QString>;
    const struct {
        const char* Text;
        std::optional<TPath> Repeated;
        const char* Message; // what an import file is told
    } rows[] = {
        {"{}", std::nullopt, nullptr},
        {R"j({"a": 1, "b": [1, {"a": 2}], "c": "a"})j", std::nullopt, nullptr},
        {R"j({"a": "x\"a\": 1", "b": 2})j", std::nullopt, nullptr},
        {R"j({"a": {"b": 1}, "c": {"b": 2}})j", std::nullopt, nullptr},
        {R"j( { "a" : 1 , "b" : 2 , "a" : 3 } )j", TPath{"a"},
         "The file gives the key \"a\" more than once; keep one."},
        {R"j({"\u00e9": 1, "\u00E9": 2})j", TPath{QStringLiteral("\u00E9")}, nullptr},
        {R"j({"a": {"b": 1, "b": 2}})j", TPath{"a", "b"},
         "The file gives the key \"b\" more than once in \"a\"; keep one."},
        {R"j({"a": [{}, {"c": {"d": 1, "\u0064": 2}}]})j", TPath{"a", "[1]", "c", "d"},
         "The file gives the key \"d\" more than once in \"a\"[1].\"c\"; keep one."},
        {R"j([{"x": 1}, {"y": [1, 2], "y": 3}])j", TPath{"[1]", "y"}, nullptr},
        {"\xEF\xBB\xBF{\"a\": {\"\\u001b\": 1, \"\\u001B\": 2}}", TPath{"a", QString(QChar(0x1B))},
         "The file gives the key \"\\x1B\" more than once in \"a\"; keep one."},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(FirstRepeatedKey(row.Text), row.Repeated) << row.Text;
        // A row without a message checks only the walk; the others send the same text through
        // import to see how the path is worded.
        if (row.Message != nullptr) {
            EXPECT_EQ(ParseConfigurationJson(row.Text).ProblemText(), row.Message) << row.Text;
        }
    }
}

TEST(CliJson, StringsAreEscapedAndArraysFormatted)
{
    EXPECT_EQ(JsonString("a\"b\\c\x01\n"), "\"a\\\"b\\\\c\\u0001\\n\"");
    // C1 controls and bidirectional overrides as escapes; their neighbours as they are.
    EXPECT_EQ(JsonString("a\xC2\x80"
                         "b\xC2\x9F"
                         "c\xE2\x80\xAE"
                         "d\xE2\x81\xA9"
                         "e\xC2\xA0"
                         "f\xE2\x80\xAF"),
              "\"a\\u0080b\\u009fc\\u202ed\\u2069e\xC2\xA0"
              "f\xE2\x80\xAF\"");
    // Not valid UTF-8 (a sysfs string): still valid JSON.
    EXPECT_EQ(JsonString("Caf\xE9"), "\"Caf\xEF\xBF\xBD\"");
    EXPECT_EQ(FormatJson(std::vector<TJsonObject>{}), "[]\n");
    EXPECT_EQ(FormatJson(std::vector<TJsonObject>{{{"serial", std::string("KV-1")}, {"error", nullptr}}}),
              "[\n  {\n    \"serial\": \"KV-1\",\n    \"error\": null\n  }\n]\n");
    // Covers objects within objects and an empty one, which is written as {} without a line break
    // inside.
    const TJsonObject nested = {{"result", std::string("changed")},
                                {"changes", TJsonObject{{"dhcp", TJsonObject{{"old", false}, {"new", true}}}}},
                                {"empty", TJsonObject{}}};
    EXPECT_EQ(FormatJson(std::vector<TJsonObject>{nested}),
              "[\n  {\n    \"result\": \"changed\",\n    \"changes\": {\n      \"dhcp\": {\n        \"old\": false,\n"
              "        \"new\": true\n      }\n    },\n    \"empty\": {}\n  }\n]\n");
    // The same members in the one-line form: a space replaces each break and indent between
    // members, and the only line break is the one at the end.
    EXPECT_EQ(FormatJsonLine(nested),
              "{\"result\": \"changed\", \"changes\": {\"dhcp\": {\"old\": false, \"new\": true}}, \"empty\": {}}\n");
}

} // namespace
} // namespace tessaro
