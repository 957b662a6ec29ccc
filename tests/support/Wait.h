#pragma once

#include <chrono>
#include <functional>

namespace tessaro::test {

// How long a test waits for a condition before it fails: far beyond what any
// condition needs on an idle machine, so that a loaded one (sanitizers, Wine,
// a parallel run) does not fail a test that is right. A shorter limit is for
// a test whose point is that something happens promptly.
inline constexpr std::chrono::milliseconds kWaitLimit{30000};

// Looks at condition until it holds or limit passes, running between
// between looks; true when it held.
bool PollUntil(const std::function<bool()>& condition, const std::function<void()>& between,
               std::chrono::milliseconds limit = kWaitLimit);

// For conditions that other threads make true: sleeps a little between looks.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = kWaitLimit);

} // namespace tessaro::test
