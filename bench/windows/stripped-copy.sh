#!/bin/sh
# Copies Windows programs of a build, with what lies beside them (Qt's and
# MinGW's DLLs, qt.conf, translations/), into DEST, stripped as the zip ships
# them (scripts/package-windows.sh): the build's libstdc++-6.dll keeps its
# debug information (23.7 MB, 4.3 MB without), which costs each process
# about 10 ms under Wine, where the zip's does not. Prints DEST/NAME of each.
#
#   bench/windows/stripped-copy.sh DEST PROGRAM_EXE...
set -eu
dest=$1
shift
mkdir -p "$dest"
for program in "$@"; do
  from=$(dirname "$program")
  for dll in "$from"/*.dll; do
    x86_64-w64-mingw32-strip --strip-debug -o "$dest/$(basename "$dll")" "$dll"
  done
  [ ! -e "$from/qt.conf" ] || cp -f "$from/qt.conf" "$dest/"
  [ ! -d "$from/translations" ] || cp -rf "$from/translations" "$dest/"
  x86_64-w64-mingw32-strip -o "$dest/$(basename "$program")" "$program"
  echo "$dest/$(basename "$program")"
done
