#!/usr/bin/env bash
# tessaro-cli.exe under Wine against the modules of tessaro-wine-testbed
# (KV-20471 "Workshop", KV-20472 "Lab-5G", the keypad GC-7781): list, show,
# set, export, import, apply --watch, and two programs on one module at once.
# Each command's output and exit code are checked, and what a write left in
# the module is read back by the Linux build's tessaro-cli in the same test
# bed. Run by the test windows.cli inside one Wine session:
#
#   cli-drive.sh TESSARO_CLI_EXE LINUX_CLI
#
# Requests to the test bed go to standard output, its answers come on
# standard input; every other line the programs print goes to a file.
set -euo pipefail
exe=$1
linux=$2
work=$WINEPREFIX/drive_c/cli-test
rm -rf "$work"
mkdir -p "$work"

fail() {
  echo "cli-drive.sh: $*" >&2
  # The session ends only when its programs have.
  wineserver -k
  exit 1
}

# One request to the test bed; its answer in reply.
testbed() {
  echo "tessaro-testbed: $*"
  read -r reply
}

# tessaro-cli.exe ARGUMENTS...: its standard output in out, standard error
# in err (line ends as on Linux), its exit code in code.
cli() {
  code=0
  wine "$exe" "$@" >"$work/out" 2>"$work/err" <"${input:-/dev/null}" || code=$?
  out=$(tr -d '\r' <"$work/out")
  err=$(tr -d '\r' <"$work/err")
}

expect() {
  local want=$1 what=$2
  [ "$code" -eq "$want" ] || fail "$what: exit code $code, not $want; output: $out; errors: $err"
}

contains() {
  local text=$1 part=$2 what=$3
  grep -qF -- "$part" <<<"$text" || fail "$what: no \"$part\" in: $text"
}

# What the module holds, as the Linux program reads it.
held() {
  "$linux" show "$1" --json --show-password
}

# Waits (up to a minute) until FILE has COUNT lines.
lines_in() {
  local file=$1 count=$2
  for _ in $(seq 600); do
    [ "$(grep -c . "$file" 2>/dev/null || true)" -ge "$count" ] && return 0
    sleep 0.1
  done
  fail "expected $count lines in $file, found: $(cat "$file")"
}

# list: the two modules with their positions; the keypad only with --all.
cli list
expect 0 "list"
contains "$out" "KV-20471" "list"
contains "$out" "KV-20472" "list"
grep -qF "GC-7781" <<<"$out" && fail "list shows the keypad: $out"
cli list --all --json
expect 0 "list --all --json"
contains "$out" '"serial": "GC-7781"' "list --all --json"

# show: what the module holds, the pass phrase hidden unless asked for.
cli show KV-20471 --json
expect 0 "show"
contains "$out" '"ssid": "Workshop"' "show"
grep -qF "tin-roof-42" <<<"$out" && fail "show prints the pass phrase: $out"
cli show KV-20479
expect 3 "show of a module not present"

# set: the SSID, and a pass phrase from standard input (a pipe).
echo "wine-pass-77" >"$work/pass"
input="$work/pass" cli set KV-20471 --ssid Wine-Set --password-stdin
expect 0 "set"
contains "$out" "changed" "set"
now=$(held KV-20471)
contains "$now" '"ssid": "Wine-Set"' "the module after set"
contains "$now" '"password": "wine-pass-77"' "the module after set"
cli set KV-20471 --ssid Wine-Set
expect 0 "set again"
contains "$out" "unchanged" "set again"

