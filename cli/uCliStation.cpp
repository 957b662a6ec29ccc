#include "uCliStation.h"

#include "uCliFormat.h"
#include "uHidController.h"

#include <QEventLoop>
#include <QSocketNotifier>

#include <sys/signalfd.h>
#include <unistd.h>

namespace tessaro {

TProvisioningStation::TProvisioningStation(THidController& controller, TCliJob job, std::FILE* out, bool json)
    : Controller_(controller)
    , Job_(std::move(job))
    , Out_(out)
    , Json_(json)
{
}

TProvisioningStation::~TProvisioningStation()
{
    Controller_.SetOnDeviceChange({});
    for (auto& [syspath, thread] : Running_) {
        thread.join();
    }
}

int TProvisioningStation::Run(int stopFd)
{
    QEventLoop loop;
    Loop_ = &loop;
    QSocketNotifier stopNotifier(stopFd, QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &Context_, [this, stopFd, &stopNotifier] {
        signalfd_siginfo signal{};
        [[maybe_unused]] const ssize_t count = ::read(stopFd, &signal, sizeof signal);
        stopNotifier.setEnabled(false);
        Stop();
    });
    // Called at once when devices are present: those are done first.
    Controller_.SetOnDeviceChange([this] { Scan(); });
    loop.exec();
    Loop_ = nullptr;
    return ExitCodeOf(Results_);
}

void TProvisioningStation::Scan()
{
    if (Stopping_) {
        return;
    }
    const std::vector<TCliDevice> devices = ListDevices(Controller_);
    Present_.clear();
    for (const TCliDevice& device : devices) {
        Present_.insert(device.Identity.Path);
    }
    // A device that went away may come back (or another take its node): it is
    // new then. One still in progress is forgotten when it finishes.
    std::erase_if(Handled_, [this](const std::string& syspath) {
        return Present_.count(syspath) == 0 && Running_.count(syspath) == 0;
    });
    std::vector<const TCliDevice*> matching;
    for (const TCliDevice& device : devices) {
        if (device.IsMatching()) {
            matching.push_back(&device);
        }
    }
    const std::set<std::string> shared = SharedSerialsOf(matching);
    for (const TCliDevice* device : matching) {
        if (Handled_.count(device->Identity.Path) == 0) {
            Start(*device, shared);
        }
    }
}

void TProvisioningStation::Start(const TCliDevice& device, const std::set<std::string>& shared)
{
    const std::string syspath = device.Identity.Path;
    Handled_.insert(syspath);
    // A job of its own: the devices present change while it runs.
    TCliJob job = Job_;
    job.SharedSerials = shared;
    Running_.emplace(syspath, std::thread([this, device, syspath, job = std::move(job)] {
                         TJobResult result = RunJob(device, job);
                         // The finish runs on the event loop's thread, which owns all state.
                         QMetaObject::invokeMethod(
                             &Context_,
                             [this, syspath, done = std::move(result)]() mutable { Finish(syspath, std::move(done)); },
                             Qt::QueuedConnection);
                     }));
}

void TProvisioningStation::Finish(const std::string& syspath, TJobResult result)
{
    const auto running = Running_.find(syspath);
    if (running != Running_.end()) {
        running->second.join();
        Running_.erase(running);
    }
    if (Present_.count(syspath) == 0) {
        Handled_.erase(syspath);
    }
    const std::string line = StationLine(result, CurrentTimeText(), Json_);
    std::fwrite(line.data(), 1, line.size(), Out_);
    // A log or a pipe sees each device as soon as it is done.
    std::fflush(Out_);
    Results_.push_back(std::move(result));
    if (Stopping_ && Running_.empty() && Loop_ != nullptr) {
        Loop_->quit();
    }
}

void TProvisioningStation::Stop()
{
    Stopping_ = true;
    Controller_.SetOnDeviceChange({});
    if (Running_.empty() && Loop_ != nullptr) {
        Loop_->quit();
    }
}

} // namespace tessaro
