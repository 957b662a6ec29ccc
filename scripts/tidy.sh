#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy on every source file of a
# build (default build/dev, which `cmake --preset dev` configures and
# scripts/test.sh builds first) and on the project's headers they include.
# Every finding fails: .clang-tidy enables only checks that the tree passes.
# JOBS sets the parallelism (default: all cores).
#   scripts/tidy.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

build=${1:-build/dev}
database=$build/compile_commands.json
if [ ! -f "$database" ]; then
  echo "tidy: $database is missing; configure and build first (cmake --preset dev && cmake --build --preset dev)" >&2
  exit 2
fi
root=$PWD
# The project's own sources: generated ones (moc, resources, version notes)
# lie in the build tree and are left out.
mapfile -t files < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$database" | grep -v "^$root/build/" | sort -u)
if [ ${#files[@]} -eq 0 ]; then
  echo "tidy: $database names no source file of $root" >&2
  exit 2
fi
# Our headers: those below a top-level folder of the tree other than build/.
folders=$(find . -mindepth 1 -maxdepth 1 -type d ! -name build ! -name '.*' -printf '%P\n' | sort | paste -sd '|')
header_filter="^$(sed 's/[][\.*^$()+?{}|]/\\&/g' <<<"$root")/($folders)/"

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
started=$SECONDS
jobs=${JOBS:-$(nproc)}
echo "tidy: ${#files[@]} files, $jobs at a time"
# One log per file, so that parallel runs do not mix their lines; a line as
# each file is done ("[done/all] file"), counted under a lock.
: >"$logs/done"
printf '%s\0' "${files[@]}" |
  xargs -0 -P "$jobs" -n 1 sh -c \
    'build=$0 filter=$1 logs=$2 all=$3 root=$4 file=$5
     if clang-tidy -p "$build" --quiet --header-filter="$filter" "$file" \
          >"$logs/$(printf %s "$file" | tr / _).log" 2>&1; then
       result=
     else
       echo "$file" >>"$logs/failed"
       result=" (failed)"
     fi
     n=$(flock "$logs/done" sh -c "echo >>\"\$0\"; wc -l <\"\$0\"" "$logs/done")
     echo "tidy: [$n/$all] ${file#"$root"/}$result"' \
    "$build" "$header_filter" "$logs" "${#files[@]}" "$root" || true

# A header's finding comes once from every file that includes it: each is
# listed once.
findings=$(cat "$logs"/*.log | grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error): ' |
  sed 's/ \[-W[^]]*\]$//' | LC_ALL=C sort -u || true)
if [ -s "$logs/failed" ] || [ -n "$findings" ]; then
  cat "$logs"/*.log | grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^Error while processing' >&2 || true
  echo >&2
  echo "tidy: $(wc -l <<<"$findings") finding(s), in $(sort -u "$logs/failed" 2>/dev/null | wc -l) of ${#files[@]} files:" >&2
  echo "$findings" >&2
  exit 1
fi
echo "tidy: ${#files[@]} files, no findings ($((SECONDS - started)) s)"
