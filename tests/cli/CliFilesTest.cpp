// Files that hold the pass phrase: the export file no one else may read, and
// the pass phrase files and streams the tool reads.

#include "uCliFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro {
namespace {

std::string Content(const QString& path)
{
    std::ifstream file(path.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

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

TEST_F(SecretFile, NewFileIsTheOwnersAloneEvenUnderAPermissiveUmask)
{
    const mode_t previous = ::umask(0);
    const std::string problem = WriteSecretFile(Path("export.json"), "{\"password\": \"x\"}\n");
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
    ASSERT_EQ(WriteSecretFile(Path("export.json"), "new"), "");
    EXPECT_EQ(Mode(Path("export.json")) & 07777, 0600U);
    EXPECT_EQ(Content(Path("export.json")), "new");
}

// A link planted where the export goes must not make the tool write the pass
// phrase into the file it points to (or create that file).
TEST_F(SecretFile, PlantedSymbolicLinkIsReplacedNotFollowed)
{
    WriteFile(Path("victim"), "precious", 0644);
    ASSERT_EQ(::symlink(Path("victim").toLocal8Bit().constData(), Path("export.json").toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink(Path("absent").toLocal8Bit().constData(), Path("dangling.json").toLocal8Bit().constData()), 0);

    ASSERT_EQ(WriteSecretFile(Path("export.json"), "secret"), "");
    ASSERT_EQ(WriteSecretFile(Path("dangling.json"), "secret"), "");

    EXPECT_EQ(Content(Path("victim")), "precious");
    EXPECT_EQ(Mode(Path("victim")) & 07777, 0644U);
    EXPECT_FALSE(QFile::exists(Path("absent")));
    for (const char* name : {"export.json", "dangling.json"}) {
        EXPECT_TRUE(S_ISREG(Mode(Path(name)))) << name;
        EXPECT_EQ(Content(Path(name)), "secret") << name;
    }
}

TEST_F(SecretFile, FailuresNameTheFileAndLeaveNothingBehind)
{
    ASSERT_TRUE(QDir(Directory.path()).mkdir(QStringLiteral("sub")));
    EXPECT_NE(WriteSecretFile(Path("sub"), "x").find("is a directory"), std::string::npos);
    EXPECT_NE(WriteSecretFile(Path("missing/export.json"), "x").find("Cannot create a file in"), std::string::npos);
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("sub")});
}

TEST_F(SecretFile, PassphraseIsTheOneLineOfItsFile)
{
    const struct {
        const char* Name;
        std::string Content;
        std::optional<TByteString> Passphrase;
    } rows[] = {
        {"bare", "tin-roof", "tin-roof"},
        {"line break", "tin-roof\n", "tin-roof"},
        {"CR LF", "tin-roof\r\n", "tin-roof"},
        {"empty", "", ""},
        {"empty line", "\n", ""},
        {"spaces kept", "a b \n", "a b "},
        {"bytes kept", "p\xFF\x01w", "p\xFF\x01w"},
        {"two lines", "first\nsecond\n", std::nullopt},
        {"blank second line", "first\n\n", std::nullopt},
    };
    for (const auto& row : rows) {
        WriteFile(Path("pass"), row.Content, 0600);
        const TReadBytes read = ReadPassphraseFile(Path("pass"));
        EXPECT_EQ(read.Bytes, row.Passphrase) << row.Name;
        if (!row.Passphrase) {
            EXPECT_NE(read.Problem.find("more than one line"), std::string::npos) << row.Name;
            // The problem never quotes the content.
            EXPECT_EQ(read.Problem.find("first"), std::string::npos) << row.Name;
        }
    }
    EXPECT_NE(ReadPassphraseFile(Path("absent")).Problem.find("Cannot read"), std::string::npos);
}

TEST(PassphraseStream, ReadsOneLineFromAPipe)
{
    std::FILE* stream = ::tmpfile();
    ASSERT_NE(stream, nullptr);
    std::fputs("from-stdin\n", stream);
    std::rewind(stream);
    const TReadBytes read = ReadPassphraseStream(stream, stderr);
    std::fclose(stream);
    EXPECT_EQ(read.Bytes, std::optional<TByteString>("from-stdin"));
}

} // namespace
} // namespace tessaro
