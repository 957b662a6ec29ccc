#!/usr/bin/env bash
# Fails when a tracked C or C++ file differs from .clang-format, and names it.
# `clang-format -i FILE` (or `git clang-format` before a commit) mends it.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h' '*.hpp')
if [ ${#files[@]} -eq 0 ]; then
  echo "check-format: no tracked sources (not a git checkout?)" >&2
  exit 2
fi
if ! out=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
  grep -oE '^[^:]+\.(c|cpp|h|hpp)' <<<"$out" | sort -u | sed 's/^/check-format: differs from .clang-format: /' >&2
  exit 1
fi
echo "check-format: ${#files[@]} files as .clang-format has them"
