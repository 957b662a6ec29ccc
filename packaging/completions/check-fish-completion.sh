#!/usr/bin/env bash
# Asks fish itself (complete -C) what the fish completion offers for a table of
# command lines, then checks that it offers every option
# `tessaro-cli help COMMAND` lists. Runs inside the emulated-device test bed
# (tessaro-demo), so that DEVICE completes to its two serial numbers.
#   check-fish-completion.sh COMPLETION TESSARO_CLI
set -u
completion=$(realpath "$1")
cli=$(realpath "$2")
# shellcheck source=completion-checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/completion-checks.sh"
PATH=$(dirname "$cli"):$PATH
enter_work_directory

# Without their descriptions; the words make one line, as typed.
candidates() {
  fish --no-config -c 'source $argv[1]; complete -C$argv[2]' "$completion" "$*" |
    cut -f1 | LC_ALL=C sort -u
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

check_help_options
finish fish
