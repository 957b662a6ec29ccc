// Files that hold the pass phrase: the export file no one else may read, and
// the pass phrase files and streams the tool reads.

#include "SecretFileTargets.h"
#include "uCliFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessaro {
namespace {

using test::Content;

#ifdef _WIN32
// Windows has no mode bits; what the export file's rights are is tested in
// CliFilesWindowsTest.cpp.
void WriteFile(const QString& path, const std::string& content, int = 0644)
{
    std::ofstream file(path.toStdString(), std::ios::binary);
    file << content;
}
#else
mode_t Mode(const QString& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.toLocal8Bit().constData(), &status), 0);
    return status.st_mode;
}

void WriteFile(const QString& path, const std::string& content, mode_t mode = 0644)
{
    {
        std::ofstream file(path.toStdString(), std::ios::binary);
        file << content;
    }
    ::chmod(path.toLocal8Bit().constData(), mode);
}
#endif

class SecretFile : public testing::Test {
protected:
    QString Path(const char* name) const { return Directory.filePath(QLatin1String(name)); }
    // Nothing but the files the test made: no temporary left behind.
    QStringList Entries() const
    {
        return QDir(Directory.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir Directory;
};

#ifndef _WIN32
TEST_F(SecretFile, NewFileIsTheOwnersAloneEvenUnderAPermissiveUmask)
{
    const mode_t previous = ::umask(0);
    const std::string problem = WriteSecretFile(Path("export.json"), "{\"password\": \"x\"}\n").ProblemText();
    ::umask(previous);
    ASSERT_EQ(problem, "");
    EXPECT_EQ(Mode(Path("export.json")) & 07777, 0600U);
    EXPECT_EQ(Content(Path("export.json")), "{\"password\": \"x\"}\n");
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("export.json")});
}

// An existing world-readable export is replaced by a private one, not
// overwritten in place with its old rights.
TEST_F(SecretFile, ExistingFileIsReplacedWithModeSixHundred)
{
    WriteFile(Path("export.json"), "old and longer content", 0644);
    ASSERT_EQ(WriteSecretFile(Path("export.json"), "new").ProblemText(), "");
    EXPECT_EQ(Mode(Path("export.json")) & 07777, 0600U);
    EXPECT_EQ(Content(Path("export.json")), "new");
}

// A link planted where the export goes must not make the tool write the pass
// phrase into the file it points to (or create that file), nor be replaced
// by a file of ours: a link is not a regular file, so it is refused.
TEST_F(SecretFile, PlantedSymbolicLinkIsRefusedNotFollowed)
{
    WriteFile(Path("victim"), "precious", 0644);
    ASSERT_EQ(::symlink(Path("victim").toLocal8Bit().constData(), Path("export.json").toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink(Path("absent").toLocal8Bit().constData(), Path("dangling.json").toLocal8Bit().constData()), 0);

    for (const char* name : {"export.json", "dangling.json"}) {
        EXPECT_NE(WriteSecretFile(Path(name), "secret").ProblemText().find("is a symbolic link"), std::string::npos)
            << name;
        EXPECT_TRUE(S_ISLNK(Mode(Path(name)))) << name;
    }
    EXPECT_EQ(Content(Path("victim")), "precious");
    EXPECT_EQ(Mode(Path("victim")) & 07777, 0644U);
    EXPECT_FALSE(QFile::exists(Path("absent")));
}

// Everything that keeps an export from landing is found before the device is
// read (it exits 2, not "a device failed"); as root, a device node such as
// /dev/full was replaced by a file holding the pass phrase.
TEST_F(SecretFile, TargetIsCheckedBeforeAnythingIsRead)
{
    ASSERT_TRUE(QDir(Directory.path()).mkdir(QStringLiteral("sub")));
    ASSERT_EQ(::mkfifo(Path("pipe").toLocal8Bit().constData(), 0600), 0);
    WriteFile(Path("read-only.json"), "old", 0444);
    WriteFile(Path("plain"), "", 0644);
    WriteFile(Path("fine.json"), "old", 0600);
    const test::TTargetCase rows[] = {
        {Path("new.json"), false, nullptr},
        {Path("fine.json"), false, nullptr},
        {Path("read-only.json"), false, "read-only.json is read-only; give --force to replace it."},
        {Path("read-only.json"), true, nullptr},
        {Path("sub"), true, "sub is a directory."},
        {Path("pipe"), true, "pipe is a pipe; export writes only regular files"},
        {QStringLiteral("/dev/null"), true, "/dev/null is a device node; export writes only regular files"},
        {Path("missing/export.json"), false, "missing does not exist."},
        {Path("plain/export.json"), false, "plain is not a directory."},
    };
    test::ExpectTargetProblems(rows);

    test::ExpectReadOnlyReplacedOnlyByForce(Path("read-only.json"));
    EXPECT_EQ(Mode(Path("read-only.json")) & 07777, 0600U);
}
#endif

TEST_F(SecretFile, FailuresNameTheFileAndLeaveNothingBehind)
{
    ASSERT_TRUE(QDir(Directory.path()).mkdir(QStringLiteral("sub")));
    EXPECT_NE(WriteSecretFile(Path("sub"), "x").ProblemText().find("is a directory"), std::string::npos);
    EXPECT_NE(WriteSecretFile(Path("missing/export.json"), "x").ProblemText().find("does not exist"),
              std::string::npos);
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("sub")});
}

