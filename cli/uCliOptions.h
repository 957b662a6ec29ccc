#pragma once

#include "uConfigurationChange.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tessaro {

enum class TCliCommand { Help, Version, List, Show, Set, Export, Import, Apply };

// One command line, understood but not yet acted on: nothing here reads a
// file, standard input or a device.
struct TCliRequest {
    TCliCommand Command = TCliCommand::Help;
    QString HelpText;                 // Help: what to print
    std::optional<QString> Device;    // DEVICE as given
    bool All = false;                 // list: every HID device; set, import: every matching device
    bool Json = false;
    bool ShowPassword = false;
    bool DryRun = false;
    bool Watch = false;
    TConfigurationChange Change;      // set: the settings named on the command line
    bool PasswordFromStdin = false;   // set: --password-stdin
    std::optional<QString> PasswordFile;
    QString File;                     // import, apply: the configuration file ("-": standard input)
    std::optional<QString> Output;    // export --output
};

// The request, or the problem with the command line (exit code 2).
struct TCliParse {
    std::optional<TCliRequest> Request;
    QString Problem;
};

// arguments as the program got them, the program name first.
[[nodiscard]] TCliParse ParseCommandLine(const QStringList& arguments);

// The text of --help, with the commands and the exit codes.
[[nodiscard]] QString GeneralHelp();

// The exit codes every command keeps to.
enum TCliExit : int {
    kExitDone = 0,
    kExitDeviceFailed = 1,
    kExitUsage = 2,
    kExitNoDevice = 3,
    kExitPermission = 4,
};

} // namespace tessaro
