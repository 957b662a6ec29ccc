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
    if (!IsTerminal(stream)) {
        return Passphrase(ReadStream(stream, kPassphraseFileLimit, "standard input"),
                          "The password from standard input");
    }
    // A person at a terminal: ask, and read the one line typed without echo.
    std::fputs("Pass phrase: ", prompt);
    std::fflush(prompt);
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
        return FileProblem("The pass phrase typed is too long.");
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

bool TakeClosedStandardDescriptor(int fd)
{
    return TakeClosedStandardStream(fd);
}

TCliStatus CheckSecretFileTarget(const QString& path, bool force)
{
    const QFileInfo target(path);
    const QByteArray directory = QFile::encodeName(target.absolutePath());
    const TTargetStatus status = TargetStatus(path);
    if (status.Kind != TTargetStatus::TKind::Missing) {
        if (status.Kind == TTargetStatus::TKind::Directory) {
            return FileProblem(Name(path) + " is a directory.");
        }
        if (status.Kind == TTargetStatus::TKind::Error) {
            return FileProblem("Cannot write " + Name(path) + ": " + status.ErrorText + ".");
        }
        // The file is replaced by a new one: a device node, a pipe or a link
        // in its place would be replaced too (as root, /dev/full by a file
        // holding the pass phrase).
        if (status.Kind != TTargetStatus::TKind::Regular) {
            return FileProblem(Name(path) + " is " + status.What
                               + "; export writes only regular files (without --output it "
                                 "prints to standard output).");
        }
        if (!status.Writable && !force) {
            return FileProblem(Name(path) + " is read-only; give --force to replace it.");
        }
    }
    const TDirectoryStatus folder = DirectoryStatus(target.absolutePath());
    switch (folder.Kind) {
    case TDirectoryStatus::TKind::Usable:
        return {};
    case TDirectoryStatus::TKind::Missing:
        return FileProblem("The directory " + directory.toStdString() + " does not exist.");
    case TDirectoryStatus::TKind::Error:
        return FileProblem("Cannot write " + Name(path) + ": " + folder.ErrorText + ".");
    case TDirectoryStatus::TKind::NotDirectory:
        return FileProblem(directory.toStdString() + " is not a directory.");
    case TDirectoryStatus::TKind::NotWritable:
        break;
    }
    return FileProblem("Cannot create a file in " + directory.toStdString() + ": " + folder.ErrorText + ".");
}

TCliStatus WriteSecretFile(const QString& path, TByteView bytes, bool force)
{
    // Again just before: the target may have changed while the device was read.
    if (TCliStatus fit = CheckSecretFileTarget(path, force); !fit) {
        return fit;
    }
    const QFileInfo target(path);
    const QByteArray directory = QFile::encodeName(target.absolutePath());
    // A new file that only its owner may read, which then replaces path.
    const TOwnerOnlyWrite written = WriteOwnerOnlyFile(path, bytes);
    if (!written.Created) {
        return FileProblem("Cannot create a file in " + directory.toStdString() + ": " + written.ErrorText + ".");
    }
    if (!written.ErrorText.empty()) {
        return FileProblem("Cannot write " + Name(path) + ": " + written.ErrorText + ".");
    }
    return {};
}

} // namespace tessaro