TEST_F(SecretFile, PassphraseIsTheOneLineOfItsFile)
{
    const struct {
        const char* Name;
        std::string Content;
        std::optional<TByteString> Passphrase;
        const char* Problem = nullptr;
    } rows[] = {
        {"bare", "tin-roof", "tin-roof"},
        {"line break", "tin-roof\n", "tin-roof"},
        {"CR LF", "tin-roof\r\n", "tin-roof"},
        // Read as empty; the program refuses to send that (--no-password clears).
        {"empty", "", ""},
        {"empty line", "\n", ""},
        {"spaces kept", "a b \n", "a b "},
        {"bytes kept", "p\xFF\x01w", "p\xFF\x01w"},
        {"two lines", "first\nsecond\n", std::nullopt, "more than one line"},
        {"blank second line", "first\n\n", std::nullopt, "more than one line"},
        // An editor's UTF-8 signature would be sent as the first three bytes.
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "first\n",
         std::nullopt,
         "begins with a byte-order mark, which would become "
         "part of the password"},
        {"byte-order mark alone", "\xEF\xBB\xBF", std::nullopt, "byte-order mark"},
    };
    for (const auto& row : rows) {
        WriteFile(Path("pass"), row.Content, 0600);
        const TReadBytes read = ReadPassphraseFile(Path("pass"));
        EXPECT_EQ(read ? std::optional(*read) : std::nullopt, row.Passphrase) << row.Name;
        if (row.Problem != nullptr) {
            EXPECT_NE(read.ProblemText().find(row.Problem), std::string::npos)
                << row.Name << " -> " << read.ProblemText();
            EXPECT_NE(read.ProblemText().find("The password file "), std::string::npos) << row.Name;
            // The problem never quotes the content.
            EXPECT_EQ(read.ProblemText().find("first"), std::string::npos) << row.Name;
        }
    }
    EXPECT_NE(ReadPassphraseFile(Path("absent")).ProblemText().find("Cannot read"), std::string::npos);
}

TEST(PassphraseStream, ReadsOneLineFromAPipe)
{
    const struct {
        const char* Content;
        std::optional<TByteString> Passphrase;
        const char* Problem;
    } rows[] = {
        {"from-stdin\n", "from-stdin", ""},
        {"", "", ""},
        {"\xEF\xBB\xBF"
         "from-stdin\n",
         std::nullopt, "The password from standard input begins with a byte-order mark"},
        {"a\nb\n", std::nullopt, "The password from standard input holds more than one line"},
    };
    for (const auto& row : rows) {
        std::FILE* stream = ::tmpfile();
        ASSERT_NE(stream, nullptr);
        std::fputs(row.Content, stream);
        std::rewind(stream);
        const TReadBytes read = ReadPassphraseStream(stream, stderr);
        std::fclose(stream);
        EXPECT_EQ(read ? std::optional(*read) : std::nullopt, row.Passphrase) << row.Content;
        EXPECT_NE(read.ProblemText().find(row.Problem), std::string::npos)
            << row.Content << " -> " << read.ProblemText();
    }
}

} // namespace
} // namespace tessaro
