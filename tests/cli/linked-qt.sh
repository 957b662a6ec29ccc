#!/bin/sh
# The program given must load Qt Core and no other Qt module that needs a
# display (Gui, Widgets, OpenGL, ...): checked on every library it loads, its
# own and theirs.
program="$1"
libraries=$(ldd "$program") || { echo "ldd failed on $program" >&2; exit 1; }
echo "$libraries" | grep -q 'libQt6Core\.so' || { echo "$program does not load Qt Core" >&2; exit 1; }
others=$(echo "$libraries" | grep -o 'libQt6[A-Za-z]*\.so' | grep -v '^libQt6Core\.so$' | sort -u)
if [ -n "$others" ]; then
  echo "$program loads Qt modules beyond Core:" $others >&2
  exit 1
fi
