// tessaro-wine-testbed: runs a command (a Wine session) inside a umockdev test
// bed with the demo's devices (modules KV-20471 "Workshop" and KV-20472
// "Lab-5G", keypad GC-7781), and plugs or unplugs modules when the program
// under test asks on its standard output:
//
//   tessaro-testbed: plug SERIAL      answered "plugged" on its standard input
//   tessaro-testbed: unplug SERIAL    answered "unplugged" (or "unknown")
//
// Every other line of its output is passed on. A Windows program under Wine
// cannot reach the test bed itself; this is its hand outside. Sets
// TESSARO_TESTBED_HOST=1 for the command. Exits with the command's exit code.
#include "uUmockdevTestbed.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using tessaro::TEmulatedHidDescription;
using tessaro::TEmulatedHidNode;

constexpr const char* kRestartMarker = "TESSARO_WINE_TESTBED_RESTARTED";
constexpr const char* kRequest = "tessaro-testbed: ";

int Restart(int argc, char** argv)
{
    if (std::getenv(kRestartMarker) != nullptr) {
        std::fprintf(stderr, "tessaro-wine-testbed: the umockdev preload library did not load\n");
        return 127;
    }
    ::setenv(kRestartMarker, "1", 1);
    std::string self(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (length <= 0) {
        std::perror("tessaro-wine-testbed: readlink");
        return 127;
    }
    self.resize(static_cast<std::size_t>(length));
    std::string wrapper = "umockdev-wrapper";
    std::vector<char*> arguments{wrapper.data(), self.data()};
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(argv[i]);
    }
    arguments.push_back(nullptr);
    ::execvp(arguments[0], arguments.data());
    std::perror("tessaro-wine-testbed: umockdev-wrapper");
    return 127;
}

TEmulatedHidDescription Module(const char* serial, const char* ssid, std::uint8_t last)
{
    TEmulatedHidDescription device;
    device.SerialNumber = serial;
    device.Configuration.SSID = ssid;
    device.Configuration.Password = "tin-roof-42";
    device.Configuration.Security = 5;
    device.Configuration.IP = {192, 168, 1, last};
    device.Configuration.Mask = {255, 255, 255, 0};
    device.Configuration.MAC = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, last};
    return device;
}

void Answer(int fd, const std::string& text)
{
    const std::string line = text + "\n";
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || std::strcmp(argv[1], "--") != 0) {
        std::fprintf(stderr, "usage: %s -- COMMAND [ARGUMENTS...]\n", argv[0]);
        return 2;
    }
    if (!tessaro::TUmockdevTestbed::IsPreloaded()) {
        return Restart(argc, argv);
    }
    std::signal(SIGPIPE, SIG_IGN);
    tessaro::TUmockdevTestbed testbed;
    std::map<std::string, TEmulatedHidNode*> modules;
    modules["KV-20471"] = &testbed.AddDevice(Module("KV-20471", "Workshop", 50), false);
    modules["KV-20472"] = &testbed.AddDevice(Module("KV-20472", "Lab-5G", 51), false);
    testbed.AddDevice(tessaro::OtherKindDescription(), false);

    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
        std::perror("tessaro-wine-testbed: pipe");
        return 127;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    ::setenv("TESSARO_TESTBED_HOST", "1", 1);
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, argv[2], &actions, nullptr, argv + 2, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (spawned != 0) {
        std::fprintf(stderr, "tessaro-wine-testbed: cannot run %s: %s\n", argv[2], std::strerror(spawned));
        return 127;
    }

    std::FILE* output = ::fdopen(fromChild[0], "r");
    char* line = nullptr;
    std::size_t capacity = 0;
    int serial = 60;
    while (output != nullptr && ::getline(&line, &capacity, output) >= 0) {
        std::string text(line);
        const std::size_t start = text.find(kRequest);
        if (start == std::string::npos) {
            std::fputs(text.c_str(), stdout);
            std::fflush(stdout);
            continue;
        }
        std::string request = text.substr(start + std::strlen(kRequest));
        while (!request.empty() && (request.back() == '\n' || request.back() == '\r')) {
            request.pop_back();
        }
        if (request.rfind("plug ", 0) == 0) {
            const std::string name = request.substr(5);
            modules[name] =
                &testbed.AddDevice(Module(name.c_str(), "Plugged", static_cast<std::uint8_t>(serial++)), true);
            Answer(toChild[1], "plugged");
        } else if (request.rfind("unplug ", 0) == 0) {
            const auto found = modules.find(request.substr(7));
            if (found == modules.end()) {
                Answer(toChild[1], "unknown");
                continue;
            }
            testbed.RemoveDevice(*found->second, true);
            modules.erase(found);
            Answer(toChild[1], "unplugged");
        } else {
            Answer(toChild[1], "unknown");
        }
    }
    std::free(line);
    ::close(toChild[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return 127;
        }
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 127;
}
