#!/usr/bin/env bash
# Sources the bash completion the way bash-completion loads it and checks what
# it offers for a table of command lines, then that it offers every option
# `tessaro-cli help COMMAND` lists and only security names the program takes.
# Runs inside the emulated-device test bed (tessaro-demo), so that DEVICE
# completes to its two serial numbers.
#   check-bash-completion.sh BASH_COMPLETION_SCRIPT COMPLETION TESSARO_CLI
set -u
bash_completion=$1
completion=$2
cli=$(realpath "$3")

# shellcheck source=/dev/null
source "$bash_completion"
# shellcheck source=/dev/null
source "$completion"
PATH=$(dirname "$cli"):$PATH
function=$(complete -p tessaro-cli 2>/dev/null | sed -n 's/.* -F \([^ ]*\) .*/\1/p')
if [ -z "$function" ]; then
  echo "the completion registers no function for tessaro-cli" >&2
  exit 1
fi

failures=0
# Files for the FILE arguments, in a directory of their own.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
echo '{}' >master.json
mkdir stations

# complete WORD... : the candidates for the command line WORD..., whose last
# word is the one being completed, sorted, one a line.
complete_words() {
  local COMP_WORDS=("$@") COMP_CWORD=$(($# - 1)) COMP_LINE COMP_POINT COMPREPLY=()
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  "$function" tessaro-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  if [ ${#COMPREPLY[@]} -gt 0 ]; then
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort -u
  fi
}

# check "EXPECTED|..." WORD... : the candidates are exactly EXPECTED.
check() {
  local expected actual
  expected=$(tr '|' '\n' <<<"$1" | LC_ALL=C sort -u | sed '/^$/d')
  shift
  actual=$(complete_words "$@")
  if [ "$actual" != "$expected" ]; then
    echo "FAIL: '$*' offered [${actual//$'\n'/|}], expected [${expected//$'\n'/|}]" >&2
    failures=$((failures + 1))
  fi
}

serials="KV-20471|KV-20472"
check "apply|export|help|import|list|set|show" tessaro-cli ''
check "set|show" tessaro-cli s
check "--help|--version" tessaro-cli -
check "import" tessaro-cli help i
check "" tessaro-cli help set ''
check "--all|--help|--json" tessaro-cli list --
check "--security|--ssid" tessaro-cli set --s
check "--dry-run" tessaro-cli import --d
# DEVICE: the serial numbers present, and only where a DEVICE may stand.
check "$serials" tessaro-cli show ''
check "KV-20472" tessaro-cli export KV-20472
check "$serials" tessaro-cli set --ssid Lab ''
check "" tessaro-cli set --all ''
check "" tessaro-cli set KV-20471 ''
check "" tessaro-cli list ''
# Option values: fixed names, a comma-separated field list, files, free text.
check "WPA2 (AES)|WPA2 (MIXED)|WPA2 (TKIP)" tessaro-cli set --security WPA2
check "WEP (Open)|WEP (Shared)" tessaro-cli set --security=WEP
# As readline leaves the line after inserting a common prefix, and quoted.
check "WPA2 (AES)" tessaro-cli set --security 'WPA2\ \(A'
check "WPA (AES)|WPA (TKIP)" tessaro-cli set --security '"WPA ('
check "off|on" tessaro-cli set --dhcp ''
check "" tessaro-cli set --ssid ''
check "" tessaro-cli set --timeout ''
check "ip,mask" tessaro-cli export --omit ip,m
check "ip,dhcp|ip,password|ip,security|ip,ssid|ip,mask" tessaro-cli export --omit ip,
check "master.json" tessaro-cli set --password-file m
check "stations" tessaro-cli export --output st
# import [DEVICE | --all] FILE: the first word may be either.
check "$serials|master.json|stations" tessaro-cli import ''
check "master.json|stations" tessaro-cli import KV-20471 ''
check "master.json|stations" tessaro-cli import --all ''
check "" tessaro-cli import KV-20471 master.json ''
check "master.json|stations" tessaro-cli apply --watch ''
check "" tessaro-cli apply master.json ''

# Every option a sub-command's help lists is offered for it.
for command in list show set export import apply; do
  help=$(tessaro-cli help "$command") || {
    echo "FAIL: tessaro-cli help $command failed" >&2
    failures=$((failures + 1))
    continue
  }
  listed=$(sed -n '/^Options:/,/^$/p' <<<"$help" | grep -oE '^ +(-[A-Za-z], )?--[a-z][a-z-]*' | grep -oE -- '--[a-z-]+')
  offered=$(complete_words tessaro-cli "$command" --)
  missing=$(comm -23 <(LC_ALL=C sort -u <<<"$listed") <(echo "$offered"))
  if [ -z "$listed" ] || [ -n "$missing" ]; then
    echo "FAIL: $command: help lists options the completion does not offer: [${missing//$'\n'/ }]" >&2
    failures=$((failures + 1))
  fi
done

# Every security name offered is one the program takes (a dry run on the test
# bed's device reads it and writes nothing).
while IFS= read -r name; do
  if ! tessaro-cli set KV-20472 --security "$name" --dry-run >/dev/null 2>&1; then
    echo "FAIL: tessaro-cli refuses the offered security '$name'" >&2
    failures=$((failures + 1))
  fi
done < <(complete_words tessaro-cli set --security '')

if [ "$failures" -ne 0 ]; then
  echo "$failures bash completion check(s) failed" >&2
  exit 1
fi
echo "bash completion: all checks passed"
