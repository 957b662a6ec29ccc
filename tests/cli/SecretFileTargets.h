#pragma once

// What both platforms' export-file tests ask of a table of targets, and of a
// read-only file: their rows differ (a pipe and /dev/null here, NUL there),
// the rule does not.

#include "uCliFiles.h"

#include <QString>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <span>
#include <string>

namespace tessaro::test {

inline std::string Content(const QString& path)
{
    std::ifstream file(path.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

struct TTargetCase {
    QString Target;
    bool Force;
    const char* Problem; // nullptr: fit
};

inline void ExpectTargetProblems(std::span<const TTargetCase> rows)
{
    for (const TTargetCase& row : rows) {
        const std::string problem = CheckSecretFileTarget(row.Target, row.Force).ProblemText();
        if (row.Problem == nullptr) {
            EXPECT_EQ(problem, "") << row.Target.toStdString();
        } else {
            EXPECT_NE(problem.find(row.Problem), std::string::npos) << row.Target.toStdString() << " -> " << problem;
        }
    }
}

// readOnly holds "old": it stays without --force and is replaced with it.
inline void ExpectReadOnlyReplacedOnlyByForce(const QString& readOnly)
{
    EXPECT_NE(WriteSecretFile(readOnly, "new").ProblemText().find("read-only"), std::string::npos);
    EXPECT_EQ(Content(readOnly), "old");
    ASSERT_EQ(WriteSecretFile(readOnly, "new", true).ProblemText(), "");
    EXPECT_EQ(Content(readOnly), "new");
}

} // namespace tessaro::test
