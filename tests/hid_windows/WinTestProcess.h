#pragma once

#include "uWinHandles.h"

#include <chrono>
#include <string>

namespace tessaro {

// A second process of the test program that takes a device lock and holds it
// until told to let go; then it releases the lock, or ends without releasing
// it (as a program that is killed).
class TLockHolderProcess {
public:
    enum class TEnd { Release, Abandon };

    TLockHolderProcess(const std::wstring& lockName, TEnd end);
    ~TLockHolderProcess();
    TLockHolderProcess(const TLockHolderProcess&) = delete;
    TLockHolderProcess& operator=(const TLockHolderProcess&) = delete;

    // True once the holder has the lock; false when it ended or failed first.
    [[nodiscard]] bool WaitUntilHeld(std::chrono::milliseconds timeout);
    void LetGo();
    // The holder's exit code, or a code of its own (0xFFFFFFFF) on timeout.
    [[nodiscard]] unsigned long Wait(std::chrono::milliseconds timeout);

    // The holder's side: called by main() with the arguments after
    // kHolderOption; returns its exit code.
    static int RunHolder(const wchar_t* lockName, const wchar_t* token, const wchar_t* end);
    static constexpr const wchar_t* kHolderOption = L"--hold-device-lock";

private:
    TWinHandle Held_;
    TWinHandle Go_;
    TWinHandle Process_;
};

} // namespace tessaro
