// tessaro-cli as a user runs it: the real program, started as a process of
// its own among emulated hidraw nodes of a umockdev test bed (this test runs
// under umockdev-wrapper; the program inherits the test bed). What a device
// was sent is counted on the device's side, never taken from the program.

#include "CommandPrinters.h"
#include "FileAccessRights.h"
#include "TextRuleCases.h"
#include "Wait.h"
#include "uConfigurationChange.h"
#include "uConfigurationProtocol.h"
#include "uUmockdevTestbed.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tessaro::test {
namespace {

// Runs the command-line program as a child process and checks its exit code, its two output
// streams, and what the emulated devices received or now hold. The fixture builds the test bed
// first, and a test then adds its nodes. Expected texts name those nodes in the order added, from
// /dev/hidraw0. RunCli blocks until the program ends and returns this record; TRunningCli keeps
// the program going while a test plugs in devices or sends signals. Counts and stored settings
// come from the emulator, so they hold even where the program's own report is lost.
struct TCliRun {
    // Stands for a run without a normal exit: the program did not start or was ended by a signal.
    // A real exit code lies in 0 to 255, so -1 cannot match an expected one.
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

// Copies the bytes without decoding them, so invalid UTF-8 or control bytes in the program's
// output reach the comparisons unchanged.
std::string Text(const QByteArray& bytes)
{
    return bytes.toStdString();
}

// Runs tessaro-cli with arguments, input on its standard input; inChild runs
// in the child just before the program starts.
TCliRun RunCli(const QStringList& arguments, const QByteArray& input = {}, std::function<void()> inChild = {})
{
    QProcess process;
    // TESSARO_CLI has to be a string literal, because QStringLiteral builds its text at compile
    // time.
    process.setProgram(QStringLiteral(TESSARO_CLI));
    process.setArguments(arguments);
    if (inChild) {
        // Qt calls this in the forked child after it has set up the standard streams and before
        // exec, so a modifier can put its own descriptor over stdout or stderr. Between fork and
        // exec it should stay with async-signal-safe calls such as pipe, dup2 and close.
        process.setChildProcessModifier(inChild);
    }
    process.start();
    TCliRun run;
    if (!process.waitForStarted(10000)) {
        // The ASSERT macros return nothing and so cannot be used in a function that returns a
        // value. The failure is recorded here instead, and the caller gets a run whose exit code
        // is still -1.
        ADD_FAILURE() << "tessaro-cli did not start: " << process.errorString().toStdString();
        return run;
    }
    process.write(input);
    // The channel closes once the input is written, which gives the program its end of file.
    // Without it a program reading standard input to the end, as with --password-stdin or import
    // -, would wait until the time limit. With the default empty input the end of file comes at
    // once.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        // Kills and reaps the program, then goes on, so the output it produced so far still
        // appears in the caller's failure message.
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "tessaro-cli did not finish: " << arguments.join(QLatin1Char(' ')).toStdString();
    }
    run.Out = Text(process.readAllStandardOutput());
    run.Err = Text(process.readAllStandardError());
    // The exit code means something only after a normal exit; a crashed or killed program becomes
    // -1.
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// TCliRun. testing::PrintToString(run) then shows the exit code and both streams in failure
// messages.
void PrintTo(const TCliRun& run, std::ostream* out)
{
    *out << "exit " << run.ExitCode << "\n--- stdout\n" << run.Out << "--- stderr\n" << run.Err;
}

// An empty part is found in any text, so an expected message must not be empty or its check proves
// nothing.
bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TKorvanWifiConfiguration Settings(const char* ssid, std::uint8_t last)
{
    return {
        .SSID = ssid,
        .Password = "tin-roof-42",
        // Above the panel's list: must go back as read whenever it is not named.
        .Security = 9,
        .DHCP = false,
        .IP = {192, 168, 1, last},
        .Mask = {255, 255, 255, 0},
        .MAC = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, last},
    };
}

class CliTestbed : public testing::Test {
protected:
    // A fatal failure here makes GoogleTest leave out the test body, so no body runs while Testbed
    // is still empty.
    void SetUp() override
    {
        // The suite's main restarts it under umockdev-wrapper: a test that
        // finds no preload library is a fault, not a skip.
        ASSERT_TRUE(TUmockdevTestbed::IsPreloaded()) << "run this test under umockdev-wrapper";
        Testbed = std::make_unique<TUmockdevTestbed>();
    }

    // Adds a device of the kind the program looks for; whatever is not set here keeps the default
    // of the description. The tests pass announce as true for a device that appears while the
    // program is already watching. Devices added before the program starts are found without it.
    TEmulatedHidNode& AddModule(const std::string& serial, const TKorvanWifiConfiguration& configuration,
                                bool announce = false)
    {
        TEmulatedHidDescription description;
        description.SerialNumber = serial;
        description.Configuration = configuration;
        return Testbed->AddDevice(description, announce);
    }

    void AddKeypad() { Testbed->AddDevice(OtherKindDescription(), false); }

    // Copies the count out inside the callback, where the emulator is handed over. The count runs
    // on for the life of the node, so a test with several runs either compares it with a value
    // taken before or expects the sum.
    static std::size_t Requests(TEmulatedHidNode& node, std::uint8_t instruction)
    {
        std::size_t count = 0;
        node.WithEmulator([&](TDeviceEmulator& emulator) { count = emulator.RequestsReceived(instruction); });
        return count;
    }
    static std::size_t Writes(TEmulatedHidNode& node) { return Requests(node, kWriteInstruction); }
    static std::size_t Reads(TEmulatedHidNode& node) { return Requests(node, kReadInstruction); }

    // The stream is a temporary, so the file is flushed and closed by the end of the statement,
    // before the path reaches the program. Binary mode and the string's own length keep each byte
    // as given. Writing the same name again replaces the file.
    QString WriteFile(const char* name, const std::string& content) const
    {
        const QString path = Directory.filePath(QLatin1String(name));
        std::ofstream(path.toStdString(), std::ios::binary) << content;
        return path;
    }

