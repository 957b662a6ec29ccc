// tessaro-cli: the WiFi settings of 2047:0301 devices from a shell.

#include "uCliProgram.h"

#include <QCoreApplication>

#include <pthread.h>

int main(int argc, char** argv)
{
    // Before any thread exists, so that every thread inherits the mask; each
    // command but apply --watch lifts it again at once.
    const sigset_t stopSignals = tessaro::StopSignals();
    ::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tessaro-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSARO_VERSION));
    const int code = tessaro::RunCli(QCoreApplication::arguments());
    // Output that never reached its file or pipe is a failure, not a success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fputs("tessaro-cli: cannot write standard output\n", stderr);
        return code == 0 ? 1 : code;
    }
    return code;
}
