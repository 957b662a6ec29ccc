#include "uUmockdevBench.h"

#include "uUmockdevTestbed.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace tessaro::bench {

bool IsUnderUmockdev(const char* program)
{
    if (TUmockdevTestbed::IsPreloaded()) {
        return true;
    }
    std::fprintf(stderr, "run under umockdev-wrapper: umockdev-wrapper %s\n", program);
    return false;
}

int RunUmockdevBenchmarks(int argc, char** argv)
{
    if (!IsUnderUmockdev(argv[0])) {
        return 2;
    }
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace tessaro::bench