    std::unique_ptr<TUmockdevTestbed> Testbed;
    // Removed with its contents when the test ends, so file names need to be unique only within
    // one test.
    QTemporaryDir Directory;
};

// A text that does not parse fails the test but still returns an empty document. Lookups on that
// give empty or undefined values, so the checks that follow fail in turn instead of crashing.
QJsonDocument Json(const std::string& text)
{
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document;
}

// Comparing whole key sets catches an extra key as well as a missing one, whatever their order in
// the object.
std::set<QString> Keys(const QJsonObject& object)
{
    const QStringList keys = object.keys();
    return std::set<QString>(keys.begin(), keys.end());
}

// Plain list numbers the matching devices, and --all adds the others with a dash in place of a
// number. The JSON form carries the same facts under fixed keys.
TEST_F(CliTestbed, ListShowsTheMatchingDevicesAsATableOrJson)
{
    TEmulatedHidNode& first = AddModule("KV-20471", Settings("Workshop", 50));
    AddModule("KV-20472", Settings("Lab", 51));
    AddKeypad();

    const TCliRun table = RunCli({"list"});
    ASSERT_EQ(table.ExitCode, 0) << testing::PrintToString(table);
    // Each column is as wide as its widest cell plus two spaces. "/dev/hidraw0" has 12 characters,
    // so NODE is padded to 14; the 14 characters of the vendor name make VENDOR 16 wide.
    EXPECT_EQ(table.Out, "#  NODE          VID/PID    VENDOR          PRODUCT      SERIAL\n"
                         "1  /dev/hidraw0  2047/0301  Korvan Systems  WiFi Module  KV-20471\n"
                         "2  /dev/hidraw1  2047/0301  Korvan Systems  WiFi Module  KV-20472\n");
    const TCliRun all = RunCli({"list", "--all"});
    // The keypad changes the widths: its vendor name has 16 characters, so that column grows from
    // 14. "USB Keypad" has 10 and is padded to the 11 of "WiFi Module", which leaves three spaces
    // before the serial number.
    EXPECT_TRUE(Contains(all.Out, "-  /dev/hidraw2  04D8/000A  Generic Controls  USB Keypad   GC-7781\n")) << all.Out;

    const TCliRun json = RunCli({"list", "--all", "--json"});
    ASSERT_EQ(json.ExitCode, 0);
    const QJsonArray devices = Json(json.Out).array();
    ASSERT_EQ(devices.size(), 3);
    const std::set<QString> keys = {"node", "vendor", "product", "vid", "pid", "serial"};
    for (const QJsonValue& device : devices) {
        // The keypad must have the same keys as the modules, so a program reading the list needs
        // no special case for a device of another kind.
        EXPECT_EQ(Keys(device.toObject()), keys);
    }
    const QJsonObject keypad = devices.at(2).toObject();
    EXPECT_EQ(keypad.value("node").toString(), "/dev/hidraw2");
    EXPECT_EQ(keypad.value("vid").toString(), "04D8");
    EXPECT_EQ(keypad.value("pid").toString(), "000A");
    EXPECT_EQ(keypad.value("vendor").toString(), "Generic Controls");
    EXPECT_EQ(keypad.value("product").toString(), "USB Keypad");
    EXPECT_EQ(keypad.value("serial").toString(), "GC-7781");
    // Listing must not talk to the device: after three runs it has received no report at all.
    EXPECT_EQ(first.OutputReportsReceived(), 0U);
}

TEST_F(CliTestbed, NoDeviceIsExitCodeThree)
{
    AddKeypad();
    for (const QStringList& arguments :
         {QStringList{"list"}, QStringList{"show"}, QStringList{"set", "--all", "--dhcp", "on"}}) {
        const TCliRun run = RunCli(arguments);
        EXPECT_EQ(run.ExitCode, 3) << testing::PrintToString(run);
        EXPECT_EQ(run.Err, "tessaro-cli: No device found!\n");
    }
    EXPECT_EQ(RunCli({"list", "--json"}).Out, "[]\n");
}

TEST_F(CliTestbed, ShowMasksThePassphraseUnlessAskedAndReadsOnce)
{
    TEmulatedHidNode& node = AddModule("KV-20471", Settings("Workshop", 50));

    const TCliRun text = RunCli({"show"});
    ASSERT_EQ(text.ExitCode, 0) << testing::PrintToString(text);
    EXPECT_EQ(text.Out, "Node:      /dev/hidraw0\n"
                        "Serial:    KV-20471\n"
                        "SSID:      Workshop\n"
                        "Password:  ********\n"
                        "Security:  9 (not in the list)\n"
                        "DHCP:      off\n"
                        "IP:        192.168.1.50\n"
                        "Net mask:  255.255.255.0\n"
                        "MAC:       00-1B-2C-3D-4E-32\n");
    EXPECT_TRUE(Contains(RunCli({"show", "--show-password"}).Out, "Password:  tin-roof-42\n"));

    const QJsonObject masked = Json(RunCli({"show", "--json"}).Out).object();
    EXPECT_EQ(Keys(masked),
              (std::set<QString>{"node", "serial", "ssid", "security", "security_name", "dhcp", "ip", "mask", "mac"}));
    EXPECT_TRUE(masked.value("security_name").isNull());
    const QJsonObject shown = Json(RunCli({"show", "KV-20471", "--json", "--show-password"}).Out).object();
    EXPECT_EQ(shown.value("password").toString(), "tin-roof-42");
    EXPECT_EQ(shown.value("security").toInt(), 9);
    EXPECT_EQ(shown.value("dhcp").toBool(true), false);
    EXPECT_EQ(shown.value("ip").toString(), "192.168.1.50");
    EXPECT_EQ(shown.value("mac").toString(), "00-1B-2C-3D-4E-32");

    EXPECT_EQ(Reads(node), 4U);
    EXPECT_EQ(Writes(node), 0U);
}

// Each setting alone; every other one, the unknown security value included,
// goes back as it was read. Each row stands alone: it counts its own writes,
// and a reply that comes late on a loaded machine is waited for (a deadline
// far beyond the default costs nothing when the reply comes in time).
TEST_F(CliTestbed, SetChangesTheNamedSettingOnly)
{
    const TKorvanWifiConfiguration stored = Settings("Workshop", 50);
    TEmulatedHidNode& node = AddModule("KV-20471", stored);
    const struct {
        QStringList Arguments;
        QByteArray Input;
        std::function<void(TKorvanWifiConfiguration&)> Expect;
    } rows[] = {
        {{"--ssid", "Garden"}, {}, [](auto& c) { c.SSID = "Garden"; }},
        {{"--ssid", QStringLiteral("Caf\u00E9 \u2615")}, {}, [](auto& c) { c.SSID = "Caf\xC3\xA9 \xE2\x98\x95"; }},
        {{"--password-stdin"}, "new pass phrase\n", [](auto& c) { c.Password = "new pass phrase"; }},
        {{"--no-password"}, {}, [](auto& c) { c.Password = ""; }},
        {{"--security", "WPA2 (MIXED)"}, {}, [](auto& c) { c.Security = 7; }},
        {{"--security", "0"}, {}, [](auto& c) { c.Security = 0; }},
        {{"--dhcp", "on"}, {}, [](auto& c) { c.DHCP = true; }},
        {{"--ip", "10.0.0.7"},
         {},
         [](auto& c) {
             c.IP = {10, 0, 0, 7};
         }},
        {{"--mask", "255.255.0.0"},
         {},
         [](auto& c) {
             c.Mask = {255, 255, 0, 0};
         }},
    };
    for (const auto& row : rows) {
        node.WithEmulator([&](TDeviceEmulator& emulator) { emulator.SetConfiguration(stored); });
        const std::size_t writesBefore = Writes(node);
        const TCliRun run = RunCli(QStringList{"set", "--timeout", "10000"} + row.Arguments, row.Input);
        const std::string line = row.Arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(run.ExitCode, 0) << line << "\n" << testing::PrintToString(run);
        // A pass phrase cleared is said in words.
        const bool cleared = row.Arguments.contains(QStringLiteral("--no-password"));
        EXPECT_EQ(run.Out, cleared ? "KV-20471  changed  pass phrase: cleared\n" : "KV-20471  changed\n") << line;
        EXPECT_EQ(Writes(node), writesBefore + 1) << line;
        TKorvanWifiConfiguration expected = stored;
        row.Expect(expected);
        EXPECT_EQ(node.Configuration(), expected) << line;
    }
}

// The program compares the requested values with those it has read and sends a write only for a
// difference. Running the same command twice therefore writes at most once.
TEST_F(CliTestbed, ValuesTheDeviceAlreadyHoldsAreNotWritten)
{
    const TKorvanWifiConfiguration stored = Settings("Workshop", 50);
    TEmulatedHidNode& node = AddModule("KV-20471", stored);
    // The pass phrase is compared as well: the line break after "tin-roof-42" is not part of it,
    // so it equals the stored one.
    const TCliRun text = RunCli({"set", "--ssid", "Workshop", "--dhcp", "off", "--password-stdin"}, "tin-roof-42\n");
    EXPECT_EQ(text.ExitCode, 0) << testing::PrintToString(text);
    EXPECT_EQ(text.Out, "KV-20471  unchanged\n");
    // Here "1" is the position shown by list, another way to name a device.
    const TCliRun json = RunCli({"set", "1", "--ip", "192.168.1.50", "--json"});
    EXPECT_EQ(json.ExitCode, 0);
    // Compared as raw text, since parsing would hide a change of key order or indentation. It also
    // fixes that an absent error is null and an absent change is an empty object, not a missing
    // key.
    EXPECT_EQ(json.Out, "[\n  {\n    \"node\": \"/dev/hidraw0\",\n    \"serial\": \"KV-20471\",\n"
                        "    \"result\": \"unchanged\",\n    \"dry_run\": false,\n    \"changes\": {},\n"
                        "    \"error\": null,\n    \"error_code\": null\n  }\n]\n");
    EXPECT_EQ(Writes(node), 0U);
    EXPECT_EQ(node.Configuration(), stored);
}

TEST_F(CliTestbed, DryRunShowsWhatWouldChangeAndWritesNothing)
{
    TEmulatedHidNode& node = AddModule("KV-20471", Settings("Workshop", 50));
    const TCliRun run =
        RunCli({"set", "--ssid", "Garden", "--security", "5", "--password-stdin", "--dry-run"}, "other\n");
    EXPECT_EQ(run.ExitCode, 0) << testing::PrintToString(run);
    EXPECT_EQ(run.Out, "KV-20471  would change\n"
                       "    ssid      \"Workshop\"           ->  \"Garden\"\n"
                       "    password  ********             ->  ********\n"
                       "    security  9 (not in the list)  ->  5 (WPA2 (AES))\n");
    EXPECT_FALSE(Contains(run.Out + run.Err, "tin-roof") || Contains(run.Out + run.Err, "other"));
    const TCliRun json = RunCli({"set", "--dhcp", "on", "--password-stdin", "--dry-run", "--json"}, "other\n");
    EXPECT_FALSE(Contains(json.Out, "tin-roof") || Contains(json.Out, "other")) << json.Out;
    const QJsonObject result = Json(json.Out).array().at(0).toObject();
    EXPECT_EQ(result.value("result").toString(), "changed");
    EXPECT_TRUE(result.value("dry_run").toBool());
    EXPECT_EQ(result.value("changes").toObject(), (QJsonObject{{"password", QJsonObject{{"changed", true}}},
                                                               {"dhcp", QJsonObject{{"old", false}, {"new", true}}}}));
    EXPECT_EQ(Writes(node), 0U);
    EXPECT_EQ(Reads(node), 2U);
}

// Whatever is wrong with the command line or its input is found before any
// device is asked anything; with --json, a program is told as well.
TEST_F(CliTestbed, InvalidInputSendsNothingAndIsExitCodeTwo)
{
    TEmulatedHidNode& node = AddModule("KV-20471", Settings("Workshop", 50));
    const QString twoLines = WriteFile("two-lines", "first\nsecond\n");
    const QString empty = WriteFile("empty", "");
    const QString marked = WriteFile("marked", "\xEF\xBB\xBF"
                                               "first\n");
    const QString badImport = WriteFile("bad.json", R"j({"ssid": "Lab", "ip": "10.0.0"})j");
    const QString typo = WriteFile("typo.json", R"j({"pasword": "x"})j");
    const QString twice = WriteFile("twice.json", R"j({"ssid": "Lab", "ssid": "Garden"})j");
    const QString onlyAddress = WriteFile("address.json", R"j({"ip": "10.0.0.9", "dhcp": false})j");
    const QString gapMask = WriteFile("gap-mask.json", R"j({"mask": "255.0.255.0"})j");
    const QString octal = WriteFile("octal.json", R"j({"ip": "010.0.0.9"})j");
    const QString twiceInEntry = WriteFile(
        "twice-in-entry.csv.json", R"j({"KV-20471": {"ip": "10.0.0.1", "mask": "255.0.0.0", "ip": "10.0.0.2"}})j");
    const QString readOnly = WriteFile("read-only.json", "old");
    ::chmod(readOnly.toLocal8Bit().constData(), 0444);
    const QString pipe = Directory.filePath("pipe");
    ::mkfifo(pipe.toLocal8Bit().constData(), 0600);
    const struct {
        QStringList Arguments;
        QByteArray Input;
        const char* Problem;
        const char* Code; // with --json among the arguments: what a program is told
    } rows[] = {
        {{"set", "--ip", "192.168.1", "--json"},
         {},
         "The IP address \"192.168.1\" is not a dotted IPv4 address.",
         "invalid_value"},
        {{"set", "--ssid", QString(31, QLatin1Char('s'))}, {}, "The SSID is longer than 30 bytes.", nullptr},
        {{"set", "--all", "--ssid", "", "--json"}, {}, "The SSID is empty", "invalid_value"},
        {{"set", "--security", "8"}, {}, "The security \"8\" is not 0 to 7", nullptr},
        {{"set", "--password-stdin"}, QByteArray(31, 'p') + "\n", "The password is longer than 30 bytes.", nullptr},
        {{"set", "--password-stdin"}, "first\nsecond\n", "more than one line", nullptr},
        // Nothing typed, a pipe whose writer failed, an empty file, /dev/null:
        // never a request to clear the pass phrase.
        {{"set", "--all", "--password-stdin", "--json"},
         "",
         "The password from standard input is empty; to clear the password, give --no-password.",
         "invalid_value"},
        {{"set", "--password-stdin"}, "\n", "The password from standard input is empty", nullptr},
        {{"set", "--password-file", empty}, {}, "empty is empty; to clear the password, give --no-password.", nullptr},
        {{"set", "--password-file", "/dev/null"}, {}, "The password in /dev/null is empty", nullptr},
        {{"set", "--password-file", marked, "--json"}, {}, "begins with a byte-order mark", "file"},
        {{"set", "--password-file", twoLines}, {}, "more than one line", nullptr},
        {{"set", "--password-file", "/nonexistent/pass", "--json"}, {}, "Cannot read /nonexistent/pass", "file"},
        {{"set", "--password", "secret", "--json"}, {}, "Unknown option 'password'", "usage"},
        {{"set", "--dhcp", "on", "--timeout", "50"}, {}, "--timeout takes milliseconds from 200", nullptr},
        {{"import", badImport}, {}, "The IP address in the file is not a dotted IPv4 address.", nullptr},
        {{"import", "--all", typo, "--json"}, {}, "unknown key \"pasword\"", "file"},
        {{"import", twice, "--json"}, {}, "The file gives the key \"ssid\" more than once; keep one.", "file"},
        {{"import", "-"}, "{}", "The file names no setting to write.", nullptr},
        {{"import", gapMask, "--json"}, {}, "The net mask is not contiguous", "invalid_value"},
        {{"import", octal}, {}, "The IP address in the file is not a dotted IPv4 address.", nullptr},
        {{"set", "--mask", "255.0.255.0"}, {}, "The net mask is not contiguous", nullptr},
        {{"set", "--ip", "0x0a.0.0.1"}, {}, "is not a dotted IPv4 address", nullptr},
        {{"import", onlyAddress, "--addresses", twiceInEntry},
         {},
         "The address table gives the key \"ip\" more than once in \"KV-20471\"; keep one.",
         nullptr},
        {{"import", onlyAddress, "--omit", "ip,mask,dhcp"}, {}, "no setting to write besides those of --omit", nullptr},
        {{"apply", typo, "--watch", "--json"}, {}, "unknown key \"pasword\"", "file"},
        {{"apply", typo, "--omit", "netmask"}, {}, "--omit takes settings from", nullptr},
        {{"apply", typo, "--frob", "--json"}, {}, "Unknown option 'frob'", "usage"},
        // The export's target is found unfit before the device is read.
        {{"export", "--output", Directory.path()}, {}, "is a directory.", nullptr},
        {{"export", "--output", Directory.filePath("missing/master.json")}, {}, "missing does not exist.", nullptr},
        {{"export", "--output", readOnly}, {}, "read-only.json is read-only; give --force to replace it.", nullptr},
        {{"export", "--output", pipe}, {}, "pipe is a pipe; export writes only regular files", nullptr},
        {{"frob"}, {}, "Unknown command \"frob\"", nullptr},
        // Refused before any command is understood: still the object a program reads.
        {{"frob", "--json"}, {}, "Unknown command \"frob\"", "usage"},
        {{"apply", "--frob", "x.json", "--json"}, {}, "Unknown option 'frob'", "usage"},
    };
    for (const auto& row : rows) {
        const TCliRun run = RunCli(row.Arguments, row.Input);
        const std::string line = row.Arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(run.ExitCode, 2) << line << "\n" << testing::PrintToString(run);
        EXPECT_TRUE(Contains(run.Err, row.Problem)) << line << "\n" << run.Err;
        if (row.Code == nullptr) {
            EXPECT_EQ(run.Out, "") << line;
        } else {
            // apply --json is a stream of one-line objects, its failures too.
            if (row.Arguments.first() == QLatin1String("apply")) {
                EXPECT_EQ(std::count(run.Out.begin(), run.Out.end(), '\n'), 1) << line << "\n" << run.Out;
            }
            const QJsonObject problem = Json(run.Out).object();
            EXPECT_EQ(Keys(problem), (std::set<QString>{"error", "error_code"})) << line;
            EXPECT_EQ(problem.value("error_code").toString().toStdString(), row.Code) << line;
            EXPECT_TRUE(Contains(problem.value("error").toString().toStdString(), row.Problem)) << line;
        }
        EXPECT_FALSE(Contains(run.Err, "secret") || Contains(run.Err, "first")) << line;
    }
    EXPECT_EQ(node.OutputReportsReceived(), 0U);
    std::ifstream untouched(readOnly.toStdString());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(untouched), {}), "old");

    // Replacing a read-only export is asked for in so many words.
    const TCliRun forced = RunCli({"export", "--output", readOnly, "--force"});
    EXPECT_EQ(forced.ExitCode, 0) << testing::PrintToString(forced);
    std::ifstream replaced(readOnly.toStdString());
    EXPECT_TRUE(Contains(std::string(std::istreambuf_iterator<char>(replaced), {}), "\"ssid\": \"Workshop\""));
}

