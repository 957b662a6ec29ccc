#!/usr/bin/env bash
# Runs Windows programs of the build under Wine, in a Wine prefix of their own
# and one Wine session (wineserver -p0 ... wineserver -w), and exits with the
# first failing program's exit code.
#
#   wine-run.sh PROGRAM [ARGUMENT...]   one program
#   wine-run.sh --each PROGRAM...       each GoogleTest program in turn, in the
#                                       same session; each must leave a report
#                                       without failures (Wine does not always
#                                       pass on the exit code of a program
#                                       that was killed)
#
# Environment:
#   TESSARO_WINE_DIR  where the prefixes live (default: wine/ beside this
#                     run's working directory); the template prefix made on
#                     first use is copied for every run, since wineboot takes
#                     about 9 s
#   QT_*, GTEST_*     passed on into Wine, which does not pass them itself
#   KEEP_WINE_PREFIX  set: the run's prefix stays after a failure
set -euo pipefail

die() {
  echo "wine-run.sh: $*" >&2
  exit 2
}

each=0
if [ "${1:-}" = --each ]; then
  each=1
  shift
fi
[ $# -ge 1 ] || die "no program given"

command -v wine >/dev/null || die "wine is missing (scripts/install-deps.sh installs it)"
dir=${TESSARO_WINE_DIR:-$PWD/wine}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
export WINEDEBUG=${WINEDEBUG:--all}
export WINEARCH=win64
# No menu entries or file associations on the host from the test prefixes.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-winemenubuilder.exe=d}

# The template: Wine's own files, its fonts where Qt looks for them (or Qt
# falls back to a serif face and draws the title-bar buttons as letters), and
# winebus reading hidraw nodes rather than SDL.
template=$dir/template
(
  flock 9
  [ -f "$template/.ready" ] && exit 0
  rm -rf "$template"
  WINEPREFIX=$template wineboot -i >/dev/null 2>&1
  WINEPREFIX=$template wine reg add 'HKLM\System\CurrentControlSet\Services\WineBus' \
    /v 'Enable SDL' /t REG_DWORD /d 0 /f >/dev/null 2>&1
  WINEPREFIX=$template wineserver -w
  cp /usr/share/wine/fonts/*.ttf "$template/drive_c/windows/Fonts/"
  touch "$template/.ready"
) 9>"$dir/template.lock"

prefix=$(mktemp -d "$dir/run.XXXXXX")
cleanup() {
  local status=$?
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  if [ $status -eq 0 ] || [ -z "${KEEP_WINE_PREFIX:-}" ]; then
    rm -rf "$prefix"
  else
    echo "wine-run.sh: the prefix stays in $prefix" >&2
  fi
}
trap cleanup EXIT
cp -a "$template/." "$prefix/"
export WINEPREFIX=$prefix

# Windows paths of the programs: Wine maps / to Z:.
windows_path() {
  local path
  path=$(realpath "$1")
  printf 'Z:%s' "${path//\//\\}"
}

# A batch file sets the variables and passes each program's exit code on.
batch=$prefix/drive_c/tessaro-run.bat
{
  printf '@echo off\r\n'
  while IFS= read -r name; do
    value=${!name}
    [[ $value != *['"%']* ]] || die "cmd would change the value of $name"
    printf 'set "%s=%s"\r\n' "$name" "$value"
  done < <(compgen -e | grep -E '^(QT|GTEST)_' || true)
  printf 'cd /d "%s"\r\n' "$(windows_path "$PWD")"
  if [ $each -eq 1 ]; then
    mkdir -p "$prefix/drive_c/reports"
    for program in "$@"; do
      [ -f "$program" ] || die "no program $program"
      name=$(basename "$program" .exe)
      printf 'echo ==== %s\r\n' "$name"
      printf '"%s" --gtest_output=xml:C:\\reports\\%s.xml\r\n' "$(windows_path "$program")" "$name"
      # Not "if errorlevel 1": a crash's code is negative.
      printf 'if %%errorlevel%% neq 0 exit /b %%errorlevel%%\r\n'
    done
  else
    [ -f "$1" ] || die "no program $1"
    line="\"$(windows_path "$1")\""
    shift
    for argument in "$@"; do
      [[ $argument != *['"%']* ]] || die "cmd would change the argument $argument"
      line+=" \"$argument\""
    done
    printf '%s\r\n' "$line"
  fi
  printf 'exit /b %%errorlevel%%\r\n'
} >"$batch"

wineserver -p0
status=0
wine cmd /c 'C:\tessaro-run.bat' || status=$?
wineserver -w
if [ $each -eq 1 ]; then
  for program in "$@"; do
    name=$(basename "$program" .exe)
    report=$prefix/drive_c/reports/$name.xml
    if [ ! -f "$report" ]; then
      echo "wine-run.sh: $name ended without its report" >&2
      [ "$status" -ne 0 ] || status=1
      break
    fi
    if ! head -n 3 "$report" | grep -q '<testsuites [^>]*failures="0"[^>]*errors="0"'; then
      echo "wine-run.sh: $name reports failures" >&2
      [ "$status" -ne 0 ] || status=1
    fi
  done
fi
exit $status
