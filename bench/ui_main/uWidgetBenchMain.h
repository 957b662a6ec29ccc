#pragma once

// What the benchmark programs of the window start with.
#include <QApplication>
#include <QtGlobal>

#include <benchmark/benchmark.h>

namespace tessaro::bench {

// Offscreen unless QT_QPA_PLATFORM names a platform; what the program starts
// inherits it.
inline void DefaultToOffscreen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

// The registered benchmarks inside a QApplication, which takes its own
// arguments first: 1 for an argument that neither of them knows.
inline int RunWidgetBenchmarks(int argc, char** argv)
{
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace tessaro::bench