// Serves two purposes: it builds the values of the ssid_hex and password_hex keys, and it makes
// byte differences readable in failure messages. "Lab" becomes 4c6162.
std::string Hex(const std::string& bytes)
{
    return QByteArray::fromStdString(bytes).toHex().toStdString();
}

// The window and tessaro-cli refuse and accept the same texts: the shared
// table, through every way a text reaches the program (an argument, a pass
// phrase file or standard input, an import file in hex). A refused text sends
// nothing; an accepted one lands byte for byte.
TEST_F(CliTestbed, SetFollowsTheSharedTextRules)
{
    TEmulatedHidNode& node = AddModule("KV-20471", Settings("Workshop", 50));
    for (const test::TTextRuleCase& row : test::kTextRuleCases) {
        const bool ssid = row.Field == TConfigurationField::SSID;
        const std::string key = ssid ? "ssid_hex" : "password_hex";
        const QString hexFile = WriteFile("text.json", "{\"" + key + "\": \"" + Hex(row.Text) + "\"}");
        struct TRoute {
            QStringList Arguments;
            QByteArray Input;
            bool Intact; // the text arrives as it is (a file's line break is not part of it)
        };
        std::vector<TRoute> routes = {{{"import", hexFile}, {}, true}};
        const QByteArray line = QByteArray::fromStdString(row.Text) + "\n";
        const bool oneLine = row.Text.find('\n') == std::string::npos;
        if (ssid) {
            routes.push_back({{"set", "--ssid", QString::fromStdString(row.Text)}, {}, true});
        } else {
            routes.push_back({{"set", "--password-file", WriteFile("pass", line.toStdString())}, {}, oneLine});
            routes.push_back({{"set", "--password-stdin"}, line, oneLine});
        }
        for (const TRoute& route : routes) {
            const std::size_t sent = node.OutputReportsReceived();
            const TCliRun run = RunCli(route.Arguments, route.Input);
            const std::string how = std::string(row.Name) + " via " + route.Arguments.first().toStdString() + " "
                                    + route.Arguments.at(1).toStdString();
            if (row.Problem) {
                EXPECT_EQ(run.ExitCode, 2) << how << "\n" << testing::PrintToString(run);
                EXPECT_EQ(node.OutputReportsReceived(), sent) << how;
                EXPECT_TRUE(Contains(run.Err, ssid ? "SSID" : "password")) << how << "\n" << run.Err;
                if (route.Intact) {
                    EXPECT_TRUE(Contains(run.Err, DescribeProblem({row.Field, *row.Problem}))) << how << "\n"
                                                                                               << run.Err;
                }
            } else {
                EXPECT_EQ(run.ExitCode, 0) << how << "\n" << testing::PrintToString(run);
                EXPECT_EQ(ssid ? node.Configuration().SSID : node.Configuration().Password, row.Text) << how;
            }
        }
    }
}

// A DHCP byte of 2 and NUL filler in front of the SSID are what no field
// names exactly: a set or import that does not name them must send them back
// as the device gave them.
TEST_F(CliTestbed, UnnamedBytesGoBackAsRead)
{
    // Works on the raw record, because decoded settings could not show these bytes: a DHCP byte of
    // 2 and one of 1 may both read as "on".
    TEmulatedHidNode& node = AddModule("KV-20471", Settings("Workshop", 50));
    TByteString record;
    node.WithEmulator([&record](TDeviceEmulator& emulator) {
        record = emulator.Record();
        // Keeps the SSID field at its 30 bytes: 22 NUL bytes and the 8 of "Workshop". A different
        // length would shift all the fields after it.
        record.replace(0, 30, TByteString(22, '\0') + "Workshop");
        record[61] = '\x02';
    });
    const QString file = WriteFile("address.json", R"j({"ip": "10.0.0.9"})j");
    // The offsets are those of the raw record: security at 60, DHCP at 61, the IP in 62 to 65. The
    // address bytes contain zeros, so their string is given its length of 4; without it, it would
    // end after the first byte.
    const struct {
        QStringList Arguments;
        std::size_t Offset; // of the field that changes, with its new bytes
        TByteString Value;
    } rows[] = {
        {{"set", "--security", "3"}, 60, "\x03"},
        {{"import", file}, 62, TByteString("\x0A\x00\x00\x09", 4)},
    };
    for (const auto& row : rows) {
        // Each row starts from the prepared record, so the security changed by the first does not
        // appear in the second.
        node.WithEmulator([&record](TDeviceEmulator& emulator) { emulator.SetRecord(record); });
        const TCliRun run = RunCli(row.Arguments);
        EXPECT_EQ(run.ExitCode, 0) << testing::PrintToString(run);
        TByteString expected = record;
        // Only the named field differs from the record the device gave. For --security 3 that is
        // the single byte at 60; the 2 at 61 and the filler in front of the SSID must still be
        // there.
        expected.replace(row.Offset, row.Value.size(), row.Value);
        TByteString stored;
        node.WithEmulator([&stored](TDeviceEmulator& emulator) { stored = emulator.Record(); });
        EXPECT_EQ(Hex(stored), Hex(expected)) << row.Arguments.join(QLatin1Char(' ')).toStdString();
    }
}

// The README's provisioning example stamped one static address on every
// device. A file (or --ip with --all) that sets an address goes to one device
// per run; --omit ip,mask,dhcp keeps each device's own.
TEST_F(CliTestbed, AnAddressGoesToOneDevicePerRun)
{
    TKorvanWifiConfiguration master = Settings("Line-3", 50);
    master.Security = 5;
    TEmulatedHidNode& first = AddModule("KV-1", master);
    const QString file = Directory.filePath("master.json");
    ASSERT_EQ(RunCli({"export", "KV-1", "--output", file}).ExitCode, 0);
    // One device present: the address is that device's.
    EXPECT_EQ(RunCli({"apply", file}).ExitCode, 0);
    EXPECT_EQ(RunCli({"set", "--all", "--ip", "192.168.1.50"}).ExitCode, 0);

    TEmulatedHidNode& second = AddModule("KV-2", Settings("Old", 51));
    const struct {
        QStringList Arguments;
        const char* Problem;
    } refused[] = {
        {{"apply", file, "--json"},
         "The file sets an IP address, which would give 2 devices the same address; give "
         "--omit ip,mask,dhcp to keep each device's own, --addresses TABLE to give each "
         "its own, or name one DEVICE."},
        {{"apply", file, "--watch", "--json"}, "which would give every device plugged in the same address"},
        {{"import", "--all", file, "--json"}, "give --omit ip,mask,dhcp"},
        {{"import", "--all", file, "--omit", "mask,dhcp", "--json"}, "give --omit ip,mask,dhcp"},
        {{"set", "--all", "--ip", "10.0.0.1", "--json"}, "--ip with --all would give 2 devices the same IP address"},
    };
    for (const auto& row : refused) {
        const TCliRun run = RunCli(row.Arguments);
        const std::string line = row.Arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(run.ExitCode, 2) << line << "\n" << testing::PrintToString(run);
        EXPECT_TRUE(Contains(run.Err, row.Problem)) << line << "\n" << run.Err;
        EXPECT_EQ(Json(run.Out).object().value("error_code").toString(), "static_address") << line;
    }
    EXPECT_EQ(Writes(first) + Writes(second), 0U);

    const TCliRun applied = RunCli({"apply", file, "--omit", "ip,mask,dhcp"});
    EXPECT_EQ(applied.ExitCode, 0) << testing::PrintToString(applied);
    EXPECT_EQ(second.Configuration().SSID, "Line-3");
    EXPECT_EQ(second.Configuration().Security, 5);
    EXPECT_EQ(second.Configuration().IP, (TIPv4Bytes{192, 168, 1, 51}));
    // A file exported without them goes to every device as it is.
    const QString shared = Directory.filePath("shared.json");
    ASSERT_EQ(RunCli({"export", "KV-1", "--output", shared, "--omit", "ip,mask,dhcp"}).ExitCode, 0);
    const QJsonObject exported = Json([&] {
                                     std::ifstream stream(shared.toStdString());
                                     return std::string(std::istreambuf_iterator<char>(stream), {});
                                 }())
                                     .object();
    EXPECT_FALSE(exported.contains("ip") || exported.contains("mask") || exported.contains("dhcp"));
    EXPECT_EQ(RunCli({"import", "--all", shared}).ExitCode, 0);
    // Named: the address is that one device's.
    EXPECT_EQ(RunCli({"import", "KV-2", file}).ExitCode, 0);
    EXPECT_EQ(second.Configuration().IP, (TIPv4Bytes{192, 168, 1, 50}));
}

