#include "uCliFiles.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace tessaro {

namespace {

// A pass phrase is at most 30 bytes; anything this long is not one.
constexpr std::size_t kPassphraseFileLimit = 4096;

std::string Name(const QString& path)
{
    return path.toStdString();
}

TReadBytes ReadStream(std::FILE* stream, std::size_t limit, const std::string& what)
{
    if (stream == nullptr) {
        return FileProblem("Cannot read " + what + ": it is closed.");
    }
    TByteString bytes;
    char buffer[4096];
    for (;;) {
        const std::size_t count = std::fread(buffer, 1, sizeof buffer, stream);
        bytes.append(buffer, count);
        if (bytes.size() > limit) {
            return FileProblem(what + " is larger than " + std::to_string(limit) + " bytes.");
        }
        if (count < sizeof buffer) {
            break;
        }
    }
    if (std::ferror(stream) != 0) {
        return FileProblem("Cannot read " + what + ": " + std::strerror(errno) + ".");
    }
    return bytes;
}

// One line with its line break (LF or CR LF) dropped; none when more follows.
std::optional<TByteString> SingleLine(TByteView text)
{
    const std::size_t end = text.find('\n');
    if (end != TByteView::npos && end + 1 != text.size()) {
        return std::nullopt;
    }
    TByteView line = text.substr(0, end);
    if (end != TByteView::npos && !line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return TByteString(line);
}

TReadBytes Passphrase(TReadBytes read, const std::string& what)
{
    if (!read) {
        return read;
    }
    // An editor's UTF-8 signature is not part of what was typed, but it
    // would be sent as the pass phrase's first three bytes.
    if (TByteView(*read).starts_with("\xEF\xBB\xBF")) {
        return FileProblem(what
                           + " begins with a byte-order mark, which would become part of the password; "
                             "save it without one.");
    }
    std::optional<TByteString> line = SingleLine(*read);
    if (!line) {
        return FileProblem(what + " holds more than one line; the pass phrase must be the only one.");
    }
    return std::move(*line);
}

// The terminal's mode while echo is off, for the signal handler to restore.
termios SavedTerminal{};
volatile sig_atomic_t TerminalSaved = 0;

void RestoreTerminalAndDie(int signal)
{
    if (TerminalSaved != 0) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &SavedTerminal);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Turns echo off on a terminal for its lifetime; Ctrl+C in between leaves
// the terminal as it was.
class TEchoOff {
public:
    explicit TEchoOff(int fd)
        : Fd_(fd)
    {
        if (fd != STDIN_FILENO || ::tcgetattr(fd, &SavedTerminal) != 0) {
            return;
        }
        termios quiet = SavedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        TerminalSaved = 1;
        OldInterrupt_ = std::signal(SIGINT, RestoreTerminalAndDie);
        OldTerminate_ = std::signal(SIGTERM, RestoreTerminalAndDie);
        Active_ = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    }
    ~TEchoOff()
    {
        if (TerminalSaved == 0) {
            return;
        }
        if (Active_) {
            ::tcsetattr(Fd_, TCSAFLUSH, &SavedTerminal);
        }
        TerminalSaved = 0;
        std::signal(SIGINT, OldInterrupt_);
        std::signal(SIGTERM, OldTerminate_);
    }
    TEchoOff(const TEchoOff&) = delete;
    TEchoOff& operator=(const TEchoOff&) = delete;

private:
    int Fd_;
    bool Active_ = false;
    void (*OldInterrupt_)(int) = SIG_DFL;
    void (*OldTerminate_)(int) = SIG_DFL;
};

} // namespace

TReadBytes ReadWholeFile(const QString& path, std::FILE* standardInput, std::size_t limit)
{
    if (path == QLatin1String("-")) {
        return ReadStream(standardInput, limit, "standard input");
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return FileProblem("Cannot read " + Name(path) + ": " + file.errorString().toStdString() + ".");
    }
    const QByteArray bytes = file.read(static_cast<qint64>(limit) + 1);
    if (bytes.size() > static_cast<qsizetype>(limit)) {
        return FileProblem(Name(path) + " is larger than " + std::to_string(limit) + " bytes.");
    }
    if (file.error() != QFileDevice::NoError) {
        return FileProblem("Cannot read " + Name(path) + ": " + file.errorString().toStdString() + ".");
    }
    return TByteString(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

TReadBytes ReadPassphraseFile(const QString& path)
{
    return Passphrase(ReadWholeFile(path, nullptr, kPassphraseFileLimit), "The password file " + Name(path));
}

TReadBytes ReadPassphraseStream(std::FILE* stream, std::FILE* prompt)
{
    const int fd = stream != nullptr ? ::fileno(stream) : -1;
    if (fd < 0 || ::isatty(fd) == 0) {
        return Passphrase(ReadStream(stream, kPassphraseFileLimit, "standard input"),
                          "The password from standard input");
    }
    // A person at a terminal: ask, and read the one line typed without echo.
    std::fputs("Pass phrase: ", prompt);
    std::fflush(prompt);
    TByteString line;
    {
        const TEchoOff quiet(fd);
        int c = 0;
        while ((c = std::fgetc(stream)) != EOF && c != '\n') {
            line.push_back(static_cast<char>(c));
            if (line.size() > kPassphraseFileLimit) {
                break;
            }
        }
    }
    std::fputs("\n", prompt);
    if (line.size() > kPassphraseFileLimit) {
        return FileProblem("The pass phrase typed is too long.");
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

bool TakeClosedStandardDescriptor(int fd)
{
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
        return false;
    }
    // Read-only, so that writing to a closed standard output or error still
    // fails as it did; open() takes the lowest free number, fd itself.
    const int taken = ::open("/dev/null", O_RDONLY | O_NOCTTY);
    if (taken >= 0 && taken != fd) {
        ::dup2(taken, fd);
        ::close(taken);
    }
    return true;
}

TCliStatus CheckSecretFileTarget(const QString& path, bool force)
{
    const QFileInfo target(path);
    const QByteArray name = QFile::encodeName(path);
    const QByteArray directory = QFile::encodeName(target.absolutePath());
    struct stat status {};
    if (::lstat(name.constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            return FileProblem(Name(path) + " is a directory.");
        }
        // The file is replaced by a new one: a device node, a pipe or a link
        // in its place would be replaced too (as root, /dev/full by a file
        // holding the pass phrase).
        if (!S_ISREG(status.st_mode)) {
            const char* kind = S_ISLNK(status.st_mode)    ? "a symbolic link"
                               : S_ISCHR(status.st_mode)  ? "a device node"
                               : S_ISBLK(status.st_mode)  ? "a device node"
                               : S_ISFIFO(status.st_mode) ? "a pipe"
                                                          : "not a regular file";
            return FileProblem(Name(path) + " is " + kind
                               + "; export writes only regular files (without --output it "
                                 "prints to standard output).");
        }
        // Root may write any file: the mode bits say what its owner meant.
        const bool readOnly =
            (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(name.constData(), W_OK) != 0;
        if (readOnly && !force) {
            return FileProblem(Name(path) + " is read-only; give --force to replace it.");
        }
    } else if (errno != ENOENT && errno != ENOTDIR) {
        return FileProblem("Cannot write " + Name(path) + ": " + std::strerror(errno) + ".");
    }
    struct stat folder {};
    if (::stat(directory.constData(), &folder) != 0) {
        return FileProblem(errno == ENOENT ? "The directory " + directory.toStdString() + " does not exist."
                                           : "Cannot write " + Name(path) + ": " + std::strerror(errno) + ".");
    }
    if (!S_ISDIR(folder.st_mode)) {
        return FileProblem(directory.toStdString() + " is not a directory.");
    }
    if (::access(directory.constData(), W_OK | X_OK) != 0) {
        return FileProblem("Cannot create a file in " + directory.toStdString() + ": " + std::strerror(errno) + ".");
    }
    return {};
}

TCliStatus WriteSecretFile(const QString& path, TByteView bytes, bool force)
{
    // Again just before: the target may have changed while the device was read.
    if (TCliStatus fit = CheckSecretFileTarget(path, force); !fit) {
        return fit;
    }
    const QFileInfo target(path);
    const QByteArray directory = QFile::encodeName(target.absolutePath());
    const QByteArray finalPath = QFile::encodeName(target.absoluteFilePath());
    QByteArray pattern = directory + "/." + QFile::encodeName(target.fileName()) + ".XXXXXX";
    std::vector<char> temporary(pattern.constData(), pattern.constData() + pattern.size() + 1);

    // mkostemp creates the file exclusively with mode 0600 (the umask can
    // only take rights away), so it is never readable by others.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return FileProblem("Cannot create a file in " + directory.toStdString() + ": " + std::strerror(errno) + ".");
    }
    std::string problem;
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        problem = std::strerror(errno);
    }
    for (std::size_t written = 0; problem.empty() && written < bytes.size();) {
        const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            problem = std::strerror(errno);
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    if (problem.empty() && ::fsync(fd) != 0) {
        problem = std::strerror(errno);
    }
    if (::close(fd) != 0 && problem.empty()) {
        problem = std::strerror(errno);
    }
    // rename() replaces a link at the target, never what it points to.
    if (problem.empty() && ::rename(temporary.data(), finalPath.constData()) != 0) {
        problem = std::strerror(errno);
    }
    if (!problem.empty()) {
        ::unlink(temporary.data());
        return FileProblem("Cannot write " + Name(path) + ": " + problem + ".");
    }
    return {};
}

} // namespace tessaro
