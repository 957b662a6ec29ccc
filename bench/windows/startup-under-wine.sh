#!/usr/bin/env bash
# The window's start-up as whole processes under Wine against the bare form:
# bench_windows_startup.exe --once window and --once bare, alternating,
# ROUNDS each in one Wine session on an Xvfb of its own inside tessaro-demo's
# test bed; prints the medians and their ratio.
#   startup-under-wine.sh BUILD_DIR DEMO [ROUNDS]
set -euo pipefail
build=$(realpath "$1")
demo=$2
rounds=${3:-11}
here=$(cd "$(dirname "$0")" && pwd)
exec 5< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r _ xvfb_pid <&5
read -r display <&5
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
export DISPLAY=:$display
"$demo" -- "$here/../../tests/windows/wine-session.sh" "$build/wine/bench" bash -c '
program=$1 rounds=$2
wine "$program" --once bare   # the session'"'"'s first program pays for Wine'"'"'s start
for kind in bare window; do : >"$WINEPREFIX/$kind.times"; done
for _ in $(seq "$rounds"); do
  for kind in window bare; do
    start=$(date +%s%N)
    wine "$program" --once $kind
    echo $(( ($(date +%s%N) - start) / 1000000 )) >>"$WINEPREFIX/$kind.times"
  done
done
median() { sort -n "$1" | awk "{ v[NR] = \$1 } END { print v[int((NR + 1) / 2)] }"; }
bare=$(median "$WINEPREFIX/bare.times")
window=$(median "$WINEPREFIX/window.times")
echo "bare form $bare ms, window $window ms, ratio $(awk -v w="$window" -v b="$bare" "BEGIN { printf \"%.3f\", w / b }") (medians of $rounds processes each)"
' startup "$build/bin/bench_windows_startup.exe" "$rounds"