// --addresses: each device gets the address its serial number has in the
// table, in place of the file's; one the table does not name is left alone,
// never opened, and fails.
TEST_F(CliTestbed, AddressTableGivesEachDeviceItsOwnAddress)
{
    // Listed in the other order than the table, so that order cannot stand in for serial numbers.
    TEmulatedHidNode& second = AddModule("KV-2", Settings("Old", 2));
    TEmulatedHidNode& first = AddModule("KV-1", Settings("Old", 1));
    const TKorvanWifiConfiguration strangerBefore = Settings("Old", 3);
    TEmulatedHidNode& stranger = AddModule("KV-3", strangerBefore);
    const TKorvanWifiConfiguration unnamedBefore = Settings("Old", 4);
    TEmulatedHidNode& unnamed = AddModule("", unnamedBefore);
    const QString file =
        WriteFile("master.json", R"j({"ssid": "Line-3", "dhcp": false, "ip": "192.168.1.99", "mask": "255.0.0.0"})j");
    const QString csv =
        WriteFile("table.csv", "serial,ip,mask\nKV-1,10.1.0.11,255.255.0.0\nKV-2,10.1.0.12,255.255.255.0\n");

    const TCliRun run = RunCli({"import", "--all", file, "--addresses", csv, "--json"});
    EXPECT_EQ(run.ExitCode, 1) << testing::PrintToString(run);
    const QJsonArray results = Json(run.Out).array();
    ASSERT_EQ(results.size(), 4) << run.Out;
    const char* expected[][3] = {{"KV-2", "changed", ""},
                                 {"KV-1", "changed", ""},
                                 {"KV-3", "failed", "no_address"},
                                 {"", "failed", "no_address"}};
    for (qsizetype i = 0; i < results.size(); ++i) {
        const QJsonObject result = results.at(i).toObject();
        EXPECT_EQ(result.value("serial").toString(), expected[i][0]);
        EXPECT_EQ(result.value("result").toString(), expected[i][1]) << expected[i][0];
        EXPECT_EQ(result.value("error_code").toString(), expected[i][2]) << expected[i][0];
    }
    EXPECT_EQ(results.at(2).toObject().value("error").toString(),
              "the address table has no entry for it; it was left alone");
    EXPECT_TRUE(Contains(run.Err, "KV-3 (/dev/hidraw2): the address table has no entry for it")) << run.Err;
    EXPECT_TRUE(Contains(run.Err, "/dev/hidraw3 (/dev/hidraw3): it has no serial number")) << run.Err;
    EXPECT_EQ(first.Configuration().IP, (TIPv4Bytes{10, 1, 0, 11}));
    EXPECT_EQ(first.Configuration().Mask, (TIPv4Bytes{255, 255, 0, 0}));
    EXPECT_EQ(second.Configuration().IP, (TIPv4Bytes{10, 1, 0, 12}));
    EXPECT_EQ(second.Configuration().Mask, (TIPv4Bytes{255, 255, 255, 0}));
    for (TEmulatedHidNode* node : {&first, &second}) {
        EXPECT_EQ(node->Configuration().SSID, "Line-3");
        EXPECT_FALSE(node->Configuration().DHCP);
    }
    // Left alone: not even opened.
    EXPECT_EQ(stranger.OutputReportsReceived() + unnamed.OutputReportsReceived(), 0U);
    EXPECT_EQ(stranger.Configuration(), strangerBefore);
    EXPECT_EQ(unnamed.Configuration(), unnamedBefore);

    // The same table as JSON, through apply: the devices hold their values already.
    const QString json = WriteFile("table.json", R"j({"KV-2": {"ip": "10.1.0.12", "mask": "255.255.255.0"},
                                                      "KV-1": {"ip": "10.1.0.11", "mask": "255.255.0.0"}})j");
    const TCliRun applied = RunCli({"apply", file, "--addresses", json});
    EXPECT_EQ(applied.ExitCode, 1) << testing::PrintToString(applied);
    EXPECT_TRUE(Contains(applied.Out, "KV-2  unchanged  20")) << applied.Out;
    EXPECT_TRUE(Contains(applied.Out, "KV-1  unchanged  20")) << applied.Out;
    EXPECT_TRUE(Contains(applied.Out, "KV-3  failed  20")) << applied.Out;
    EXPECT_EQ(Writes(first), 1U);
    EXPECT_EQ(Writes(second), 1U);

    // One device by name gets its own too; a dry run shows the address it would get.
    const QString moved = WriteFile("moved.csv", "serial,ip,mask\nKV-1,10.1.0.21,255.255.0.0\n");
    const TCliRun dry = RunCli({"import", "KV-1", file, "--addresses", moved, "--dry-run", "--json"});
    EXPECT_EQ(dry.ExitCode, 0) << testing::PrintToString(dry);
    const QJsonObject changes = Json(dry.Out).array().at(0).toObject().value("changes").toObject();
    EXPECT_EQ(changes.value("ip").toObject(), (QJsonObject{{"old", "10.1.0.11"}, {"new", "10.1.0.21"}}));
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(Writes(first), 1U);
    // The table alone, with a file that names nothing else.
    EXPECT_EQ(RunCli({"import", "KV-1", "-", "--addresses", moved}, "{}").ExitCode, 0);
    EXPECT_EQ(first.Configuration().IP, (TIPv4Bytes{10, 1, 0, 21}));
}

// Two devices with one serial number: the table cannot tell which is which,
// so neither gets an address; a table that is wrong sends nothing at all.
TEST_F(CliTestbed, AddressTableProblemsLeaveTheDevicesAlone)
{
    TEmulatedHidNode& first = AddModule("KV-SAME", Settings("Old", 1));
    TEmulatedHidNode& second = AddModule("KV-SAME", Settings("Old", 2));
    const QString file = WriteFile("master.json", R"j({"dhcp": false})j");
    const QString table = WriteFile("same.csv", "serial,ip,mask\nKV-SAME,10.1.0.11,255.255.0.0\n");
    const TCliRun shared = RunCli({"import", "--all", file, "--addresses", table, "--json"});
    EXPECT_EQ(shared.ExitCode, 1) << testing::PrintToString(shared);
    for (const QJsonValue& result : Json(shared.Out).array()) {
        EXPECT_EQ(result.toObject().value("error_code").toString(), "shared_serial") << shared.Out;
    }
    EXPECT_TRUE(Contains(shared.Err, "another device present has the same serial number")) << shared.Err;

    const QString twice = WriteFile("twice.csv", "serial,ip,mask\nKV-A,10.0.0.1,255.0.0.0\nKV-B,10.0.0.1,255.0.0.0\n");
    const struct {
        QStringList Arguments;
        QByteArray Input;
        const char* Problem;
    } rows[] = {
        {{"import", "--all", file, "--addresses", Directory.filePath("missing.csv"), "--json"}, {}, "Cannot read"},
        {{"apply", file, "--addresses", twice, "--json"}, {}, "gives 10.0.0.1 to both \"KV-A\" and \"KV-B\""},
        {{"import", "--all", file, "--addresses", "-", "--json"},
         "serial,ip\nKV-SAME,10.0.0.1\n",
         "has no column mask"},
        {{"apply", file, "--watch", "--addresses", "-", "--json"}, "", "The address table is empty"},
    };
    for (const auto& row : rows) {
        const TCliRun run = RunCli(row.Arguments, row.Input);
        const std::string line = row.Arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(run.ExitCode, 2) << line << "\n" << testing::PrintToString(run);
        EXPECT_TRUE(Contains(run.Err, row.Problem)) << line << "\n" << run.Err;
        EXPECT_EQ(Json(run.Out).object().value("error_code").toString(), "file") << line;
    }
    EXPECT_EQ(first.OutputReportsReceived() + second.OutputReportsReceived(), 0U);
}

// A device string may carry what a terminal acts on (C1 controls) or what
// reorders the text shown (a right-to-left override): escaped in text and JSON.
TEST_F(CliTestbed, DeviceStringsCannotControlOrReorderTheTerminal)
{
    AddModule("KV-\xE2\x80\xAE"
              "1",
              Settings("Lab\xC2\x9B"
                       "2J",
                       50));
    const TCliRun text = RunCli({"show"});
    ASSERT_EQ(text.ExitCode, 0) << testing::PrintToString(text);
    EXPECT_TRUE(Contains(text.Out, "Serial:    KV-\\xE2\\x80\\xAE1\n")) << text.Out;
    EXPECT_TRUE(Contains(text.Out, "SSID:      Lab\\xC2\\x9B2J\n")) << text.Out;
    const TCliRun json = RunCli({"show", "--json"});
    EXPECT_TRUE(Contains(json.Out, "\"serial\": \"KV-\\u202e1\"")) << json.Out;
    EXPECT_TRUE(Contains(json.Out, "\"ssid\": \"Lab\\u009b2J\"")) << json.Out;
    EXPECT_EQ(Json(json.Out).object().value("ssid").toString(), QStringLiteral("Lab\u009B2J"));
    const TCliRun results = RunCli({"set", "--all", "--dhcp", "on", "--dry-run", "--json"});
    EXPECT_TRUE(Contains(results.Out, "\"serial\": \"KV-\\u202e1\"")) << results.Out;
    for (const std::string& out : {text.Out, json.Out, results.Out}) {
        EXPECT_FALSE(Contains(out, "\xE2\x80\xAE") || Contains(out, "\xC2\x9B")) << out;
    }
}

// The device took the write but its answer was lost: the settings may be on
// it, and the user is told so and how to look, never a plain "failed".
TEST_F(CliTestbed, WriteWithoutAnAnswerIsUnconfirmed)
{
    TEmulatedHidNode& node = AddModule("KV-20471", Settings("Workshop", 50));
    node.WithEmulator([](TDeviceEmulator& emulator) { emulator.Faults().RepliesLeft = 1; });
    const TCliRun json = RunCli({"set", "--ssid", "Garden", "--json", "--timeout", "300"});
    EXPECT_EQ(json.ExitCode, 1) << testing::PrintToString(json);
    const QJsonObject result = Json(json.Out).array().at(0).toObject();
    EXPECT_EQ(result.value("result").toString(), "unconfirmed");
    EXPECT_EQ(result.value("error_code").toString(), "no_reply");
    const char* hint = "the settings may already be on the device: check with 'tessaro-cli show /dev/hidraw0'";
    EXPECT_TRUE(Contains(result.value("error").toString().toStdString(), hint)) << json.Out;
    EXPECT_EQ(json.Err, std::string("tessaro-cli: KV-20471 (/dev/hidraw0): no reply from the device to the write "
                                    "request; ")
                            + hint + "\n");
    EXPECT_EQ(node.Configuration().SSID, "Garden");

    node.WithEmulator([](TDeviceEmulator& emulator) { emulator.Faults().RepliesLeft = 1; });
    const TCliRun text = RunCli({"set", "--dhcp", "on", "--timeout", "300"});
    EXPECT_EQ(text.ExitCode, 1);
    EXPECT_EQ(text.Out, "KV-20471  unconfirmed\n");
}

