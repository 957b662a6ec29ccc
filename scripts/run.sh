#!/usr/bin/env bash
# Sets everything up, builds the window and the emulated-device demo (nothing
# else) and starts Tessaro. Without a real device attached, the window runs
# inside the emulated-device testbed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target tessaro tessaro-demo
bin=build/release
if ls /sys/class/hidraw/*/device/uevent >/dev/null 2>&1 \
   && grep -qi 'HID_ID=.*:0*2047:0*301$' /sys/class/hidraw/*/device/uevent 2>/dev/null; then
  exec "$bin/app/tessaro" "$@"
fi
exec "$bin/emulator/testbed/tessaro-demo" -- "$bin/app/tessaro" "$@"
