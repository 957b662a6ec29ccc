// bench_ui_bursts: the window under bursts, over emulated devices, offscreen.
//
// Focus burst: k quick focus changes (a key held over the list, one step
// every 25 ms while the first load runs). The time the window is busy until
// it is idle again, against one plain load measured in the same iteration
// (one exchange, 200 ms of reply wait): "stall_per_exchange".
//
// Plug burst: 64 devices plugged in at once into an empty list, against the
// 64th device plugged in alone into a list of 63, measured in the same
// iteration (one rebuild of the same list): "time_per_single_plug"; and the
// rebuilds the burst caused ("rebuilds", rows inserted over 64).
#include "uEmulatedHidController.h"
#include "uWidgetBenchMain.h"
#include "ufMain.h"

#include <benchmark/benchmark.h>

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTreeWidget>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

// Posted work runs in the pass after the one that posted it.
void Settle()
{
    for (int pass = 0; pass < 3; ++pass) {
        QCoreApplication::processEvents();
    }
}

struct TWindow {
    TWindow()
        : Window([this](QObject* owner) {
            Controller = new tessaro::TEmulatedHidController(owner);
            return Controller;
        })
    {
        Window.SetMessageSink([this](tessaro::TMessageKind, const QString&) { ++Messages; });
        Window.show();
        List = Window.findChild<QTreeWidget*>(QStringLiteral("vstDevice"));
    }

    void PlugIn(int number)
    {
        tessaro::TEmulatedHidDevice::TIdentity identity;
        identity.SerialNumber = "SN-" + std::to_string(number);
        tessaro::TKorvanWifiConfiguration configuration;
        configuration.SSID = "Net-" + std::to_string(number);
        configuration.Password = "secret12";
        Devices.push_back(&Controller->PlugIn(identity, tessaro::TEmulatedHidDevice::kDefaultCaps, configuration));
    }

    std::size_t Requests() const
    {
        std::size_t requests = 0;
        for (const tessaro::TEmulatedHidDevice* device : Devices) {
            requests += device->OutputReportsWritten();
        }
        return requests;
    }

    tessaro::TEmulatedHidController* Controller = nullptr;
    tessaro::TfrmMain Window;
    QTreeWidget* List = nullptr;
    std::vector<tessaro::TEmulatedHidDevice*> Devices;
    int Messages = 0;
};

double Seconds(TClock::duration elapsed)
{
    return std::chrono::duration<double>(elapsed).count();
}

void BM_FocusBurst(benchmark::State& state)
{
    const auto changes = static_cast<int>(state.range(0));
    TWindow window;
    for (int i = 0; i <= changes; ++i) {
        window.PlugIn(i);
    }
    Settle();
    double anchor = 0;
    double burst = 0;
    std::size_t loads = 0;
    for (auto _ : state) {
        // The anchor: one plain load.
        window.List->setCurrentItem(nullptr);
        Settle();
        auto start = TClock::now();
        window.List->setCurrentItem(window.List->topLevelItem(changes));
        Settle();
        anchor += Seconds(TClock::now() - start);

        window.List->setCurrentItem(nullptr);
        Settle();
        const std::size_t requestsBefore = window.Requests();
        // Made here: an event's input device belongs to this thread. Posting
        // hands each over to the event queue.
        std::vector<QKeyEvent*> steps;
        for (int step = 1; step < changes; ++step) {
            steps.push_back(new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier));
        }
        start = TClock::now();
        window.List->setCurrentItem(window.List->topLevelItem(0));
        std::atomic<bool> posted{false};
        // The further steps arrive while the first load runs, as a held key's
        // repeats do.
        std::thread keys([&] {
            for (QKeyEvent* step : steps) {
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
                QCoreApplication::postEvent(window.List, step);
            }
            posted = true;
        });
        while (!posted) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        keys.join();
        Settle();
        const double seconds = Seconds(TClock::now() - start);
        burst += seconds;
        loads += window.Requests() - requestsBefore;
        state.SetIterationTime(seconds);
    }
    if (window.Messages != 0) {
        state.SkipWithError("a load failed");
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["one_exchange_ms"] = 1000 * anchor / iterations;
    state.counters["stall_per_exchange"] = burst / anchor;
    state.counters["loads"] = static_cast<double>(loads) / iterations;
}
BENCHMARK(BM_FocusBurst)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_PlugBurst(benchmark::State& state)
{
    constexpr int kDevices = 64;
    double single = 0;
    double burst = 0;
    int rebuildRows = 0;
    for (auto _ : state) {
        {
            TWindow window;
            Settle();
            for (int i = 0; i < kDevices - 1; ++i) {
                window.PlugIn(i);
                Settle();
            }
            const auto start = TClock::now();
            window.PlugIn(kDevices - 1);
            Settle();
            single += Seconds(TClock::now() - start);
        }
        TWindow window;
        Settle(); // its first paint is not part of the burst
        QObject::connect(window.List->model(), &QAbstractItemModel::rowsInserted,
                         [&](const QModelIndex&, int first, int last) { rebuildRows += last - first + 1; });
        const auto start = TClock::now();
        for (int i = 0; i < kDevices; ++i) {
            window.PlugIn(i);
        }
        Settle();
        const double seconds = Seconds(TClock::now() - start);
        burst += seconds;
        state.SetIterationTime(seconds);
        if (window.List->topLevelItemCount() != kDevices) {
            state.SkipWithError("not every device was listed");
            return;
        }
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["single_plug_ms"] = 1000 * single / iterations;
    state.counters["time_per_single_plug"] = burst / single;
    state.counters["rebuilds"] = rebuildRows / iterations / kDevices;
}
BENCHMARK(BM_PlugBurst)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    tessaro::bench::DefaultToOffscreen();
    return tessaro::bench::RunWidgetBenchmarks(argc, argv);
}
