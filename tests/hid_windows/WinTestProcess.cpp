/*
 * Starts this same executable as a child and steers it through two named events that share a
 * token. The constructor creates both events before the child starts, since RunHolder only opens
 * them and exits with 2 if either is absent. The child sets "held" once it owns the lock, then
 * blocks until LetGo sets "go".
 */
#include "WinTestProcess.h"

#include "uWinDeviceLock.h"

#include <windows.h>

#include <string>
#include <vector>

namespace tessaro {

namespace {

std::wstring EventName(const std::wstring& token, const wchar_t* what)
{
    return L"Local\\tessaro-test-" + token + L"-" + what;
}

std::wstring OwnExecutable()
{
    std::vector<wchar_t> path(32768);
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    return std::wstring(path.data(), length);
}

} // namespace

TLockHolderProcess::TLockHolderProcess(const std::wstring& lockName, TEnd end)
{
    // Keeps tokens apart when one process makes several holders: process 1234 gets 1234-1, then
    // 1234-2.
    static int serial = 0;
    const std::wstring token = std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++serial);
    // Both events are manual-reset and start unsignalled: once set they stay set, so a signal sent
    // before the other side waits is not lost.
    Held_.Reset(::CreateEventW(nullptr, TRUE, FALSE, EventName(token, L"held").c_str()));
    Go_.Reset(::CreateEventW(nullptr, TRUE, FALSE, EventName(token, L"go").c_str()));
    // The order must match what main() passes on to RunHolder: lock name, token, end.
    std::wstring command = L"\"" + OwnExecutable() + L"\" " + kHolderOption + L" \"" + lockName + L"\" " + token
                           + (end == TEnd::Release ? L" release" : L" abandon");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into its command line, hence the mutable buffer.
    if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)
        != FALSE) {
        ::CloseHandle(process.hThread);
        Process_.Reset(process.hProcess);
    }
}

TLockHolderProcess::~TLockHolderProcess()
{
    if (Process_) {
        LetGo();
        if (::WaitForSingleObject(Process_.Get(), 10000) != WAIT_OBJECT_0) {
            ::TerminateProcess(Process_.Get(), 1);
        }
    }
}

bool TLockHolderProcess::WaitUntilHeld(std::chrono::milliseconds timeout)
{
    if (!Process_ || !Held_) {
        return false;
    }
    // With both signalled the lowest index wins, so "held" comes first; a child that exits without
    // the lock ends the wait early.
    const HANDLE waited[2] = {Held_.Get(), Process_.Get()};
    return ::WaitForMultipleObjects(2, waited, FALSE, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
}

void TLockHolderProcess::LetGo()
{
    if (Go_) {
        ::SetEvent(Go_.Get());
    }
}

unsigned long TLockHolderProcess::Wait(std::chrono::milliseconds timeout)
{
    DWORD code = 0xFFFFFFFF;
    if (Process_ && ::WaitForSingleObject(Process_.Get(), static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0) {
        ::GetExitCodeProcess(Process_.Get(), &code);
    }
    return code;
}

int TLockHolderProcess::RunHolder(const wchar_t* lockName, const wchar_t* token, const wchar_t* end)
{
    const TWinHandle held(::OpenEventW(EVENT_MODIFY_STATE, FALSE, EventName(token, L"held").c_str()));
    const TWinHandle go(::OpenEventW(SYNCHRONIZE, FALSE, EventName(token, L"go").c_str()));
    if (!held || !go) {
        return 2;
    }
    TWinDeviceLock lock(lockName);
    // No waiting here: a lock already taken elsewhere ends the child with 3.
    if (lock.Acquire(std::chrono::milliseconds(0)) != TDeviceClaim::Claimed) {
        return 3;
    }
    ::SetEvent(held.Get());
    ::WaitForSingleObject(go.Get(), INFINITE);
    if (std::wstring(end) == L"abandon") {
        // No destructor runs: the mutex is left owned by a thread that ends.
        ::ExitProcess(0);
    }
    lock.Release();
    return 0;
}

} // namespace tessaro
