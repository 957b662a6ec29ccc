#include "uCliFormat.h"
#include "uCliProblem.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tessaro {
namespace {

// The words and exit codes are what scripts and the Ansible collection match
// on: a word renamed, or a problem moved to another exit code, breaks them.
// The JSON error object must carry the same word.
TEST(CliProblem, EveryCodeKeepsItsWordAndExitCode)
{
    const struct {
        TCliErrorCode Code;
        const char* Word;
        int Exit;
    } rows[] = {
        {TCliErrorCode::Usage, "usage", 2},
        {TCliErrorCode::InvalidValue, "invalid_value", 2},
        {TCliErrorCode::File, "file", 2},
        {TCliErrorCode::StaticAddress, "static_address", 2},
        {TCliErrorCode::NoDevice, "no_device", 3},
        {TCliErrorCode::UnknownDevice, "unknown_device", 3},
        {TCliErrorCode::AmbiguousDevice, "ambiguous_device", 3},
        {TCliErrorCode::PermissionDenied, "permission_denied", 4},
        {TCliErrorCode::Gone, "gone", 1},
        {TCliErrorCode::InUse, "in_use", 1},
        {TCliErrorCode::OpenFailed, "open_failed", 1},
        {TCliErrorCode::NotSent, "not_sent", 1},
        {TCliErrorCode::NoReply, "no_reply", 1},
        {TCliErrorCode::Refused, "refused", 1},
        {TCliErrorCode::UnexpectedReply, "unexpected_reply", 1},
        {TCliErrorCode::MalformedReply, "malformed_reply", 1},
        {TCliErrorCode::NotKept, "not_kept", 1},
        {TCliErrorCode::Stopped, "stopped", 1},
        {TCliErrorCode::NoAddress, "no_address", 1},
        {TCliErrorCode::SharedSerial, "shared_serial", 1},
        {TCliErrorCode::Internal, "internal", 1},
    };
    std::set<TCliErrorCode> covered;
    for (const auto& row : rows) {
        EXPECT_STREQ(ErrorWord(row.Code), row.Word);
        EXPECT_EQ(ExitCodeFor(row.Code), row.Exit) << row.Word;
        const TJsonObject json = ProblemJson({row.Code, "text"});
        ASSERT_EQ(json.size(), 2U) << row.Word;
        EXPECT_EQ(json[0].Key, "error");
        EXPECT_EQ(std::get<std::string>(json[0].Value), "text");
        EXPECT_EQ(json[1].Key, "error_code");
        EXPECT_EQ(std::get<std::string>(json[1].Value), row.Word);
        covered.insert(row.Code);
    }
    // A code added to the enum and left out here (and so, likely, given the
    // fallback word "internal") fails.
    for (int code = 0; code <= static_cast<int>(TCliErrorCode::Internal); ++code) {
        EXPECT_EQ(covered.count(static_cast<TCliErrorCode>(code)), 1U) << code;
    }
}

} // namespace
} // namespace tessaro
