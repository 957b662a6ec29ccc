// The window's start-up under Wine against a bare form built for Windows:
// a window of the same size with the same kinds of controls and nothing
// behind them. Each round builds one, shows it and waits for its first
// paint, in one process (Wine's and Qt's own start are the same for both);
// the medians and their ratio go to standard output. With --once bare or
// --once window it shows that one and quits at its first paint, for
// startup-under-wine.sh, which times whole processes.
//
//   bench_windows_startup.exe [ROUNDS]
//   bench_windows_startup.exe --once bare|window
#include "uHidController.h"
#include "ufMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace {

class TFirstPaint : public QObject {
public:
    bool Painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            Painted = true;
        }
        return QObject::eventFilter(watched, event);
    }
};

std::unique_ptr<QWidget> BuildBareForm()
{
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("Bare form"));
    window->setFixedSize(762, 364);
    auto* group = new QGroupBox(QStringLiteral("WiFi Configuration"), window.get());
    group->setGeometry(8, 8, 273, 305);
    for (int row = 0; row < 5; ++row) {
        auto* edit = new QLineEdit(group);
        edit->setGeometry(136, 28 + row * 44, 121, 21);
    }
    auto* combo = new QComboBox(group);
    combo->addItems({QStringLiteral("Open"), QStringLiteral("WPA2 (AES)")});
    combo->setGeometry(136, 240, 121, 21);
    auto* check = new QCheckBox(QStringLiteral("Show Characters"), group);
    check->setGeometry(16, 270, 121, 17);
    auto* tree = new QTreeWidget(window.get());
    tree->setGeometry(288, 12, 465, 301);
    tree->setHeaderLabels({QStringLiteral("Vendor Name"), QStringLiteral("Product Name"), QStringLiteral("VID / PID"),
                           QStringLiteral("Serial Number")});
    int x = 8;
    for (const char* text : {"Load", "Save", "Scan", "About", "Close"}) {
        auto* button = new QPushButton(QString::fromLatin1(text), window.get());
        button->setGeometry(x, 331, 73, 25);
        x += 80;
    }
    return window;
}

double MillisecondsToFirstPaint(const std::function<std::unique_ptr<QWidget>()>& build)
{
    QElapsedTimer timer;
    timer.start();
    const std::unique_ptr<QWidget> window = build();
    TFirstPaint paint;
    window->installEventFilter(&paint);
    window->show();
    while (!paint.Painted) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    window->removeEventFilter(&paint);
    return elapsed;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const auto bare = [] { return BuildBareForm(); };
    const auto tessaro = [] {
        return std::unique_ptr<QWidget>(std::make_unique<tessaro::TfrmMain>(
            [](QObject* owner) { return tessaro::CreatePlatformHidController(owner).release(); }));
    };
    if (argc > 2 && std::string_view(argv[1]) == "--once") {
        MillisecondsToFirstPaint(std::string_view(argv[2]) == "bare" ? std::function(bare) : std::function(tessaro));
        return 0;
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    // One of each first: the first window of a process loads the style and fonts.
    MillisecondsToFirstPaint(bare);
    MillisecondsToFirstPaint(tessaro);
    std::vector<double> bareTimes;
    std::vector<double> tessaroTimes;
    for (int round = 0; round < rounds; ++round) {
        bareTimes.push_back(MillisecondsToFirstPaint(bare));
        tessaroTimes.push_back(MillisecondsToFirstPaint(tessaro));
    }
    const double bareMedian = Median(bareTimes);
    const double tessaroMedian = Median(tessaroTimes);
    std::printf("bare form %.2f ms, window %.2f ms, ratio %.3f (medians of %d rounds)\n", bareMedian, tessaroMedian,
                tessaroMedian / bareMedian, rounds);
    return 0;
}
