#pragma once

// The Windows programs' side of tessaro-wine-testbed's requests: a line on
// standard output asks the Linux side, which holds the test bed, for a change
// (plug, send, delay, unplug); its answer is the next line on standard input.

#include <cstdio>
#include <string>

namespace tessaro::test {

// One request to the test bed outside Wine; its answer, empty when none came.
inline std::string AskTestbed(const std::string& request)
{
    std::printf("tessaro-testbed: %s\n", request.c_str());
    std::fflush(stdout);
    char line[256];
    if (std::fgets(line, sizeof line, stdin) == nullptr) {
        return {};
    }
    std::string answer(line);
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) {
        answer.pop_back();
    }
    return answer;
}

} // namespace tessaro::test
