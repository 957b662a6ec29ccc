/*
 * Runs one job, a read or an update, on several devices at once and turns the outcomes into
 * problems, result words and exit codes. RunJobs starts a thread per device; each calls RunJob,
 * which checks that the job may run there, opens the device for itself and hands it to
 * RunOnDevice. The calling thread meanwhile sits in TJobWaiter, passing on progress and watching
 * for a stop signal. The threads share the waiter's count and stop flag, and each fills its own
 * result slot, read only after all are joined.
 */
#include "uCliJobs.h"

#include "uCliOptions.h"
#include "uCliPlatform.h"
#include "uCliText.h"
#include "uDeviceAccess.h"
#include "uHidController.h"
#include "uHidDevice.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace tessaro {

namespace {

// Overwrites a problem set earlier and leaves the rest of the result alone; RunOnDevice depends on
// both.
void Fail(TJobResult& result, std::string error, TCliErrorCode code)
{
    result.Problem = TCliProblem{code, std::move(error)};
}

void FailOpen(TJobResult& result, THidOpenError error)
{
    // Kept beside the problem because Unconfirmed() reads it.
    result.OpenError = error;
    switch (error) {
    case THidOpenError::PermissionDenied:
        Fail(result, PermissionHint(), TCliErrorCode::PermissionDenied);
        break;
    case THidOpenError::Gone:
        Fail(result, "the device is gone", TCliErrorCode::Gone);
        break;
    case THidOpenError::InUse:
        // Where the system lets one program open a device at a time.
        Fail(result, "the device is open in another program", TCliErrorCode::InUse);
        break;
    // None is handled like Failed, so that calling this always leaves a problem behind.
    case THidOpenError::None:
    case THidOpenError::Failed:
        Fail(result, "the device cannot be opened", TCliErrorCode::OpenFailed);
        break;
    }
}

void RunOnDevice(THidPlatformDevice& platform, const TCliJob& job, TJobResult& result,
                 const std::atomic<bool>* stopping)
{
    THidDevice device;
    // Only a pointer is handed over: platform belongs to RunJob and outlives this local device.
    device.SetDevice(&platform);
    if (job.Kind == TCliJob::TKind::Read) {
        const TReadResult read = ReadConfiguration(&device, job.Timing);
        if (read.Succeeded()) {
            result.Configuration = read.Configuration;
        } else {
            Fail(result, DescribeFailure(read.Error, TUpdateStep::Read), ErrorCodeOf(read.Error));
        }
    } else {
        // Reads the flag anew at each call, so a stop that arrives during the exchange is noticed.
        // A null pointer means that nobody can ask for a stop.
        const auto mayWrite = [stopping] { return stopping == nullptr || !stopping->load(); };
        result.Update = UpdateConfiguration(&device, job.ChangeFor(result.Device), job.DryRun, job.Timing, mayWrite);
        if (result.Update.Stopped) {
            Fail(result, "stopped before its write; nothing was written", TCliErrorCode::Stopped);
            // Leaves before the checks below, so this problem is neither replaced nor extended.
            return;
        }
        if (result.Update.Outcome == TUpdateOutcome::Failed || result.Update.Outcome == TUpdateOutcome::Unconfirmed) {
            Fail(result, DescribeFailure(result.Update), ErrorCodeOf(result.Update.Error));
        }
    }
    // A vanished node explains a missing reply better than the reply does.
    if (result.Problem && platform.IsGone()) {
        // Only the problem is replaced. Update.Outcome stays as it was, so an unconfirmed write
        // still gets the hint below. A device that vanishes after succeeding keeps its success.
        Fail(result, "the device went away (unplugged?) during the exchange", TCliErrorCode::Gone);
    }
    // For an unconfirmed update Problem has been set above, so it can be extended here.
    if (result.Unconfirmed()) {
        // By node: a serial number may name more than one device.
        result.Problem->Text += "; the settings may already be on the device: check with 'tessaro-cli show "
                                + EscapeForTerminal(result.Device.Identity.Path) + "'";
    }
}

} // namespace

