#pragma once

#include "uFileDescriptor.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace tessaro {

// One thread that waits in poll() for every open hidraw node of the process
// and hands each readable node to its device, so that open devices cost a
// descriptor each rather than a thread each. Started with the first node it
// watches; ends when it watches none.
class THidrawReader {
public:
    // Called on the reader's thread with poll()'s events for the node; returns
    // false to stop watching it. Must not call Unwatch.
    using TReadable = std::function<bool(short events)>;

    // The name of the reader's thread, so that a debugger or a test can tell
    // it from other threads.
    static constexpr const char* kThreadName = "hidraw-reader";

    // The one reader of the process.
    [[nodiscard]] static THidrawReader& Instance();

    THidrawReader() = default;
    ~THidrawReader();
    THidrawReader(const THidrawReader&) = delete;
    THidrawReader& operator=(const THidrawReader&) = delete;

    // Watches fd for input and hang-up until Unwatch or until readable says
    // false. Returns its watch number, or 0 when the reader cannot run (error
    // then holds the errno).
    [[nodiscard]] std::uint64_t Watch(int fd, TReadable readable, int& error);
    // Once it returns, readable neither runs nor will run again, and the
    // reader's poll() no longer holds the node: it may be closed. Harmless
    // for a watch that ended.
    void Unwatch(std::uint64_t watch);

    // Nodes watched now.
    [[nodiscard]] std::size_t WatchedCount() const;

private:
    struct TEntry {
        int Fd = -1;
        std::shared_ptr<TReadable> Readable;
    };

    void Run();
    void Wake();

    mutable std::mutex Mutex_;
    std::condition_variable RoundDone_;
    std::map<std::uint64_t, TEntry> Entries_;
    std::uint64_t NextWatch_ = 1;
    // Counts the reader's rounds (one poll and its hand-outs): a watch ended
    // during round r is out of the reader's hands once r is over.
    std::uint64_t Round_ = 0;
    bool Running_ = false;
    std::thread Thread_;
    std::thread::id ThreadId_;
    TFileDescriptor WakeEvent_;
};

} // namespace tessaro
