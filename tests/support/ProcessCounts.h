#pragma once

// What this process holds (threads, descriptors, capabilities), as /proc
// tells, for tests that show a layer leaves nothing behind. Linux only.

#include "EventWait.h"

#include <chrono>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <linux/capability.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace tessaro::test {

// Entries of a /proc directory (one per thread, one per descriptor) for which
// matches(full path of the entry) holds.
inline std::size_t CountProcEntries(const std::string& directory,
                                    const std::function<bool(const std::string&)>& matches)
{
    std::size_t count = 0;
    if (DIR* entries = ::opendir(directory.c_str())) {
        while (const dirent* entry = ::readdir(entries)) {
            if (entry->d_name[0] != '.' && matches(directory + "/" + entry->d_name)) {
                ++count;
            }
        }
        ::closedir(entries);
    }
    return count;
}

// Threads of this process with the given name, to show that none is left
// behind. (Counting all threads would not do: GLib starts a worker of its own
// whenever it sees fit.)
inline std::size_t ThreadCount(const std::string& name)
{
    return CountProcEntries("/proc/self/task", [&](const std::string& task) {
        std::ifstream comm(task + "/comm");
        std::string threadName;
        return std::getline(comm, threadName) && threadName == name;
    });
}

// A joined thread may linger in /proc for a moment after it ended.
inline bool NoThreadNamed(const std::string& name)
{
    return RunEventsUntil([&] { return ThreadCount(name) == 0; }, std::chrono::milliseconds(1000));
}

// True while the thread tid of this process is asleep (waiting for a lock, a
// condition, a timer), as /proc tells: lets a test act once another thread is
// really waiting rather than about to.
inline bool ThreadSleeps(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state follows the name in parentheses, which may hold anything.
    const std::size_t nameEnd = line.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < line.size() && line[nameEnd + 2] == 'S';
}

// Where path leads with every link followed; empty when it leads nowhere.
inline std::string ResolvedPath(const std::string& path)
{
    char target[PATH_MAX];
    return ::realpath(path.c_str(), target) != nullptr ? std::string(target) : std::string();
}

// Descriptors of this process open on the file at resolved (a path without
// links), to show that a node is closed when its device goes. A file removed
// while open is still counted: a pseudo terminal's name goes (the link then
// reads "... (deleted)") as soon as its far end closes, which is when a
// vanished device's node must still be closed by its owner.
inline std::size_t OpenDescriptorCount(const std::string& resolved)
{
    const std::string removed = resolved + " (deleted)";
    return CountProcEntries("/proc/self/fd", [&](const std::string& descriptor) {
        char linked[PATH_MAX];
        const ssize_t length = ::readlink(descriptor.c_str(), linked, sizeof linked - 1);
        if (length <= 0) {
            return false;
        }
        const std::string target(linked, static_cast<std::size_t>(length));
        return target == resolved || target == removed;
    });
}

// Descriptors of this process, leaving out umockdev's own connections for its
// ioctl emulation: its worker thread accepts one each time an emulated node is
// opened and closes it when it next runs after the node closed, in its own
// time. They are the sockets bound under the test bed's ioctl directory.
inline std::size_t DescriptorCountOutsideTestbed(const std::string& testbedRoot)
{
    const std::string ioctlDirectory = testbedRoot + "/ioctl/";
    const auto testbedSockets = [&ioctlDirectory](std::set<std::string>& sockets) {
        std::ifstream table("/proc/net/unix");
        std::string line;
        std::getline(table, line); // the heading
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, references, protocol, flags, type, state, inode, path;
            if (fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> path
                && path.rfind(ioctlDirectory, 0) == 0) {
                sockets.insert("socket:[" + inode + "]");
            }
        }
    };
    // Read before and after the descriptors are listed, so that a connection
    // accepted meanwhile is known as the test bed's all the same.
    std::set<std::string> excluded;
    testbedSockets(excluded);
    std::vector<std::string> targets;
    CountProcEntries("/proc/self/fd", [&](const std::string& descriptor) {
        char linked[PATH_MAX];
        const ssize_t length = ::readlink(descriptor.c_str(), linked, sizeof linked - 1);
        if (length > 0) {
            targets.emplace_back(linked, static_cast<std::size_t>(length));
        }
        return false;
    });
    testbedSockets(excluded);
    return static_cast<std::size_t>(std::count_if(
        targets.begin(), targets.end(), [&](const std::string& target) { return excluded.count(target) == 0; }));
}

// While alive, this thread checks file access like an ordinary user even when
// the tests run as root: the capabilities that override access rights leave
// its effective set (for this thread only), so a node without read and write
// permission really refuses to open. (Changing the file system uid instead
// would also lock the thread out of the test bed's private directory.)
class TOrdinaryFileAccess {
public:
    TOrdinaryFileAccess()
    {
        if (::syscall(SYS_capget, &Header_, Saved_) != 0) {
            return;
        }
        __user_cap_data_struct reduced[2] = {Saved_[0], Saved_[1]};
        reduced[0].effective &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH));
        Changed_ = ::syscall(SYS_capset, &Header_, reduced) == 0;
    }
    ~TOrdinaryFileAccess()
    {
        if (Changed_) {
            ::syscall(SYS_capset, &Header_, Saved_);
        }
    }
    TOrdinaryFileAccess(const TOrdinaryFileAccess&) = delete;
    TOrdinaryFileAccess& operator=(const TOrdinaryFileAccess&) = delete;

private:
    __user_cap_header_struct Header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct Saved_[2]{};
    bool Changed_ = false;
};

} // namespace tessaro::test
