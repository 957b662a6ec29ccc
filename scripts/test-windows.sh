#!/usr/bin/env bash
# The Windows build and its tests under Wine, on this Linux machine: sets
# everything up, builds Qt and GoogleTest for Windows once (a cache under
# ${XDG_CACHE_HOME:-~/.cache}/tessaro; about 8 minutes on 8 cores), the Linux
# test bed the Wine tests run in, the Windows preset, runs its tests under
# Wine (ctest --preset windows), then makes the zip and the MSI and installs,
# starts and removes them under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
JOBS=$jobs bash scripts/build-qt-windows.sh
# The test beds (tessaro-demo, tessaro-wine-testbed) and the Linux tessaro-cli that checks what the
# Windows programs wrote.
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs" --target tessaro-demo tessaro-wine-testbed tessaro-cli
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
ctest --preset windows
mapfile -t packages < <(JOBS=$jobs bash scripts/package-windows.sh)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/CMakeCache.txt)
bash tests/windows/package-check.sh "${packages[0]}" "${packages[1]}" "$PWD/build/windows/wine/package" "$version"
