#!/bin/sh
# Makes the Wine prefix WINEPREFIX ready for the tests, once: Wine's own
# files, winebus reading hidraw nodes (its SDL backend would take the
# devices first), and Wine's fonts where Qt looks for them. Called by
# wine-session.sh inside the session; does nothing for a prefix made before.
set -eu
prefix=$1
marker=$prefix/.tessaro-prefix
[ -e "$marker" ] && exit 0
wineboot -i >/dev/null 2>&1
wine reg add 'HKLM\System\CurrentControlSet\Services\WineBus' /v 'Enable SDL' /t REG_DWORD /d 0 /f >/dev/null 2>&1
# Without them Qt falls back to a serif font and draws title-bar buttons as letters.
mkdir -p "$prefix/drive_c/windows/Fonts"
cp /usr/share/wine/fonts/*.ttf "$prefix/drive_c/windows/Fonts/" 2>/dev/null || true
touch "$marker"
