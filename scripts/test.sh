#!/usr/bin/env bash
# Sets everything up on a fresh machine, builds, and runs every test:
# the format check (every tracked source as .clang-format has it), the main build (GCC, warnings as errors), clang-tidy on its files, the
# suites where threads meet shared state once more under ThreadSanitizer,
# the fuzz build (clang, libFuzzer), and the Debian packages
# (dpkg-buildpackage; the suite has run above, so the package build skips
# it), then their contents, lintian, the package counts and, as root,
# installs and removals in scratch roots.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/check-format.sh
jobs=$(nproc)
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"
JOBS=$jobs bash scripts/tidy.sh
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target tests_transport tests_emulator tests_commands tests_hid tests_cli_testbed \
  tests_cli_emulated tests_contract_emulated tests_contract_hidraw tests_support
ctest --preset tsan -j "$jobs" -L threads
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
ctest --preset fuzz -j "$jobs"
DEB_BUILD_OPTIONS=nocheck JOBS=$jobs bash scripts/package.sh >/dev/null
bash scripts/check-package.sh
