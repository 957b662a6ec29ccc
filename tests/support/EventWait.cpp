#include "EventWait.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <thread>

namespace tessaro::test {

bool RunEventsUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    return PollUntil(
        condition,
        [] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // processEvents returns at once when nothing is pending: without a
            // pause the loop would spin while another thread does the work.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        limit);
}

} // namespace tessaro::test
