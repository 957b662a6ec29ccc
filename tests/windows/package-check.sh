#!/usr/bin/env bash
# The zip and the MSI under Wine, in one session of a prefix of its own: the
# zip's tessaro.exe and tessaro-cli.exe start from the unpacked folder;
# msiexec installs the MSI into Program Files with a Start-menu entry and the
# folder on the system's PATH, the installed window opens on an Xvfb display,
# tessaro-cli runs by its name from cmd, and msiexec removes it all again.
#
#   package-check.sh ZIP MSI PREFIX VERSION
set -euo pipefail
zip=$(realpath "$1")
msi=$(realpath "$2")
prefix=$3
version=$4
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$prefix"

exec 5< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r _ xvfb_pid <&5
read -r display <&5
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
export DISPLAY=:$display

"$here/wine-session.sh" "$prefix" bash -euo pipefail -c '
zip=$1 msi=$2 version=$3
fail() { echo "package-check.sh: $*" >&2; wineserver -k; exit 1; }
c=$WINEPREFIX/drive_c
winpath() { printf "Z:%s" "${1//\//\\}"; }

unzip -q "$zip" -d "$c/unpacked"
folder=$(ls "$c/unpacked")
wine cmd /c "C:\\unpacked\\$folder\\tessaro.exe --version > C:\\zip-version.txt" || fail "the zip'"'"'s tessaro.exe did not start"
grep -qx "tessaro $version" <(tr -d "\r" <"$c/zip-version.txt") || fail "the zip'"'"'s tessaro.exe says: $(cat "$c/zip-version.txt")"
said=$(wine "C:\\unpacked\\$folder\\tessaro-cli.exe" --version | tr -d "\r") || fail "the zip'"'"'s tessaro-cli.exe did not start"
[ "$said" = "tessaro-cli $version" ] || fail "the zip'"'"'s tessaro-cli.exe says: $said"

wine msiexec /i "$(winpath "$msi")" /qn || fail "msiexec /i failed"
installed="$c/Program Files/Tessaro"
# The common Start menu, as the package asks (ALLUSERS=1); Wine 8 puts the
# entry into the user'"'"'s Start menu all the same.
entry="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tessaro.lnk"
[ -f "$entry" ] || entry="$c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tessaro.lnk"
[ -f "$installed/tessaro.exe" ] || fail "no tessaro.exe in Program Files"
[ -f "$installed/platforms/qwindows.dll" ] || fail "no platform plugin in Program Files"
[ -f "$entry" ] || fail "no Start-menu entry"
environment="HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Environment"
system_path() { wine reg query "$environment" /v PATH | tr -d "\r"; }
grep -qiF "C:\\Program Files\\Tessaro" <<<"$(system_path)" || fail "the folder is not on PATH: $(system_path)"
# A new cmd finds it by its name.
said=$(wine cmd /c "tessaro-cli --version" | tr -d "\r") || fail "tessaro-cli is not found on PATH"
[ "$said" = "tessaro-cli $version" ] || fail "the installed tessaro-cli says: $said"
# The installed window opens (its platform plugin and style load from Program Files).
wine "C:\\Program Files\\Tessaro\\tessaro.exe" &
pid=$!
for _ in $(seq 600); do
  window=$(xdotool search --onlyvisible --name "^Tessaro\$" 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "the installed window did not open"
# Its Close button (the window has no frame without a window manager).
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --sync $((X + 716)) $((Y + 343)) click 1
wait $pid || fail "the installed window exited with $?"

wine msiexec /x "$(winpath "$msi")" /qn || fail "msiexec /x failed"
[ ! -e "$installed/tessaro.exe" ] || fail "tessaro.exe stays after the removal"
[ ! -e "$entry" ] || fail "the Start-menu entry stays after the removal"
! grep -qiF "Tessaro" <<<"$(system_path)" || fail "the folder stays on PATH: $(system_path)"
echo "package-check.sh: the zip runs; the MSI installs, runs, puts tessaro-cli on PATH and goes"
' package-check "$zip" "$msi" "$version"