// Starts from the change common to all devices and puts in the address and mask that the table
// holds for this serial number. A device without an entry would keep the common ones, but for
// updates RunJob has already turned it away through MayRunOn.
TConfigurationChange TCliJob::ChangeFor(const TCliDevice& device) const
{
    TConfigurationChange change = Change;
    if (Addresses) {
        if (const auto own = Addresses->find(device.Identity.SerialNumber); own != Addresses->end()) {
            change.IP = own->second.IP;
            change.Mask = own->second.Mask;
        }
    }
    return change;
}

TCliStatus TCliJob::MayRunOn(const TCliDevice& device) const
{
    // Only an update with an address table depends on serial numbers; other jobs may run on any
    // device.
    if (!Addresses || Kind != TKind::Update) {
        return {};
    }
    const std::string& serial = device.Identity.SerialNumber;
    // Tested first because SharedSerialsOf leaves empty serial numbers out, so the next test would
    // not catch them.
    if (serial.empty()) {
        return TCliProblem{TCliErrorCode::NoAddress,
                           "it has no serial number, so the address table cannot name it; it was left alone"};
    }
    if (SharedSerials.count(serial) != 0) {
        return TCliProblem{TCliErrorCode::SharedSerial,
                           "another device present has the same serial number, so the address table cannot tell "
                           "them apart; both were left alone"};
    }
    if (Addresses->count(serial) == 0) {
        return TCliProblem{TCliErrorCode::NoAddress, "the address table has no entry for it; it was left alone"};
    }
    return {};
}

std::set<std::string> SharedSerialsOf(const std::vector<const TCliDevice*>& devices)
{
    std::set<std::string> seen;
    std::set<std::string> shared;
    for (const TCliDevice* device : devices) {
        const std::string& serial = device->Identity.SerialNumber;
        // insert reports false in second when the serial number was there already: A, B, A gives
        // {A}. Only the devices passed in are compared, so a twin left out of the list goes
        // unnoticed.
        if (!serial.empty() && !seen.insert(serial).second) {
            shared.insert(serial);
        }
    }
    return shared;
}

TExchangeTiming TimingFor(std::chrono::milliseconds deadline, std::optional<std::chrono::milliseconds> claimWait)
{
    TExchangeTiming timing;
    // A deadline shorter than the default Wait is raised to it.
    timing.Deadline = std::max(deadline, timing.Wait);
    // Uses the deadline after raising: 5000 ms, if above Wait, gives the larger of kClaimWait and
    // 10000 ms. A claimWait from the caller is taken as it is, even zero.
    timing.ClaimWait = claimWait ? *claimWait : std::max(kClaimWait, 2 * timing.Deadline);
    return timing;
}

bool TJobResult::Unconfirmed() const noexcept
{
    // A device that was never opened cannot have been written, whatever Update holds.
    return OpenError == THidOpenError::None && Update.Outcome == TUpdateOutcome::Unconfirmed;
}

const char* PermissionHint() noexcept
{
    return PlatformPermissionHint();
}

TCliErrorCode ErrorCodeOf(const TExchangeError& error) noexcept
{
    switch (error.Failure) {
    case TExchangeFailure::NoDevice:
        return TCliErrorCode::Gone;
    case TExchangeFailure::InUse:
        return TCliErrorCode::InUse;
    case TExchangeFailure::NotSent:
        return TCliErrorCode::NotSent;
    case TExchangeFailure::NoReply:
        return TCliErrorCode::NoReply;
    case TExchangeFailure::Refused:
        return TCliErrorCode::Refused;
    case TExchangeFailure::UnexpectedReply:
        return TCliErrorCode::UnexpectedReply;
    case TExchangeFailure::MalformedFrame:
        return TCliErrorCode::MalformedReply;
    case TExchangeFailure::NotKept:
        return TCliErrorCode::NotKept;
    case TExchangeFailure::None:
        break;
    }
    // No failure is asked about only where a failed step left none behind.
    return TCliErrorCode::Internal;
}

