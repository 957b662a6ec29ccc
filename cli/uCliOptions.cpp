/*
 * Turns the program's argument list into a TCliRequest or a problem, and builds the help texts.
 * ParseCommandLine first lets ParseHelpOrVersion answer help and version, then looks the command
 * up in kCommands, registers only that command's options with a QCommandLineParser and hands the
 * parsed result to ReadCommandOptions. That calls the Read helpers in a fixed order, each filling
 * its part of one shared request and returning a TCliStatus; the first problem ends the work and
 * the half-filled request is dropped. File names and "-" are only recorded here, not opened.
 */
#include "uCliOptions.h"

#include "uCliPlatform.h"
#include "uCliText.h"
#include "uNetAddress.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <algorithm>
#include <iterator>
#include <vector>

namespace tessaro {

namespace {

// Stands in the program-name slot of the list that ParseCommandLine rebuilds for Qt, once the
// command word has been cut out.
const QString kProgram = QStringLiteral("tessaro-cli");

// The literals run on across the #ifdef, so the shared part must not end in a semicolon and each
// branch has to end the statement itself.
const char* const kExitCodes =
    "Exit codes:\n"
    "  0  all done\n"
    "  1  a device failed (no reply, refused, not kept, unconfirmed, in use by another program, gone;\n"
    "     with --all, any one of them)\n"
    "  2  bad usage, an invalid value, or a file or export target refused; nothing was sent to any device\n"
    "  3  no device, or DEVICE unknown or ambiguous\n"
#ifdef _WIN32
    "  4  permission denied: Windows or another program holds the device for itself alone\n"
    "  5  the device work was done, but standard output or the export file could not be written\n"
    "  130, 143  stopped by Ctrl+C, or by Ctrl+Break or closing the console; the results so far\n"
    "     are printed first\n";
#else
    "  4  permission denied on a device node (install the udev rule 70-tessaro.rules)\n"
    "  5  the device work was done, but standard output or the export file could not be written\n"
    "  130, 143  stopped by Ctrl+C (SIGINT) or SIGTERM; the results so far are printed first\n";
#endif

#ifdef _WIN32
// Both variants must end in a newline: CommandHelp and GeneralHelp append just one more to get the
// blank line after it.
const char* const kDeviceHelp = "DEVICE is a serial number, the device path that 'tessaro-cli list' shows or the\n"
                                "position in that list (1, 2, ...); it may be left out when exactly one device\n"
                                "is present.\n";
#else
const char* const kDeviceHelp = "DEVICE is a serial number, a hidraw node path (/dev/hidraw0) or the position\n"
                                "in 'tessaro-cli list' (1, 2, ...); it may be left out when exactly one device\n"
                                "is present.\n";
#endif

// One row per command, read both for lookup (Name) and for the help texts. Usage and Summary are
// printed as they stand, so a long one carries its own line breaks, and the continuation lines of
// Usage their own indent.
struct TCommandInfo {
    TCliCommand Command;
    const char* Name;
    const char* Usage;
    const char* Summary;
};

// Help and Version have no row because ParseHelpOrVersion answers them before any lookup; "help
// help" is therefore an unknown command. A new row shows up in GeneralHelp by itself, but its
// options and positionals must be added in AddOptions and ReadPositionals.
const TCommandInfo kCommands[] = {
    {TCliCommand::List, "list", "list [--all] [--json]",
     "Lists the 2047:0301 devices (with --all, every HID device). Opens no device."},
    {TCliCommand::Show, "show", "show [DEVICE] [--json] [--show-password] [--timeout MS] [--wait SECONDS]",
     "Reads and prints the WiFi settings of one device; the pass phrase shows as ******** unless\n"
     "--show-password."},
    {TCliCommand::Set, "set",
     "set [DEVICE | --all] [--ssid TEXT] [--password-stdin | --password-file FILE | --no-password]\n"
     "    [--security N] [--dhcp on|off] [--ip A.B.C.D] [--mask A.B.C.D] [--dry-run] [--json] [--timeout MS]\n"
     "    [--wait SECONDS]",
     "Changes the named settings only, writes them and reads them back; every other byte goes back as\n"
     "read. A device that already holds every value is not written to and reports \"unchanged\"; one\n"
     "whose write went out without a clear answer reports \"unconfirmed\" (check it with show). An empty\n"
     "SSID or pass phrase is refused; --no-password clears the pass phrase. --ip with --all is refused\n"
     "when more than one device is present: an address belongs to one device."},
    {TCliCommand::Export, "export",
     "export [DEVICE] [--output FILE [--force]] [--omit FIELDS] [--timeout MS] [--wait SECONDS]",
     "Writes the settings, pass phrase included, as JSON to standard output or to FILE (mode 0600).\n"
     "An existing FILE must be a regular file; a read-only one is replaced only with --force."},
    {TCliCommand::Import, "import",
     "import [DEVICE | --all] FILE [--addresses TABLE] [--omit FIELDS] [--dry-run] [--json]\n"
     "    [--timeout MS] [--wait SECONDS]",
     "Writes the settings of an exported FILE (\"-\": standard input) like set; its node, serial and MAC\n"
     "are ignored. A FILE that sets an IP address is refused for more than one device: give\n"
     "--omit ip,mask,dhcp to keep each device's own address, or --addresses TABLE to give each its\n"
     "own. With TABLE, a device it does not name is left alone and fails."},
    {TCliCommand::Apply, "apply",
     "apply FILE [--watch] [--addresses TABLE] [--omit FIELDS] [--json] [--timeout MS]\n"
     "    [--wait SECONDS]",
     "Writes FILE to every device present; with --watch it stays running and also configures each\n"
     "device plugged in later, one line per device, until Ctrl+C. A FILE that sets an IP address is\n"
     "refused (every device would get it): give --omit ip,mask,dhcp, or --addresses TABLE to give\n"
     "each device its own. With TABLE, a device it does not name is left alone and fails."},
};

// The match is exact and case-sensitive, so "List" gives nullptr. The pointer refers into the
// static table and stays valid for the whole run.
const TCommandInfo* FindCommand(const QString& name)
{
    for (const TCommandInfo& command : kCommands) {
        if (name == QLatin1String(command.Name)) {
            return &command;
        }
    }
    return nullptr;
}

// The length is taken from the encoded bytes, not from the QString: "é" is one character there but
// two bytes here, and limits such as the SSID's 30 are counted in bytes.
TByteString Utf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return TByteString(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Options of one command; each is created only for the commands that take it,
// so that any other is an unknown option.
struct TOptions {
    // Where an option has several names, the long one goes last, because SingleValue prints the
    // last name after "--".
    QCommandLineOption Help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")};
    // The description is empty because its meaning depends on the command; AddOptions sets it
    // before registering the option.
    QCommandLineOption All{QStringLiteral("all"), QString()};
    QCommandLineOption Json{QStringLiteral("json"), QStringLiteral("Print JSON instead of text.")};
    QCommandLineOption ShowPassword{QStringLiteral("show-password"), QStringLiteral("Print the pass phrase.")};
    QCommandLineOption DryRun{QStringLiteral("dry-run"),
                              QStringLiteral("Read and report what would change; write nothing.")};
    QCommandLineOption Ssid{QStringLiteral("ssid"), QStringLiteral("Network name (at most 30 bytes)."),
                            QStringLiteral("TEXT")};
    QCommandLineOption PasswordStdin{QStringLiteral("password-stdin"),
                                     QStringLiteral("Read the pass phrase from standard input (one line).")};
    QCommandLineOption PasswordFile{QStringLiteral("password-file"),
                                    QStringLiteral("Read the pass phrase from FILE (one line)."),
                                    QStringLiteral("FILE")};
    QCommandLineOption Security{QStringLiteral("security"),
                                QStringLiteral("Security mode: 0 to 7 or its name (\"WPA2 (AES)\")."),
                                QStringLiteral("N")};
    QCommandLineOption Dhcp{QStringLiteral("dhcp"), QStringLiteral("Obtain the address by DHCP."),
                            QStringLiteral("on|off")};
    QCommandLineOption Ip{QStringLiteral("ip"), QStringLiteral("IPv4 address."), QStringLiteral("A.B.C.D")};
    QCommandLineOption Mask{QStringLiteral("mask"), QStringLiteral("IPv4 net mask."), QStringLiteral("A.B.C.D")};
    QCommandLineOption Output{QStringLiteral("output"),
                              QStringLiteral("Write to FILE (created with mode 0600) instead of standard output."),
                              QStringLiteral("FILE")};
    QCommandLineOption Watch{QStringLiteral("watch"),
                             QStringLiteral("Keep running and configure every device plugged in.")};
    QCommandLineOption NoPassword{QStringLiteral("no-password"), QStringLiteral("Clear the pass phrase.")};
    QCommandLineOption Force{QStringLiteral("force"), QStringLiteral("Replace FILE even when it is read-only.")};
    // Described per command in AddOptions: export leaves the fields out of the file it writes,
    // import and apply skip them when writing to a device.
    QCommandLineOption Omit{QStringLiteral("omit"), QString(), QStringLiteral("FIELDS")};
    QCommandLineOption Addresses{
        QStringLiteral("addresses"),
        QStringLiteral("Give each device the ip and mask TABLE names for its serial number, in place of FILE's "
                       "(CSV with the header serial,ip,mask, or JSON)."),
        QStringLiteral("TABLE")};
    // The numbers in this text are typed by hand, while ReadTimeout checks against
    // kShortestTimeout and the default is kReplyDeadline. Change them together.
    QCommandLineOption Timeout{
        QStringLiteral("timeout"),
        QStringLiteral("Wait up to MS milliseconds after each request for its reply (at least 200; default 1000)."),
        QStringLiteral("MS")};
    // The 3600 repeats kLongestWait, so a new bound there needs a new text here.
    QCommandLineOption Wait{QStringLiteral("wait"),
                            QStringLiteral("Wait up to SECONDS for another program that holds the device (0 to 3600; "
                                           "default 2, or twice --timeout)."),
                            QStringLiteral("SECONDS")};
};

// The parser keeps copies of the options, so a description has to be set before the option is
// added. Later lookups through the same TOptions still work because Qt finds options by name.
void AddOptions(QCommandLineParser& parser, TOptions& options, TCliCommand command)
{
    parser.addOption(options.Help);
    // This is help text only; the names that are accepted come from kAllFields through
    // ParseFieldList, so a new field has to be added in both places.
    const QString fields = QStringLiteral("comma-separated from ssid,password,security,dhcp,ip,mask");
    switch (command) {
    case TCliCommand::List:
        options.All.setDescription(QStringLiteral("List every HID device, not only the matching ones."));
        parser.addOptions({options.All, options.Json});
        break;
    case TCliCommand::Show:
        parser.addOptions({options.Json, options.ShowPassword, options.Timeout, options.Wait});
        break;
    case TCliCommand::Set:
        options.All.setDescription(QStringLiteral("Every matching device, all at once."));
        parser.addOptions({options.All, options.Ssid, options.PasswordStdin, options.PasswordFile, options.NoPassword,
                           options.Security, options.Dhcp, options.Ip, options.Mask, options.DryRun, options.Json,
                           options.Timeout, options.Wait});
        break;
    case TCliCommand::Export:
        options.Omit.setDescription(QStringLiteral("Leave these settings out of the file (%1).").arg(fields));
        parser.addOptions({options.Output, options.Force, options.Omit, options.Timeout, options.Wait});
        break;
    case TCliCommand::Import:
        options.All.setDescription(QStringLiteral("Every matching device, all at once."));
        options.Omit.setDescription(QStringLiteral("Do not write these settings of FILE (%1).").arg(fields));
        parser.addOptions({options.All, options.Addresses, options.Omit, options.DryRun, options.Json, options.Timeout,
                           options.Wait});
        break;
    case TCliCommand::Apply:
        options.Omit.setDescription(QStringLiteral("Do not write these settings of FILE (%1).").arg(fields));
        options.Json.setDescription(QStringLiteral("One JSON object per device and line instead of text."));
        parser.addOptions(
            {options.Watch, options.Addresses, options.Omit, options.Json, options.Timeout, options.Wait});
        break;
    // ParseCommandLine passes commands from kCommands only, which has neither of these, so the
    // cases just complete the switch.
    case TCliCommand::Help:
    case TCliCommand::Version:
        break;
    }
}

// Expects a parser on which AddOptions has already run, since the option table is cut from the
// text Qt generates for the registered options.
QString CommandHelp(const TCommandInfo& command, QCommandLineParser& parser)
{
    // Both texts go through one arg call, which fills %1 and %2 in a single pass; a percent sign
    // inside a usage text would not be taken for a placeholder.
    QString help = QStringLiteral("Usage: tessaro-cli %1\n\n%2\n\n")
                       .arg(QLatin1String(command.Usage), QLatin1String(command.Summary));
    // list addresses no single device and apply works on every one present, so neither takes a
    // DEVICE to explain.
    if (command.Command != TCliCommand::List && command.Command != TCliCommand::Apply) {
        help += QLatin1String(kDeviceHelp) + QLatin1Char('\n');
    }
    // Qt's own text starts with a usage line of its own; keep its option table.
    const QString generated = parser.helpText();
    const qsizetype options = generated.indexOf(QStringLiteral("Options:"));
    // When the heading is not found, for instance because Qt's texts are translated, indexOf gives
    // -1 and the help goes out without the option table.
    if (options >= 0) {
        help += generated.mid(options);
    }
    // With the line surely ended, the newline added next always makes a blank line before the exit
    // codes.
    if (!help.endsWith(QLatin1Char('\n'))) {
        help += QLatin1Char('\n');
    }
    help += QLatin1Char('\n') + QLatin1String(kExitCodes);
    return help;
}

// For a command line of the wrong shape: unknown, missing, repeated or conflicting arguments. The
// returned problem converts to a TCliStatus or a TCliResult, so callers can return it directly.
TCliProblem Usage(const QString& text)
{
    return {TCliErrorCode::Usage, text.toStdString()};
}

// For an option that is allowed but whose value is not. It ends in the same exit code as Usage but
// keeps its own error code.
TCliProblem InvalidValue(const QString& text)
{
    return {TCliErrorCode::InvalidValue, text.toStdString()};
}

// One value at most per option: "--ssid a --ssid b" names no single value.
TCliStatus SingleValue(const QCommandLineParser& parser, const QCommandLineOption& option)
{
    // values lists each occurrence, whereas value would quietly return the last one. An option
    // that was not given has no values and passes.
    if (parser.values(option).size() > 1) {
        return Usage(QStringLiteral("--%1 is given more than once.").arg(option.names().constLast()));
    }
    return {};
}

// --password-stdin, --password-file and --no-password: one of them at most.
TCliStatus ReadPasswordSource(const QCommandLineParser& parser, const TOptions& options, TCliRequest& request)
{
    // Qt's isSet can be asked directly here because these three options are registered for set,
    // the one command that gets this far.
    request.PasswordFromStdin = parser.isSet(options.PasswordStdin);
    if (parser.isSet(options.PasswordFile)) {
        request.PasswordFile = parser.value(options.PasswordFile);
    }
    const bool noPassword = parser.isSet(options.NoPassword);
    // This count must come before "-" is rewritten below. "--password-file - --password-stdin"
    // counts 1 + 1 = 2 and is refused; after the rewrite the file would be gone and the pair would
    // count as one. A file counts by being present, even if its name is empty.
    if (int{request.PasswordFromStdin} + int{request.PasswordFile.has_value()} + int{noPassword} > 1) {
        return Usage(QStringLiteral("Give one of --password-stdin, --password-file and --no-password."));
    }
    // "-" is standard input, as for every file the program reads.
    if (request.PasswordFile == QLatin1String("-")) {
        request.PasswordFile.reset();
        request.PasswordFromStdin = true;
    }
    if (noPassword) {
        // An engaged but empty value means "clear the pass phrase", while an unset optional means
        // "leave it alone". Resetting it here instead would turn --no-password into no change.
        request.Change.Password = TByteString();
    }
    return {};
}

// Checks only what is peculiar to a command-line argument. The length is not looked at here;
// ReadSettings passes the finished change through ValidateChange.
TCliStatus ReadSsid(const QString& ssid, TConfigurationChange& change)
{
    // An unset shell variable gives an empty argument: never a network name.
    if (ssid.isEmpty()) {
        return InvalidValue(QStringLiteral("The SSID is empty; give the network name."));
    }
    // The program's arguments reach us as UTF-8; a byte that is not valid
    // UTF-8 arrives as U+FFFD and would be sent as something else.
    if (ssid.contains(QChar::ReplacementCharacter)) {
        return InvalidValue(QStringLiteral("The SSID is not valid UTF-8; give it as ssid_hex in a file for import."));
    }
    change.SSID = Utf8(ssid);
    return {};
}

TCliStatus ReadSecurityOption(const QString& text, TConfigurationChange& change)
{
    // Stored before it is checked: on failure the optional is left empty, and the caller drops the
    // whole request.
    change.Security = ParseSecurity(text.toStdString());
    if (change.Security) {
        return {};
    }
    QStringList names;
    // Built from the same table of names the program uses elsewhere, so the message follows it.
    // The size is passed along because a string_view need not end in a null character.
    for (const std::string_view name : kSecurityNames) {
        names << QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
    }
    // The user's text and the name list are filled in by one arg call; with chained calls, a "%2"
    // typed by the user would be replaced by the names.
    return InvalidValue(
        QStringLiteral("The security \"%1\" is not 0 to 7 or one of: %2.").arg(text, names.join(QStringLiteral(", "))));
}

// Shared by --ip and --mask; what is the wording for the message. An option that was not given
// leaves value untouched, so the setting stays unnamed and is not changed.
TCliStatus ReadAddressOption(const QCommandLineParser& parser, const QCommandLineOption& option, const char* what,
                             std::optional<TIPv4Bytes>& value)
{
    if (!parser.isSet(option)) {
        return {};
    }
    value = ParseDottedDecimal(parser.value(option).toStdString());
    if (!value) {
        return InvalidValue(QStringLiteral("The %1 \"%2\" is not a dotted IPv4 address.")
                                .arg(QLatin1String(what), parser.value(option)));
    }
    return {};
}

// set: the settings named on the command line.
TCliStatus ReadSettings(const QCommandLineParser& parser, const TOptions& options, TCliRequest& request)
{
    // Repeats are refused before any value is read, since value would pick the last one.
    // --password-stdin and --no-password are missing here because they carry no value: giving one
    // twice says the same thing.
    for (const QCommandLineOption* option :
         {&options.Ssid, &options.PasswordFile, &options.Security, &options.Dhcp, &options.Ip, &options.Mask}) {
        if (TCliStatus single = SingleValue(parser, *option); !single) {
            return single;
        }
    }
    if (TCliStatus source = ReadPasswordSource(parser, options, request); !source) {
        return source;
    }
    TConfigurationChange& change = request.Change;
    if (parser.isSet(options.Ssid)) {
        if (TCliStatus ssid = ReadSsid(parser.value(options.Ssid), change); !ssid) {
            return ssid;
        }
    }
    if (parser.isSet(options.Security)) {
        if (TCliStatus security = ReadSecurityOption(parser.value(options.Security), change); !security) {
            return security;
        }
    }
    if (parser.isSet(options.Dhcp)) {
        const QString dhcp = parser.value(options.Dhcp);
        // Only the two lower-case words pass; "ON", "true" or "1" is refused rather than guessed
        // at.
        if (dhcp != QLatin1String("on") && dhcp != QLatin1String("off")) {
            return InvalidValue(QStringLiteral("--dhcp takes on or off, not \"%1\".").arg(dhcp));
        }
        change.DHCP = dhcp == QLatin1String("on");
    }
    if (TCliStatus ip = ReadAddressOption(parser, options.Ip, "IP address", change.IP); !ip) {
        return ip;
    }
    if (TCliStatus mask = ReadAddressOption(parser, options.Mask, "net mask", change.Mask); !mask) {
        return mask;
    }
    // Runs once all named settings are in, so it sees them together. A pass phrase from standard
    // input or a file is not part of the change yet, because nothing is read at this stage; it
    // cannot be judged here.
    if (const std::optional<TChangeProblem> invalid = ValidateChange(change)) {
        return TCliProblem{TCliErrorCode::InvalidValue, DescribeProblem(*invalid)};
    }
    // The two password sources have to be asked for separately: they leave the change empty until
    // the pass phrase is read, and "set --password-stdin" alone is a complete request.
    if (change.IsEmpty() && !request.PasswordFromStdin && !request.PasswordFile) {
        return Usage(QStringLiteral("Name at least one setting to change: --ssid, --password-stdin, --password-file, "
                                    "--no-password, --security, --dhcp, --ip or --mask."));
    }
    return {};
}

// Whether an option was given, asked without a warning for an option the
// command does not take.
bool Given(const QCommandLineParser& parser, const QCommandLineOption& option)
{
    // optionNames holds the names as they were typed, so "-h" is listed as "h" and "--help" as
    // "help"; that is why each name of the option is compared.
    const QStringList given = parser.optionNames();
    const QStringList names = option.names();
    return std::any_of(names.begin(), names.end(), [&given](const QString& name) { return given.contains(name); });
}

TCliStatus ReadTimeout(const QCommandLineParser& parser, const TOptions& options, TCliRequest& request)
{
    // Returning early leaves request.Timeout at its initial value, kReplyDeadline.
    if (!Given(parser, options.Timeout)) {
        return {};
    }
    bool isNumber = false;
    const QString text = parser.value(options.Timeout);
    const int milliseconds = text.toInt(&isNumber);
    // Both bounds are allowed: 60000 passes, 60001 does not. Text that is no number or does not
    // fit an int clears isNumber, so the 0 that toInt returns with it is not used.
    if (!isNumber || milliseconds < kShortestTimeout.count() || milliseconds > kLongestTimeout.count()) {
        // With chained calls each arg fills the lowest placeholder left, so the user's text must
        // come last; a "%2" inside it would otherwise be filled by the next call.
        return InvalidValue(QStringLiteral("--timeout takes milliseconds from %1 to %2, not \"%3\".")
                                .arg(kShortestTimeout.count())
                                .arg(kLongestTimeout.count())
                                .arg(text));
    }
    request.Timeout = std::chrono::milliseconds(milliseconds);
    return {};
}

// Whole seconds in plain digits: "+5", " 5" or "0x5" is not what a person
// who typed it meant to be sure of.
TCliStatus ReadWait(const QCommandLineParser& parser, const TOptions& options, TCliRequest& request)
{
    if (!Given(parser, options.Wait)) {
        return {};
    }
    const QString text = parser.value(options.Wait);
    // Four characters are enough for the bound of 3600 and keep toInt far from overflow. "0005"
    // passes as 5, "00005" is too long. Comparing with '0' and '9' also keeps out the digits of
    // other scripts.
    const bool digits = !text.isEmpty() && text.size() <= 4
                        && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    // -1 stands for "not plain digits", so one range check covers both mistakes: "9999" is
    // converted and then fails the upper bound, "+5" becomes -1 and fails the lower.
    const int seconds = digits ? text.toInt() : -1;
    if (seconds < 0 || seconds > kLongestWait.count()) {
        return InvalidValue(
            QStringLiteral("--wait takes whole seconds from 0 to %1, not \"%2\".").arg(kLongestWait.count()).arg(text));
    }
    // A wait of 0 is stored as a value and so differs from leaving --wait out, which keeps the
    // optional empty for the default.
    request.Wait = std::chrono::seconds(seconds);
    return {};
}

TCliStatus ReadOmit(const QCommandLineParser& parser, const TOptions& options, TCliRequest& request)
{
    if (!Given(parser, options.Omit)) {
        return {};
    }
    // Given more than once, the lists add up.
    for (const QString& list : parser.values(options.Omit)) {
        const TCliResult<std::vector<TConfigurationField>> fields = ParseFieldList(list);
        if (!fields) {
            return *fields.Problem();
        }
        for (const TConfigurationField field : *fields) {
            // ParseFieldList keeps repeats, so they are dropped here and the first mention sets
            // the order: "--omit ip,mask --omit mask,dhcp" gives ip, mask, dhcp.
            if (std::find(request.Omit.begin(), request.Omit.end(), field) == request.Omit.end()) {
                request.Omit.push_back(field);
            }
        }
    }
    return {};
}

// Whether a command line asks for JSON, read before it is understood: a
// problem with it is then told as JSON too.
bool AsksForJson(const QStringList& arguments)
{
    // From the first argument on: "--json list" and "bogus --json" ask for it too.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        // After "--" everything is positional, so a "--json" there is a name and not the option.
        if (arguments.at(i) == QLatin1String("--")) {
            break;
        }
        if (arguments.at(i) == QLatin1String("--json")) {
            return true;
        }
    }
    return false;
}

// The fields that --omit can name. A new TConfigurationField is refused there until it is listed
// here, and it needs a case in WithoutFields to have an effect.
constexpr TConfigurationField kAllFields[] = {
    TConfigurationField::SSID, TConfigurationField::Password, TConfigurationField::Security,
    TConfigurationField::DHCP, TConfigurationField::IP,       TConfigurationField::Mask,
};

// DEVICE and FILE from the positional arguments of a command.
TCliStatus ReadPositionals(const QStringList& positionals, const TCommandInfo& command, TCliRequest& request)
{
    // import is the one command that takes both a FILE and a DEVICE.
    const bool takesFile = command.Command == TCliCommand::Import || command.Command == TCliCommand::Apply;
    const bool takesDevice = command.Command != TCliCommand::List && command.Command != TCliCommand::Apply;
    QStringList rest = positionals;
    if (takesFile) {
        if (rest.isEmpty()) {
            return Usage(QStringLiteral("%1 needs a FILE.").arg(QLatin1String(command.Name)));
        }
        // FILE is taken from the end before DEVICE is taken from the front. "import net.json" thus
        // has a file and no device, and "import 2 net.json" has device 2. Taking DEVICE first
        // would use up the only argument of the short form.
        request.File = rest.takeLast();
    }
    if (takesDevice && !rest.isEmpty()) {
        request.Device = rest.takeFirst();
        // Relies on request.All being set already, which ReadCommandOptions does before it calls
        // this method.
        if (request.All) {
            return Usage(QStringLiteral("Give DEVICE or --all, not both."));
        }
    }
    // Whatever neither step took is too much. For "apply a.json b.json" the last one became FILE,
    // so the message names a.json; list accepts no positional at all.
    if (!rest.isEmpty()) {
        return Usage(QStringLiteral("Unexpected argument \"%1\".").arg(rest.constFirst()));
    }
    return {};
}

} // namespace

TCliResult<std::vector<TConfigurationField>> ParseFieldList(const QString& list)
{
    std::vector<TConfigurationField> fields;
    // split keeps empty parts, so "ip,,mask" yields three items and the empty one is looked up
    // like any other. Blanks around a name are dropped, which makes "ip, mask" work when quoted.
    for (const QString& item : list.split(QLatin1Char(','))) {
        const std::string name = item.trimmed().toStdString();
        const auto* found = std::find_if(std::begin(kAllFields), std::end(kAllFields),
                                         [&name](TConfigurationField field) { return FieldName(field) == name; });
        if (found == std::end(kAllFields)) {
            // The wording names --omit, so a caller that parses a list from elsewhere would show
            // the wrong option. The item is escaped because it is echoed to the user as typed.
            return InvalidValue(
                QStringLiteral("--omit takes settings from ssid, password, security, dhcp, ip and mask, "
                               "not \"%1\".")
                    .arg(QString::fromStdString(EscapeForTerminal(item.trimmed().toStdString()))));
        }
        fields.push_back(*found);
    }
    return fields;
}

// Works on its own copy and returns it, so the caller's change stays as it was. Resetting an
// optional means "not named, leave as it is"; for the password that is not the same as the empty
// value, which clears it. Naming a field twice does no harm.
TConfigurationChange WithoutFields(TConfigurationChange change, const std::vector<TConfigurationField>& fields)
{
    for (const TConfigurationField field : fields) {
        switch (field) {
        case TConfigurationField::SSID:
            change.SSID.reset();
            break;
        case TConfigurationField::Password:
            change.Password.reset();
            break;
        case TConfigurationField::Security:
            change.Security.reset();
            break;
        case TConfigurationField::DHCP:
            change.DHCP.reset();
            break;
        case TConfigurationField::IP:
            change.IP.reset();
            break;
        case TConfigurationField::Mask:
            change.Mask.reset();
            break;
        }
    }
    return change;
}

QString GeneralHelp()
{
    QString help = QStringLiteral("Usage: tessaro-cli COMMAND [OPTIONS]\n\n"
                                  "Reads and writes the WiFi settings of 2047:0301 HID devices.\n\n"
                                  "Commands:\n");
    // Lists the usage lines only; the summaries appear in the help of the single command. The two
    // blanks indent just the first line of a usage.
    for (const TCommandInfo& command : kCommands) {
        help += QStringLiteral("  %1\n").arg(QLatin1String(command.Usage));
    }
    help += QLatin1Char('\n') + QLatin1String(kDeviceHelp)
            + QStringLiteral("The pass phrase is never taken from the command line, where the process list\n"
                             "would show it: use --password-stdin or --password-file (--no-password clears it).\n"
                             "'tessaro-cli COMMAND --help' describes one command and its options.\n\n"
                             "Options:\n"
                             "  -h, --help  Show this help.\n"
                             "  --version   Show the version.\n\n")
            + QLatin1String(kExitCodes);
    return help;
}

namespace {

// help, --help and --version, which take no command's options; none for any
// other first argument.
std::optional<TCliParse> ParseHelpOrVersion(const QStringList& arguments, const QString& first)
{
    // An empty return means "not a help or version request" and sends ParseCommandLine on to the
    // command lookup.
    TCliParse result;
    result.Json = AsksForJson(arguments);
    if (first == QLatin1String("--version")) {
        // The list includes the program name, so "--version" alone has size 2. "--version --json"
        // has 3 and is refused, with the problem told as JSON because Json is already set.
        if (arguments.size() > 2) {
            result.Request = Usage(QStringLiteral("--version takes nothing else."));
            return result;
        }
        TCliRequest request;
        request.Command = TCliCommand::Version;
        result.Request = request;
        return result;
    }
    if (first != QLatin1String("-h") && first != QLatin1String("--help") && first != QLatin1String("help")) {
        return std::nullopt;
    }
    // Only the word "help" takes a topic: "help set" describes set, while "--help set" gives the
    // general help. Words after the topic are not looked at.
    const QString topic = first == QLatin1String("help") && arguments.size() > 2 ? arguments.at(2) : QString();
    if (!topic.isEmpty() && FindCommand(topic) == nullptr) {
        result.Request = Usage(QStringLiteral("Unknown command \"%1\".").arg(topic));
        return result;
    }
    if (topic.isEmpty()) {
        TCliRequest request;
        request.Command = TCliCommand::Help;
        // Where there is no man, the man page itself.
        const QString manual = ManualText();
        request.HelpText = manual.isEmpty() ? GeneralHelp() : manual;
        result.Request = request;
        return result;
    }
    // Asks again as if "COMMAND --help" had been typed, so both forms give the same text. It goes
    // only one level deep: the topic was found in kCommands, which has no help or version entry,
    // so the inner call passes this method by.
    return ParseCommandLine({arguments.at(0), topic, QStringLiteral("--help")});
}

// The options of a command line that parsed, into request.
TCliStatus ReadCommandOptions(const QCommandLineParser& parser, const TOptions& options, const TCommandInfo& command,
                              TCliRequest& request)
{
    // Goes through Given because most commands register only some of these options, and Qt's isSet
    // warns about one it does not know. An option the command lacks simply reads as false.
    const auto isSet = [&parser](const QCommandLineOption& option) { return Given(parser, option); };
    request.All = isSet(options.All);
    request.Json = isSet(options.Json);
    request.ShowPassword = isSet(options.ShowPassword);
    request.DryRun = isSet(options.DryRun);
    request.Watch = isSet(options.Watch);
    request.Force = isSet(options.Force);
    // The single-value options that are not special to set, whose own are checked in ReadSettings.
    // --omit is left out on purpose, since its lists add up.
    for (const QCommandLineOption* option : {&options.Output, &options.Timeout, &options.Wait, &options.Addresses}) {
        if (!isSet(*option)) {
            continue;
        }
        if (TCliStatus single = SingleValue(parser, *option); !single) {
            return single;
        }
    }
    // "-" is standard output, as without --output: never a file of that name.
    if (isSet(options.Output) && parser.value(options.Output) != QLatin1String("-")) {
        request.Output = parser.value(options.Output);
    }
    // "--output -" left Output empty just above, so --force together with it is refused as well:
    // there is no file to replace.
    if (request.Force && !request.Output) {
        return Usage(QStringLiteral("--force goes with --output FILE."));
    }
    // Has to follow the flags, because it checks request.All, and precede --addresses, which
    // compares its table with request.File.
    if (TCliStatus positionals = ReadPositionals(parser.positionalArguments(), command, request); !positionals) {
        return positionals;
    }
    if (isSet(options.Addresses)) {
        request.Addresses = parser.value(options.Addresses);
        // Standard input can be read only once, so it cannot supply both. Either one alone may be
        // "-".
        if (*request.Addresses == QLatin1String("-") && request.File == QLatin1String("-")) {
            return Usage(QStringLiteral("FILE and --addresses TABLE cannot both be standard input."));
        }
    }
    // The options ReadSettings asks for are registered for set only, so calling it for another
    // command would make Qt warn about unknown options.
    if (command.Command == TCliCommand::Set) {
        if (TCliStatus settings = ReadSettings(parser, options, request); !settings) {
            return settings;
        }
    }
    // The three readers share one signature and return at once when their option is absent or not
    // taken by the command, so they can run for each command alike.
    for (TCliStatus (*read)(const QCommandLineParser&, const TOptions&, TCliRequest&) :
         {ReadTimeout, ReadWait, ReadOmit}) {
        if (TCliStatus value = read(parser, options, request); !value) {
            return value;
        }
    }
    return {};
}

} // namespace

TCliParse ParseCommandLine(const QStringList& arguments)
{
    const QString first = arguments.size() > 1 ? arguments.at(1) : QString();
    // Has to come before the lookup: "help", "--help" and "--version" are not in kCommands and
    // would be reported as unknown.
    if (std::optional<TCliParse> answered = ParseHelpOrVersion(arguments, first)) {
        return std::move(*answered);
    }
    TCliParse result;
    // Settled before anything can fail, so that each problem returned below carries the flag.
    result.Json = AsksForJson(arguments);
    const TCommandInfo* command = FindCommand(first);
    if (command == nullptr) {
        result.Request = Usage(first.isEmpty() ? QStringLiteral("No command given.")
                               : first.startsWith(QLatin1Char('-'))
                                   ? QStringLiteral("Unknown option \"%1\"; the command comes first.").arg(first)
                                   : QStringLiteral("Unknown command \"%1\".").arg(first));
        return result;
    }

    QCommandLineParser parser;
    TOptions options;
    AddOptions(parser, options, command->Command);
    // Drops the program name and the command, then puts a name back in front because parse skips
    // the first entry. {"tessaro-cli", "set", "--ssid", "a"} becomes {"tessaro-cli", "--ssid",
    // "a"}; without the prepend "--ssid" would be lost. A command was found, so there are at least
    // two entries.
    QStringList rest = arguments.mid(2);
    rest.prepend(kProgram);
    // parse reports an unknown option or a missing value by returning false; process would print
    // the message and end the program itself, past the JSON form and the exit codes.
    if (!parser.parse(rest)) {
        result.Request = Usage(parser.errorText());
        return result;
    }
    TCliRequest request;
    request.Command = command->Command;
    // Checked before any value is read, so "set --dhcp maybe --help" shows the help and not a
    // complaint about "maybe". An unknown option has already failed in parse and still wins over
    // --help.
    if (parser.isSet(options.Help)) {
        request.Command = TCliCommand::Help;
        request.HelpText = CommandHelp(*command, parser);
        result.Request = request;
        return result;
    }
    if (TCliStatus read = ReadCommandOptions(parser, options, *command, request); !read) {
        result.Request = *read.Problem();
        return result;
    }
    result.Request = request;
    return result;
}

} // namespace tessaro
