#pragma once

#include "uHidController.h"

#include <QStringList>

#include <cstdio>
#include <functional>
#include <memory>

namespace tessaro {

// Where the program reads and writes; the process's own by default.
struct TCliStreams {
    std::FILE* In = stdin;
    std::FILE* Out = stdout;
    std::FILE* Err = stderr;
};

// SIGINT and SIGTERM stop the program. It blocks them before any thread exists
// (every thread inherits the mask), so that they never interrupt a device
// mid-write: apply --watch reads them through a signalfd in its event loop,
// and set, import and apply through one while devices are written, finishing
// the devices in progress and printing the results so far. Until then, and
// in every other command, they end the program as usual. On Windows Ctrl+C,
// Ctrl+Break and a closed console take their place (see uCliPlatform.h).

// Makes the controller a run lists and opens devices through.
using TControllerFactory = std::function<std::unique_ptr<THidController>()>;

// The whole program on arguments (the program name first). Needs a
// QCoreApplication. Returns the exit code. Without createController, the
// platform's own controller.
[[nodiscard]] int RunCli(const QStringList& arguments, const TCliStreams& streams = {},
                         const TControllerFactory& createController = {});

} // namespace tessaro
