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
# shellcheck source=completion-checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/completion-checks.sh"
PATH=$(dirname "$cli"):$PATH
function=$(complete -p tessaro-cli 2>/dev/null | sed -n 's/.* -F \([^ ]*\) .*/\1/p')
if [ -z "$function" ]; then
  echo "the completion registers no function for tessaro-cli" >&2
  exit 1
fi

enter_work_directory

# As bash calls the completion function for the line.
candidates() {
  local COMP_WORDS=("$@") COMP_CWORD=$(($# - 1)) COMP_LINE COMP_POINT COMPREPLY=()
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  "$function" tessaro-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  if [ ${#COMPREPLY[@]} -gt 0 ]; then
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort -u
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

check_help_options

# Every security name offered is one the program takes (a dry run on the test
# bed's device reads it and writes nothing).
while IFS= read -r name; do
  if ! tessaro-cli set KV-20472 --security "$name" --dry-run >/dev/null 2>&1; then
    fail "tessaro-cli refuses the offered security '$name'"
  fi
done < <(candidates tessaro-cli set --security '')

finish bash
