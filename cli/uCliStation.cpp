#include "uCliStation.h"

#include "uCliFormat.h"
#include "uHidController.h"

#include <QEventLoop>

#include <optional>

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

int TProvisioningStation::Run(TWaitHandle stopFd)
{
    QEventLoop loop;
    Loop_ = &loop;
    std::optional<THandleNotifier> stopNotifier;
    stopNotifier.emplace(stopFd, &Context_, [this, stopFd, &stopNotifier] {
        (void)TakeStopRequest(stopFd);
        stopNotifier->Disable();
        Stop();
    });
    std::optional<THandleNotifier> finishedNotifier;
    if (Finished_.Valid()) {
        finishedNotifier.emplace(Finished_.Handle(), &Context_, [this] {
            Finished_.Take();
            TakeFinished();
        });
    }
    // Called at once when devices are present: those are done first.
    Controller_.SetOnDeviceChange([this] { Scan(); });
    loop.exec();
    Loop_ = nullptr;
    return Tally_.Code();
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
                         TJobResult result = RunJob(device, job, &StopRequested_);
                         // The result goes over under a mutex, not inside a queued
                         // call: Qt's own locks are futexes that ThreadSanitizer
                         // cannot see, so the hand-over must be one of ours.
                         {
                             const std::lock_guard lock(FinishedMutex_);
                             FinishedJobs_.emplace_back(syspath, std::move(result));
                         }
                         if (Finished_.Valid()) {
                             Finished_.Give();
                         } else {
                             // No descriptor to be had: a wake-up that carries nothing.
                             QMetaObject::invokeMethod(
                                 &Context_, [this] { TakeFinished(); }, Qt::QueuedConnection);
                         }
                     }));
}

void TProvisioningStation::TakeFinished()
{
    std::vector<std::pair<std::string, TJobResult>> finished;
    {
        const std::lock_guard lock(FinishedMutex_);
        finished.swap(FinishedJobs_);
    }
    for (auto& [syspath, result] : finished) {
        Finish(syspath, std::move(result));
    }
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
    Tally_.Add(result);
    if (Stopping_ && Running_.empty() && Loop_ != nullptr) {
        Loop_->quit();
    }
}

void TProvisioningStation::Stop()
{
    Stopping_ = true;
    StopRequested_ = true;
    Controller_.SetOnDeviceChange({});
    if (Running_.empty() && Loop_ != nullptr) {
        Loop_->quit();
    }
}

} // namespace tessaro
