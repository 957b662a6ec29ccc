/*
 * Does for the command line what it needs from a POSIX system: stop signals, wake-ups, the
 * terminal's echo, and checking and writing files. SIGINT and SIGTERM are blocked in the thread's
 * mask and then read as data from a signalfd, so that a stop is a handle which poll or Qt's event
 * loop can wait on beside an eventfd. While echo is off a stop goes through a signal handler with
 * static state instead, which runs only if the signals are not blocked. Files are written to a
 * temporary neighbour first, which is then renamed over the target.
 */
#include "uCliPlatform.h"

#include "uDeviceAccess.h"

#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace tessaro {

namespace {

// One set serves the blocking, the unblocking and the signalfd, so that the signals held back are
// the same ones the descriptor reports.
sigset_t StopSignalSet()
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    return stopSignals;
}

std::string ErrnoText(int error)
{
    return std::strerror(error);
}

// The terminal's mode while echo is off, for the signal handler to restore.
termios SavedTerminal{};
volatile sig_atomic_t TerminalSaved = 0;
void (*OldInterrupt)(int) = SIG_DFL;
void (*OldTerminate)(int) = SIG_DFL;

// Restoring the default action and raising the signal again ends the process by the signal itself,
// so a parent shell sees a death by SIGINT or SIGTERM and not an ordinary exit code.
void RestoreTerminalAndDie(int signal)
{
    if (TerminalSaved != 0) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &SavedTerminal);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void HoldStopRequests()
{
    const sigset_t stopSignals = StopSignalSet();
    ::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
}

// A stop that came during the hold is still pending and is delivered here at once, by the default
// action unless a handler is set.
void ReleaseStopRequests()
{
    const sigset_t stopSignals = StopSignalSet();
    ::pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
}

struct TStopHoldScope::TSaved {
    sigset_t Mask{};
};

TStopHoldScope::TStopHoldScope()
    : Saved_(std::make_unique<TSaved>())
{
    ::pthread_sigmask(SIG_SETMASK, nullptr, &Saved_->Mask);
}

// Puts back the whole mask, so it also undoes the block that a TStopRequests made inside the scope
// leaves behind. The mask belongs to a thread: build and destroy the scope on the same one.
TStopHoldScope::~TStopHoldScope()
{
    ::pthread_sigmask(SIG_SETMASK, &Saved_->Mask, nullptr);
}

TStopRequests::TStopRequests()
{
    // Blocked before the descriptor exists, since an unblocked signal is delivered the usual way
    // and not kept for reading. If signalfd fails the block is lifted again, so that Ctrl+C still
    // ends the process.
    const sigset_t stopSignals = StopSignalSet();
    ::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    Handle_ = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (Handle_ < 0) {
        ErrorText_ = ErrnoText(errno);
        Handle_ = kNoWaitHandle;
        ::pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
    }
}

TStopRequests::~TStopRequests()
{
    if (Handle_ >= 0) {
        ::close(Handle_);
    }
}

// The read takes one signal off the descriptor. As that is non-blocking, the answer is 0 when none
// is pending; IsReady looks without taking.
int TakeStopRequest(TWaitHandle stop)
{
    signalfd_siginfo signal{};
    if (stop >= 0 && ::read(stop, &signal, sizeof signal) == static_cast<ssize_t>(sizeof signal)) {
        return static_cast<int>(signal.ssi_signo);
    }
    return 0;
}

QString StopRequestText(int request)
{
    return request == SIGINT ? QStringLiteral("stopped by Ctrl+C (SIGINT)") : QStringLiteral("stopped by SIGTERM");
}

TWakeUp::TWakeUp()
    : Handle_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (Handle_ < 0) {
        Handle_ = kNoWaitHandle;
    }
}

TWakeUp::~TWakeUp()
{
    if (Handle_ >= 0) {
        ::close(Handle_);
    }
}

// Gives add up in the eventfd's counter and one Take clears them: after three Gives, Take reads 3
// and the next wait blocks again. A Give is therefore a hint that there is work, not a count of
// it.
void TWakeUp::Give() const
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(Handle_, &one, sizeof one);
}

