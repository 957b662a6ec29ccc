#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <chrono>
#include <cstddef>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <string>

namespace tessaro::test {

// Runs the event loop until condition holds or limit passes; true when it held.
// Conditions may change on other threads, so the loop looks again every few
// milliseconds instead of waiting for an event alone.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
{
    const QDeadlineTimer deadline(static_cast<qint64>(limit.count()));
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// Threads of this process with the given name, to show that none is left
// behind. (Counting all threads would not do: GLib starts a worker of its own
// whenever it sees fit.)
inline std::size_t ThreadCount(const std::string& name)
{
    std::size_t count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks)) {
            if (entry->d_name[0] == '.') {
                continue;
            }
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string threadName;
            if (std::getline(comm, threadName) && threadName == name) {
                ++count;
            }
        }
        ::closedir(tasks);
    }
    return count;
}

// A joined thread may linger in /proc for a moment after it ended.
inline bool NoThreadNamed(const std::string& name)
{
    return WaitUntil([&] { return ThreadCount(name) == 0; }, std::chrono::milliseconds(1000));
}

} // namespace tessaro::test
