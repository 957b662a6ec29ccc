// bench_ui_main: how long the program takes from its start to the first
// frame of its main window, as a ratio to bare Qt Widgets windows started in
// the same run, and how much memory it holds after one Load. The anchor that
// bounds this layout is bench_ui_form, a program of its own that links only
// Qt Widgets and the window's form (ufMain.ui through uic) and shows it bare,
// with no logic and no devices; the program (bench_ui_start, which links what
// tessaro links) starts once without a catalogue (C locale) and once with the
// Czech one and Qt's.
// Runs offscreen (QT_QPA_PLATFORM=offscreen unless set otherwise).
#include "uEmulatedHidController.h"
#include "uFirstFrameProbe.h"
#include "uWidgetBenchMain.h"
#include "ufMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QTreeWidget>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <numeric>
#include <optional>
#include <poll.h>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kBareProbe = "--bare-window-probe";
constexpr const char* kHelloProbe = "--hello-window-probe";
// A probe that shows nothing by then is stuck; the run fails instead of hanging.
constexpr int kProbeTimeoutMs = 30000;

using tessaro::bench::ShowUntilFirstFrame;

// The anchors, each a window of the program's size: an empty one, which
// draws no text and so never loads a font, and Qt's hello world, a label,
// which pays for the font set-up that every window with text pays.
int RunBareProbe(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.resize(762, 364);
    return ShowUntilFirstFrame(window);
}

int RunHelloProbe(int argc, char** argv)
{
    QApplication application(argc, argv);
    QLabel window(QStringLiteral("Hello world!"));
    window.resize(762, 364);
    return ShowUntilFirstFrame(window);
}

// The environment of a probe: this one's, with the user's language replaced
// by language ("C" for the texts as written).
std::vector<std::string> ProbeEnvironment(const char* language)
{
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string entry = *variable;
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "LANG" && name != "LANGUAGE" && name != "LC_ALL" && name != "LC_MESSAGES") {
            variables.push_back(entry);
        }
    }
    variables.push_back("LANG=C.UTF-8");
    if (std::strcmp(language, "C") != 0) {
        variables.push_back(std::string("LANGUAGE=") + language);
    }
    return variables;
}

struct TProbe {
    const char* Program; // none: this program
    const char* Flag;    // this program's probe
    const char* Language;
};

