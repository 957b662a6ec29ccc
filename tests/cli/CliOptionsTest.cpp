// What the command line accepts and what it refuses before any device is
// touched (exit code 2).

#include "CommandPrinters.h"
#include "uCliJobs.h"
#include "uCliOptions.h"

#include <gtest/gtest.h>

namespace tessaro {
namespace {

// Checks how a command line is read, without opening a device. Parse hands an argument list to
// ParseCommandLine, and the tests examine the TCliParse that comes back: its Request holds either
// the parsed request or a problem with a text and a code, while its Json flag can be read in both
// cases. Refusals, accepted forms and positionals are tables of rows, so a new rule usually means
// a new row. TimingFor, WithoutFields and the help texts are also tested here, since they depend
// on the same options. The tests share no state and can run in any order.
TCliParse Parse(QStringList arguments)
{
    // The program name takes the first place, as in argv, so that a row can start with its
    // command. The list was passed by value: the row stays as written and can be joined for the
    // failure message afterwards.
    arguments.prepend(QStringLiteral("tessaro-cli"));
    return ParseCommandLine(arguments);
}

// A row passes when the parse yields no request and the problem text contains the row's fragment.
// Limits are probed just outside the range: 199 and 60001 for --timeout, 3601 for --wait, 31 bytes
// for the SSID.
TEST(CliOptions, RefusedCommandLinesSayWhy)
{
    // Some rows pin down how words are assigned. For "apply a.json b.json" the last word is the
    // FILE and apply takes no DEVICE, so the complaint names a.json and not b.json. An escape byte
    // in a bad --omit value must come back as the visible text \x1B, so the message does not send
    // a control sequence to the terminal.
    const struct {
        QStringList Arguments;
        // A fragment of the expected text, not necessarily the whole: full sentences where the
        // exact wording matters, otherwise the part that tells this refusal from another, such as
        // the quoted value.
        const char* Problem;
    } rows[] = {
        // An unset shell variable must not name the network "".
        {{"set", "--all", "--ssid", ""}, "The SSID is empty"},
        {{"set", "--no-password", "--password-stdin"},
         "Give one of --password-stdin, --password-file and --no-password."},
        {{"set", "--no-password", "--password-file", "f"}, "Give one of"},
        {{"show", "--timeout", "199"}, "--timeout takes milliseconds from 200 to 60000, not \"199\"."},
        {{"set", "--dhcp", "on", "--timeout", "60001"}, "--timeout takes milliseconds from 200 to 60000"},
        {{"import", "f.json", "--timeout", "1s"}, "not \"1s\""},
        {{"show", "--timeout", "500", "--timeout", "900"}, "--timeout is given more than once"},
        {{"list", "--timeout", "500"}, "Unknown option 'timeout'"},
        {{"set", "--dhcp", "on", "--wait", "3601"}, "--wait takes whole seconds from 0 to 3600, not \"3601\"."},
        {{"show", "--wait", "-1"}, "not \"-1\""},
        {{"show", "--wait", "+5"}, "not \"+5\""},
        {{"show", "--wait", " 5"}, "not \" 5\""},
        {{"show", "--wait", "1.5"}, "not \"1.5\""},
        {{"show", "--wait", ""}, "not \"\""},
        {{"export", "--wait", "5", "--wait", "6"}, "--wait is given more than once"},
        {{"list", "--wait", "5"}, "Unknown option 'wait'"},
        {{"export", "--omit", "ip,netmask"},
         "--omit takes settings from ssid, password, security, dhcp, ip and mask, "
         "not \"netmask\"."},
        {{"import", "f.json", "--omit", "ip,,mask"}, "not \"\""},
        {{"apply", "f.json", "--omit", "\x1B[2J"}, "not \"\\x1B[2J\""},
        {{"show", "--omit", "ip"}, "Unknown option 'omit'"},
        {{"export", "--force"}, "--force goes with --output FILE."},
        {{"export", "--output", "-", "--force"}, "--force goes with --output FILE."},
        {{"import", "f.json", "--force"}, "Unknown option 'force'"},
        // The address table: import and apply only, one of it, not on the same stream as FILE.
        {{"set", "--all", "--addresses", "t.csv"}, "Unknown option 'addresses'"},
        {{"export", "--addresses", "t.csv"}, "Unknown option 'addresses'"},
        {{"import", "--all", "-", "--addresses", "-"}, "FILE and --addresses TABLE cannot both be standard input."},
        {{"apply", "f.json", "--addresses", "a.csv", "--addresses", "b.csv"}, "--addresses is given more than once"},
        {{"apply", "f.json", "--addresses"}, "Missing value after '--addresses'"},
        {{}, "No command given"},
        {{"frob"}, "Unknown command \"frob\""},
        {{"--json", "list"}, "the command comes first"},
        {{"list", "--ssid", "x"}, "Unknown option 'ssid'"},
        {{"list", "extra"}, "Unexpected argument \"extra\""},
        // The pass phrase is never an argument, where the process list shows it.
        {{"set", "--password", "secret"}, "Unknown option 'password'"},
        {{"set", "--password=secret"}, "Unknown option 'password'"},
        {{"set"}, "Name at least one setting"},
        {{"set", "--ssid"}, "Missing value after '--ssid'"},
        {{"set", "--ssid", "a", "--ssid", "b"}, "--ssid is given more than once"},
        {{"set", "--ssid", QString(31, QLatin1Char('s'))}, "The SSID is longer than 30 bytes."},
        // 15 two-byte characters fit, 16 do not: bytes count, not characters.
        {{"set", "--ssid", QString(16, QChar(0x00E9))}, "The SSID is longer than 30 bytes."},
        {{"set", "--ssid", QStringLiteral("a\uFFFDb")}, "not valid UTF-8"},
        {{"set", "--ssid", " lead"}, "begins with a space"},
        {{"set", "--security", "8"}, "is not 0 to 7 or one of: Open, WEP  (Open)"},
        {{"set", "--security", "WPA3"}, "The security \"WPA3\""},
        {{"set", "--dhcp", "yes"}, "--dhcp takes on or off"},
        {{"set", "--ip", "192.168.1"}, "The IP address \"192.168.1\" is not a dotted IPv4 address."},
        {{"set", "--ip", "192.168.1.1.5"}, "not a dotted IPv4 address"},
        {{"set", "--mask", "256.0.0.0"}, "The net mask \"256.0.0.0\""},
        // Dotted decimal in its one canonical form, nothing a C library would also take.
        {{"set", "--ip", "0x0a.0.0.1"}, "The IP address \"0x0a.0.0.1\" is not a dotted IPv4 address."},
        {{"set", "--ip", " 10.0.0.1"}, "is not a dotted IPv4 address"},
        {{"set", "--ip", "10.0.0.1 "}, "is not a dotted IPv4 address"},
        {{"set", "--ip", "+1.2.3.4"}, "is not a dotted IPv4 address"},
        {{"set", "--ip", "010.0.0.1"}, "is not a dotted IPv4 address"},
        {{"set", "--ip", "10.0.0.0001"}, "is not a dotted IPv4 address"},
        {{"set", "--ip", "10..0.1"}, "is not a dotted IPv4 address"},
        {{"set", "--ip", "10.0.0.1."}, "is not a dotted IPv4 address"},
        {{"set", "--ip", "1e1.0.0.1"}, "is not a dotted IPv4 address"},
        {{"set", "--ip", QStringLiteral("\u0661.0.0.1")}, "is not a dotted IPv4 address"},
        {{"set", "--mask", "255.0.255.0"},
         "The net mask is not contiguous: it must be ones from the left, then zeros (such as 255.255.255.0)."},
        {{"set", "--all", "KV-1", "--dhcp", "on"}, "Give DEVICE or --all, not both."},
        {{"set", "--password-stdin", "--password-file", "f"}, "Give one of"},
        {{"set", "KV-1", "KV-2", "--dhcp", "on"}, "Unexpected argument \"KV-2\""},
        {{"import"}, "import needs a FILE."},
        {{"import", "--all", "KV-1", "file.json"}, "Give DEVICE or --all, not both."},
        {{"apply", "--watch"}, "apply needs a FILE."},
        {{"apply", "a.json", "b.json"}, "Unexpected argument \"a.json\""},
        {{"export", "--output", "a", "--output", "b"}, "--output is given more than once"},
        {{"show", "--dry-run"}, "Unknown option 'dry-run'"},
        {{"--version", "list"}, "--version takes nothing else"},
        {{"help", "frob"}, "Unknown command \"frob\""},
    };
    for (const auto& row : rows) {
        const TCliParse parse = Parse(row.Arguments);
        const QString line = row.Arguments.join(QLatin1Char(' '));
        // EXPECT and not ASSERT, so one wrong row does not hide the result of those after it.
        EXPECT_FALSE(parse.Request.HasValue()) << line.toStdString();
        EXPECT_TRUE(QString::fromStdString(parse.Request.ProblemText()).contains(QString::fromUtf8(row.Problem)))
            << line.toStdString() << " -> " << parse.Request.ProblemText();
    }
}

// What a program reading the JSON is told: a usage problem (an option or
// argument the command does not take) or an invalid value; and whether the
// command line asked for JSON at all.
TEST(CliOptions, ProblemsCarryTheirWordForPrograms)
{
    // The Json column is true even where the command is unknown or missing, because a program that
    // asked for JSON must get its error in that form too. In the row with "--", what follows is
    // positional: "--json" is then a second argument beside KV-1, which makes it a usage problem,
    // and JSON was not asked for.
    const struct {
        QStringList Arguments;
        const char* Code;
        bool Json;
    } rows[] = {
        {{"set", "--ssid", "", "--json"}, "invalid_value", true},
        {{"set", "--ip", "10.0.0", "--json"}, "invalid_value", true},
        {{"set", "--security", "8"}, "invalid_value", false},
        {{"show", "--timeout", "50", "--json"}, "invalid_value", true},
        {{"import", "f.json", "--omit", "mac", "--json"}, "invalid_value", true},
        {{"set", "--json"}, "usage", true},
        {{"set", "--frob", "--json"}, "usage", true},
        {{"set", "--no-password", "--password-stdin", "--json"}, "usage", true},
        {{"show", "1", "2", "--json"}, "usage", true},
        {{"set", "--dhcp", "on", "--", "KV-1", "--json"}, "usage", false},
        // Unknown commands and options before any command is understood.
        {{"bogus", "--json"}, "usage", true},
        {{"--json", "list"}, "usage", true},
        {{"--json"}, "usage", true},
        {{"help", "frob", "--json"}, "usage", true},
        {{"--version", "--json"}, "usage", true},
    };
    for (const auto& row : rows) {
        const TCliParse parse = Parse(row.Arguments);
        const std::string line = row.Arguments.join(QLatin1Char(' ')).toStdString();
        // The next check dereferences Problem(), which needs a refused request, so the test has to
        // stop here if the parse succeeded.
        ASSERT_FALSE(parse.Request.HasValue()) << line;
        // Both sides are C strings: EXPECT_STREQ compares their characters, where EXPECT_EQ would
        // compare pointers.
        EXPECT_STREQ(ErrorWord(parse.Request.Problem()->Code), row.Code)
            << line << " -> " << parse.Request.ProblemText();
        // Json is read from the parse and not from the Request, which holds no value after a
        // refusal.
        EXPECT_EQ(parse.Json, row.Json) << line;
    }
}

TEST(CliOptions, OptionsOfTheNewerKinds)
{
    const TCliParse cleared = Parse({"set", "--all", "--no-password"});
    ASSERT_TRUE(cleared.Request.HasValue()) << cleared.Request.ProblemText();
    // --no-password is a change to an empty pass phrase, so the optional is set and holds "". An
    // unset optional would mean that the password was not named at all.
    EXPECT_EQ(cleared.Request->Change.Password, std::optional<TByteString>(""));
    EXPECT_FALSE(cleared.Request->PasswordFromStdin);
    // With no --timeout given, the request carries the default deadline, so its users need not
    // handle a missing value.
    EXPECT_EQ(cleared.Request->Timeout, kReplyDeadline);

    const TCliParse omitted =
        Parse({"import", "f.json", "--omit", "ip, mask", "--omit", "dhcp,ip", "--timeout", "2500"});
    ASSERT_TRUE(omitted.Request.HasValue()) << omitted.Request.ProblemText();
    // Unlike --timeout, --omit may be repeated and its lists add up. "ip, mask" then "dhcp,ip"
    // gives IP, Mask, DHCP: the space after the comma is dropped, the second ip is ignored, and
    // the order is that of first mention.
    EXPECT_EQ(omitted.Request->Omit,
              (std::vector{TConfigurationField::IP, TConfigurationField::Mask, TConfigurationField::DHCP}));
    EXPECT_EQ(omitted.Request->Timeout, std::chrono::milliseconds(2500));

    // "-" is stored as no output file at all, which agrees with the refusal of --force beside
    // "--output -": there is no file to overwrite.
    EXPECT_EQ(Parse({"export", "--output", "-"}).Request->Output, std::nullopt);

    const TCliParse forced = Parse({"export", "--output", "f.json", "--force", "--omit", "password"});
    ASSERT_TRUE(forced.Request.HasValue()) << forced.Request.ProblemText();
    EXPECT_TRUE(forced.Request->Force);
    EXPECT_EQ(forced.Request->Omit, std::vector{TConfigurationField::Password});

    // 200 is the lowest --timeout accepted; 199 is among the refused rows.
    const TCliParse station = Parse({"apply", "f.json", "--watch", "--json", "--timeout", "200"});
    ASSERT_TRUE(station.Request.HasValue()) << station.Request.ProblemText();
    EXPECT_TRUE(station.Request->Json);
    EXPECT_EQ(station.Request->Timeout, std::chrono::milliseconds(200));
    // Wait stays unset when --wait is not named, which must remain distinct from a wait of zero.
    EXPECT_FALSE(station.Request->Wait.has_value());

    // The commands that take --wait; list is left out because it refuses the option.
    for (const char* command : {"show", "set", "export", "import", "apply"}) {
        QStringList arguments{command, "--wait", "30"};
        // The additions make each line complete: set needs at least one setting, import and apply
        // need a FILE. Without them the parse would be refused for that reason and --wait would go
        // untested.
        if (QLatin1String(command) == QLatin1String("set")) {
            arguments << "--dhcp"
                      << "on";
        } else if (QLatin1String(command) == QLatin1String("import")
                   || QLatin1String(command) == QLatin1String("apply")) {
            arguments << "f.json";
        }
        const TCliParse waiting = Parse(arguments);
        ASSERT_TRUE(waiting.Request.HasValue()) << command << ": " << waiting.Request.ProblemText();
        EXPECT_EQ(waiting.Request->Wait, std::optional(std::chrono::seconds(30))) << command;
    }
    // Zero is a value in its own right: the optional is set and holds 0 s, so it is not mistaken
    // for an absent --wait.
    EXPECT_EQ(Parse({"show", "--wait", "0"}).Request->Wait, std::optional(std::chrono::seconds(0)));

    TConfigurationChange change;
    change.SSID = "Lab";
    change.IP = TIPv4Bytes{10, 0, 0, 1};
    change.DHCP = false;
    TConfigurationChange expected;
    expected.SSID = "Lab";
    // Omitting returns a field to unnamed, even a DHCP that holds false. Mask was not set to begin
    // with, and naming it does no harm; SSID is not in the list and stays.
    EXPECT_EQ(WithoutFields(change, {TConfigurationField::IP, TConfigurationField::Mask, TConfigurationField::DHCP}),
              expected);
}

// --wait is the whole wait for another program's hold, shorter or longer
// than the default of twice the reply deadline, at least 2 s.
TEST(CliOptions, WaitForAnotherProgramIsTheDefaultOrAsGiven)
{
    using std::chrono::milliseconds;
    // Without a wait, a deadline of 5000 ms gives 2 x 5000 = 10000 ms. A given wait replaces that
    // figure outright: 1000 ms stands although it is shorter than the deadline, and 0 is not
    // raised to the minimum.
    const struct {
        milliseconds Deadline;
        // Unset selects the default, whereas a zero is taken literally.
        std::optional<milliseconds> Wait;
        milliseconds ClaimWait;
    } rows[] = {
        {milliseconds(1000), std::nullopt, kClaimWait},
        {milliseconds(5000), std::nullopt, milliseconds(10000)},
        {milliseconds(5000), milliseconds(1000), milliseconds(1000)},
        {milliseconds(1000), milliseconds(0), milliseconds(0)},
        {milliseconds(1000), milliseconds(60000), milliseconds(60000)},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(TimingFor(row.Deadline, row.Wait).ClaimWait, row.ClaimWait) << row.Deadline.count();
    }
}

TEST(CliOptions, SetTakesEachSettingAndLeavesTheRestUnnamed)
{
    const TCliParse parse =
        Parse({"set", "KV-20471", "--ssid", QStringLiteral("Caf\u00E9"), "--security", "wpa2 (aes)", "--dhcp", "off",
               "--ip", "10.0.0.2", "--mask", "255.0.0.0", "--password-file", "pw.txt", "--dry-run", "--json"});
    ASSERT_TRUE(parse.Request.HasValue()) << parse.Request.ProblemText();
    // A reference into parse, which therefore has to stay alive for the remaining checks.
    const TCliRequest& request = *parse.Request;
    EXPECT_EQ(request.Command, TCliCommand::Set);
    EXPECT_EQ(request.Device, QStringLiteral("KV-20471"));
    EXPECT_FALSE(request.All);
    EXPECT_TRUE(request.DryRun);
    EXPECT_TRUE(request.Json);
    EXPECT_EQ(request.PasswordFile, QStringLiteral("pw.txt"));
    // The SSID is kept as UTF-8 bytes: U+00E9 becomes C3 A9, so these four characters take five
    // bytes of the 30 allowed.
    EXPECT_EQ(request.Change.SSID, std::optional<TByteString>("Caf\xC3\xA9"));
    // A security name is accepted as well as a number and is stored as its number, here 5.
    EXPECT_EQ(request.Change.Security, std::optional<std::uint8_t>(5));
    EXPECT_EQ(request.Change.DHCP, std::optional<bool>(false));
    EXPECT_EQ(request.Change.IP, std::optional<TIPv4Bytes>(TIPv4Bytes{10, 0, 0, 2}));
    EXPECT_EQ(request.Change.Mask, std::optional<TIPv4Bytes>(TIPv4Bytes{255, 0, 0, 0}));
    // The extremes are valid: an address of zeros, and a mask of 32 ones, which is contiguous
    // although no zeros follow.
    const TCliParse edges = Parse({"set", "--ip", "0.0.0.0", "--mask", "255.255.255.255"});
    ASSERT_TRUE(edges.Request.HasValue()) << edges.Request.ProblemText();
    EXPECT_EQ(edges.Request->Change.IP, std::optional<TIPv4Bytes>(TIPv4Bytes{0, 0, 0, 0}));
    EXPECT_EQ(edges.Request->Change.Mask, std::optional<TIPv4Bytes>(TIPv4Bytes{255, 255, 255, 255}));
    // Read later, from the file: not part of the parsed change.
    EXPECT_FALSE(request.Change.Password.has_value());

    const TCliParse one = Parse({"set", "--all", "--security", "0"});
    ASSERT_TRUE(one.Request.HasValue());
    EXPECT_TRUE(one.Request->All);
    TConfigurationChange onlySecurity;
    onlySecurity.Security = 0;
    // Comparing the whole change proves that the other settings stayed unnamed. Security 0 must
    // count as a named value and not as nothing given.
    EXPECT_EQ(one.Request->Change, onlySecurity);
}

TEST(CliOptions, PositionalsOfEachCommand)
{
    // A single positional is the DEVICE for show and export but the FILE for import and apply;
    // with two, import reads DEVICE first, then FILE. A device is kept as typed, whether number,
    // path or serial. "set --help" succeeds although a bare set is refused, so help is settled
    // before the check for settings.
    const struct {
        QStringList Arguments;
        TCliCommand Command;
        std::optional<QString> Device;
        // Stays empty for commands that take no FILE; "-" is passed on unchanged.
        QString File;
    } rows[] = {
        {{"list", "--all", "--json"}, TCliCommand::List, std::nullopt, {}},
        {{"show"}, TCliCommand::Show, std::nullopt, {}},
        {{"show", "2", "--show-password"}, TCliCommand::Show, QStringLiteral("2"), {}},
        {{"export", "/dev/hidraw3", "--output", "x.json"}, TCliCommand::Export, QStringLiteral("/dev/hidraw3"), {}},
        {{"import", "x.json"}, TCliCommand::Import, std::nullopt, QStringLiteral("x.json")},
        {{"import", "KV-1", "-"}, TCliCommand::Import, QStringLiteral("KV-1"), QStringLiteral("-")},
        {{"apply", "x.json", "--watch"}, TCliCommand::Apply, std::nullopt, QStringLiteral("x.json")},
        {{"set", "--help"}, TCliCommand::Help, std::nullopt, {}},
        {{"help", "show"}, TCliCommand::Help, std::nullopt, {}},
        {{"--version"}, TCliCommand::Version, std::nullopt, {}},
    };
    for (const auto& row : rows) {
        const TCliParse parse = Parse(row.Arguments);
        const std::string line = row.Arguments.join(QLatin1Char(' ')).toStdString();
        // The checks below dereference the request, so a refused row ends the test here with its
        // problem text.
        ASSERT_TRUE(parse.Request.HasValue()) << line << ": " << parse.Request.ProblemText();
        EXPECT_EQ(parse.Request->Command, row.Command) << line;
        EXPECT_EQ(parse.Request->Device, row.Device) << line;
        EXPECT_EQ(parse.Request->File, row.File) << line;
    }
}

#ifdef _WIN32
// Windows has no man: --help is the man page, rendered when the program was
// built, with its part on Windows; a command's own --help and the hint for a
// device that may not be opened say what is true there, not udev's rule.
TEST(CliOptions, HelpOnWindowsIsTheManPage)
{
    const TCliParse general = Parse({"--help"});
    ASSERT_TRUE(general.Request.HasValue());
    const QString& page = general.Request->HelpText;
    // The line breaks around a heading make it match as a line of its own and not as a word in
    // running text.
    for (const char* part : {"NAME\n       tessaro-cli - read and write", "\nSYNOPSIS\n", "\nEXIT STATUS\n",
                             "\nWINDOWS\n", "named mutex per device"}) {
        EXPECT_TRUE(page.contains(QLatin1String(part))) << part;
    }
    const TCliParse set = Parse({"set", "--help"});
    ASSERT_TRUE(set.Request.HasValue());
    EXPECT_FALSE(set.Request->HelpText.contains(QLatin1String("udev"))) << set.Request->HelpText.toStdString();
    EXPECT_TRUE(set.Request->HelpText.contains(QLatin1String("Ctrl+Break")));
    const std::string hint = PermissionHint();
    EXPECT_EQ(hint.find("udev"), std::string::npos) << hint;
    EXPECT_NE(hint.find("Another program may hold it"), std::string::npos) << hint;
}
#endif

TEST(CliOptions, HelpNamesEveryCommandAndTheExitCodes)
{
    const QString general = GeneralHelp();
    for (const char* command : {"list", "show", "set", "export", "import", "apply"}) {
        // The line break, two spaces and trailing space tie the match to an entry in the command
        // list; "set" inside another word or sentence would not count.
        EXPECT_TRUE(general.contains(QStringLiteral("\n  %1 ").arg(QLatin1String(command)))) << command;
    }
    const TCliParse set = Parse({"set", "--help"});
    ASSERT_TRUE(set.Request.HasValue());
    // The exit codes must appear in the general help and in a command's own, so that a reader of
    // either finds them.
    for (const QString& help : {general, set.Request->HelpText}) {
        for (const char* code : {"  0  all done", "  1  a device failed", "  2  bad usage", "  3  no device",
                                 "  4  permission denied", "  5  the device work was done", "  130, 143  stopped"}) {
            EXPECT_TRUE(help.contains(QLatin1String(code))) << code;
        }
    }
    for (const char* option : {"--password-stdin", "--no-password", "--timeout <MS>", "unconfirmed"}) {
        EXPECT_TRUE(set.Request->HelpText.contains(QLatin1String(option))) << option;
    }
    // Help for one command can be asked for in two ways, "help export" here and "apply --help"
    // below; both must fill HelpText.
    const TCliParse exportHelp = Parse({"help", "export"});
    ASSERT_TRUE(exportHelp.Request.HasValue());
    for (const char* option : {"--omit <FIELDS>", "--force", "--timeout <MS>"}) {
        EXPECT_TRUE(exportHelp.Request->HelpText.contains(QLatin1String(option))) << option;
    }
    const TCliParse applyHelp = Parse({"apply", "--help"});
    ASSERT_TRUE(applyHelp.Request.HasValue());
    for (const char* option : {"--omit <FIELDS>", "--json", "--omit ip,mask,dhcp"}) {
        EXPECT_TRUE(applyHelp.Request->HelpText.contains(QLatin1String(option))) << option;
    }
}

} // namespace
} // namespace tessaro
