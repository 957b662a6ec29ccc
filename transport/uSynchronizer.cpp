#include "uSynchronizer.h"

#include <algorithm>
#include <cstdio>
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

// ---- errors that cannot be raised ----

namespace {

void WriteToStandardError(const char* message) noexcept
{
    std::fprintf(stderr, "tessaro: %s\n", message != nullptr ? message : "unknown error");
}

std::atomic<TUnraisedErrorReporter> UnraisedErrorReporter{&WriteToStandardError};

template <class TEnd>
void EndWithoutThrowing(TEnd&& end) noexcept
{
    try {
        end();
    } catch (const std::exception& error) {
        ReportUnraisedError(error.what());
    } catch (...) {
        ReportUnraisedError("unknown error while ending a lock");
    }
}

} // namespace

TUnraisedErrorReporter SetUnraisedErrorReporter(TUnraisedErrorReporter reporter) noexcept
{
    return UnraisedErrorReporter.exchange(reporter != nullptr ? reporter : &WriteToStandardError);
}

void ReportUnraisedError(const char* message) noexcept
{
    UnraisedErrorReporter.load()(message);
}

// ---- inner lock ----

bool TMultiReadExclusiveWriteSynchronizerExtended::TInnerLock::OthersRead(std::thread::id self) const
{
    // A reader that waits for the write lock itself reads nothing meanwhile;
    // waiting for it would deadlock two readers that both ask to write.
    return std::any_of(Readers_.begin(), Readers_.end(),
                       [&](const auto& reader) { return reader.first != self && !reader.second.Upgrading; });
}

void TMultiReadExclusiveWriteSynchronizerExtended::TInnerLock::LockShared()
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(Mutex_);
    if (Writer_ != self) {
        // A waiting writer holds new readers back, except a thread that already
        // reads: making it wait would deadlock it against that writer.
        Changed_.wait(
            lock, [&] { return Writer_ == std::thread::id{} && (WaitingWriters_ == 0 || Readers_.contains(self)); });
    }
    // May throw (no memory for a new reader) before anything is counted.
    ++Readers_[self].Depth;
    ReadCount_.fetch_add(1);
}

TMultiReadExclusiveWriteSynchronizerExtended::TInnerLock::TEnd
TMultiReadExclusiveWriteSynchronizerExtended::TInnerLock::UnlockShared()
{
    const std::thread::id self = std::this_thread::get_id();
    {
        std::lock_guard lock(Mutex_);
        const auto found = Readers_.find(self);
        if (found == Readers_.end()) {
            if (ReadCount_.load() > 0) {
                return TEnd::NotHeld;
            }
            ReadCount_.fetch_sub(1);
            return TEnd::NotHeldCounted;
        }
        if (--found->second.Depth == 0) {
            Readers_.erase(found);
        }
        ReadCount_.fetch_sub(1);
    }
    Changed_.notify_all();
    return TEnd::Released;
}

bool TMultiReadExclusiveWriteSynchronizerExtended::TInnerLock::LockExclusive()
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(Mutex_);
    if (Writer_ != self) {
        // Nothing between the two changes of WaitingWriters_ can throw, so the
        // count is always given back.
        const auto reader = Readers_.find(self);
        const bool upgrading = reader != Readers_.end();
        if (upgrading) {
            reader->second.Upgrading = true;
            // Another upgrading reader may be waiting for this one's read lock.
            Changed_.notify_all();
        }
        ++WaitingWriters_;
        Changed_.wait(lock, [&] { return Writer_ == std::thread::id{} && !OthersRead(self); });
        --WaitingWriters_;
        if (upgrading) {
            // Looked up again: other readers came and went while this one waited.
            Readers_.find(self)->second.Upgrading = false;
        }
        Writer_ = self;
    }
    ++WriteDepth_;
    WriteCount_.fetch_add(1);
    Revision_.fetch_add(1, std::memory_order_relaxed);
    // Only this thread and other upgrading readers can hold read locks now.
    return !Readers_.empty();
}

TMultiReadExclusiveWriteSynchronizerExtended::TInnerLock::TEnd
TMultiReadExclusiveWriteSynchronizerExtended::TInnerLock::UnlockExclusive()
{
    const std::thread::id self = std::this_thread::get_id();
    {
        std::lock_guard lock(Mutex_);
        if (Writer_ != self) {
            if (WriteCount_.load() > 0) {
                return TEnd::NotHeld;
            }
            WriteCount_.fetch_sub(1);
            return TEnd::NotHeldCounted;
        }
        WriteCount_.fetch_sub(1);
        if (--WriteDepth_ == 0) {
            Writer_ = std::thread::id{};
        }
    }
    Changed_.notify_all();
    return TEnd::Released;
}

std::int32_t TMultiReadExclusiveWriteSynchronizerExtended::TInnerLock::ReadCount() const noexcept
{
    return ReadCount_.load();
}

std::int32_t TMultiReadExclusiveWriteSynchronizerExtended::TInnerLock::WriteCount() const noexcept
{
    return WriteCount_.load();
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
}

void TMultiReadExclusiveWriteSynchronizerExtended::EndRead()
{
    // Another thread's read lock is not this thread's to release: the misuse
    // is reported and the holder keeps its lock and its count.
    if (Inner_.UnlockShared() != TInnerLock::TEnd::Released) {
        Raise(2);
    }
}

void TMultiReadExclusiveWriteSynchronizerExtended::BeginWrite(bool raiseWhenReadLocked)
{
    const bool readLocked = Inner_.LockExclusive();
    if (raiseWhenReadLocked && readLocked) {
        // Given back exactly as EndWrite does; this thread holds it, so that
        // cannot fail.
        (void)Inner_.UnlockExclusive();
        Raise(0);
    }
}

void TMultiReadExclusiveWriteSynchronizerExtended::EndWrite()
{
    if (Inner_.UnlockExclusive() != TInnerLock::TEnd::Released) {
        Raise(1);
    }
}

const std::string& TMultiReadExclusiveWriteSynchronizerExtended::Name() const noexcept
{
    return Name_;
}

std::int32_t TMultiReadExclusiveWriteSynchronizerExtended::ReadCount() const noexcept
{
    return Inner_.ReadCount();
}

std::int32_t TMultiReadExclusiveWriteSynchronizerExtended::WriteCount() const noexcept
{
    return Inner_.WriteCount();
}

std::uint32_t TMultiReadExclusiveWriteSynchronizerExtended::RevisionLevel() const noexcept
{
    return Inner_.Revision();
}

// ---- guards ----

TReadGuard::TReadGuard(TMultiReadExclusiveWriteSynchronizerExtended& lock)
    : Lock_(lock)
{
    Lock_.BeginRead();
}

TReadGuard::~TReadGuard()
{
    if (Held_) {
        EndWithoutThrowing([this] { Lock_.EndRead(); });
    }
}

void TReadGuard::End()
{
    Held_ = false;
    Lock_.EndRead();
}

TWriteGuard::TWriteGuard(TMultiReadExclusiveWriteSynchronizerExtended& lock)
    : Lock_(lock)
{
    Lock_.BeginWrite(true);
}

TWriteGuard::~TWriteGuard()
{
    if (Held_) {
        EndWithoutThrowing([this] { Lock_.EndWrite(); });
    }
}

void TWriteGuard::End()
{
    Held_ = false;
    Lock_.EndWrite();
}

} // namespace tessaro
