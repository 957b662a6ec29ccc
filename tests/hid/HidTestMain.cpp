#include "QtTestMain.h"

#include <csignal>

// The hidraw layer posts its notifications through the Qt event loop, so the
// tests run with an application object and no display.
int main(int argc, char** argv)
{
    // A write to a socket whose far end closed must fail with EPIPE, as a
    // vanished hidraw node fails with ENODEV, instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    return tessaro::test::RunQtTests(argc, argv);
}
