/*
 * Checks reading the version resource of the running test program and of probe programs beside it,
 * and that files without one give no version. Paths are built as wide strings and handed over as
 * UTF-8.
 */
#include "uFileVersion.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

namespace tessaro {
namespace {

std::filesystem::path ProgramFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    // A result equal to the buffer size means the path was cut. A path of 300 characters fills the
    // first 260, so the buffer doubles to 520 and the second call returns 300.
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return std::filesystem::path(path).parent_path();
}

std::string Utf8(const std::filesystem::path& path)
{
    // The text is char8_t, so it is copied character by character into a plain string.
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

TEST(FileVersionResource, ReadsTheVersionTheBuildEmbedded)
{
    const std::filesystem::path folder = ProgramFolder();
    EXPECT_EQ(ReadFileVersion(Utf8(folder / "tests_ui_shape.exe")), (TFileVersion{2, 10, 300, 4000}));
    const auto project = ReadFileVersion(Utf8(folder / TESSARO_PROBE_PROJECT));
    ASSERT_TRUE(project.has_value());
    EXPECT_EQ(FileVersionToText(*project), TESSARO_PROJECT_VERSION);
    EXPECT_EQ(ReadFileVersion(Utf8(folder / TESSARO_PROBE_PLAIN)), std::nullopt) << "no version resource";
    EXPECT_EQ(ReadFileVersion(Utf8(folder / "nonexistent.exe")), std::nullopt);
    EXPECT_EQ(ReadFileVersion(Utf8(folder)), std::nullopt) << "a folder";
    EXPECT_EQ(ReadFileVersion(""), std::nullopt);
}

// The program may lie in a folder whose name the ANSI code page cannot spell.
TEST(FileVersionResource, PathsBeyondTheAnsiCodePage)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / L"tessaro-\u010de\u0161tina-\u65e5\u672c-\U0001F600";
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy = folder / L"verze-\u0159.exe";
    std::filesystem::copy_file(ProgramFolder() / TESSARO_PROBE_PROJECT, copy,
                               std::filesystem::copy_options::overwrite_existing);
    const auto version = ReadFileVersion(Utf8(copy));
    // Removed before the checks, since a failed ASSERT returns at once and would leave the folder
    // behind.
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(FileVersionToText(*version), TESSARO_PROJECT_VERSION);
}

} // namespace
} // namespace tessaro