void TWakeUp::Take() const
{
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(Handle_, &count, sizeof count);
}

TReady WaitForWakeUpOrStop(const TWakeUp& wakeUp, TWaitHandle stop)
{
    pollfd waits[2] = {{wakeUp.Handle(), POLLIN, 0}, {stop, POLLIN, 0}};
    // A negative stop handle leaves the wake-up as the one thing waited for. Both flags may come
    // back set, or neither after an interrupted poll, so a caller has to be ready to wait again.
    const nfds_t count = stop >= 0 ? 2 : 1;
    TReady ready;
    if (::poll(waits, count, -1) < 0) {
        return ready; // EINTR
    }
    ready.WakeUp = (waits[0].revents & POLLIN) != 0;
    ready.Stop = count == 2 && (waits[1].revents & POLLIN) != 0;
    return ready;
}

bool IsReady(TWaitHandle stop)
{
    pollfd wait{stop, POLLIN, 0};
    return stop >= 0 && ::poll(&wait, 1, 0) > 0 && (wait.revents & POLLIN) != 0;
}

// The notifier fires as long as the handle stays readable, so the callback has to take the signal
// or wake-up, or call Disable. The connection ends with context; the handle itself is not closed
// here.
THandleNotifier::THandleNotifier(TWaitHandle handle, QObject* context, std::function<void()> ready)
{
    auto notifier = std::make_unique<QSocketNotifier>(handle, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, context, std::move(ready));
    Notifier_ = std::move(notifier);
}

void THandleNotifier::Disable()
{
    static_cast<QSocketNotifier*>(Notifier_.get())->setEnabled(false);
}

bool IsTerminal(std::FILE* stream)
{
    const int fd = stream != nullptr ? ::fileno(stream) : -1;
    return fd >= 0 && ::isatty(fd) != 0;
}

TEchoOff::TEchoOff(std::FILE* stream)
{
    const int fd = stream != nullptr ? ::fileno(stream) : -1;
    // Standard input only, because the handler and the destructor restore STDIN_FILENO. Input from
    // a pipe or a file fails tcgetattr and is left alone.
    if (fd != STDIN_FILENO || ::tcgetattr(fd, &SavedTerminal) != 0) {
        return;
    }
    termios quiet = SavedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // Set after SavedTerminal is filled and before the handlers and the quiet mode, so that a
    // Ctrl+C at any later point finds a mode to restore. As this state is static, one object at a
    // time may be active.
    TerminalSaved = 1;
    OldInterrupt = std::signal(SIGINT, RestoreTerminalAndDie);
    OldTerminate = std::signal(SIGTERM, RestoreTerminalAndDie);
    Active_ = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
}

TEchoOff::~TEchoOff()
{
    if (TerminalSaved == 0) {
        return;
    }
    // The mode is restored while the handlers are still in place; the other way round, a signal in
    // between could leave the shell without echo.
    if (Active_) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &SavedTerminal);
    }
    TerminalSaved = 0;
    std::signal(SIGINT, OldInterrupt);
    std::signal(SIGTERM, OldTerminate);
}

bool TakeClosedStandardStream(int number)
{
    if (::fcntl(number, F_GETFD) >= 0 || errno != EBADF) {
        return false;
    }
    // Read-only, so that writing to a closed standard output or error still
    // fails as it did; open() takes the lowest free number, fd itself.
    const int taken = ::open("/dev/null", O_RDONLY | O_NOCTTY);
    // If a lower number is free too, open() takes that one: with 0 and 2 closed and 2 asked for,
    // it returns 0, which is copied to 2 and closed again.
    if (taken >= 0 && taken != number) {
        ::dup2(taken, number);
        ::close(taken);
    }
    return true;
}

