#!/usr/bin/env bash
# Asks fish itself (complete -C) what the fish completion offers for a table of
# command lines, then checks that it offers every option
# `tessaro-cli help COMMAND` lists. Runs inside the emulated-device test bed
# (tessaro-demo), so that DEVICE completes to its two serial numbers.
#   check-fish-completion.sh COMPLETION TESSARO_CLI
set -u
completion=$(realpath "$1")
cli=$(realpath "$2")
PATH=$(dirname "$cli"):$PATH

failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
echo '{}' >master.json
mkdir stations

# complete_line LINE: the candidates for LINE, without their descriptions,
# sorted, one a line.
complete_line() {
  fish --no-config -c 'source $argv[1]; complete -C$argv[2]' "$completion" "$1" |
    cut -f1 | LC_ALL=C sort -u
}

check() {
  local expected actual
  expected=$(tr '|' '\n' <<<"$1" | LC_ALL=C sort -u | sed '/^$/d')
  actual=$(complete_line "$2")
  if [ "$actual" != "$expected" ]; then
    echo "FAIL: '$2' offered [${actual//$'\n'/|}], expected [${expected//$'\n'/|}]" >&2
    failures=$((failures + 1))
  fi
}

serials="KV-20471|KV-20472"
check "apply|export|help|import|list|set|show" "tessaro-cli "
check "set|show" "tessaro-cli s"
check "$serials" "tessaro-cli show "
check "$serials" "tessaro-cli set --ssid Lab "
check "" "tessaro-cli set --all "
check "" "tessaro-cli set KV-20471 "
check "WPA2 (AES)|WPA2 (MIXED)|WPA2 (TKIP)" "tessaro-cli set --security WPA2"
check "off|on" "tessaro-cli set --dhcp "
check "ip,dhcp|ip,password|ip,security|ip,ssid|ip,mask" "tessaro-cli export --omit ip,"
check "master.json" "tessaro-cli apply m"
check "$serials|master.json|stations/" "tessaro-cli import "

# Every option a sub-command's help lists is offered for it.
for command in list show set export import apply; do
  listed=$(tessaro-cli help "$command" | sed -n '/^Options:/,/^$/p' |
    grep -oE '^ +(-[A-Za-z], )?--[a-z][a-z-]*' | grep -oE -- '--[a-z-]+' | LC_ALL=C sort -u)
  offered=$(complete_line "tessaro-cli $command --")
  missing=$(comm -23 <(echo "$listed") <(echo "$offered"))
  if [ -z "$listed" ] || [ -n "$missing" ]; then
    echo "FAIL: $command: help lists options the completion does not offer: [${missing//$'\n'/ }]" >&2
    failures=$((failures + 1))
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "$failures fish completion check(s) failed" >&2
  exit 1
fi
echo "fish completion: all checks passed"
