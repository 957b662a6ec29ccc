#pragma once

#include "uCliDevices.h"
#include "uCliJobs.h"

#include <QObject>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>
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

    // Runs the event loop until stopFd (a signalfd) becomes readable, then lets
    // the devices in progress finish; devices plugged in meanwhile are left
    // alone. Returns the exit code over every device done.
    int Run(int stopFd);

private:
    void Scan();
    // shared: the serial numbers more than one present device has.
    void Start(const TCliDevice& device, const std::set<std::string>& shared);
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
    std::vector<TJobResult> Results_;
};

} // namespace tessaro
