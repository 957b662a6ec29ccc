#pragma once

#include "uCliProblem.h"
#include "uConfigurationChange.h"
#include "uConfigurationProtocol.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <vector>

namespace tessaro {

enum class TCliCommand { Help, Version, List, Show, Set, Export, Import, Apply };

// One command line, understood but not yet acted on: nothing here reads a
// file, standard input or a device.
struct TCliRequest {
    TCliCommand Command = TCliCommand::Help;
    QString HelpText;              // Help: what to print
    std::optional<QString> Device; // DEVICE as given
    bool All = false;              // list: every HID device; set, import: every matching device
    bool Json = false;
    bool ShowPassword = false;
    bool DryRun = false;
    bool Watch = false;
    TConfigurationChange Change;    // set: the settings named on the command line (--no-password: "")
    bool PasswordFromStdin = false; // set: --password-stdin
    std::optional<QString> PasswordFile;
    QString File;                  // import, apply: the configuration file ("-": standard input)
    std::optional<QString> Output; // export --output
    bool Force = false;            // export: replace a read-only FILE
    // import, apply: the table of each device's own ip and mask (--addresses).
    std::optional<QString> Addresses;
    // export: settings left out of the file; import, apply: not written from it.
    std::vector<TConfigurationField> Omit;
    // The deadline of one exchange after its request (--timeout).
    std::chrono::milliseconds Timeout = kReplyDeadline;
    // How long to wait for another program's hold on a device (--wait); none:
    // the default of TimingFor.
    std::optional<std::chrono::seconds> Wait;
};

// The request, or the problem with the command line (exit code 2): Usage (an
// unknown command or option, a missing or extra argument) or InvalidValue (a
// value an option does not take).
struct TCliParse {
    TCliResult<TCliRequest> Request = TCliProblem{};
    // The command line asks for JSON, so that a problem is also told as JSON.
    bool Json = false;
};

// arguments as the program got them, the program name first.
[[nodiscard]] TCliParse ParseCommandLine(const QStringList& arguments);

// The text of --help, with the commands and the exit codes.
[[nodiscard]] QString GeneralHelp();

// The settings a comma-separated list names ("ip,mask,dhcp"), by their
// FieldName, or the problem when a name is not one of them.
[[nodiscard]] TCliResult<std::vector<TConfigurationField>> ParseFieldList(const QString& list);
// change without the fields named.
[[nodiscard]] TConfigurationChange WithoutFields(TConfigurationChange change,
                                                 const std::vector<TConfigurationField>& fields);

// Bounds of --timeout: the reply wait itself, and a minute.
inline constexpr std::chrono::milliseconds kShortestTimeout = kReplyWait;
inline constexpr std::chrono::milliseconds kLongestTimeout{60000};
// Bound of --wait: an hour, longer than any queue of programs on one device.
inline constexpr std::chrono::seconds kLongestWait{3600};

} // namespace tessaro