TJobResult RunJob(const TCliDevice& device, const TCliJob& job, const std::atomic<bool>* stopping)
{
    TJobResult result;
    result.Device = device;
    // Comes before opening, so a device that is refused is not touched.
    if (const TCliStatus allowed = job.MayRunOn(device); !allowed) {
        result.Problem = *allowed.Problem();
        return result;
    }
    try {
        if (device.Source == nullptr) {
            FailOpen(result, THidOpenError::Gone);
            return result;
        }
        // A device of our own on this thread, apart from the one the
        // controller lists: devices on other threads (and the main thread's
        // event loop) never touch it.
        THidOpenError error = THidOpenError::None;
        // Owned by this block, so it is released on each way out, after RunOnDevice has dropped
        // its pointer to it.
        const std::unique_ptr<THidPlatformDevice> platform = device.Source->Open(device.Identity, error);
        if (!platform) {
            // An open that fails without a reason is recorded as Failed, so that OpenError does
            // not claim the device was opened.
            FailOpen(result, error == THidOpenError::None ? THidOpenError::Failed : error);
            return result;
        }
        platform->SetInputQueueDepth(kInputQueueDepth);
        RunOnDevice(*platform, job, result, stopping);
    } catch (const std::exception& error) {
        // An exception that left a thread's function would end the whole program; here it costs
        // only this device its result.
        Fail(result, std::string("internal error: ") + error.what(), TCliErrorCode::Internal);
    } catch (...) {
        Fail(result, "internal error", TCliErrorCode::Internal);
    }
    return result;
}

namespace {

// Finished devices and a stop signal, as the calling thread of RunJobs waits
// for both.
class TJobWaiter {
public:
    explicit TJobWaiter(TWaitHandle stopFd)
        : StopFd_(stopFd)
    {
    }

    // Any thread, once per finished device.
    void Finish()
    {
        {
            // The count goes up before the wake-up is given, so the waiter finds it raised when it
            // looks. The lock is released first, so the woken thread need not wait for it.
            const std::lock_guard lock(Mutex_);
            ++Done_;
        }
        // Must choose the same channel as Wait does, or the waiter would sleep through the news.
        if (Finished_.Valid()) {
            Finished_.Give();
        } else {
            Changed_.notify_one();
        }
    }

    // Blocks until more than reported devices are done or a stop signal
    // arrives; returns the number done.
    std::size_t Wait(std::size_t reported)
    {
        // Several devices may finish during one wake-up, so the count can jump, say from 1 to 3. A
        // stop signal is recorded on the way, but the loop ends only once the count has passed
        // reported.
        while (Done() <= reported) {
            if (!Finished_.Valid()) {
                // No descriptor to wait on (out of them): devices only.
                std::unique_lock lock(Mutex_);
                // The predicate covers a device that finished before the wait began, and spurious
                // wake-ups.
                Changed_.wait(lock, [&] { return Done_ > reported; });
                break;
            }
            // Once a signal has been taken the stop handle is left out, so a handle that stays
            // ready cannot make this loop spin.
            const TReady ready = WaitForWakeUpOrStop(Finished_, Signal_ == 0 ? StopFd_ : kNoWaitHandle);
            if (ready.WakeUp) {
                // Taken before the count is read again: a device finishing after this gives a new
                // wake-up, so none is missed.
                Finished_.Take();
            }
            if (ready.Stop) {
                TakeSignal();
            }
        }
        return Done();
    }

    // Looks for a stop signal without waiting; the signal that came, or 0.
    int Poll()
    {
        if (Signal_ == 0 && IsReady(StopFd_)) {
            TakeSignal();
        }
        return Signal_;
    }

