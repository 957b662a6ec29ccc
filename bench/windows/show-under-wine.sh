#!/bin/sh
# Times one "show" under Wine against plain-show.exe (the same exchange in
# plain C), in one Wine session inside tessaro-demo's test bed, alternating
# the two so that both see the same machine load. Both run from stripped
# copies, as the zip ships them (stripped-copy.sh). Prints each program's
# median, lowest and highest wall time over RUNS runs (default 15) and the
# ratio of the medians (goal: <= 1.1).
#
#   bench/windows/show-under-wine.sh TESSARO_DEMO PREFIX PLAIN_SHOW_EXE PROGRAM_EXE [ARGUMENTS...]
#
# e.g. PROGRAM_EXE = tessaro-cli.exe with the arguments "show KV-20471", or
# stack-show.exe; each needs Qt's and MinGW's DLLs beside it.
set -eu
if [ $# -lt 4 ]; then
  echo "usage: $0 TESSARO_DEMO PREFIX PLAIN_SHOW_EXE PROGRAM_EXE [ARGUMENTS...]" >&2
  exit 2
fi
demo=$1 prefix=${2%/}
here=$(cd "$(dirname "$0")" && pwd)
copies=$prefix-programs
plain=$("$here/stripped-copy.sh" "$copies" "$3")
program=$("$here/stripped-copy.sh" "$copies" "$4")
shift 4
RUNS=${RUNS:-15}
export plain RUNS
exec "$demo" -- "$here/../../tests/windows/wine-session.sh" "$prefix" sh -c '
  now() { date +%s%N; }
  # Warm-up: the first program of a session pays for Wine starting, and may
  # start before winebus has listed the test bed'"'"'s nodes.
  tries=0
  until wine "$plain" >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ $tries -lt 100 ] || { echo "no device under Wine" >&2; exit 1; }
  done
  wine "$@" >/dev/null || exit 1
  times=$WINEPREFIX/show-times
  : >"$times.plain"; : >"$times.program"
  i=0
  while [ $i -lt "$RUNS" ]; do
    t0=$(now); wine "$plain" >/dev/null || exit 1; t1=$(now)
    wine "$@" >/dev/null || exit 1; t2=$(now)
    echo $(( (t1 - t0) / 1000000 )) >>"$times.plain"
    echo $(( (t2 - t1) / 1000000 )) >>"$times.program"
    i=$((i + 1))
  done
  summary() {
    sort -n "$1" | awk -v name="$2" "{ v[NR] = \$1 }
      END { printf \"%-20s median %4d ms, %4d to %4d ms, of %d runs\\n\", name, v[int((NR + 1) / 2)], v[1], v[NR], NR }"
  }
  summary "$times.plain" "$(basename "$plain")"
  summary "$times.program" "$(basename "$1")"
  median() { sort -n "$1" | awk "{ v[NR] = \$1 } END { print v[int((NR + 1) / 2)] }"; }
  p=$(median "$times.plain"); c=$(median "$times.program")
  awk -v c="$c" -v p="$p" "BEGIN { printf \"ratio                %.3f\\n\", c / p }"
' show "$program" "$@"