TTargetStatus TargetStatus(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    TTargetStatus target;
    struct stat status {};
    // lstat judges a link itself and not what it leads to, as the rename in WriteOwnerOnlyFile
    // would replace the link.
    if (::lstat(name.constData(), &status) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            target.Kind = TTargetStatus::TKind::Error;
            target.ErrorText = ErrnoText(errno);
        }
        return target;
    }
    if (S_ISDIR(status.st_mode)) {
        target.Kind = TTargetStatus::TKind::Directory;
    } else if (!S_ISREG(status.st_mode)) {
        target.Kind = TTargetStatus::TKind::Other;
        target.What = S_ISLNK(status.st_mode)    ? "a symbolic link"
                      : S_ISCHR(status.st_mode)  ? "a device node"
                      : S_ISBLK(status.st_mode)  ? "a device node"
                      : S_ISFIFO(status.st_mode) ? "a pipe"
                                                 : "not a regular file";
    } else {
        target.Kind = TTargetStatus::TKind::Regular;
        // Root may write any file: the mode bits say what its owner meant.
        target.Writable =
            (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && ::access(name.constData(), W_OK) == 0;
    }
    return target;
}

TDirectoryStatus DirectoryStatus(const QString& directory)
{
    const QByteArray name = QFile::encodeName(directory);
    TDirectoryStatus result;
    struct stat folder {};
    if (::stat(name.constData(), &folder) != 0) {
        result.Kind = errno == ENOENT ? TDirectoryStatus::TKind::Missing : TDirectoryStatus::TKind::Error;
        result.ErrorText = ErrnoText(errno);
    } else if (!S_ISDIR(folder.st_mode)) {
        // Creating a file in a directory takes the right to write to it and to search it, hence
        // both bits in the check that follows.
        result.Kind = TDirectoryStatus::TKind::NotDirectory;
    } else if (::access(name.constData(), W_OK | X_OK) != 0) {
        result.Kind = TDirectoryStatus::TKind::NotWritable;
        result.ErrorText = ErrnoText(errno);
    }
    return result;
}

TOwnerOnlyWrite WriteOwnerOnlyFile(const QString& finalPath, TByteView bytes)
{
    const QFileInfo target(finalPath);
    const QByteArray directory = QFile::encodeName(target.absolutePath());
    const QByteArray destination = QFile::encodeName(target.absoluteFilePath());
    // The temporary file lies in the target's own directory because rename() cannot cross file
    // systems: net.json is first written as .net.json. and six characters chosen by mkostemp.
    QByteArray pattern = directory + "/." + QFile::encodeName(target.fileName()) + ".XXXXXX";
    std::vector<char> temporary(pattern.constData(), pattern.constData() + pattern.size() + 1);

    TOwnerOnlyWrite result;
    // mkostemp creates the file exclusively with mode 0600 (the umask can
    // only take rights away), so it is never readable by others.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        result.ErrorText = ErrnoText(errno);
        return result;
    }
    result.Created = true;
    // Holds the first problem; while it is set the later steps are skipped, except for closing the
    // descriptor and removing the temporary file.
    std::string& problem = result.ErrorText;
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        problem = ErrnoText(errno);
    }
    // A write may take part of the bytes: if 1000 of 4096 went out, the next one starts at offset
    // 1000. An interrupted write is simply tried again.
    for (std::size_t written = 0; problem.empty() && written < bytes.size();) {
        const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            problem = ErrnoText(errno);
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    // Flushed before the rename, so that the final name does not come to stand for contents that
    // have yet to reach the disk.
    if (problem.empty() && ::fsync(fd) != 0) {
        problem = ErrnoText(errno);
    }
    if (::close(fd) != 0 && problem.empty()) {
        problem = ErrnoText(errno);
    }
    // rename() replaces a link at the target, never what it points to.
    if (problem.empty() && ::rename(temporary.data(), destination.constData()) != 0) {
        problem = ErrnoText(errno);
    }
    if (!problem.empty()) {
        ::unlink(temporary.data());
    }
    return result;
}

bool SameDeviceNode(const std::string& given, const std::string& node)
{
    struct stat left {};
    struct stat right {};
    return ::stat(given.c_str(), &left) == 0 && ::stat(node.c_str(), &right) == 0 && left.st_dev == right.st_dev
           && left.st_ino == right.st_ino;
}

QString ManualText()
{
    return {};
}

const char* PlatformPermissionHint() noexcept
{
    return kPermissionDeniedHint;
}

} // namespace tessaro
