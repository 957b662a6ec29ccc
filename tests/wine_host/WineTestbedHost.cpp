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

// The devices the program under test may ask for, by ID (the order plugged,
// from 1) and by serial number, and its requests' answers.
class TModules {
public:
    explicit TModules(tessaro::TUmockdevTestbed& testbed)
        : Testbed_(testbed)
    {
    }

    std::string Plug(const TEmulatedHidDescription& description, bool announce)
    {
        TEmulatedHidNode* node = &Testbed_.AddDevice(description, announce);
        const std::string id = std::to_string(++Plugged_);
        Modules_[id] = node;
        Modules_[description.SerialNumber] = node;
        return id;
    }

    // The answer to one request (the line without its "tessaro-testbed: ").
    std::string Handle(const std::string& request)
    {
        std::istringstream words(request);
        std::string verb;
        std::string name;
        words >> verb >> name;
        if (verb == "plug") {
            return "plugged " + Plug(PlugDescription(name, words), true);
        }
        const auto known = Modules_.find(name);
        if (known == Modules_.end()) {
            return "unknown";
        }
        TEmulatedHidNode* node = known->second;
        if (verb == "unplug") {
            std::erase_if(Modules_, [node](const auto& entry) { return entry.second == node; });
            Testbed_.RemoveDevice(*node, true);
            return "unplugged";
        }
        if (verb == "send") {
            std::string hex;
            words >> hex;
            const std::string bytes = FromHex(hex);
            const bool sent =
                node->SendInputReport(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
            return sent ? "sent" : "refused";
        }
        if (verb == "delay") {
            int milliseconds = 0;
            words >> milliseconds;
            node->WithEmulator([milliseconds](tessaro::TDeviceEmulator& emulator) {
                emulator.Faults().ReplyDelay = std::chrono::milliseconds(milliseconds);
            });
            return "delayed";
        }
        return "unknown";
    }

private:
    // "plug SERIAL", or "plug VID PID LENGTH SERIAL MANUFACTURER PRODUCT SSID".
    [[nodiscard]] TEmulatedHidDescription PlugDescription(const std::string& name, std::istringstream& words) const
    {
        TEmulatedHidDescription description = Module(name.c_str(), "Plugged", static_cast<std::uint8_t>(Plugged_ + 60));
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
        return description;
    }

    tessaro::TUmockdevTestbed& Testbed_;
    std::map<std::string, TEmulatedHidNode*> Modules_;
    int Plugged_ = 0;
};

// The command under test, with pipes to its standard input and output.
struct TChild {
    pid_t Pid = 0;
    int ToChild = -1;
    int FromChild = -1;
};

bool Spawn(char** command, TChild& child)
{
    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
        std::perror("tessaro-wine-testbed: pipe");
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    ::setenv("TESSARO_TESTBED_HOST", "1", 1);
    const int spawned = ::posix_spawnp(&child.Pid, command[0], &actions, nullptr, command, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (spawned != 0) {
        std::fprintf(stderr, "tessaro-wine-testbed: cannot run %s: %s\n", command[0], std::strerror(spawned));
        return false;
    }
    child.ToChild = toChild[1];
    child.FromChild = fromChild[0];
    return true;
}

// Answers the child's requests and passes every other line on, until its
// output ends.
void Serve(TModules& modules, const TChild& child)
{
    std::FILE* output = ::fdopen(child.FromChild, "r");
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
        Answer(child.ToChild, modules.Handle(request));
    }
    std::free(line);
    ::close(child.ToChild);
}

int ExitCodeOf(pid_t child)
{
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
    TModules modules(testbed);
    // Resident: Wine 8's winebus loses every device (its own virtual mouse
    // and keyboard too) when the last hidraw node it serves is removed.
    modules.Plug(Module("KV-20471", "Workshop", 50), false);
    modules.Plug(Module("KV-20472", "Lab-5G", 51), false);
    modules.Plug(tessaro::OtherKindDescription(), false);

    TChild child;
    if (!Spawn(argv + first + 1, child)) {
        return 127;
    }
    Serve(modules, child);
    return ExitCodeOf(child.Pid);
}