// The device was changed; only the report could not be written. That is not
// "a device failed" (1): it has its own code.
TEST_F(CliTestbed, OutputThatCannotBeWrittenIsExitCodeFive)
{
    TEmulatedHidNode& node = AddModule("KV-20471", Settings("Workshop", 50));
    // Runs in the child and makes its standard output a pipe whose reading end is closed, so a
    // write fails with "Broken pipe". The program must not die of SIGPIPE on the way, or the exit
    // code here would be -1 instead of 5.
    const auto closedPipe = [] {
        int ends[2];
        if (::pipe(ends) == 0) {
            ::close(ends[0]);
            ::dup2(ends[1], STDOUT_FILENO);
            ::close(ends[1]);
        }
    };
    const TCliRun run = RunCli({"set", "--dhcp", "on", "--json"}, {}, closedPipe);
    EXPECT_EQ(run.ExitCode, 5) << testing::PrintToString(run);
    EXPECT_TRUE(Contains(run.Err, "tessaro-cli: cannot write standard output: Broken pipe")) << run.Err;
    // The change is on the device although the report of it was lost, which is what sets this case
    // apart from a failed device.
    EXPECT_TRUE(node.Configuration().DHCP);
}

// Two devices without a serial number are told apart by node; --all over no
// device is an empty list; apply --json gives one object per line.
TEST_F(CliTestbed, JsonResultsForPrograms)
{
    // With --all the result is a list, so no device gives an empty list. A command for one device
    // gives an error object instead, as the show below does.
    const TCliRun none = RunCli({"set", "--all", "--dhcp", "on", "--json"});
    EXPECT_EQ(none.ExitCode, 3);
    EXPECT_EQ(none.Out, "[]\n");
    const TCliRun noneNamed = RunCli({"show", "--json"});
    EXPECT_EQ(noneNamed.ExitCode, 3);
    EXPECT_EQ(Json(noneNamed.Out).object(), (QJsonObject{{"error", "No device found!"}, {"error_code", "no_device"}}));

    // Both serial numbers are empty, so the node is the only field left that tells the results
    // apart.
    AddModule("", Settings("A", 1));
    AddModule("", Settings("B", 2));
    // With two devices present and none named, the program must not choose one. This has an error
    // code of its own, although the exit code is that of a device not found.
    const TCliRun ambiguous = RunCli({"set", "--dhcp", "on", "--json"});
    EXPECT_EQ(ambiguous.ExitCode, 3);
    EXPECT_EQ(Json(ambiguous.Out).object().value("error_code").toString(), "ambiguous_device");
    const TCliRun unknown = RunCli({"set", "KV-9", "--dhcp", "on", "--json"});
    EXPECT_EQ(unknown.ExitCode, 3);
    EXPECT_EQ(Json(unknown.Out).object().value("error_code").toString(), "unknown_device");

    // The first device already has the SSID "A" and the second has "B", so one run gives both
    // "unchanged" and "changed". Neither is a failure, and the exit code is 0.
    const TCliRun all = RunCli({"set", "--all", "--ssid", "A", "--json"});
    EXPECT_EQ(all.ExitCode, 0) << testing::PrintToString(all);
    const QJsonArray results = Json(all.Out).array();
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results.at(0).toObject().value("node").toString(), "/dev/hidraw0");
    EXPECT_EQ(results.at(0).toObject().value("result").toString(), "unchanged");
    EXPECT_EQ(results.at(1).toObject().value("node").toString(), "/dev/hidraw1");
    EXPECT_EQ(results.at(1).toObject().value("result").toString(), "changed");
    EXPECT_EQ(results.at(1).toObject().value("serial").toString(), "");

    const QString file = WriteFile("station.json", R"j({"dhcp": true})j");
    const TCliRun applied = RunCli({"apply", file, "--json"});
    EXPECT_EQ(applied.ExitCode, 0) << testing::PrintToString(applied);
    // Each line is parsed by itself below; the output as a whole is not one JSON document, unlike
    // that of set and import.
    const QStringList lines = QString::fromStdString(applied.Out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << applied.Out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QJsonObject line = Json(lines.at(i).toStdString()).object();
        EXPECT_EQ(line.value("node").toString(), QStringLiteral("/dev/hidraw%1").arg(i));
        EXPECT_EQ(line.value("result").toString(), "changed");
        // Compares only the century of the time stamp, the part that does not depend on when the
        // test runs.
        EXPECT_TRUE(line.value("time").toString().startsWith(QStringLiteral("20"))) << lines.at(i).toStdString();
    }
}

// A reply a little after the 200 ms wait is waited for up to the deadline
// (one second by default, --timeout for slower links); a device that never
// answers in time still fails, within that bound.
TEST_F(CliTestbed, LateRepliesAreWaitedForUpToTheTimeout)
{
    TEmulatedHidNode& node = AddModule("KV-20471", Settings("Workshop", 50));
    const struct {
        int Delay;
        QStringList Options;
        int ExitCode;
    } rows[] = {
        {450, {}, 0},
        {1500, {}, 1},
        {1500, {"--timeout", "4000"}, 0},
    };
    for (const auto& row : rows) {
        node.WithEmulator(
            [&row](TDeviceEmulator& emulator) { emulator.Faults().ReplyDelay = std::chrono::milliseconds(row.Delay); });
        const TCliRun run = RunCli(QStringList{"show", "--json"} + row.Options);
        const std::string line = std::to_string(row.Delay) + " ms " + row.Options.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(run.ExitCode, row.ExitCode) << line << "\n" << testing::PrintToString(run);
        const QJsonObject json = Json(run.Out).object();
        if (row.ExitCode == 0) {
            EXPECT_EQ(json.value("ssid").toString(), "Workshop") << line;
        } else {
            EXPECT_EQ(json.value("error_code").toString(), "no_reply") << line;
        }
    }
}

