#include "uWinDeviceLock.h"

#include <algorithm>
#include <condition_variable>
#include <cwctype>
#include <mutex>
#include <set>
#include <utility>

namespace tessaro {

namespace {

// The devices some object of this process holds, by lock name.
struct THeldInProcess {
    std::mutex Mutex;
    std::condition_variable Released;
    std::set<std::wstring> Names;
};

THeldInProcess& HeldInProcess()
{
    static THeldInProcess held;
    return held;
}

constexpr std::wstring_view kLockPrefix = L"Local\\tessaro-device-";

DWORD WaitMilliseconds(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // INFINITE is 0xFFFFFFFF: a wait of 49 days is long enough and never infinite.
    const auto most = std::chrono::milliseconds(INFINITE - 1);
    return static_cast<DWORD>(std::clamp(left, std::chrono::milliseconds(0), most).count());
}

} // namespace

std::wstring DeviceLockName(std::wstring_view instanceId)
{
    std::wstring name(kLockPrefix);
    for (const wchar_t character : instanceId) {
        name.push_back(character == L'\\' ? L'#' : static_cast<wchar_t>(std::towupper(character)));
    }
    return name;
}

TWinDeviceLock::TWinDeviceLock(std::wstring name)
    : Name_(std::move(name))
{
}

TWinDeviceLock::~TWinDeviceLock()
{
    Release();
}

TDeviceClaim TWinDeviceLock::Acquire(std::chrono::milliseconds wait)
{
    if (Held_) {
        return TDeviceClaim::Claimed;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    if (!Mutex_) {
        // Opens the mutex when another program made it first.
        Mutex_.Reset(::CreateMutexW(nullptr, FALSE, Name_.c_str()));
        if (!Mutex_) {
            return TDeviceClaim::Unavailable;
        }
    }
    THeldInProcess& held = HeldInProcess();
    {
        std::unique_lock lock(held.Mutex);
        if (!held.Released.wait_until(lock, deadline, [&] { return held.Names.count(Name_) == 0; })) {
            return TDeviceClaim::InUse;
        }
        held.Names.insert(Name_);
    }
    const DWORD waited = ::WaitForSingleObject(Mutex_.Get(), WaitMilliseconds(deadline));
    // WAIT_ABANDONED: the holder ended without letting go; the mutex is ours now.
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
        Held_ = true;
        return TDeviceClaim::Claimed;
    }
    {
        const std::lock_guard lock(held.Mutex);
        held.Names.erase(Name_);
    }
    held.Released.notify_all();
    return waited == WAIT_TIMEOUT ? TDeviceClaim::InUse : TDeviceClaim::Unavailable;
}

void TWinDeviceLock::Release() noexcept
{
    if (!Held_) {
        return;
    }
    Held_ = false;
    ::ReleaseMutex(Mutex_.Get());
    THeldInProcess& held = HeldInProcess();
    {
        const std::lock_guard lock(held.Mutex);
        held.Names.erase(Name_);
    }
    held.Released.notify_all();
}

} // namespace tessaro
