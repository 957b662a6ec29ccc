#!/bin/sh
# tessaro --help and --version answer on standard output with exit code 0
# where no display can be reached, among Qt's own options too, and in the
# user's language; so does the message that no display is there. Qt's own
# -platform goes on to Qt.
# start-options-check.sh <tessaro> <version>
tessaro="$1" version="$2"
failures=0
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

check() { # <case name> <expected exit> <expected first line> <stdout|stderr> <env and arguments...>
  name="$1" expected_status="$2" expected="$3" stream="$4"
  shift 4
  env -i "$@" >"$out" 2>"$err"
  status=$?
  if [ "$stream" = stdout ]; then shown="$out" other="$err"; else shown="$err" other="$out"; fi
  if [ "$status" -ne "$expected_status" ] || [ "$(head -n 1 "$shown")" != "$expected" ] || [ -s "$other" ]; then
    echo "$name: exit $status; stdout:" >&2
    cat "$out" >&2
    echo "stderr:" >&2
    cat "$err" >&2
    failures=$((failures + 1))
  fi
}

check "help" 0 "Usage: tessaro [OPTIONS]" stdout "$tessaro" --help
check "short help" 0 "Usage: tessaro [OPTIONS]" stdout "$tessaro" -h
check "version" 0 "tessaro $version" stdout "$tessaro" --version
check "version among Qt's options" 0 "tessaro $version" stdout "$tessaro" -platform xcb -reverse --version
check "help in German" 0 "Aufruf: tessaro [OPTIONEN]" stdout LANGUAGE=de "$tessaro" --help
check "help in Czech" 0 "Použití: tessaro [VOLBY]" stdout LANG=cs_CZ.UTF-8 "$tessaro" --help
check "English first" 0 "Usage: tessaro [OPTIONS]" stdout LANGUAGE=en_GB:de "$tessaro" --help
check "no session in German" 1 \
  "tessaro: benötigt eine grafische Sitzung, aber weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt; verwenden Sie im Terminal tessaro-cli." \
  stderr LANGUAGE=de "$tessaro"
check "no session in Czech" 1 \
  "tessaro: potřebuje grafické sezení (could not connect to display :4093); v terminálu použijte tessaro-cli." \
  stderr LANGUAGE=cs DISPLAY=:4093 "$tessaro"
# Qt's -platform reaches Qt even with no session: Qt, not the session check,
# says that this one cannot be had.
env -i "$tessaro" -platform nonexistent >"$out" 2>"$err"
status=$?
if [ "$status" -ne 1 ] || ! grep -q '"nonexistent"' "$err" || grep -q 'both unset' "$err"; then
  echo "-platform without a session: exit $status, stderr:" >&2
  cat "$err" >&2
  failures=$((failures + 1))
fi
exit "$failures"
