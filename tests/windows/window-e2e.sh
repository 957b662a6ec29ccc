#!/usr/bin/env bash
# The window under Wine on a display of its own (Xvfb), in tessaro-demo's
# test bed: two emulated modules served to Wine's HID class from emulated
# hidraw nodes. window-drive.sh does what a person would.
#
#   window-e2e.sh DEMO LINUX_CLI TESSARO_EXE PREFIX SCREENSHOT_FOLDER
set -euo pipefail
demo=$1
cli=$2
program=$3
prefix=$4
shots=$5
here=$(cd "$(dirname "$0")" && pwd)
for file in "$demo" "$cli"; do
  [ -x "$file" ] || {
    echo "window-e2e.sh: $file is missing: build the dev preset first" >&2
    exit 1
  }
done
mkdir -p "$shots"

# A free display of its own; Xvfb names it once it listens.
exec 5< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r _ xvfb_pid <&5
read -r display <&5
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
export DISPLAY=:$display
"$demo" -- "$here/wine-session.sh" "$prefix" bash "$here/window-drive.sh" "$program" "$shots" Wine-Test "$cli"
