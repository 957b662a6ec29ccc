// The export file on Windows: an access list of its own that grants the
// current user alone, whether the file is new or replaces one, and the
// targets refused before anything is read.

#include "SecretFileTargets.h"
#include "uCliFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <vector>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

namespace tessaro {
namespace {

using test::Content;

// Runs the export writer on files in a temporary folder and checks the rights Windows then reports
// for them. IsTheUsersAlone fetches a file's access list and compares its entries with the SID
// that CurrentUser reads from the process token, relaxing two checks when UnderWine says so. That
// SID lies inside the buffer CurrentUser returns, so the buffer must outlive every use of it. The
// tests also refuse or block a write and check that the target and its folder stay as they were.
std::vector<std::uint8_t> CurrentUser()
{
    HANDLE token = nullptr;
    // EXPECT rather than ASSERT: a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_NE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token), FALSE);
    // The first query has no buffer and fails on purpose; it only stores the size that the second
    // one needs.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    // Bytes rather than a TOKEN_USER, because the SID the structure points to has a variable
    // length and is stored behind it in the same block.
    std::vector<std::uint8_t> user(size);
    EXPECT_NE(::GetTokenInformation(token, TokenUser, user.data(), size, &size), FALSE);
    ::CloseHandle(token);
    // A vector returned this way is moved or built in place, so its block keeps its address and
    // the SID pointer inside it stays valid. A copy would point into the freed original.
    return user;
}

// Wine's ntdll.dll exports wine_get_version and the one of Windows does not. The module handle is
// borrowed, not counted, so there is nothing to release.
bool UnderWine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Whether the file's access list is protected (nothing inherited from its
// folder) and has one entry: full access for the current user. Wine keeps
// no access list: it turns the one given into Unix mode bits (0600 here)
// and shows those as full access for the user and for SYSTEM, unprotected.
testing::AssertionResult IsTheUsersAlone(const QString& path)
{
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    // The list is not a separate allocation: acl points into descriptor. Only descriptor is freed,
    // and not before the loop below is done with the entries.
    if (::GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                                nullptr, &descriptor)
        != ERROR_SUCCESS) {
        return testing::AssertionFailure() << "no security information";
    }
    const bool wine = UnderWine();
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    // Starts as success and is only ever replaced by a failure, so a later check can change the
    // message but not turn a failed verdict back.
    testing::AssertionResult result = testing::AssertionSuccess();
    if (!wine && (control & SE_DACL_PROTECTED) == 0) {
        result = testing::AssertionFailure() << "the access list is inherited";
    }
    const std::vector<std::uint8_t> user = CurrentUser();
    const PSID userSid = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
    std::uint8_t system[SECURITY_MAX_SID_SIZE];
    DWORD systemSize = sizeof system;
    ::CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize);
    bool userFound = false;
    // A null access list means access for everyone. The loop is then skipped, userFound stays
    // false and the check fails, as it does for an empty list.
    for (DWORD i = 0; acl != nullptr && i < acl->AceCount; ++i) {
        void* entry = nullptr;
        ::GetAce(acl, i, &entry);
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        // SidStart is merely the first four bytes of the SID, which runs on past the structure;
        // its address is what the SID functions take.
        const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        const bool isUser = ::EqualSid(sid, userSid) != FALSE;
        userFound = userFound || isUser;
        // One entry of another type, or for anyone but the user, is enough to fail. SYSTEM is let
        // through under Wine alone.
        if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || !(isUser || (wine && ::EqualSid(sid, system)))) {
            wchar_t* text = nullptr;
            ::ConvertSidToStringSidW(sid, &text);
            result = testing::AssertionFailure() << "an entry for " << QString::fromWCharArray(text).toStdString()
                                                 << " of type " << int{allowed->Header.AceType};
            ::LocalFree(text);
        }
    }
    // Without this, a list with no entries would pass, since the loop would have found nothing to
    // object to.
    if (!userFound) {
        result = testing::AssertionFailure() << "no entry for the current user";
    }
    ::LocalFree(descriptor);
    return result;
}

