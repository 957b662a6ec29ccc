#include "uSynchronizer.h"

#include <algorithm>
#include <utility>

namespace tessaro {

EMultiReadExclusiveWriteSynchronizerExtendedException::EMultiReadExclusiveWriteSynchronizerExtendedException(
    const std::string& message, std::string name, int errorCode)
    : std::runtime_error(message)
    , Name_(std::move(name))
    , ErrorCode_(errorCode)
{
}

std::string SynchronizerErrorMessage(int errorCode, const std::string& name) noexcept
{
    try {
        switch (errorCode) {
        case 0:
            return name + " is currently locked for reading!";
        case 1:
            return name + " is not locked for writing!";
        case 2:
            return name + " is not locked for reading!";
        default:
            break;
        }
    } catch (...) {
        // Out of memory while building the text: fall through to the short form.
    }
    try {
        return "Unknown error " + std::to_string(errorCode);
    } catch (...) {
        return {};
    }
}

// ---- inner lock ----

bool TMultiReadExclusiveWriteSynchronizerExtended::TInnerLock::OthersRead(std::thread::id self) const
{
    // A reader that waits for the write lock itself reads nothing meanwhile;
    // waiting for it would deadlock two readers that both ask to write.
    return std::any_of(Readers_.begin(), Readers_.end(), [&](const auto& reader) {
        return reader.first != self && !Upgrading_.contains(reader.first);
    });
}

void TMultiReadExclusiveWriteSynchronizerExtended::TInnerLock::LockShared()
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(Mutex_);
    if (Writer_ != self) {
        // A waiting writer holds new readers back, except a thread that already
        // reads: making it wait would deadlock it against that writer.
        Changed_.wait(lock, [&] {
            return Writer_ == std::thread::id{} && (WaitingWriters_ == 0 || Readers_.contains(self));
        });
    }
    ++Readers_[self];
}

bool TMultiReadExclusiveWriteSynchronizerExtended::TInnerLock::UnlockShared()
{
    const std::thread::id self = std::this_thread::get_id();
    {
        std::lock_guard lock(Mutex_);
        const auto found = Readers_.find(self);
        if (found == Readers_.end()) {
            return false;
        }
        if (--found->second == 0) {
            Readers_.erase(found);
        }
    }
    Changed_.notify_all();
    return true;
}

void TMultiReadExclusiveWriteSynchronizerExtended::TInnerLock::LockExclusive()
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(Mutex_);
    if (Writer_ != self) {
        ++WaitingWriters_;
        const bool upgrading = Readers_.contains(self);
        if (upgrading) {
            Upgrading_.insert(self);
            // Another upgrading reader may be waiting for this one's read lock.
            Changed_.notify_all();
        }
        Changed_.wait(lock, [&] { return Writer_ == std::thread::id{} && !OthersRead(self); });
        if (upgrading) {
            Upgrading_.erase(self);
        }
        --WaitingWriters_;
        Writer_ = self;
    }
    ++WriteDepth_;
    Revision_.fetch_add(1, std::memory_order_relaxed);
}

bool TMultiReadExclusiveWriteSynchronizerExtended::TInnerLock::UnlockExclusive()
{
    const std::thread::id self = std::this_thread::get_id();
    {
        std::lock_guard lock(Mutex_);
        if (Writer_ != self) {
            return false;
        }
        if (--WriteDepth_ == 0) {
            Writer_ = std::thread::id{};
        }
    }
    Changed_.notify_all();
    return true;
}

std::uint32_t TMultiReadExclusiveWriteSynchronizerExtended::TInnerLock::Revision() const noexcept
{
    return Revision_.load(std::memory_order_relaxed);
}

// ---- synchronizer ----

TMultiReadExclusiveWriteSynchronizerExtended::TMultiReadExclusiveWriteSynchronizerExtended(std::string name)
    : Name_(std::move(name))
{
}

TMultiReadExclusiveWriteSynchronizerExtended::~TMultiReadExclusiveWriteSynchronizerExtended() = default;

void TMultiReadExclusiveWriteSynchronizerExtended::Raise(int errorCode) const
{
    throw EMultiReadExclusiveWriteSynchronizerExtendedException(SynchronizerErrorMessage(errorCode, Name_), Name_,
                                                                errorCode);
}

void TMultiReadExclusiveWriteSynchronizerExtended::BeginRead()
{
    Inner_.LockShared();
    ReadCount_.fetch_add(1);
}

void TMultiReadExclusiveWriteSynchronizerExtended::EndRead()
{
    if (ReadCount_.fetch_sub(1) - 1 < 0) {
        Raise(2);
    }
    // Another thread's read lock is not this thread's to release: leave the
    // count as it was and report the misuse instead of corrupting the lock.
    if (!Inner_.UnlockShared()) {
        ReadCount_.fetch_add(1);
        Raise(2);
    }
}

void TMultiReadExclusiveWriteSynchronizerExtended::BeginWrite(bool raiseWhenReadLocked)
{
    Inner_.LockExclusive();
    WriteCount_.fetch_add(1);
    if (raiseWhenReadLocked && ReadCount_.load() > 0) {
        EndWrite();
        Raise(0);
    }
}

void TMultiReadExclusiveWriteSynchronizerExtended::EndWrite()
{
    if (WriteCount_.fetch_sub(1) - 1 < 0) {
        Raise(1);
    }
    if (!Inner_.UnlockExclusive()) {
        WriteCount_.fetch_add(1);
        Raise(1);
    }
}

const std::string& TMultiReadExclusiveWriteSynchronizerExtended::Name() const noexcept
{
    return Name_;
}

std::int32_t TMultiReadExclusiveWriteSynchronizerExtended::ReadCount() const noexcept
{
    return ReadCount_.load();
}

std::int32_t TMultiReadExclusiveWriteSynchronizerExtended::WriteCount() const noexcept
{
    return WriteCount_.load();
}

std::uint32_t TMultiReadExclusiveWriteSynchronizerExtended::RevisionLevel() const noexcept
{
    return Inner_.Revision();
}

} // namespace tessaro