// Another program holds the node (an flock on another descriptor, as the
// window or a second tessaro-cli takes for each exchange): nothing is sent,
// and after the wait the user is told why.
TEST_F(CliTestbed, DeviceHeldByAnotherProgramIsInUse)
{
    // The emulated device would answer normally, so the failure below comes from the lock alone.
    TEmulatedHidNode& node = AddModule("KV-20471", Settings("Workshop", 50));
    // An flock belongs to the open file description, so this separate open conflicts with the
    // program's own. O_CLOEXEC keeps the descriptor out of the child, and O_NOCTTY keeps the
    // pseudo terminal behind the node from becoming this process's controlling terminal.
    const int held = ::open(node.Devnode().c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    ASSERT_GE(held, 0) << std::strerror(errno);
    // With LOCK_NB a lock held elsewhere fails the test at once instead of blocking it.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);

    const TCliRun run = RunCli({"set", "--dhcp", "on", "--json"});
    EXPECT_EQ(run.ExitCode, 1) << testing::PrintToString(run);
    EXPECT_EQ(run.Err, "tessaro-cli: KV-20471 (/dev/hidraw0): The device is in use by another program.\n");
    const QJsonObject result = Json(run.Out).array().at(0).toObject();
    EXPECT_EQ(result.value("result").toString(), "failed");
    EXPECT_EQ(result.value("error_code").toString(), "in_use");
    EXPECT_EQ(node.OutputReportsReceived(), 0U);

    ::flock(held, LOCK_UN);
    // The descriptor is still open here and only the lock is gone, so it was the lock and not the
    // open node that kept the program away.
    const TCliRun free = RunCli({"set", "--dhcp", "on"});
    EXPECT_EQ(free.ExitCode, 0) << testing::PrintToString(free);
    EXPECT_TRUE(node.Configuration().DHCP);
    ::close(held);
}

TEST_F(CliTestbed, AllGoesOnWhenOneDeviceFails)
{
    TEmulatedHidNode& first = AddModule("KV-1", Settings("Workshop", 1));
    TEmulatedHidNode& mute = AddModule("KV-2", Settings("Workshop", 2));
    TEmulatedHidNode& third = AddModule("KV-3", Settings("Workshop", 3));
    mute.WithEmulator([](TDeviceEmulator& emulator) { emulator.Faults().NoReply = true; });

    const TCliRun run = RunCli({"set", "--all", "--ssid", "Garden", "--json"});
    EXPECT_EQ(run.ExitCode, 1) << testing::PrintToString(run);
    const QJsonArray results = Json(run.Out).array();
    ASSERT_EQ(results.size(), 3);
    const char* expected[][2] = {{"KV-1", "changed"}, {"KV-2", "failed"}, {"KV-3", "changed"}};
    for (qsizetype i = 0; i < 3; ++i) {
        const QJsonObject result = results.at(i).toObject();
        EXPECT_EQ(Keys(result),
                  (std::set<QString>{"node", "serial", "result", "dry_run", "changes", "error", "error_code"}));
        EXPECT_EQ(result.value("serial").toString(), expected[i][0]);
        EXPECT_EQ(result.value("result").toString(), expected[i][1]);
    }
    const QJsonObject failed = results.at(1).toObject();
    EXPECT_EQ(failed.value("error").toString(), "no reply from the device to the read request");
    EXPECT_EQ(failed.value("error_code").toString(), "no_reply");
    EXPECT_EQ(failed.value("changes").toObject(), QJsonObject{});
    EXPECT_TRUE(results.at(0).toObject().value("error").isNull());
    EXPECT_TRUE(results.at(0).toObject().value("error_code").isNull());
    EXPECT_EQ(results.at(0).toObject().value("changes").toObject(),
              (QJsonObject{{"ssid", QJsonObject{{"old", "Workshop"}, {"new", "Garden"}}}}));
    EXPECT_EQ(run.Err, "tessaro-cli: KV-2 (/dev/hidraw1): no reply from the device to the read request\n");
    EXPECT_EQ(first.Configuration().SSID, "Garden");
    EXPECT_EQ(third.Configuration().SSID, "Garden");
    EXPECT_EQ(Writes(mute), 0U);
}

// One device vanishes in the middle of a run over three; its neighbours must still be configured
// and reported.
TEST_F(CliTestbed, DeviceUnpluggedDuringAllFailsAlone)
{
    TEmulatedHidNode& first = AddModule("KV-1", Settings("Workshop", 1));
    TEmulatedHidNode& leaving = AddModule("KV-2", Settings("Workshop", 2));
    TEmulatedHidNode& third = AddModule("KV-3", Settings("Workshop", 3));
    // The device goes away when its first request arrives. It is therefore still there when the
    // program makes up its list and is lost during the exchange.
    leaving.UnplugOnNextRequest();

    const TCliRun run = RunCli({"set", "--all", "--dhcp", "on"});
    EXPECT_EQ(run.ExitCode, 1) << testing::PrintToString(run);
    EXPECT_TRUE(Contains(run.Out, "KV-1  changed\nKV-2  failed\nKV-3  changed\n")) << run.Out;
    EXPECT_TRUE(Contains(run.Err, "tessaro-cli: KV-2 (/dev/hidraw1): ")) << run.Err;
    EXPECT_TRUE(first.Configuration().DHCP);
    EXPECT_TRUE(third.Configuration().DHCP);
}

// Texts the device holds that are not UTF-8 (and bytes a terminal would act
// on) survive export and import unchanged; the file is the owner's alone.
TEST_F(CliTestbed, ExportThenImportIsByteExact)
{
    // E9 and FF do not form valid UTF-8, so this SSID cannot be put into a JSON string as it is.
    TKorvanWifiConfiguration source = Settings("Caf\xE9\xFF", 7);
    // C3 A4 is a valid character but the 80 after it is a stray continuation byte, so a single bad
    // byte is enough for the hex form.
    source.Password = "p\xC3\xA4\x80ss";
    // A value the list does not know: what export writes, import takes.
    source.Security = 9;
    source.DHCP = true;
    TEmulatedHidNode& from = AddModule("KV-FROM", source);
    TEmulatedHidNode& to = AddModule("KV-TO", Settings("Other", 8));

    const QString file = Directory.filePath("from.json");
    const TCliRun exported = RunCli({"export", "KV-FROM", "--output", file});
    ASSERT_EQ(exported.ExitCode, 0) << testing::PrintToString(exported);
    EXPECT_EQ(exported.Out, "");
    struct stat status {};
    ASSERT_EQ(::stat(file.toLocal8Bit().constData(), &status), 0);
    // The file holds the pass phrase, so reading and writing are for its owner, and no other
    // permission bit may be set.
    EXPECT_EQ(status.st_mode & 07777, 0600U);
    std::ifstream stream(file.toStdString());
    const std::string content((std::istreambuf_iterator<char>(stream)), {});
    const QJsonObject json = Json(content).object();
    // The hex form keeps each byte: 43 61 66 for "Caf", then e9 and ff.
    EXPECT_EQ(json.value("ssid_hex").toString(), "436166e9ff");
    EXPECT_EQ(json.value("password_hex").toString(), "70c3a4807373");
    EXPECT_EQ(json.value("serial").toString(), "KV-FROM");

    const TCliRun imported = RunCli({"import", "KV-TO", file});
    EXPECT_EQ(imported.ExitCode, 0) << testing::PrintToString(imported);
    EXPECT_EQ(imported.Out, "KV-TO  changed\n");
    // All of the source's settings are expected on the other device except the MAC, which belongs
    // to the device itself.
    TKorvanWifiConfiguration expected = source;
    expected.MAC = Settings("Other", 8).MAC; // the file's MAC is never written
    EXPECT_EQ(to.Configuration(), expected);
    // The same file again, on each: nothing to do, nothing written.
    EXPECT_EQ(RunCli({"import", "KV-TO", file}).Out, "KV-TO  unchanged\n");
    EXPECT_EQ(RunCli({"import", "KV-FROM", file}).Out, "KV-FROM  unchanged\n");
    // The one write is from the first import. The repeated one compared equal, which also shows
    // that the bytes came back from the device unchanged.
    EXPECT_EQ(Writes(to), 1U);
    EXPECT_EQ(Writes(from), 0U);
    // Standard output, for a pipe.
    EXPECT_EQ(RunCli({"export", "KV-FROM"}).Out, content);
}

// When a name fits two devices or none, or is left out with two present, the program must ask for
// a clearer one and not pick a device.
TEST_F(CliTestbed, UnknownOrAmbiguousDeviceNamesTheCandidates)
{
    TEmulatedHidNode& first = AddModule("KV-SAME", Settings("A", 1));
    TEmulatedHidNode& second = AddModule("KV-SAME", Settings("B", 2));

    const TCliRun ambiguous = RunCli({"set", "KV-SAME", "--dhcp", "on"});
    EXPECT_EQ(ambiguous.ExitCode, 3) << testing::PrintToString(ambiguous);
    // The list gives both ways to name a device that work here, position and node, next to the
    // serial number that does not.
    EXPECT_EQ(ambiguous.Err, "tessaro-cli: \"KV-SAME\" names 2 devices; name one by node or position:\n"
                             "  1  /dev/hidraw0  KV-SAME\n"
                             "  2  /dev/hidraw1  KV-SAME\n");
    const TCliRun omitted = RunCli({"show"});
    EXPECT_EQ(omitted.ExitCode, 3);
    EXPECT_TRUE(Contains(omitted.Err, "2 devices are present; name one")) << omitted.Err;
    const TCliRun unknown = RunCli({"export", "KV-9"});
    EXPECT_EQ(unknown.ExitCode, 3);
    EXPECT_TRUE(Contains(unknown.Err, "No device matches \"KV-9\"")) << unknown.Err;
    // The failed choices, the export included, sent nothing to either device.
    EXPECT_EQ(first.OutputReportsReceived() + second.OutputReportsReceived(), 0U);

    // By node or position it is clear.
    EXPECT_EQ(RunCli({"set", "/dev/hidraw1", "--dhcp", "on"}).ExitCode, 0);
    EXPECT_EQ(RunCli({"set", "1", "--ssid", "A2"}).ExitCode, 0);
    EXPECT_TRUE(second.Configuration().DHCP);
    EXPECT_EQ(first.Configuration().SSID, "A2");
}

// An unreadable node has an exit code of its own, since the user must change access rights and not
// look for a fault in the device.
TEST_F(CliTestbed, PermissionDeniedIsExitCodeFourWithTheUdevHint)
{
    TEmulatedHidNode& locked = AddModule("KV-LOCKED", Settings("A", 1));
    TEmulatedHidNode& open = AddModule("KV-OPEN", Settings("B", 2));
    // The emulated node links to a pseudo terminal; take away its access
    // rights the way a missing udev rule leaves a hidraw node root-only.
    const std::string link = Testbed->RootDirectory() + locked.Devnode();
    ASSERT_EQ(::chmod(link.c_str(), 0), 0) << std::strerror(errno);

    const char* hint = "The device cannot be opened: permission denied. The udev rule 70-tessaro.rules gives the "
                       "person at the seat access (see man tessaro).";
    // Permission bits do not stop a process that may override them, as root can, so the child goes
    // through WithoutFileAccessOverride just before the program starts.
    const TCliRun show = RunCli({"show", "KV-LOCKED"}, {}, WithoutFileAccessOverride);
    EXPECT_EQ(show.ExitCode, 4) << testing::PrintToString(show);
    EXPECT_EQ(show.Err, std::string("tessaro-cli: KV-LOCKED (/dev/hidraw0): ") + hint + "\n");

    const TCliRun all = RunCli({"set", "--all", "--dhcp", "on"}, {}, WithoutFileAccessOverride);
    // The exit code is 4 and not the general 1, even though the other device was reached and
    // changed.
    EXPECT_EQ(all.ExitCode, 4) << testing::PrintToString(all);
    EXPECT_EQ(all.Out, "KV-LOCKED  failed\nKV-OPEN    changed\n");
    EXPECT_TRUE(open.Configuration().DHCP);
}

// Lines come as each device is done; the process is waited for all along.
class TRunningCli {
public:
    explicit TRunningCli(const QStringList& arguments,
                         const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        Process_.setProcessEnvironment(environment);
        Process_.setProgram(QStringLiteral(TESSARO_CLI));
        Process_.setArguments(arguments);
        Process_.start();
        EXPECT_TRUE(Process_.waitForStarted(10000));
    }
    ~TRunningCli()
    {
        if (Process_.state() != QProcess::NotRunning) {
            Process_.kill();
            Process_.waitForFinished();
        }
    }
    TRunningCli(const TRunningCli&) = delete;
    TRunningCli& operator=(const TRunningCli&) = delete;

    // Output lines so far, once there are at least count of them (none after 20 s).
    std::vector<std::string> WaitForLines(std::size_t count)
    {
        const QDeadlineTimer deadline(20000);
        // Also stops when the program ends, so a test does not wait out the whole 20 seconds for
        // lines that can no longer come.
        while (Lines_.size() < count && !deadline.hasExpired() && Process_.state() == QProcess::Running) {
            // Short waits let the loop look at the deadline again even when the program stays
            // silent.
            Process_.waitForReadyRead(100);
            Pending_ += Process_.readAllStandardOutput().toStdString();
            // Moves complete lines over and leaves the rest for the next round. From "a\nb" the
            // line "a" is taken, and "b" waits in Pending_ until its line break arrives.
            for (std::size_t end = Pending_.find('\n'); end != std::string::npos; end = Pending_.find('\n')) {
                Lines_.push_back(Pending_.substr(0, end));
                Pending_.erase(0, end + 1);
            }
        }
        // Returns all lines since the start, not just the new ones, and fewer than count when the
        // wait ran out. Callers must check the size before they index.
        return Lines_;
    }

    // Waits for the program to end by itself; its exit code, -1 when it did not.
    int Wait()
    {
        if (!Process_.waitForFinished(60000) || Process_.exitStatus() != QProcess::NormalExit) {
            return -1;
        }
        return Process_.exitCode();
    }
    [[nodiscard]] bool Running() const { return Process_.state() == QProcess::Running; }
    // The system call the program's main thread is in, or -1 (running, gone).
    [[nodiscard]] long SystemCall() const
    {
        std::ifstream file("/proc/" + std::to_string(Process_.processId()) + "/syscall");
        long number = -1;
        file >> number;
        return file ? number : -1;
    }
    // Sends signal; whether the program died of it, as the default action does.
    bool KilledBy(int signal)
    {
        ::kill(static_cast<pid_t>(Process_.processId()), signal);
        // Qt gives the signal that ended a crashed process as its exit code.
        return Process_.waitForFinished(20000) && Process_.exitStatus() == QProcess::CrashExit
               && Process_.exitCode() == signal;
    }

    // Sends signal and waits; the exit code, -1 when it did not end by itself.
    int Stop(int signal)
    {
        ::kill(static_cast<pid_t>(Process_.processId()), signal);
        // The signal goes out through kill because QProcess::terminate sends SIGTERM, and the
        // tests need SIGINT as well. A program that dies of the signal does not count as a normal
        // exit and gives -1.
        if (!Process_.waitForFinished(20000) || Process_.exitStatus() != QProcess::NormalExit) {
            return -1;
        }
        WaitForLines(Lines_.size() + 1);
        return Process_.exitCode();
    }

    std::string Errors() { return Process_.readAllStandardError().toStdString(); }

    // Waits for the end; what it printed and its exit code.
    TCliRun Finish()
    {
        TCliRun run;
        if (!Process_.waitForFinished(60000)) {
            ADD_FAILURE() << "tessaro-cli did not finish";
            return run;
        }
        run.Out = AllOutput();
        run.Err = Errors();
        run.ExitCode = Process_.exitStatus() == QProcess::NormalExit ? Process_.exitCode() : -1;
        return run;
    }

    // Everything written to standard output, once the program has ended.
    std::string AllOutput()
    {
        std::string out;
        for (const std::string& line : Lines_) {
            out += line + "\n";
        }
        return out + Pending_ + Process_.readAllStandardOutput().toStdString();
    }

private:
    QProcess Process_;
    // The start of a line whose line break has not arrived yet.
    std::string Pending_;
    // Complete lines in the order printed, without their line breaks.
    std::vector<std::string> Lines_;
};

// Covers both ways a device reaches the station: one is there at the start, the other is plugged
// in while the program waits.
TEST_F(CliTestbed, ApplyWatchConfiguresEachDevicePluggedInUntilStopped)
{
    TEmulatedHidNode& present = AddModule("KV-PRESENT", Settings("Old", 1));
    const QString file = WriteFile("station.json", R"j({"ssid": "Line-3", "security": "WPA2 (AES)"})j");

    TRunningCli station({"apply", file, "--watch"});
    std::vector<std::string> lines = station.WaitForLines(1);
    ASSERT_EQ(lines.size(), 1U) << station.Errors();
    // rfind with position 0 looks only at the beginning, so this tests for a prefix. The rest of
    // the line is a time stamp, of which only the "20" is compared.
    EXPECT_EQ(lines[0].rfind("KV-PRESENT  changed  20", 0), 0U) << lines[0];
    EXPECT_EQ(present.Configuration().SSID, "Line-3");

    // Announced, because the program has already looked through the devices present and learns of
    // this one only when told.
    TEmulatedHidNode& plugged = AddModule("KV-PLUGGED", Settings("Old", 2), true);
    lines = station.WaitForLines(2);
    ASSERT_EQ(lines.size(), 2U) << station.Errors();
    EXPECT_EQ(lines[1].rfind("KV-PLUGGED  changed  20", 0), 0U) << lines[1];
    EXPECT_EQ(plugged.Configuration().SSID, "Line-3");
    // The name "WPA2 (AES)" in the file must arrive as the number 5, in place of the 9 the device
    // had.
    EXPECT_EQ(plugged.Configuration().Security, 5);

    // Stopping is the regular end of a watch, so SIGINT gives 0 here; a set that is stopped gives
    // 130.
    EXPECT_EQ(station.Stop(SIGINT), 0);
    EXPECT_EQ(station.WaitForLines(3).size(), 2U);
    // One write for each device: the one present from the start must not be written again when the
    // second is plugged in.
    EXPECT_EQ(Writes(present), 1U);
    EXPECT_EQ(Writes(plugged), 1U);
}

// A station with an address table: each device plugged in gets its own
// address; one the table does not name is reported and left alone.
TEST_F(CliTestbed, ApplyWatchGivesEachDevicePluggedInItsOwnAddress)
{
    const QString file = WriteFile("station.json", R"j({"ssid": "Line-3", "dhcp": false})j");
    const QString table =
        WriteFile("table.csv", "serial,ip,mask\nKV-1,10.1.0.11,255.255.0.0\nKV-2,10.1.0.12,255.255.0.0\n");
    TRunningCli station({"apply", file, "--watch", "--addresses", table});

    TEmulatedHidNode& first = AddModule("KV-1", Settings("Old", 1), true);
    std::vector<std::string> lines = station.WaitForLines(1);
    ASSERT_EQ(lines.size(), 1U) << station.Errors();
    EXPECT_EQ(lines[0].rfind("KV-1  changed  20", 0), 0U) << lines[0];
    TEmulatedHidNode& stranger = AddModule("KV-9", Settings("Old", 9), true);
    lines = station.WaitForLines(2);
    ASSERT_EQ(lines.size(), 2U) << station.Errors();
    EXPECT_EQ(lines[1].rfind("KV-9  failed  20", 0), 0U) << lines[1];
    EXPECT_TRUE(Contains(lines[1], "the address table has no entry for it; it was left alone")) << lines[1];
    TEmulatedHidNode& second = AddModule("KV-2", Settings("Old", 2), true);
    lines = station.WaitForLines(3);
    ASSERT_EQ(lines.size(), 3U) << station.Errors();
    EXPECT_EQ(lines[2].rfind("KV-2  changed  20", 0), 0U) << lines[2];

    EXPECT_EQ(station.Stop(SIGINT), 1);
    EXPECT_EQ(first.Configuration().IP, (TIPv4Bytes{10, 1, 0, 11}));
    EXPECT_EQ(second.Configuration().IP, (TIPv4Bytes{10, 1, 0, 12}));
    EXPECT_EQ(stranger.OutputReportsReceived(), 0U);
    EXPECT_EQ(stranger.Configuration().SSID, "Old");
}

// With no device, a watch waits instead of ending with "No device found!" and exit code 3 as the
// other commands do.
TEST_F(CliTestbed, ApplyWatchEndsCleanlyOnTerminateWithNoDevice)
{
    const QString file = WriteFile("station.json", R"j({"dhcp": true})j");
    TRunningCli station({"apply", file, "--watch"});
    // Give it the moment to be waiting, then ask it to end.
    QThread::msleep(300);
    EXPECT_EQ(station.Stop(SIGTERM), 0);
    // Nothing may be printed for this regular end, unlike the message of a set that is stopped by
    // a signal.
    EXPECT_EQ(station.Errors(), "");
}

// Ctrl+C or SIGTERM while devices are written: the writes in flight end,
// each device's result is printed, and the exit code says what stopped it.
TEST_F(CliTestbed, StopSignalFinishesTheWritesInProgressAndReportsThem)
{
    std::vector<TEmulatedHidNode*> nodes;
    for (const char* serial : {"KV-1", "KV-2", "KV-3"}) {
        nodes.push_back(&AddModule(serial, Settings("Workshop", 1)));
        // Slow enough that the signal comes while every device is in progress.
        nodes.back()->WithEmulator(
            [](TDeviceEmulator& emulator) { emulator.Faults().ReplyDelay = std::chrono::milliseconds(400); });
    }
    const struct {
        int Signal;
        int ExitCode;
        const char* Said;
    } rows[] = {
        {SIGINT, 130, "tessaro-cli: stopped by Ctrl+C (SIGINT).\n"},
        {SIGTERM, 143, "tessaro-cli: stopped by SIGTERM.\n"},
    };
    bool dhcp = false;
    for (const auto& row : rows) {
        dhcp = !dhcp;
        std::vector<std::size_t> writes;
        for (TEmulatedHidNode* node : nodes) {
            writes.push_back(Writes(*node));
        }
        TRunningCli run({"set", "--all", "--dhcp", dhcp ? "on" : "off", "--json"});
        ASSERT_TRUE(WaitUntil([&] {
            for (std::size_t i = 0; i < nodes.size(); ++i) {
                if (Writes(*nodes[i]) == writes[i]) {
                    return false;
                }
            }
            return true;
        })) << "not every device was written";
        EXPECT_EQ(run.Stop(row.Signal), row.ExitCode) << row.Said;
        EXPECT_EQ(run.Errors(), row.Said);
        const QJsonArray results = Json(run.AllOutput()).array();
        ASSERT_EQ(results.size(), 3) << row.Said;
        for (qsizetype i = 0; i < results.size(); ++i) {
            EXPECT_EQ(results.at(i).toObject().value("result").toString(), "changed") << row.Said;
            EXPECT_EQ(nodes[static_cast<std::size_t>(i)]->Configuration().DHCP, dhcp) << row.Said;
        }
    }
}

// A stop signal while the read before a change is in flight: no write is
// begun after it, and each such device is reported as stopped.
TEST_F(CliTestbed, StopSignalDuringTheReadBeginsNoWrite)
{
    std::vector<TEmulatedHidNode*> nodes;
    for (const char* serial : {"KV-1", "KV-2"}) {
        nodes.push_back(&AddModule(serial, Settings("Workshop", 1)));
        // The signal comes well inside the read's wait.
        nodes.back()->WithEmulator(
            [](TDeviceEmulator& emulator) { emulator.Faults().ReplyDelay = std::chrono::milliseconds(2000); });
    }
    const QString file = WriteFile("station.json", R"j({"dhcp": true})j");
    const struct {
        QStringList Arguments;
        int Signal;
        int ExitCode;
        const char* Said;
    } rows[] = {
        {{"set", "--all", "--dhcp", "on", "--json", "--timeout", "4000"}, SIGINT, 130, "stopped by Ctrl+C (SIGINT)"},
        {{"import", "--all", file, "--json", "--timeout", "4000"}, SIGTERM, 143, "stopped by SIGTERM"},
        // A station ends on a signal; a device it did not write is a failure.
        {{"apply", file, "--watch", "--json", "--timeout", "4000"}, SIGINT, 1, nullptr},
    };
    for (const auto& row : rows) {
        const std::string line = row.Arguments.join(QLatin1Char(' ')).toStdString();
        std::vector<std::size_t> reads;
        for (TEmulatedHidNode* node : nodes) {
            reads.push_back(Reads(*node));
        }
        TRunningCli run(row.Arguments);
        ASSERT_TRUE(WaitUntil([&] {
            for (std::size_t i = 0; i < nodes.size(); ++i) {
                if (Reads(*nodes[i]) == reads[i]) {
                    return false;
                }
            }
            return true;
        })) << line;
        EXPECT_EQ(run.Stop(row.Signal), row.ExitCode) << line;
        const std::string errors = run.Errors();
        if (row.Said != nullptr) {
            EXPECT_TRUE(Contains(errors, row.Said)) << line << "\n" << errors;
        }
        const std::string out = run.AllOutput();
        // One array, or one object a line for the station.
        QJsonArray results = row.Said != nullptr ? Json(out).array() : QJsonArray();
        if (row.Said == nullptr) {
            for (const QString& object : QString::fromStdString(out).split(u'\n', Qt::SkipEmptyParts)) {
                results.append(Json(object.toStdString()).object());
            }
        }
        ASSERT_EQ(results.size(), 2) << line << "\n" << out;
        for (const QJsonValue& result : results) {
            EXPECT_EQ(result.toObject().value("result").toString(), "failed") << line;
            EXPECT_EQ(result.toObject().value("error_code").toString(), "stopped") << line;
        }
        for (TEmulatedHidNode* node : nodes) {
            EXPECT_EQ(Writes(*node), 0U) << line;
            EXPECT_FALSE(node->Configuration().DHCP) << line;
        }
    }
}

// Progress is for a person at a terminal; a pipe or a log gets the results only.
TEST_F(CliTestbed, ProgressShowsOnATerminalOnly)
{
    AddModule("KV-1", Settings("A", 1));
    AddModule("KV-2", Settings("B", 2));

    const TCliRun piped = RunCli({"set", "--all", "--dhcp", "on"});
    EXPECT_EQ(piped.ExitCode, 0) << testing::PrintToString(piped);
    EXPECT_EQ(piped.Err, "");

    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0) << std::strerror(errno);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    const int follower = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY);
    ASSERT_GE(follower, 0) << std::strerror(errno);
    const TCliRun shown =
        RunCli({"set", "--all", "--dhcp", "off"}, {}, [follower] { ::dup2(follower, STDERR_FILENO); });
    ::close(follower);
    std::string screen;
    ::fcntl(terminal, F_SETFL, O_NONBLOCK);
    char buffer[512];
    for (ssize_t count = 0; (count = ::read(terminal, buffer, sizeof buffer)) > 0;) {
        screen.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(terminal);
    EXPECT_EQ(shown.ExitCode, 0) << testing::PrintToString(shown);
    EXPECT_TRUE(Contains(screen, "\r0/2 devices done")) << screen;
    // Cleared before the results, so it never mixes with them.
    EXPECT_TRUE(Contains(screen, "\r\033[K")) << screen;
    EXPECT_EQ(shown.Out, "KV-1  changed\nKV-2  changed\n");
}