    [[nodiscard]] int Signal() const noexcept { return Signal_; }
    [[nodiscard]] bool Stopping() const noexcept { return Stopping_.load(); }
    [[nodiscard]] const std::atomic<bool>* StoppingFlag() const noexcept { return &Stopping_; }

private:
    std::size_t Done()
    {
        const std::lock_guard lock(Mutex_);
        return Done_;
    }

    void TakeSignal()
    {
        // Zero means there was no request after all, and nothing is recorded.
        if (const int signal = TakeStopRequest(StopFd_); signal != 0) {
            Signal_ = signal;
            Stopping_ = true;
        }
    }

    TWakeUp Finished_;
    TWaitHandle StopFd_;
    // Touched only by the thread that calls RunJobs, so it needs no lock; the workers read the
    // atomic Stopping_ instead.
    int Signal_ = 0;
    std::atomic<bool> Stopping_{false};
    std::mutex Mutex_;
    std::condition_variable Changed_;
    // Guarded by Mutex_.
    std::size_t Done_ = 0;
};

} // namespace

TJobRun RunJobs(const std::vector<const TCliDevice*>& devices, const TCliJob& job, const TProgressHandler& onProgress,
                TWaitHandle stopFd)
{
    // Sized once and never resized, so each slot stays put while threads write. A slot left empty
    // marks a device that was never started.
    std::vector<std::optional<TJobResult>> results(devices.size());
    TJobWaiter waiter(stopFd);
    std::vector<std::thread> threads;
    // Reserved before any thread runs: a failed reallocation later would destroy threads not yet
    // joined, which terminates the program.
    threads.reserve(devices.size());
    for (std::size_t i = 0; i < devices.size(); ++i) {
        // Each thread writes its own slot only; the waiter's lock orders that
        // before the slots are read below.
        auto work = [&, i] {
            if (!waiter.Stopping()) {
                results[i] = RunJob(*devices[i], job, waiter.StoppingFlag());
            }
            // Counted even when the job was skipped, or the loop below would never reach the
            // number of devices.
            waiter.Finish();
        };
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            // No thread to be had: this device waits its turn, the rest go on.
            (void)waiter.Poll();
            work();
        }
    }

    // With no devices the loop is skipped. Progress is reported on this thread and may skip
    // numbers: four devices can give 1, 3, 4.
    for (std::size_t reported = 0; reported < devices.size();) {
        reported = waiter.Wait(reported);
        if (onProgress) {
            onProgress(reported, devices.size());
        }
    }
    for (std::thread& thread : threads) {
        // Being counted does not mean a thread has left Finish; joining keeps the waiter and the
        // slots alive until it has.
        thread.join();
    }
    TJobRun run;
    run.StopSignal = waiter.Signal();
    for (std::optional<TJobResult>& result : results) {
        if (result) {
            // Keeps device order, but after a stop the list may be shorter than devices, so match
            // results by their Device and not by index.
            run.Results.push_back(std::move(*result));
        }
    }
    return run;
}

int ExitCodeOf(const std::vector<TJobResult>& results)
{
    TExitTally tally;
    for (const TJobResult& result : results) {
        tally.Add(result);
    }
    return tally.Code();
}

void TExitTally::Add(const TJobResult& result) noexcept
{
    if (result.Problem) {
        // Sticky, so the order in which results are added makes no difference.
        PermissionDenied_ = PermissionDenied_ || ExitCodeFor(result.Problem->Code) == kExitPermission;
        Failed_ = true;
    }
}

int TExitTally::Code() const noexcept
{
    // Missing permission outranks other failures: one device denied and two without a reply give
    // kExitPermission. An empty tally gives kExitDone.
    return PermissionDenied_ ? kExitPermission : Failed_ ? kExitDeviceFailed : kExitDone;
}

const char* ResultWord(const TJobResult& result) noexcept
{
    // Tested first, since an unconfirmed result also carries a problem and would otherwise read
    // "failed".
    if (result.Unconfirmed()) {
        return "unconfirmed";
    }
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
