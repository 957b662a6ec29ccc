// tessaro-wine-testbed: runs a command (a Wine session) inside a umockdev test
// bed with the demo's devices (modules KV-20471 "Workshop" and KV-20472
// "Lab-5G", keypad GC-7781), and changes it when the
// program under test asks on its standard output, one request a line
// ("tessaro-testbed: " first), answered on its standard input:
//
//   plug SERIAL                      a module, SSID "Plugged"   -> plugged ID
//   plug VID PID LENGTH SERIAL MANUFACTURER PRODUCT SSID
//        (IDs in hex, the texts hex-encoded)                  -> plugged ID
//   unplug ID|SERIAL                                          -> unplugged
//   send ID HEX          one input report from the device     -> sent | refused
//   delay ID MS          the device's replies come MS late    -> delayed
//
// Anything else, or an unknown device, is answered "unknown".
// Every other line of its output is passed on. A Windows program under Wine
// cannot reach the test bed itself; this is its hand outside. Sets
// TESSARO_TESTBED_HOST=1 for the command. Exits with the command's exit code.
#include "uUmockdevTestbed.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <span>
#include <spawn.h>
#include <sstream>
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

std::string FromHex(const std::string& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

void Answer(int fd, const std::string& text)
{
    const std::string line = text + "\n";
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
}

} // namespace

int main(int argc, char** argv)
{
    const int first = 1;
    if (argc < first + 2 || std::strcmp(argv[first], "--") != 0) {
        std::fprintf(stderr, "usage: %s -- COMMAND [ARGUMENTS...]\n", argv[0]);
        return 2;
    }
    if (!tessaro::TUmockdevTestbed::IsPreloaded()) {
        return Restart(argc, argv);
    }
    std::signal(SIGPIPE, SIG_IGN);
    tessaro::TUmockdevTestbed testbed;
    // By ID (the order plugged, from 1) and by serial number.
    std::map<std::string, TEmulatedHidNode*> modules;
    int plugged = 0;
    const auto plug = [&](const TEmulatedHidDescription& description, bool announce) {
        TEmulatedHidNode* node = &testbed.AddDevice(description, announce);
        const std::string id = std::to_string(++plugged);
        modules[id] = node;
        modules[description.SerialNumber] = node;
        return id;
    };
    const auto forget = [&](TEmulatedHidNode* node) {
        std::erase_if(modules, [node](const auto& entry) { return entry.second == node; });
    };
    // Resident: Wine 8's winebus loses every device (its own virtual mouse
    // and keyboard too) when the last hidraw node it serves is removed.
    plug(Module("KV-20471", "Workshop", 50), false);
    plug(Module("KV-20472", "Lab-5G", 51), false);
    plug(tessaro::OtherKindDescription(), false);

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
    char** command = argv + first + 1;
    const int spawned = ::posix_spawnp(&child, command[0], &actions, nullptr, command, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (spawned != 0) {
        std::fprintf(stderr, "tessaro-wine-testbed: cannot run %s: %s\n", command[0], std::strerror(spawned));
        return 127;
    }

    std::FILE* output = ::fdopen(fromChild[0], "r");
    char* line = nullptr;
    std::size_t capacity = 0;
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
        std::istringstream words(request);
        std::string verb;
        std::string name;
        words >> verb >> name;
        const auto known = modules.find(name);
        if (verb == "plug") {
            TEmulatedHidDescription description =
                Module(name.c_str(), "Plugged", static_cast<std::uint8_t>(plugged + 60));
            std::string product, length, serial, manufacturer, productName, ssid;
            if (words >> product >> length >> serial >> manufacturer >> productName >> ssid) {
                description.VendorID = static_cast<std::uint16_t>(std::stoi(name, nullptr, 16));
                description.ProductID = static_cast<std::uint16_t>(std::stoi(product, nullptr, 16));
                description.ReportLength = std::stoul(length);
                description.SerialNumber = serial;
                description.Manufacturer = FromHex(manufacturer);
                description.Product = FromHex(productName);
                description.Configuration = tessaro::TKorvanWifiConfiguration{};
                description.Configuration.SSID = FromHex(ssid);
            }
            Answer(toChild[1], "plugged " + plug(description, true));
        } else if (known != modules.end() && verb == "unplug") {
            TEmulatedHidNode* node = known->second;
            forget(node);
            testbed.RemoveDevice(*node, true);
            Answer(toChild[1], "unplugged");
        } else if (known != modules.end() && verb == "send") {
            std::string hex;
            words >> hex;
            const std::string bytes = FromHex(hex);
            const bool sent = known->second->SendInputReport(
                std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
            Answer(toChild[1], sent ? "sent" : "refused");
        } else if (known != modules.end() && verb == "delay") {
            int milliseconds = 0;
            words >> milliseconds;
            known->second->WithEmulator([milliseconds](tessaro::TDeviceEmulator& emulator) {
                emulator.Faults().ReplyDelay = std::chrono::milliseconds(milliseconds);
            });
            Answer(toChild[1], "delayed");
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
