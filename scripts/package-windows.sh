#!/usr/bin/env bash
# Makes what a Windows user downloads from the Windows build (build/windows,
# made by scripts/test-windows.sh or cmake --preset windows): the zip
# tessaro-VERSION-windows-x86_64.zip, a folder with both programs, the Qt and
# MinGW DLLs and plugins they load, Qt's Czech and German catalogues, the
# licence texts and a README; and tessaro-VERSION-windows-x86_64.msi, which
# installs the same into Program Files with a Start-menu entry and puts that
# folder on the system's PATH.
# Both go into build/packages/; standard output names them.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/windows
[ -f "$build/CMakeCache.txt" ] || {
  echo "package-windows.sh: no Windows build in $build (run scripts/test-windows.sh)" >&2
  exit 2
}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
maker=$(sed -n 's/^TESSARO_MAKER_NAME:STRING=//p' "$build/CMakeCache.txt")
name=tessaro-$version-windows-x86_64
work=$PWD/build/package-windows
out=$PWD/build/packages
rm -rf "$work"
mkdir -p "$work" "$out"

cmake --build "$build" -j "${JOBS:-$(nproc)}" >&2
cmake --install "$build" --prefix "$work/$name" --strip >&2
# Debian's MinGW run-time DLLs carry their debug information (libstdc++ is
# 23.7 MB with it, 4.3 MB without).
x86_64-w64-mingw32-strip --strip-debug "$work/$name"/lib*.dll
# Every program the folder promises.
for program in tessaro.exe tessaro-cli.exe; do
  [ -f "$work/$name/$program" ] || echo "package-windows.sh: $program is not built yet; the packages go without it" >&2
done

rm -f "$out/$name.zip" "$out/$name.msi"
# Fixed times and no extra fields: the same build makes the same zip.
find "$work/$name" -exec touch -h -d @0 {} +
(cd "$work" && zip -q -X -r "$out/$name.zip" "$name")
echo "build/packages/$name.zip"

# The MSI: its version has three parts.
msi_version=$(cut -d. -f1-3 <<<"$version")
maker=${maker//&/&amp;}
maker=${maker//</&lt;}
sed -e "s|@MSI_VERSION@|$msi_version|" -e "s|@VERSION@|$version|" -e "s|@MAKER@|$maker|" \
  -e "s|@ICON@|tessaro.ico|" packaging/windows/tessaro.wxs.in >"$work/tessaro.wxs"
cp "$build/windows-icon/tessaro.ico" "$work/"
(cd "$work/$name" && find . -type f | sed 's|^\./||' | sort) |
  sed "s|^|$work/$name/|" |
  wixl-heat -p "$work/$name/" --component-group TessaroFiles --directory-ref INSTALLDIR \
    --var var.SourceDir --win64 >"$work/files.wxs"
# wixl takes the files' paths relative to its working directory.
(cd "$work" && wixl -a x64 -D Win64=yes -D SourceDir="$name" -o "$out/$name.msi" tessaro.wxs files.wxs) >&2
# The folder at the end of the system's PATH, for tessaro-cli in cmd and
# PowerShell: wixl knows no Environment element. The row's "=-*" sets the
# system variable on install and takes the part it added away on removal;
# the standard actions that do it go into the sequence at their usual places.
msiinfo export "$out/$name.msi" InstallExecuteSequence >"$work/InstallExecuteSequence.idt"
printf 'RemoveEnvironmentStrings\t\t3300\r\nWriteEnvironmentStrings\t\t5200\r\n' >>"$work/InstallExecuteSequence.idt"
printf '%s\r\n' 'Environment	Name	Value	Component_' 's72	l255	L255	s72' 'Environment	Environment' \
  'PathEntry	=-*PATH	[~];[INSTALLDIR]	PathEntry' >"$work/Environment.idt"
msibuild "$out/$name.msi" -i "$work/Environment.idt" -i "$work/InstallExecuteSequence.idt"
echo "build/packages/$name.msi"