class SecretFileOnWindows : public testing::Test {
protected:
    QString Path(const char* name) const { return Directory.filePath(QLatin1String(name)); }
    // Hidden and system files are listed too, so a leftover temporary with those attributes would
    // still show up.
    QStringList Entries() const
    {
        return QDir(Directory.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir Directory;
};

TEST_F(SecretFileOnWindows, NewAndReplacedFilesAreTheUsersAlone)
{
    ASSERT_EQ(WriteSecretFile(Path("export.json"), "{\"password\": \"x\"}\n").ProblemText(), "");
    EXPECT_TRUE(IsTheUsersAlone(Path("export.json")));
    EXPECT_EQ(Content(Path("export.json")), "{\"password\": \"x\"}\n");

    // A file made as any other, with its folder's inherited rights.
    {
        // The block closes the stream before the file is replaced; an open handle could make the
        // replacement fail.
        std::ofstream file(Path("old.json").toStdString(), std::ios::binary);
        file << "old and longer content";
    }
    // An ordinary file has to fail the check first, or passing it after the write would prove
    // nothing.
    ASSERT_FALSE(IsTheUsersAlone(Path("old.json")));
    ASSERT_EQ(WriteSecretFile(Path("old.json"), "new").ProblemText(), "");
    EXPECT_TRUE(IsTheUsersAlone(Path("old.json")));
    EXPECT_EQ(Content(Path("old.json")), "new");
    EXPECT_EQ(Entries(), (QStringList{QStringLiteral("export.json"), QStringLiteral("old.json")}));
}

// A read-only target that cannot be replaced after all (another program has
// it open without sharing its deletion) is left as it was, read-only too.
TEST_F(SecretFileOnWindows, AFailedReplacementLeavesTheReadOnlyFileAsItWas)
{
    {
        std::ofstream file(Path("read-only.json").toStdString(), std::ios::binary);
        file << "old";
    }
    const std::wstring target = QDir::toNativeSeparators(Path("read-only.json")).toStdWString();
    ASSERT_NE(::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY), FALSE);
    // Others may read the file while this handle is open but not write or delete it, which is what
    // blocks the replacement.
    const HANDLE held = ::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const std::string problem = WriteSecretFile(Path("read-only.json"), "new", true).ProblemText();
    // Read while the handle still blocks the file. The checks wait until it is closed, so the file
    // can be read back and the temporary folder removed.
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    ::CloseHandle(held);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(problem.rfind("Cannot write ", 0), 0U) << problem;
    EXPECT_EQ(Content(Path("read-only.json")), "old");
    EXPECT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0U);
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("read-only.json")});
}

TEST_F(SecretFileOnWindows, TargetsAreCheckedBeforeAnythingIsRead)
{
    ASSERT_TRUE(QDir(Directory.path()).mkdir(QStringLiteral("sub")));
    {
        std::ofstream file(Path("read-only.json").toStdString(), std::ios::binary);
        file << "old";
    }
    const std::wstring readOnly = QDir::toNativeSeparators(Path("read-only.json")).toStdWString();
    ASSERT_NE(::SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY), FALSE);
    // Each row has the path, whether --force is given, and the expected problem, nullptr where the
    // target is acceptable.
    const test::TTargetCase rows[] = {
        {Path("new.json"), false, nullptr},
        {Path("read-only.json"), false, "read-only.json is read-only; give --force to replace it."},
        {Path("read-only.json"), true, nullptr},
        {Path("sub"), true, "sub is a directory."},
        {QStringLiteral("NUL"), true, "NUL is a device; export writes only regular files"},
        {Path("missing/export.json"), false, "missing does not exist."},
    };
    test::ExpectTargetProblems(rows);
    // Must come after the rows: it replaces read-only.json, and the row that expects a refusal
    // without --force needs the file still read-only.
    test::ExpectReadOnlyReplacedOnlyByForce(Path("read-only.json"));
    EXPECT_TRUE(IsTheUsersAlone(Path("read-only.json")));
}

} // namespace
} // namespace tessaro
