// The lock between programs on Windows: a named mutex per device, held by
// one exchange at a time, across processes and within one.
#include "WinTestProcess.h"
#include "uWinDeviceLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

namespace tessaro {
namespace {

using namespace std::chrono_literals;

// Long enough for a loaded machine under Wine; a test that passes never waits it out.
constexpr auto kLongWait = 30s;

std::wstring TestLockName(const wchar_t* what)
{
    return DeviceLockName(std::wstring(L"TEST\\") + what + L"\\" + std::to_wstring(::GetCurrentProcessId()));
}

// A mutex may be taken again by the thread that holds it: without a guard
// of their own, two opened copies of one device on one thread would both
// hold it, and their exchanges would take each other's replies.
TEST(WinDeviceLock, TwoCopiesInOneProcessTakeTurns)
{
    const std::wstring name = TestLockName(L"in-process");
    TWinDeviceLock first(name);
    TWinDeviceLock second(name);
    ASSERT_EQ(first.Acquire(0ms), TDeviceClaim::Claimed);
    EXPECT_EQ(second.Acquire(50ms), TDeviceClaim::InUse);

    auto waiting = std::async(std::launch::async, [&] {
        const TDeviceClaim claim = second.Acquire(kLongWait);
        second.Release();
        return claim;
    });
    first.Release();
    EXPECT_EQ(waiting.get(), TDeviceClaim::Claimed);
    EXPECT_EQ(first.Acquire(0ms), TDeviceClaim::Claimed);
}

// The other program's exchange holds the device; this one waits for it,
// and is told "in use" when its wait is shorter than the other's hold.
TEST(WinDeviceLock, AnotherProgramHoldsTheDeviceUntilItLetsGo)
{
    const std::wstring name = TestLockName(L"two-processes");
    TLockHolderProcess holder(name, TLockHolderProcess::TEnd::Release);
    ASSERT_TRUE(holder.WaitUntilHeld(kLongWait));

    TWinDeviceLock lock(name);
    EXPECT_EQ(lock.Acquire(100ms), TDeviceClaim::InUse);
    holder.LetGo();
    EXPECT_EQ(lock.Acquire(kLongWait), TDeviceClaim::Claimed);
    EXPECT_EQ(holder.Wait(kLongWait), 0u);
}

// A program that ends while it holds the device (killed, crashed) must not
// keep it from every other program until the next reboot.
TEST(WinDeviceLock, AProgramThatEndsHoldingTheDeviceLeavesItFree)
{
    const std::wstring name = TestLockName(L"abandoned");
    TLockHolderProcess holder(name, TLockHolderProcess::TEnd::Abandon);
    ASSERT_TRUE(holder.WaitUntilHeld(kLongWait));
    holder.LetGo();
    EXPECT_EQ(holder.Wait(kLongWait), 0u);

    TWinDeviceLock lock(name);
    EXPECT_EQ(lock.Acquire(0ms), TDeviceClaim::Claimed);
}

} // namespace
} // namespace tessaro