// Rounds of a test of several programs on one device: a few in the suite,
// TESSARO_STRESS_ROUNDS in a stress run (tests/cli/CliTestbedStress.sh).
int StressRounds(int usual)
{
    const char* rounds = std::getenv("TESSARO_STRESS_ROUNDS");
    return rounds != nullptr && std::atoi(rounds) > 0 ? std::atoi(rounds) : usual;
}

// Two programs at once on one device: each gets its own copy of every reply
// and the lock has them take turns, so neither fails for the other and
// neither change undoes the other. (A node that gave each reply to one
// reader only failed one of them "no reply" in most rounds.)
TEST_F(CliTestbed, TwoProgramsOnOneDeviceBothSucceedInTurn)
{
    TEmulatedHidNode& node = AddModule("KV-20471", Settings("Workshop", 50));
    const int rounds = StressRounds(5);
    int failedRounds = 0;
    for (int round = 0; round < rounds; ++round) {
        const QString ssid = QStringLiteral("Turn-%1").arg(round);
        const bool dhcp = round % 2 == 0;
        TRunningCli first({"set", "--ssid", ssid});
        TRunningCli second({"set", "--dhcp", dhcp ? "on" : "off"});
        const TCliRun ssidRun = first.Finish();
        const TCliRun dhcpRun = second.Finish();
        const TKorvanWifiConfiguration held = node.Configuration();
        const bool good = ssidRun.ExitCode == 0 && dhcpRun.ExitCode == 0 && ssidRun.Out == "KV-20471  changed\n"
                          && dhcpRun.Out == "KV-20471  changed\n" && held.SSID == ssid.toStdString()
                          && held.DHCP == dhcp;
        if (!good) {
            ++failedRounds;
            ADD_FAILURE() << "round " << round << "\n"
                          << testing::PrintToString(ssidRun) << "\n"
                          << testing::PrintToString(dhcpRun) << "\nheld SSID " << held.SSID;
        }
    }
    EXPECT_EQ(failedRounds, 0) << "of " << rounds << " rounds";
    std::printf("two programs on one device: %d of %d rounds without a failure\n", rounds - failedRounds, rounds);
}

