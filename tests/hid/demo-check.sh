#!/bin/sh
# tessaro-demo, started without the preload library, must re-execute itself
# under umockdev-wrapper, show the program its emulated devices (sysfs paths
# that exist only in the test bed) and pass the program's exit code on.
demo="$1"
"$demo" -- sh -c '
  test "$(cat /sys/devices/1-1/idVendor)" = 2047 &&
  test "$(cat /sys/devices/1-1/serial)" = KV-20471 &&
  test "$(cat /sys/devices/1-2/serial)" = KV-20472 &&
  test "$(cat /sys/devices/1-3/idVendor)" = 04d8 &&
  test -e /dev/hidraw2 &&
  exit 5'
status=$?
if [ "$status" -ne 5 ]; then
  echo "tessaro-demo: expected exit code 5 from the program, got $status" >&2
  exit 1
fi
