#!/bin/sh
# tessaro started where no display can be reached must say so in one line on
# standard error, point to tessaro-cli and exit with 1, not abort inside Qt.
tessaro="$1"
failures=0
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

check() { # <case name> <expected text in the line> <env arguments...>
  name="$1" expected="$2"
  shift 2
  env -i "$@" "$tessaro" >"$out" 2>"$err"
  status=$?
  lines=$(wc -l <"$err")
  if [ "$status" -ne 1 ] || [ "$lines" -ne 1 ] || [ -s "$out" ] \
     || ! grep -q "^tessaro: needs a graphical session.*tessaro-cli" "$err" || ! grep -qF "$expected" "$err"; then
    echo "$name: exit $status, $lines line(s) on stderr:" >&2
    cat "$err" >&2
    failures=$((failures + 1))
  fi
}

check "no session" "DISPLAY and WAYLAND_DISPLAY are both unset"
# Nothing listens on so high a display number.
check "display unreachable" "could not connect to display :4093" DISPLAY=:4093
check "platform asked for, no display" "could not connect to display" QT_QPA_PLATFORM=xcb
exit "$failures"
