#pragma once

// The start of a benchmark program over the umockdev test bed.

namespace tessaro::bench {

// Whether the umockdev preload library is loaded; outside it, says on standard
// error how to run program.
[[nodiscard]] bool IsUnderUmockdev(const char* program);

// The whole main of a program of registered benchmarks over the test bed: 2
// outside umockdev-wrapper, otherwise the benchmarks' run, inside a
// QCoreApplication (the controllers' udev monitors need an event dispatcher).
int RunUmockdevBenchmarks(int argc, char** argv);

} // namespace tessaro::bench