// Starts this program as the given probe; the time until its byte arrives.
std::optional<double> TimeOneStart(const TProbe& probe)
{
    const char* probeFlag = probe.Flag;
    std::vector<std::string> environment = ProbeEnvironment(probe.Language);
    std::vector<char*> childEnvironment;
    for (std::string& variable : environment) {
        childEnvironment.push_back(variable.data());
    }
    childEnvironment.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string program = probe.Program != nullptr ? probe.Program : "/proc/self/exe";
    std::string flag = probeFlag != nullptr ? probeFlag : "";
    char* childArgv[] = {program.data(), probeFlag != nullptr ? flag.data() : nullptr, nullptr};

    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, childArgv, childEnvironment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::optional<double> seconds;
    char ready = 0;
    pollfd readable{fds[0], POLLIN, 0};
    if (spawned == 0 && ::poll(&readable, 1, kProbeTimeoutMs) == 1 && ::read(fds[0], &ready, 1) == 1) {
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    ::close(fds[0]);
    if (spawned == 0) {
        if (!seconds) {
            ::kill(child, SIGKILL);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            seconds.reset();
        }
    }
    return seconds;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Each iteration starts the program (without and with a catalogue) and the
// anchors once, in a shuffled order, so that all see the same load of a
// shared machine. The reported time is the program's without a catalogue;
// the counters give the medians and the program's ratios to the anchors.
void BM_StartToFirstShownWindow(benchmark::State& state)
{
    const TProbe kProbes[] = {{TESSARO_PROGRAM_START, nullptr, "C"},
                              {nullptr, kHelloProbe, "C"},
                              {nullptr, kBareProbe, "C"},
                              {TESSARO_BARE_FORM, nullptr, "C"},
                              {TESSARO_PROGRAM_START, nullptr, "cs"}};
    constexpr std::size_t kCount = std::size(kProbes);
    std::vector<double> times[kCount];
    // A new order each round: which start runs after which (and so finds
    // which libraries and files already cached) would otherwise favour some.
    std::size_t order[kCount];
    std::iota(std::begin(order), std::end(order), std::size_t{0});
    std::mt19937 shuffle(2047);
    for (auto _ : state) {
        std::shuffle(std::begin(order), std::end(order), shuffle);
        for (const std::size_t probe : order) {
            const std::optional<double> seconds = TimeOneStart(kProbes[probe]);
            if (!seconds) {
                state.SkipWithError("a probe did not show its window");
                return;
            }
            times[probe].push_back(*seconds);
        }
        state.SetIterationTime(times[0].back());
    }
    const double program = Median(times[0]);
    const double hello = Median(times[1]);
    const double bare = Median(times[2]);
    const double form = Median(times[3]);
    const double translated = Median(times[4]);
    state.counters["program_ms"] = program * 1e3;
    state.counters["program_cs_ms"] = translated * 1e3;
    state.counters["form_ms"] = form * 1e3;
    state.counters["hello_ms"] = hello * 1e3;
    state.counters["empty_ms"] = bare * 1e3;
    state.counters["ratio_to_form"] = program / form;
    state.counters["ratio_cs_to_form"] = translated / form;
    state.counters["ratio_to_hello"] = program / hello;
    state.counters["ratio_to_empty"] = program / bare;
}
BENCHMARK(BM_StartToFirstShownWindow)->UseManualTime()->Iterations(20)->Repetitions(3)->Unit(benchmark::kMillisecond);

// kB value of one line of /proc/self/status ("VmRSS:", "VmHWM:").
double StatusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0) {
            return std::strtod(line.c_str() + length, nullptr);
        }
    }
    return 0;
}

// One Load of an emulated device by focusing its row (includes the device's
// fixed 200 ms reply wait); the counters give the memory afterwards.
void BM_MemoryAfterOneLoad(benchmark::State& state)
{
    tessaro::TEmulatedHidController* controller = nullptr;
    tessaro::TfrmMain window([&controller](QObject* owner) {
        controller = new tessaro::TEmulatedHidController(owner);
        return controller;
    });
    int failures = 0;
    window.SetMessageSink([&failures](tessaro::TMessageKind, const QString&) { ++failures; });
    window.show();
    tessaro::TKorvanWifiConfiguration configuration;
    configuration.SSID = "HomeNet";
    configuration.Password = "secret12";
    controller->PlugIn({}, tessaro::TEmulatedHidDevice::kDefaultCaps, configuration);
    auto* list = window.findChild<QTreeWidget*>(QStringLiteral("vstDevice"));
    QCoreApplication::processEvents();

    for (auto _ : state) {
        list->setCurrentItem(nullptr);
        QCoreApplication::processEvents();
        list->setCurrentItem(list->topLevelItem(0));
        QCoreApplication::processEvents(); // the queued focus handler loads
    }
    if (failures != 0) {
        state.SkipWithError("a load failed");
    }
    state.counters["VmRSS_KiB"] = StatusKiB("VmRSS:");
    state.counters["VmHWM_KiB"] = StatusKiB("VmHWM:");
}
BENCHMARK(BM_MemoryAfterOneLoad)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    tessaro::bench::DefaultToOffscreen(); // the probes inherit it
    if (argc >= 2 && std::strcmp(argv[1], kBareProbe) == 0) {
        return RunBareProbe(argc, argv);
    }
    if (argc >= 2 && std::strcmp(argv[1], kHelloProbe) == 0) {
        return RunHelloProbe(argc, argv);
    }
    return tessaro::bench::RunWidgetBenchmarks(argc, argv);
}
