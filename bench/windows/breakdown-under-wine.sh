#!/bin/sh
# Where stack-show.exe's time goes under Wine, against plain-show.exe: runs
# the bench's programs in turn, RUNS rounds (default 15), in one Wine session
# inside tessaro-demo's test bed, from stripped copies (stripped-copy.sh):
#
#   empty-c.exe          nothing, in C: Wine's own start and end
#   empty-window.exe     one message-only window, in C: Wine's user32
#   empty-core.exe       a QCoreApplication and nothing else
#   plain-show.exe       the exchange in plain C (the anchor)
#   core-plain-show.exe  the same exchange behind a QCoreApplication: the
#                        fastest "show" a Qt Core program can be
#   stack-show.exe       the exchange through our layers
#
# and prints their medians and spread, then the shares: Qt Core's start
# (empty-core - empty-c), of it user32's (empty-window - empty-c), Qt's
# share of a show (core-plain-show - plain-show) and our layers' share
# (stack-show - core-plain-show).
#
#   bench/windows/breakdown-under-wine.sh TESSARO_DEMO PREFIX BIN_DIR
#
# BIN_DIR is the Windows build's bin/ (build/windows/bin).
set -eu
if [ $# -ne 3 ]; then
  echo "usage: $0 TESSARO_DEMO PREFIX BIN_DIR" >&2
  exit 2
fi
demo=$1 prefix=${2%/} bin=$3
here=$(cd "$(dirname "$0")" && pwd)
copies=$prefix-programs
programs="empty-c empty-window empty-core plain-show core-plain-show stack-show"
for name in $programs; do
  "$here/stripped-copy.sh" "$copies" "$bin/$name.exe" >/dev/null
done
RUNS=${RUNS:-15}
export copies programs RUNS
exec "$demo" -- "$here/../../tests/windows/wine-session.sh" "$prefix" sh -c '
  now() { date +%s%N; }
  # The first program of a session pays for Wine starting, and may start
  # before winebus has listed the test bed'"'"'s nodes.
  tries=0
  until wine "$copies/plain-show.exe" >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ $tries -lt 100 ] || { echo "no device under Wine" >&2; exit 1; }
  done
  for name in $programs; do
    wine "$copies/$name.exe" >/dev/null || exit 1
    : >"$WINEPREFIX/$name.times"
  done
  i=0
  while [ $i -lt "$RUNS" ]; do
    for name in $programs; do
      t0=$(now); wine "$copies/$name.exe" >/dev/null || exit 1; t1=$(now)
      echo $(( (t1 - t0) / 1000000 )) >>"$WINEPREFIX/$name.times"
    done
    i=$((i + 1))
  done
  median() { sort -n "$WINEPREFIX/$1.times" | awk "{ v[NR] = \$1 } END { print v[int((NR + 1) / 2)] }"; }
  for name in $programs; do
    sort -n "$WINEPREFIX/$name.times" | awk -v name="$name.exe" "{ v[NR] = \$1 }
      END { printf \"%-20s median %4d ms, %4d to %4d ms\\n\", name, v[int((NR + 1) / 2)], v[1], v[NR] }"
  done
  awk -v c="$(median empty-c)" -v w="$(median empty-window)" -v q="$(median empty-core)" -v p="$(median plain-show)" \
      -v qp="$(median core-plain-show)" -v s="$(median stack-show)" -v runs="$RUNS" "BEGIN {
    printf \"Qt Core start        %4d ms (empty-core - empty-c)\\n\", q - c
    printf \"  of it user32        %4d ms (empty-window - empty-c)\\n\", w - c
    printf \"Qt share of a show   %4d ms (core-plain-show - plain-show)\\n\", qp - p
    printf \"our layers share     %4d ms (stack-show - core-plain-show)\\n\", s - qp
    printf \"stack-show / plain-show       %.3f\\n\", s / p
    printf \"core-plain-show / plain-show  %.3f (the least for a Qt Core program)\\n\", qp / p
    printf \"medians of %d rounds\\n\", runs
  }"
' breakdown
