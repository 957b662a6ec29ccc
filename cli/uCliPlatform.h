#pragma once

// What tessaro-cli needs of the operating system, one implementation per
// platform (posix/, windows/): stop requests (SIGINT and SIGTERM; Ctrl+C,
// Ctrl+Break and a closed console), a wake-up one thread gives another,
// terminals, and files only their owner may read.

#include "uByteString.h"

#include <QObject>
#include <QString>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace tessaro {

// What a thread waits on: a descriptor, or on Windows an event handle.
#ifdef _WIN32
using TWaitHandle = void*;
inline constexpr TWaitHandle kNoWaitHandle = nullptr;
#else
using TWaitHandle = int;
inline constexpr TWaitHandle kNoWaitHandle = -1;
#endif

// Stop requests while devices are written. They are held (deferred) before
// any thread exists, so that every thread inherits that, and released again
// in every command but those that write devices: held ones then end the
// program as usual. While a TStopRequests exists, they are taken one by one
// through its handle instead, and the devices in progress finish first.
void HoldStopRequests();
void ReleaseStopRequests();

// Whether requests are held, as at its construction, again at its end.
class TStopHoldScope {
public:
    TStopHoldScope();
    ~TStopHoldScope();
    TStopHoldScope(const TStopHoldScope&) = delete;
    TStopHoldScope& operator=(const TStopHoldScope&) = delete;

private:
    struct TSaved;
    std::unique_ptr<TSaved> Saved_;
};

// Holds stop requests on this thread (the threads started from it inherit
// that) and turns them into a handle that is ready once one comes. Without
// a handle to be had, Valid() is false and requests end the program as
// before; errorText says why.
class TStopRequests {
public:
    TStopRequests();
    ~TStopRequests();
    TStopRequests(const TStopRequests&) = delete;
    TStopRequests& operator=(const TStopRequests&) = delete;

    [[nodiscard]] bool Valid() const noexcept { return Handle_ != kNoWaitHandle; }
    [[nodiscard]] TWaitHandle Handle() const noexcept { return Handle_; }
    [[nodiscard]] const std::string& ErrorText() const noexcept { return ErrorText_; }

private:
    TWaitHandle Handle_ = kNoWaitHandle;
    std::string ErrorText_;
};

// The request that made stop ready, as a signal number (SIGINT for Ctrl+C,
// SIGTERM for the rest, so that the exit code is 128 plus it on every
// platform); 0 when none has come. Does not wait.
[[nodiscard]] int TakeStopRequest(TWaitHandle stop);

// "stopped by Ctrl+C (SIGINT)" and the like, for the request taken.
[[nodiscard]] QString StopRequestText(int request);

// A wake-up that any thread gives and one thread waits for.
class TWakeUp {
public:
    TWakeUp();
    ~TWakeUp();
    TWakeUp(const TWakeUp&) = delete;
    TWakeUp& operator=(const TWakeUp&) = delete;

    // False when the system had none to give.
    [[nodiscard]] bool Valid() const noexcept { return Handle_ != kNoWaitHandle; }
    [[nodiscard]] TWaitHandle Handle() const noexcept { return Handle_; }
    // Any thread.
    void Give() const;
    // Takes the wake-ups given so far, without waiting.
    void Take() const;

private:
    TWaitHandle Handle_ = kNoWaitHandle;
};

// Waits for either handle (stop may be kNoWaitHandle); which are ready. A
// call cut short by the system returns neither.
struct TReady {
    bool WakeUp = false;
    bool Stop = false;
};
[[nodiscard]] TReady WaitForWakeUpOrStop(const TWakeUp& wakeUp, TWaitHandle stop);
// Whether stop is ready now.
[[nodiscard]] bool IsReady(TWaitHandle stop);

// Calls ready in the thread's Qt event loop whenever handle is ready, until
// disabled.
class THandleNotifier {
public:
    THandleNotifier(TWaitHandle handle, QObject* context, std::function<void()> ready);
    THandleNotifier(const THandleNotifier&) = delete;
    THandleNotifier& operator=(const THandleNotifier&) = delete;
    void Disable();

private:
    std::unique_ptr<QObject> Notifier_;
};

// Whether stream is a terminal (a console on Windows).
[[nodiscard]] bool IsTerminal(std::FILE* stream);

// Turns echo off on the terminal of stream for its lifetime; Ctrl+C in
// between leaves the terminal as it was.
class TEchoOff {
public:
    explicit TEchoOff(std::FILE* stream);
    ~TEchoOff();
    TEchoOff(const TEchoOff&) = delete;
    TEchoOff& operator=(const TEchoOff&) = delete;

private:
    bool Active_ = false;
};

// Whether the standard stream number (0, 1 or 2) was closed at the start;
// on POSIX its descriptor then gets /dev/null (see TakeClosedStandardDescriptor).
[[nodiscard]] bool TakeClosedStandardStream(int number);

// What an export target is, as far as replacing it goes.
struct TTargetStatus {
    enum class TKind { Missing, Regular, Directory, Other, Error };
    TKind Kind = TKind::Missing;
    // Other: "a symbolic link", "a device node", "a pipe", ...
    std::string What;
    // Regular: whether its owner meant it to be written.
    bool Writable = true;
    // Error: the system's reason.
    std::string ErrorText;
};
[[nodiscard]] TTargetStatus TargetStatus(const QString& path);

// Whether new files can be made in a directory.
struct TDirectoryStatus {
    enum class TKind { Usable, Missing, NotDirectory, NotWritable, Error };
    TKind Kind = TKind::Usable;
    // NotWritable, Error: the system's reason.
    std::string ErrorText;
};
[[nodiscard]] TDirectoryStatus DirectoryStatus(const QString& directory);

// Writes bytes to a new file beside finalPath that only the current user may
// read, created exclusively, then moved over finalPath in one step (a link
// there is replaced, not followed). Created is false when no file could be
// made; ErrorText is the system's reason of any failure, empty on success.
struct TOwnerOnlyWrite {
    bool Created = false;
    std::string ErrorText;
};
[[nodiscard]] TOwnerOnlyWrite WriteOwnerOnlyFile(const QString& finalPath, TByteView bytes);

// Whether two device paths lead to one node (a link to it, a path with "..").
[[nodiscard]] bool SameDeviceNode(const std::string& given, const std::string& node);

// The man page as text where the system has no man (Windows); else empty.
[[nodiscard]] QString ManualText();

// The text added to a failure when a device may not be opened.
[[nodiscard]] const char* PlatformPermissionHint() noexcept;

} // namespace tessaro
