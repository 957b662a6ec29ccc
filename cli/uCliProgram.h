#pragma once

#include <QStringList>

#include <csignal>
#include <cstdio>

namespace tessaro {

// Where the program reads and writes; the process's own by default.
struct TCliStreams {
    std::FILE* In = stdin;
    std::FILE* Out = stdout;
    std::FILE* Err = stderr;
};

// The signals apply --watch waits for. The program blocks them before any
// thread exists (every thread inherits the mask), so that they arrive through
// a signalfd in the event loop and never interrupt a device mid-write; every
// other command unblocks them again and ends on them as usual.
[[nodiscard]] sigset_t StopSignals();

// The whole program on arguments (the program name first). Needs a
// QCoreApplication. Returns the exit code.
[[nodiscard]] int RunCli(const QStringList& arguments, const TCliStreams& streams = {});

} // namespace tessaro
