#!/usr/bin/env bash
# Instructions from a start to the first frame of the window, counted by
# callgrind, for the program (bench_ui_start) without a catalogue, with the
# Czech one, and for the bare form (bench_ui_form), with each one's ratio to the form. Counts do
# not move with the load of a shared machine as times do. Each start runs
# under the platform QT_QPA_PLATFORM names (offscreen when unset); for X11 run
# it inside a display, e.g. xvfb-run -a env QT_QPA_PLATFORM=xcb ...
#   bench/ui_main/startup-instructions.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build/dev}
bench=$build/bench/ui_main
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Total instructions of one start; the probe writes its byte and exits.
count() {
  local name=$1 language=$2
  shift 2
  env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=C.UTF-8 ${language:+LANGUAGE=$language} \
    valgrind --tool=callgrind --callgrind-out-file="$work/$name.out" "$@" >/dev/null 2>"$work/$name.log" ||
    { cat "$work/$name.log" >&2; exit 1; }
  sed -n 's/^summary: *//p' "$work/$name.out"
}

form=$(count form "" "$bench/bench_ui_form")
program=$(count program "" "$bench/bench_ui_start")
translated=$(count program-cs cs "$bench/bench_ui_start")
printf 'platform %s\n' "$QT_QPA_PLATFORM"
printf 'form %s\nprogram %s\nprogram-cs %s\n' "$form" "$program" "$translated" |
  awk -v form="$form" 'BEGIN { printf "%-12s %14s %8s\n", "start", "instructions", "ratio" }
                       { printf "%-12s %14d %8.3f\n", $1, $2, $2 / form }' 
