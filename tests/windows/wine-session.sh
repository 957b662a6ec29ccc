#!/bin/sh
# Runs one Wine session in a Wine prefix of its own, inside whatever test bed
# the caller started this script in (tessaro-demo, or a test program hosting
# a umockdev test bed):
#
#   wine-session.sh PREFIX COMMAND [ARGUMENTS...]
#
# PREFIX (a directory under the build tree) is made on first use and kept:
# a new prefix costs about 9 s and 700 MB. COMMAND runs with WINEPREFIX set,
# usually "wine program.exe ..." or a script running several programs in a
# row (the first program of a session pays Wine's start-up, later ones about
# 60 ms each). Exits with COMMAND's exit code.
#
# The session starts with a wineserver of its own and ends when that server
# has gone: a server left from another test bed would serve this session
# with that test bed's devices, or hang.
set -u
if [ $# -lt 2 ]; then
  echo "usage: $0 PREFIX COMMAND [ARGUMENTS...]" >&2
  exit 2
fi
prefix=$1
shift
here=$(cd "$(dirname "$0")" && pwd)

WINEPREFIX=$(mkdir -p "$prefix" && cd "$prefix" && pwd)
export WINEPREFIX
WINEARCH=win64
export WINEARCH
# Only errors of the programs themselves; no Mono or Gecko installer dialogs
# while the prefix is made, no menu entries written into the user's home.
WINEDEBUG=${WINEDEBUG:--all}
WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEDEBUG WINEDLLOVERRIDES

# Two sessions on one prefix would share one wineserver: one at a time.
exec 8>"$WINEPREFIX.lock"
flock 8

if [ ! -e "$WINEPREFIX/.tessaro-prefix" ]; then
  # A session of its own: winebus reads its settings only when it starts.
  wineserver -p0 || exit 125
  "$here/wine-prefix.sh" "$WINEPREFIX" || { wineserver -k; wineserver -w; exit 125; }
  wineserver -w
fi
wineserver -p0 || exit 125
"$@"
status=$?
wineserver -w
exit $status
