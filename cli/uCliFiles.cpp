#include "uCliFiles.h"

#include "uCliPlatform.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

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
    TReadBytes result;
    if (stream == nullptr) {
        result.Problem = "Cannot read " + what + ": it is closed.";
        return result;
    }
    TByteString bytes;
    char buffer[4096];
    for (;;) {
        const std::size_t count = std::fread(buffer, 1, sizeof buffer, stream);
        bytes.append(buffer, count);
        if (bytes.size() > limit) {
            result.Problem = what + " is larger than " + std::to_string(limit) + " bytes.";
            return result;
        }
        if (count < sizeof buffer) {
            break;
        }
    }
    if (std::ferror(stream) != 0) {
        result.Problem = "Cannot read " + what + ": " + std::strerror(errno) + ".";
        return result;
    }
    result.Bytes = std::move(bytes);
    return result;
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
    if (!read.Bytes) {
        return read;
    }
    // An editor's UTF-8 signature is not part of what was typed, but it
    // would be sent as the pass phrase's first three bytes.
    if (TByteView(*read.Bytes).starts_with("\xEF\xBB\xBF")) {
        read.Bytes.reset();
        read.Problem = what
                       + " begins with a byte-order mark, which would become part of the password; "
                         "save it without one.";
        return read;
    }
    std::optional<TByteString> line = SingleLine(*read.Bytes);
    read.Bytes.reset();
    if (!line) {
        read.Problem = what + " holds more than one line; the pass phrase must be the only one.";
        return read;
    }
    read.Bytes = std::move(line);
    return read;
}

} // namespace

TReadBytes ReadWholeFile(const QString& path, std::FILE* standardInput, std::size_t limit)
{
    if (path == QLatin1String("-")) {
        return ReadStream(standardInput, limit, "standard input");
    }
    TReadBytes result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.Problem = "Cannot read " + Name(path) + ": " + file.errorString().toStdString() + ".";
        return result;
    }
    const QByteArray bytes = file.read(static_cast<qint64>(limit) + 1);
    if (bytes.size() > static_cast<qsizetype>(limit)) {
        result.Problem = Name(path) + " is larger than " + std::to_string(limit) + " bytes.";
        return result;
    }
    if (file.error() != QFileDevice::NoError) {
        result.Problem = "Cannot read " + Name(path) + ": " + file.errorString().toStdString() + ".";
        return result;
    }
    result.Bytes = TByteString(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return result;
}

TReadBytes ReadPassphraseFile(const QString& path)
{
    return Passphrase(ReadWholeFile(path, nullptr, kPassphraseFileLimit), "The password file " + Name(path));
}

TReadBytes ReadPassphraseStream(std::FILE* stream, std::FILE* prompt)
{
    if (!IsTerminal(stream)) {
        return Passphrase(ReadStream(stream, kPassphraseFileLimit, "standard input"),
                          "The password from standard input");
    }
    // A person at a terminal: ask, and read the one line typed without echo.
    std::fputs("Pass phrase: ", prompt);
    std::fflush(prompt);
    TReadBytes result;
    TByteString line;
    {
        const TEchoOff quiet(stream);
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
        result.Problem = "The pass phrase typed is too long.";
        return result;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    result.Bytes = std::move(line);
    return result;
}

bool TakeClosedStandardDescriptor(int fd)
{
    return TakeClosedStandardStream(fd);
}

std::string CheckSecretFileTarget(const QString& path, bool force)
{
    const QFileInfo target(path);
    const QByteArray directory = QFile::encodeName(target.absolutePath());
    const TTargetStatus status = TargetStatus(path);
    if (status.Kind != TTargetStatus::TKind::Missing) {
        if (status.Kind == TTargetStatus::TKind::Directory) {
            return Name(path) + " is a directory.";
        }
        if (status.Kind == TTargetStatus::TKind::Error) {
            return "Cannot write " + Name(path) + ": " + status.ErrorText + ".";
        }
        // The file is replaced by a new one: a device node, a pipe or a link
        // in its place would be replaced too (as root, /dev/full by a file
        // holding the pass phrase).
        if (status.Kind != TTargetStatus::TKind::Regular) {
            return Name(path) + " is " + status.What
                   + "; export writes only regular files (without --output it "
                     "prints to standard output).";
        }
        if (!status.Writable && !force) {
            return Name(path) + " is read-only; give --force to replace it.";
        }
    }
    const TDirectoryStatus folder = DirectoryStatus(target.absolutePath());
    switch (folder.Kind) {
    case TDirectoryStatus::TKind::Usable:
        return {};
    case TDirectoryStatus::TKind::Missing:
        return "The directory " + directory.toStdString() + " does not exist.";
    case TDirectoryStatus::TKind::Error:
        return "Cannot write " + Name(path) + ": " + folder.ErrorText + ".";
    case TDirectoryStatus::TKind::NotDirectory:
        return directory.toStdString() + " is not a directory.";
    case TDirectoryStatus::TKind::NotWritable:
        break;
    }
    return "Cannot create a file in " + directory.toStdString() + ": " + folder.ErrorText + ".";
}

std::string WriteSecretFile(const QString& path, TByteView bytes, bool force)
{
    // Again just before: the target may have changed while the device was read.
    if (std::string problem = CheckSecretFileTarget(path, force); !problem.empty()) {
        return problem;
    }
    const QFileInfo target(path);
    const QByteArray directory = QFile::encodeName(target.absolutePath());
    // A new file that only its owner may read, which then replaces path.
    const TOwnerOnlyWrite written = WriteOwnerOnlyFile(path, bytes);
    if (!written.Created) {
        return "Cannot create a file in " + directory.toStdString() + ": " + written.ErrorText + ".";
    }
    if (!written.ErrorText.empty()) {
        return "Cannot write " + Name(path) + ": " + written.ErrorText + ".";
    }
    return {};
}

} // namespace tessaro
