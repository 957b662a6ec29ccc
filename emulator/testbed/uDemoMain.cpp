// tessaro-demo: runs a program inside a umockdev test bed with two emulated
// WiFi modules and one HID device of another kind, serving the modules until
// the program ends; exits with the program's exit code.

#include "uUmockdevTestbed.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using tessaro::TByteString;
using tessaro::TEmulatedHidDescription;
using tessaro::TKorvanWifiConfiguration;

// Set on the way through umockdev-wrapper, so that a preload that does not
// take effect ends in a message instead of an endless chain of re-executions.
constexpr const char* kReexecMarker = "TESSARO_DEMO_REEXECUTED";

volatile sig_atomic_t ChildPid = 0;

void ForwardSignal(int signal)
{
    if (ChildPid > 0) {
        ::kill(static_cast<pid_t>(ChildPid), signal);
    }
}

int Usage(const char* self)
{
    std::fprintf(stderr,
                 "usage: %s -- PROGRAM [ARGUMENTS...]\n"
                 "Runs PROGRAM with two emulated WiFi modules (2047/0301) and one other HID device\n"
                 "present, and exits with its exit code.\n",
                 self);
    return 2;
}

// The preload library must be loaded before main(): start again through the
// wrapper that sets LD_PRELOAD.
int Reexecute(int argc, char** argv)
{
    if (std::getenv(kReexecMarker) != nullptr) {
        std::fprintf(stderr, "tessaro-demo: the umockdev preload library did not load (is umockdev installed?)\n");
        return 127;
    }
    ::setenv(kReexecMarker, "1", 1);
    tessaro::TUmockdevTestbed::AllowPreloadAheadOfSanitizer();
    std::string self = tessaro::TUmockdevTestbed::OwnExecutable();
    if (self.empty()) {
        std::fprintf(stderr, "tessaro-demo: cannot find its own executable: %s\n", std::strerror(errno));
        return 127;
    }
    std::vector<char*> arguments;
    std::string wrapper = "umockdev-wrapper";
    arguments.push_back(wrapper.data());
    arguments.push_back(self.data());
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(argv[i]);
    }
    arguments.push_back(nullptr);
    ::execvp(arguments[0], arguments.data());
    std::fprintf(stderr, "tessaro-demo: cannot run umockdev-wrapper: %s (install umockdev)\n", std::strerror(errno));
    return 127;
}

TEmulatedHidDescription Workshop()
{
    TEmulatedHidDescription device;
    device.SerialNumber = "KV-20471";
    device.Configuration = {.SSID = "Workshop",
                            .Password = "tin-roof-42",
                            .Security = 5, // WPA2 (AES)
                            .DHCP = false,
                            .IP = {192, 168, 1, 50},
                            .Mask = {255, 255, 255, 0},
                            .MAC = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x01}};
    return device;
}

TEmulatedHidDescription Lab()
{
    TEmulatedHidDescription device;
    device.SerialNumber = "KV-20472";
    device.Configuration = {.SSID = "Lab-5G",
                            .Password = TByteString(),
                            .Security = 0, // Open
                            .DHCP = true,
                            .IP = {10, 20, 30, 40},
                            .Mask = {255, 255, 0, 0},
                            .MAC = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x02}};
    return device;
}

} // namespace

int main(int argc, char** argv)
{
    int first = 1;
    while (first < argc && std::strcmp(argv[first], "--") != 0) {
        ++first;
    }
    if (first + 1 >= argc) {
        return Usage(argv[0]);
    }
    if (!tessaro::TUmockdevTestbed::IsPreloaded()) {
        return Reexecute(argc, argv);
    }

    tessaro::TUmockdevTestbed testbed;
    testbed.AddDevice(Workshop(), false);
    testbed.AddDevice(Lab(), false);
    testbed.AddDevice(tessaro::OtherKindDescription(), false);

    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, argv[first + 1], nullptr, nullptr, argv + first + 1, environ);
    if (spawned != 0) {
        std::fprintf(stderr, "tessaro-demo: cannot run %s: %s\n", argv[first + 1], std::strerror(spawned));
        return 127;
    }
    ChildPid = child;
    // Ctrl+C reaches the program itself; the demo stays to clean up after it.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, ForwardSignal);
    std::signal(SIGHUP, ForwardSignal);

    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            std::perror("tessaro-demo: waitpid");
            return 127;
        }
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 127;
}
