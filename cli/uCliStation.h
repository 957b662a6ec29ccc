#pragma once

#include "uCliDevices.h"
#include "uCliJobs.h"

#include "uCliPlatform.h"

#include <QObject>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class QEventLoop;

namespace tessaro {

class THidController;

// apply --watch: a provisioning station. Every matching device present at the
// start, and each one plugged in later, gets the job once while it stays
// plugged in (a device unplugged and plugged in again gets it again), each on
// a thread of its own. One line per device goes to out as it finishes (with
// json, one JSON object).
class TProvisioningStation {
public:
    TProvisioningStation(THidController& controller, TCliJob job, std::FILE* out, bool json = false);
    ~TProvisioningStation();
    TProvisioningStation(const TProvisioningStation&) = delete;
    TProvisioningStation& operator=(const TProvisioningStation&) = delete;

    // Runs the event loop until stopFd (a TStopRequests handle) is ready, then lets
    // the devices in progress finish; devices plugged in meanwhile are left
    // alone. Returns the exit code over every device done.
    int Run(TWaitHandle stopFd);

private:
    void Scan();
    // shared: the serial numbers more than one present device has.
    void Start(const TCliDevice& device, const std::set<std::string>& shared);
    // On the event loop's thread: the jobs finished since the last time.
    void TakeFinished();
    void Finish(const std::string& syspath, TJobResult result);
    void Stop();

    THidController& Controller_;
    TCliJob Job_;
    std::FILE* Out_;
    bool Json_;
    // Receives the finished jobs on the thread of the event loop.
    QObject Context_;
    QEventLoop* Loop_ = nullptr;
    bool Stopping_ = false;
    // Nodes (by sysfs path) present at the last scan, those done or in
    // progress while they stay present, and the threads still working.
    std::set<std::string> Present_;
    std::set<std::string> Handled_;
    std::map<std::string, std::thread> Running_;
    // What the exit code needs; a device's result is gone once printed.
    TExitTally Tally_;
    // Stopping_ for the job threads: a device whose write has not begun is
    // not written once it is set.
    std::atomic<bool> StopRequested_{false};
    // Finished jobs by sysfs path, handed from their threads under the mutex;
    // Finished_ wakes the event loop to take them.
    std::mutex FinishedMutex_;
    std::vector<std::pair<std::string, TJobResult>> FinishedJobs_;
    TWakeUp Finished_;
};

} // namespace tessaro
