#pragma once

#include "Wait.h"

namespace tessaro::test {

// For conditions that the Qt event loop of this thread makes true (a
// notification, a queued signal, a socket notifier) as well as other threads:
// runs the loop between looks.
bool RunEventsUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = kWaitLimit);

} // namespace tessaro::test
