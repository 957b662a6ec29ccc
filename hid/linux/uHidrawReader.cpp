#include "uHidrawReader.h"

#include <cerrno>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tessaro {

THidrawReader& THidrawReader::Instance()
{
    // Never destroyed: devices may close their nodes from static destructors.
    static auto* reader = new THidrawReader;
    return *reader;
}

THidrawReader::~THidrawReader()
{
    std::unique_lock lock(Mutex_);
    Entries_.clear();
    if (Thread_.joinable()) {
        lock.unlock();
        Wake();
        Thread_.join();
    }
}

std::uint64_t THidrawReader::Watch(int fd, TReadable readable, int& error)
{
    error = 0;
    std::unique_lock lock(Mutex_);
    if (!WakeEvent_) {
        const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) {
            error = errno;
            return 0;
        }
        WakeEvent_.Reset(wake);
    }
    const std::uint64_t watch = NextWatch_++;
    Entries_.emplace(watch, TEntry{fd, std::make_shared<TReadable>(std::move(readable))});
    if (!Running_) {
        // A reader that found nothing left to watch is on its way out.
        if (Thread_.joinable()) {
            std::thread ending = std::move(Thread_);
            lock.unlock();
            ending.join();
            lock.lock();
        }
        try {
            Thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error& failure) {
            Entries_.erase(watch);
            error = failure.code().value();
            return 0;
        }
        ThreadId_ = Thread_.get_id();
        Running_ = true;
        ::pthread_setname_np(Thread_.native_handle(), kThreadName);
        return watch;
    }
    lock.unlock();
    // The reader picks the node up in its next round.
    Wake();
    return watch;
}

void THidrawReader::Unwatch(std::uint64_t watch)
{
    std::unique_lock lock(Mutex_);
    if (Entries_.erase(watch) == 0 && !Running_) {
        return;
    }
    if (!Running_ || std::this_thread::get_id() == ThreadId_) {
        return;
    }
    const std::uint64_t round = Round_;
    lock.unlock();
    Wake();
    lock.lock();
    RoundDone_.wait(lock, [&] { return Round_ > round || !Running_; });
}

std::size_t THidrawReader::WatchedCount() const
{
    const std::lock_guard lock(Mutex_);
    return Entries_.size();
}

void THidrawReader::Wake()
{
    const std::uint64_t one = 1;
    // An eventfd write of 1 cannot fail short of a counter overflow.
    [[maybe_unused]] const auto ignored = ::write(WakeEvent_.Get(), &one, sizeof one);
}

void THidrawReader::Run()
{
    std::vector<pollfd> watched;
    std::vector<std::uint64_t> watches;
    for (;;) {
        {
            std::unique_lock lock(Mutex_);
            ++Round_;
            RoundDone_.notify_all();
            if (Entries_.empty()) {
                Running_ = false;
                return;
            }
            watched.assign(1, pollfd{WakeEvent_.Get(), POLLIN, 0});
            watches.assign(1, 0);
            for (const auto& [watch, entry] : Entries_) {
                watched.push_back(pollfd{entry.Fd, POLLIN, 0});
                watches.push_back(watch);
            }
        }
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            continue; // EINTR; anything else would show on the next round too
        }
        if (watched[0].revents != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto ignored = ::read(WakeEvent_.Get(), &count, sizeof count);
        }
        for (std::size_t i = 1; i < watched.size(); ++i) {
            if (watched[i].revents == 0) {
                continue;
            }
            std::shared_ptr<TReadable> readable;
            {
                const std::lock_guard lock(Mutex_);
                const auto entry = Entries_.find(watches[i]);
                // Ended since this round began: its node may be closed (and
                // its number given to another) already.
                if (entry == Entries_.end()) {
                    continue;
                }
                readable = entry->second.Readable;
            }
            // Unwatch waits for the round to end: the device is still there.
            if (!(*readable)(watched[i].revents)) {
                const std::lock_guard lock(Mutex_);
                Entries_.erase(watches[i]);
            }
        }
    }
}

} // namespace tessaro
