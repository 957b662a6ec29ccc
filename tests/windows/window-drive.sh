#!/usr/bin/env bash
# Drives tessaro.exe under Wine as a person would, through X input on the
# display in DISPLAY: Scan, focus the first module's row, type a new SSID,
# Save (answered by a message), type an SSID longer than the device keeps,
# Save again (refused with a message), close the window. Run by
# window-e2e.sh inside one Wine session of a test bed.
#
#   window-drive.sh TESSARO_EXE SCREENSHOT_FOLDER NEW_SSID LINUX_CLI
#
# LINUX_CLI (tessaro-cli of a Linux build, in the same test bed) reads what
# the first module holds afterwards: the new SSID, not the refused one.
# Positions are the window's fixed layout, in pixels of its client area.
set -euo pipefail
program=$1
shots=$2
new_ssid=$3
cli=$4
title=Tessaro

fail() {
  echo "window-drive.sh: $*" >&2
  # The session ends only when its programs have.
  wineserver -k
  exit 1
}

# Waits (up to a minute: Wine's first window of a session is slow) until
# exactly COUNT windows are titled Tessaro, and prints their ids.
windows_titled() {
  local count=$1 found
  for _ in $(seq 600); do
    found=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null || true)
    if [ "$(grep -c . <<<"$found")" -eq "$count" ]; then
      echo "$found"
      return 0
    fi
    sleep 0.1
  done
  fail "expected $count windows titled $title, found: ${found:-none}"
}

# The client area's origin on the screen: the window's own X window has no
# frame from a window manager (there is none), so Wine draws its caption
# inside; the client area starts below it.
client_click() {
  local x=$1 y=$2
  xdotool mousemove --sync $((origin_x + x)) $((origin_y + y)) click 1
}

# The screen, and the window's part of it (with whatever message lies over it).
shoot() {
  import -window root "$shots/$1-screen.png"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$shots/$1.png"
}

wine "$program" &
wine_pid=$!

main=$(windows_titled 1)
eval "$(xdotool getwindowgeometry --shell "$main")"
# Wine's caption and border: the client area is the window less them. The
# layout's client area is 762 x 364.
origin_x=$((X + (WIDTH - 762) / 2))
origin_y=$((Y + HEIGHT - 364 - (WIDTH - 762) / 2))
xdotool windowfocus --sync "$main"

client_click 45 343    # Scan
client_click 400 42    # the first row: its focus loads the settings
# The loaded address must be drawn: a font Qt does not find there left the
# edits blank. Shown within ten seconds.
drawn=0
for _ in $(seq 50); do
  shoot loaded
  darkest=$(convert "$shots/loaded.png" -crop 105x13+150+184 +repage -colorspace gray -format '%[fx:minima]' info:)
  if awk -v d="$darkest" 'BEGIN { exit !(d < 0.4) }'; then
    drawn=1
    break
  fi
  sleep 0.2
done
[ $drawn -eq 1 ] || fail "no text drawn in the IP address's edit"
client_click 196 46    # SSID
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "$new_ssid"
client_click 228 284   # Save
box=$(windows_titled 2 | grep -vx "$main")
shoot saved
xdotool windowfocus --sync "$box" key Return
windows_titled 1 >/dev/null

client_click 196 46
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 5 "An SSID longer than the device keeps"
client_click 228 284   # Save: refused before anything is sent
box=$(windows_titled 2 | grep -vx "$main")
shoot refused
xdotool windowfocus --sync "$box" key Return
windows_titled 1 >/dev/null
shoot main

client_click 716 343   # Close
status=0
wait $wine_pid || status=$?
[ $status -eq 0 ] || fail "tessaro.exe exited with $status"

held=$("$cli" show KV-20471 --json)
grep -qF "\"ssid\": \"$new_ssid\"," <<<"$held" || fail "the module holds, after the window's Save: $held"
echo "window-drive.sh: saved \"$new_ssid\" and refused the long SSID"