# export: the settings with the pass phrase into a file only its owner may
# read. Wine keeps no access list: it turns the one that grants the user
# alone into a Unix mode without rights for others, but leaves the group's
# bits of the default mode (0750 under the umask 022).
cli export KV-20472 --output 'C:\cli-test\export.json'
expect 0 "export"
contains "$(cat "$work/export.json")" '"ssid": "Lab-5G"' "the export file"
contains "$(cat "$work/export.json")" '"password": "tin-roof-42"' "the export file"
mode=$(stat -c %a "$work/export.json")
[ $((8#$mode & 8#007)) -eq 0 ] || fail "others may read the export file: mode $mode"
ls -A "$work" | grep -q '^\.export' && fail "a temporary file stays: $(ls -A "$work")"

# import: the export, edited, into the other module.
sed 's/"ssid": "Lab-5G"/"ssid": "Imported"/' "$work/export.json" >"$work/import.json"
cli import KV-20471 'C:\cli-test\import.json'
expect 0 "import"
now=$(held KV-20471)
contains "$now" '"ssid": "Imported"' "the module after import"
contains "$now" '"password": "tin-roof-42"' "the module after import"

# apply --watch: the modules present, then one plugged in; Ctrl+C (SIGINT,
# which Wine hands to the console's control handlers) ends the station with
# the code over the devices done.
printf '{"ssid": "Station"}\n' >"$work/apply.json"
wine "$exe" apply 'C:\cli-test\apply.json' --watch --json >"$work/watch" 2>"$work/watch-err" </dev/null &
watch=$!
lines_in "$work/watch" 2
testbed plug KV-20479
[[ $reply == plugged* ]] || fail "the test bed did not plug KV-20479: $reply"
lines_in "$work/watch" 3
kill -INT "$watch"
code=0
wait "$watch" || code=$?
watched=$(tr -d '\r' <"$work/watch")
for serial in KV-20471 KV-20472 KV-20479; do
  grep -F "\"$serial\"" <<<"$watched" | grep -qF '"result": "changed"' || fail "apply --watch on $serial: $watched"
  contains "$(held "$serial")" '"ssid": "Station"' "$serial after apply --watch"
done
[ "$code" -eq 0 ] || fail "apply --watch ended with $code after Ctrl+C; errors: $(cat "$work/watch-err")"

# Two programs on one module: replies 3 s late keep the first one on it.
# The second, not waiting, is told it is in use (the first may be slower
# to start: then the second takes the module, finds no reply in 200 ms and
# tries again); with --wait it waits for the first and succeeds.
testbed delay KV-20472 3000
[ "$reply" = delayed ] || fail "the test bed did not delay KV-20472: $reply"

# Until a program not waiting is told that another one (PID) holds SERIAL.
wait_in_use() {
  local serial=$1 holder=$2
  while kill -0 "$holder" 2>/dev/null; do
    cli show "$serial" --wait 0 --timeout 200
    if [ "$code" -ne 0 ] && grep -qF "The device is in use by another program." <<<"$err"; then
      return 0
    fi
  done
  fail "no program was told that $serial is in use: $err"
}

wine "$exe" show KV-20472 --json --timeout 8000 >"$work/first" 2>"$work/first-err" </dev/null &
first=$!
wait_in_use KV-20472 "$first"
expect 1 "show while another program holds the module"
cli show KV-20472 --json --wait 30 --timeout 8000
expect 0 "show --wait while another program holds the module"
contains "$out" '"ssid": "Station"' "show --wait"
code=0
wait "$first" || code=$?
[ "$code" -eq 0 ] || fail "the first program failed: $(cat "$work/first-err")"

# Ctrl+C while a module is written: what is in flight ends, the result so
# far is printed, and the exit code is 130.
wine "$exe" set KV-20472 --ssid Stopped --json --timeout 8000 >"$work/stopped" 2>"$work/stopped-err" </dev/null &
setter=$!
wait_in_use KV-20472 "$setter"
kill -INT "$setter"
code=0
wait "$setter" || code=$?
[ "$code" -eq 130 ] || fail "set ended with $code after Ctrl+C; errors: $(cat "$work/stopped-err")"
contains "$(tr -d '\r' <"$work/stopped-err")" "tessaro-cli: stopped by Ctrl+C." "set's end after Ctrl+C"
contains "$(tr -d '\r' <"$work/stopped")" '"serial": "KV-20472"' "set's result after Ctrl+C"
# The same for a station: the module in progress when Ctrl+C comes is
# finished and its line printed before the end (Wine's own handling of
# Ctrl+C, which a station without its handler would get, ends a program
# with exit code 0 and nothing more).
printf '{"ssid": "Late"}\n' >"$work/late.json"
wine "$exe" apply 'C:\cli-test\late.json' --watch --json --timeout 8000 >"$work/late" 2>"$work/late-err" </dev/null &
station=$!
wait_in_use KV-20472 "$station"
kill -INT "$station"
code=0
wait "$station" || code=$?
late=$(tr -d '\r' <"$work/late")
grep -qF '"serial": "KV-20472"' <<<"$late" || fail "the station ended without the module in progress: $late"
[ "$code" -le 1 ] || fail "the station ended with $code after Ctrl+C; errors: $(cat "$work/late-err")"
testbed delay KV-20472 0

echo "cli-drive.sh: list, show, set, export, import, apply --watch and the lock work"
