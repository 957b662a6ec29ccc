#include "Wait.h"

#include <thread>

namespace tessaro::test {

bool PollUntil(const std::function<bool()>& condition, const std::function<void()>& between,
               std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        between();
    }
    return true;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    return PollUntil(
        condition, [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }, limit);
}

} // namespace tessaro::test
