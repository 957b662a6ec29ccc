#include "uCliJobs.h"

#include "uCliOptions.h"
#include "uDeviceAccess.h"
#include "uHidDevice.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace tessaro {

namespace {

std::string OpenFailure(int error)
{
    if (error == EACCES || error == EPERM) {
        return PermissionHint();
    }
    if (error == ENOENT || error == ENODEV || error == ENXIO) {
        return "the device is gone";
    }
    return std::string("the device cannot be opened: ") + std::strerror(error);
}

void RunOnDevice(THidrawDevice& platform, const TCliJob& job, TJobResult& result)
{
    THidDevice device;
    device.SetDevice(&platform);
    if (job.Kind == TCliJob::TKind::Read) {
        const TReadResult read = ReadConfiguration(&device);
        if (read.Succeeded()) {
            result.Configuration = read.Configuration;
        } else {
            result.Error = DescribeFailure(read.Error, TUpdateStep::Read);
        }
    } else {
        result.Update = UpdateConfiguration(&device, job.Change, job.DryRun);
        if (result.Update.Outcome == TUpdateOutcome::Failed || result.Update.Outcome == TUpdateOutcome::Unconfirmed) {
            result.Error = DescribeFailure(result.Update);
        }
    }
    // A vanished node explains a missing reply better than the reply does.
    if (!result.Error.empty() && platform.IsGone()) {
        result.Error = "the device went away (unplugged?) during the exchange";
    }
}

} // namespace

bool TJobResult::PermissionDenied() const noexcept
{
    return OpenError == EACCES || OpenError == EPERM;
}

const char* PermissionHint() noexcept
{
    return kPermissionDeniedHint;
}

TJobResult RunJob(const TCliDevice& device, const TCliJob& job)
{
    TJobResult result;
    result.Device = device;
    try {
        // A node of our own on this thread: its reader thread and the
        // notifications it posts belong to this thread alone, so devices on
        // other threads (and the main thread's event loop) never touch it.
        THidrawDevice platform(device.Identity);
        if (!platform.Open()) {
            result.OpenError = platform.LastOpenError() != 0 ? platform.LastOpenError() : EIO;
            result.Error = OpenFailure(result.OpenError);
            return result;
        }
        platform.SetNumInputBuffers(kInputQueueDepth);
        platform.SetNumOverlappedBuffers(kInputQueueDepth);
        RunOnDevice(platform, job, result);
    } catch (const std::exception& error) {
        result.Error = std::string("internal error: ") + error.what();
    } catch (...) {
        result.Error = "internal error";
    }
    return result;
}

std::vector<TJobResult> RunJobs(const std::vector<const TCliDevice*>& devices, const TCliJob& job,
                                const TProgressHandler& onProgress)
{
    std::vector<TJobResult> results(devices.size());
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t done = 0;

    std::vector<std::thread> threads;
    threads.reserve(devices.size());
    for (std::size_t i = 0; i < devices.size(); ++i) {
        auto work = [&, i] {
            TJobResult result = RunJob(*devices[i], job);
            const std::lock_guard lock(mutex);
            results[i] = std::move(result);
            ++done;
            finished.notify_one();
        };
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            // No thread to be had: this device waits its turn, the rest go on.
            work();
        }
    }

    std::size_t reported = 0;
    while (reported < devices.size()) {
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return done > reported; });
        reported = done;
        lock.unlock();
        if (onProgress) {
            onProgress(reported, devices.size());
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return results;
}

int ExitCodeOf(const std::vector<TJobResult>& results)
{
    int code = kExitDone;
    for (const TJobResult& result : results) {
        if (result.PermissionDenied()) {
            return kExitPermission;
        }
        if (!result.Succeeded()) {
            code = kExitDeviceFailed;
        }
    }
    return code;
}

const char* ResultWord(const TJobResult& result) noexcept
{
    if (!result.Succeeded()) {
        return "failed";
    }
    switch (result.Update.Outcome) {
    case TUpdateOutcome::Changed:
    case TUpdateOutcome::WouldChange:
        return "changed";
    case TUpdateOutcome::Unchanged:
        return "unchanged";
    case TUpdateOutcome::Unconfirmed:
    case TUpdateOutcome::Failed:
        break;
    }
    return "failed";
}

} // namespace tessaro
