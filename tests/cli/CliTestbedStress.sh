#!/usr/bin/env bash
# The tests of several programs on one emulated device (two tessaro-cli, the
# window beside tessaro-cli, five Ansible forks), ROUNDS rounds each (20 when
# not given) while stress-ng keeps 8 CPUs busy. ctest runs the same tests with
# a few rounds; build the tree first (cmake --preset dev && cmake --build
# --preset dev). The full log goes to BUILD_DIR/testbed-stress.log.
#   tests/cli/CliTestbedStress.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/dev}
rounds=${2:-20}
if ! command -v stress-ng >/dev/null; then
  echo "CliTestbedStress: stress-ng is not installed (scripts/install-deps.sh installs it)" >&2
  exit 2
fi
log=$build/testbed-stress.log
tests='^(cli\.CliTestbed\.TwoProgramsOnOneDeviceBothSucceedInTurn'
tests+='|ui_main\.HidrawWindowBesideCli\..*'
tests+='|ansible\.InstallCollectionFromItsTarball|ansible\.AnsibleTestbed\.FiveForksConfiguringOneStationAllSucceed)$'

stress-ng --cpu 8 --quiet &
load=$!
trap 'kill "$load" 2>/dev/null || true; wait "$load" 2>/dev/null || true' EXIT
status=0
TESSARO_STRESS_ROUNDS=$rounds ctest --test-dir "$build" -V -R "$tests" >"$log" 2>&1 || status=$?
# Each test prints how many of its rounds went without a failure.
grep -E 'rounds without a failure|tests passed|\*\*\*(Failed|Timeout)' "$log" | sed 's/^[0-9]*: //' || true
exit "$status"