// Five programs in turn on one device outlast the default wait for another
// program's hold: --wait gives them as long as they need, --wait 0 none.
TEST_F(CliTestbed, WaitGivesAnotherProgramsHoldAsLongAsAsked)
{
    TEmulatedHidNode& node = AddModule("KV-20471", Settings("Workshop", 50));
    const int held = ::open(node.Devnode().c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    ASSERT_GE(held, 0) << std::strerror(errno);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);

    const TCliRun none = RunCli({"set", "--dhcp", "on", "--wait", "0", "--json"});
    EXPECT_EQ(none.ExitCode, 1) << testing::PrintToString(none);
    EXPECT_EQ(Json(none.Out).array().at(0).toObject().value("error_code").toString(), "in_use");

    TRunningCli patient({"set", "--dhcp", "on", "--wait", "60"});
    // Held past the default wait of 2 s: the program must still be waiting.
    const QDeadlineTimer pastDefault(3000);
    ASSERT_TRUE(WaitUntil([&] { return pastDefault.hasExpired() || !patient.Running(); }));
    EXPECT_TRUE(patient.Running()) << patient.Errors();
    EXPECT_EQ(node.OutputReportsReceived(), 0U);
    ::flock(held, LOCK_UN);
    EXPECT_EQ(patient.Wait(), 0) << patient.Errors();
    EXPECT_EQ(patient.AllOutput(), "KV-20471  changed\n");
    EXPECT_TRUE(node.Configuration().DHCP);
    ::close(held);
}

void CloseStandardInput()
{
    ::close(STDIN_FILENO);
}

// "-" is standard input for every file the program reads, and a path may name
// a pipe; an empty pipe and a closed standard input are refused before
// anything is sent, never a crash.
TEST_F(CliTestbed, EveryFileOptionTakesStandardInputAndPipes)
{
    TEmulatedHidNode& node = AddModule("KV-20471", Settings("Workshop", 50));
    const QString file = WriteFile("dhcp-off.json", R"j({"dhcp": false})j");
    const QByteArray table = "serial,ip,mask\nKV-20471,10.0.0.7,255.0.0.0\n";
    const struct {
        const char* Option;
        QStringList Arguments; // "@" stands for the file
        QByteArray Content;
        const char* Empty; // what an empty standard input is told
    } options[] = {
        {"--password-file",
         {"set", "--password-file", "@"},
         "piped-pass\n",
         "The password from standard input is empty"},
        {"import FILE", {"import", "KV-20471", "@"}, R"j({"ssid": "Piped"})j", "The file is not JSON"},
        {"apply FILE", {"apply", "@"}, R"j({"ssid": "Piped"})j", "The file is not JSON"},
        {"--addresses", {"import", "--all", file, "--addresses", "@"}, table, "The address table"},
    };
    const struct {
        const char* Name;
        const char* Path;
        bool WithContent;
        std::function<void()> InChild;
    } ways[] = {
        {"-", "-", true, {}},
        {"a pipe", "/dev/stdin", true, {}},
        {"an empty pipe", "-", false, {}},
        {"closed standard input", "-", false, CloseStandardInput},
    };
    for (const auto& option : options) {
        for (const auto& way : ways) {
            const std::string line = std::string(option.Option) + " from " + way.Name;
            node.WithEmulator([](TDeviceEmulator& emulator) { emulator.SetConfiguration(Settings("Workshop", 50)); });
            const std::size_t before = node.OutputReportsReceived();
            QStringList arguments = option.Arguments;
            arguments.replaceInStrings(QStringLiteral("@"), QLatin1String(way.Path));
            const TCliRun run = RunCli(arguments, way.WithContent ? option.Content : QByteArray(), way.InChild);
            if (!way.WithContent) {
                EXPECT_EQ(run.ExitCode, 2) << line << "\n" << testing::PrintToString(run);
                EXPECT_TRUE(Contains(run.Err, way.InChild ? "Cannot read standard input: it is closed." : option.Empty))
                    << line << "\n"
                    << run.Err;
                EXPECT_EQ(node.OutputReportsReceived(), before) << line;
                continue;
            }
            EXPECT_EQ(run.ExitCode, 0) << line << "\n" << testing::PrintToString(run);
            const TKorvanWifiConfiguration now = node.Configuration();
            if (arguments.contains(QStringLiteral("--password-file"))) {
                EXPECT_EQ(now.Password, "piped-pass") << line;
            } else if (arguments.contains(QStringLiteral("--addresses"))) {
                EXPECT_EQ(now.IP, (TIPv4Bytes{10, 0, 0, 7})) << line;
            } else {
                EXPECT_EQ(now.SSID, "Piped") << line;
            }
        }
    }
}

// A closed standard output or error is not taken by a descriptor the program
// opens later, which would then receive what was meant for them.
TEST_F(CliTestbed, ClosedStandardOutputIsAFailedWrite)
{
    const TCliRun run = RunCli({"--version"}, {}, [] { ::close(STDOUT_FILENO); });
    EXPECT_EQ(run.ExitCode, 5) << testing::PrintToString(run);
    EXPECT_TRUE(Contains(run.Err, "cannot write standard output: Bad file descriptor")) << run.Err;
}

// A FIFO that nobody writes, or standard input that never ends: while the
// program waits for input, Ctrl+C and SIGTERM end it at once, nothing sent.
TEST_F(CliTestbed, WaitingForInputEndsOnAStopSignal)
{
    TEmulatedHidNode& node = AddModule("KV-20471", Settings("Workshop", 50));
    const QString file = WriteFile("dhcp-off.json", R"j({"dhcp": false})j");
    const QString fifo = Directory.filePath("fifo");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0) << std::strerror(errno);
    // umockdev's preload library blocks every signal while it opens a path,
    // which no program run without it does: the program waits in open()
    // outside the test bed (and so sees no device at all).
    QProcessEnvironment outside = QProcessEnvironment::systemEnvironment();
    outside.remove(QStringLiteral("LD_PRELOAD"));
    const struct {
        QStringList Arguments;
        bool Writer; // a writer that never writes: blocked in read(), not open()
        int Signal;
        long Waiting = SYS_openat; // the call it is stopped in
    } rows[] = {
        {{"import", "KV-20471", fifo}, false, SIGINT},
        {{"import", fifo}, true, SIGTERM, SYS_read},
        {{"set", "--password-file", fifo}, false, SIGTERM},
        {{"import", file, "--addresses", fifo}, false, SIGINT},
        {{"apply", fifo, "--watch"}, false, SIGINT},
        {{"apply", fifo, "--watch"}, true, SIGTERM, SYS_read},
        {{"apply", file, "--watch", "--addresses", fifo}, false, SIGTERM},
        // Standard input stays open and empty.
        {{"apply", "-", "--watch"}, false, SIGINT, SYS_read},
        {{"set", "--password-stdin"}, false, SIGTERM, SYS_read},
    };
    for (const auto& row : rows) {
        const std::string line = row.Arguments.join(QLatin1Char(' ')).toStdString() + " signal "
                                 + std::to_string(row.Signal) + (row.Writer ? " with a writer" : "");
        TRunningCli run(row.Arguments, row.Waiting == SYS_openat ? outside : QProcessEnvironment::systemEnvironment());
        int writer = -1;
        if (row.Writer) {
            // Opens once the program has the FIFO open for reading.
            ASSERT_TRUE(WaitUntil([&] {
                writer = ::open(fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                return writer >= 0;
            })) << line;
        }
        // The signal comes while the program waits, not before it got there.
        EXPECT_TRUE(WaitUntil([&] { return run.SystemCall() == row.Waiting; })) << line;
        EXPECT_TRUE(run.KilledBy(row.Signal)) << line << "\n" << run.Errors();
        if (writer >= 0) {
            ::close(writer);
        }
    }
    EXPECT_EQ(node.OutputReportsReceived(), 0U);
}

// "-" is standard output for export as it is standard input for import: a
// file named "-" would hold the pass phrase where nobody looks for it.
TEST_F(CliTestbed, ExportToDashWritesStandardOutput)
{
    AddModule("KV-20471", Settings("Workshop", 50));
    const QByteArray directory = QFile::encodeName(Directory.path());
    const TCliRun run = RunCli({"export", "--output", "-"}, {}, [directory] { (void)::chdir(directory.constData()); });
    EXPECT_EQ(run.ExitCode, 0) << testing::PrintToString(run);
    EXPECT_EQ(Json(run.Out).object().value("password").toString(), "tin-roof-42");
    EXPECT_FALSE(QFileInfo::exists(Directory.filePath("-")));
}

// An exported device without a pass phrase or SSID imports as such: the
// file's empty values clear them, and the text says so in words, since a
// masked or quoted empty value is easy to miss.
TEST_F(CliTestbed, ImportOfEmptyValuesClearsThemAndSaysSo)
{
    TEmulatedHidNode& node = AddModule("KV-20471", Settings("Workshop", 50));
    const QString file = WriteFile("open.json", R"j({"ssid": "", "password": "", "security": 0})j");

    const TCliRun dry = RunCli({"import", file, "--dry-run"});
    EXPECT_EQ(dry.ExitCode, 0) << testing::PrintToString(dry);
    EXPECT_EQ(dry.Out.substr(0, dry.Out.find('\n')), "KV-20471  would change  SSID: empty, pass phrase: cleared");
    EXPECT_EQ(Writes(node), 0U);

    const TCliRun run = RunCli({"import", file});
    EXPECT_EQ(run.ExitCode, 0) << testing::PrintToString(run);
    EXPECT_EQ(run.Out, "KV-20471  changed  SSID: empty, pass phrase: cleared\n");
    EXPECT_EQ(node.Configuration().Password, "");
    EXPECT_EQ(node.Configuration().SSID, "");

    // Already empty: nothing to say, nothing written.
    const TCliRun again = RunCli({"import", file});
    EXPECT_EQ(again.Out, "KV-20471  unchanged\n");
}

} // namespace
} // namespace tessaro::test
