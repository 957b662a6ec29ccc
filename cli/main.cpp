// tessaro-cli: the WiFi settings of 2047:0301 devices from a shell.

#include "uCliFiles.h"
#include "uCliOptions.h"
#include "uCliPlatform.h"
#include "uCliProgram.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    // Before anything is opened: a closed standard descriptor would be
    // taken by a device node, a file or Qt's own descriptors.
    tessaro::TCliStreams streams;
    if (tessaro::TakeClosedStandardDescriptor(0)) {
        streams.In = nullptr;
    }
    (void)tessaro::TakeClosedStandardDescriptor(1);
    (void)tessaro::TakeClosedStandardDescriptor(2);
    // Before any thread exists, so that every thread inherits the mask; each
    // command but apply --watch lifts it again at once.
    tessaro::HoldStopRequests();
#ifdef _WIN32
    // The C runtime leaves standard output unbuffered on a console (or the
    // null device), so a result went out one byte per system call; it is
    // flushed whole after each result instead.
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
#else
    // A reader that went away (| head) is a failed write with its own exit
    // code, told after the devices are done, not a silent death halfway.
    std::signal(SIGPIPE, SIG_IGN);
#endif

    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tessaro-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSARO_VERSION));
    const int code = tessaro::RunCli(QCoreApplication::arguments(), streams);
    // RunCli has told of output that never reached its file or pipe; this
    // catches anything written after it.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        return code == 0 ? tessaro::kExitLocalOutput : code;
    }
    return code;
}
