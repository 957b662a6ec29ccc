#include "uUmockdevTestbed.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Set on the way through the restart, so that a preload that does not
// take effect ends in a message instead of a chain of restarts.
constexpr const char* kRestartMarker = "TESSARO_CLI_TESTBED_RESTARTED";

int HowToRun(const char* self, const char* why)
{
    std::fprintf(stderr,
                 "%s: %s\n"
                 "These tests need the umockdev preload library: run them through ctest, or as\n"
                 "  umockdev-wrapper %s [GTEST OPTIONS]\n",
                 self, why, self);
    return 1;
}

// The preload library must be there before main(): start again through the
// wrapper that sets LD_PRELOAD, with the same arguments.
int RestartUnderUmockdev(int argc, char** argv)
{
    if (std::getenv(kRestartMarker) != nullptr) {
        return HowToRun(argv[0], "the umockdev preload library did not load");
    }
    ::setenv(kRestartMarker, "1", 1);
    tessaro::TUmockdevTestbed::AllowPreloadAheadOfSanitizer();
    std::string self = tessaro::TUmockdevTestbed::OwnExecutable();
    if (self.empty()) {
        return HowToRun(argv[0], std::strerror(errno));
    }
    // The wrapper's order, with the open lock ahead of umockdev's library.
    const char* preload = std::getenv("LD_PRELOAD");
    std::string preloads = std::string(tessaro::TUmockdevTestbed::OpenLockLibrary()) + ":";
    if (!tessaro::TUmockdevTestbed::IsPreloaded()) {
        preloads += "libumockdev-preload.so.0";
        preloads += preload != nullptr && *preload != '\0' ? ":" : "";
    }
    preloads += preload != nullptr ? preload : "";
    ::setenv("LD_PRELOAD", preloads.c_str(), 1);
    std::vector<char*> arguments{self.data()};
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(argv[i]);
    }
    arguments.push_back(nullptr);
    ::execv(arguments[0], arguments.data());
    const std::string why = std::string("cannot start again: ") + std::strerror(errno);
    return HowToRun(argv[0], why.c_str());
}

} // namespace

// Started outside ctest, the suite would skip every test and report success
// on nothing: it runs itself under umockdev instead, or fails saying how.
int main(int argc, char** argv)
{
    if (!tessaro::TUmockdevTestbed::IsPreloaded() || !tessaro::TUmockdevTestbed::IsOpenLocked()) {
        return RestartUnderUmockdev(argc, argv);
    }
    // The program's controller needs an event dispatcher, and so do its tests.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
