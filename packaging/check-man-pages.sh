#!/usr/bin/env bash
# The built man pages format without a warning, as lintian formats them, and
# each page with a table says so in its first line ('\" t), for man to run
# tbl on it.
#   check-man-pages.sh PAGE...
set -euo pipefail
failures=0
for page in "$@"; do
  if grep -q '^\.TS$' "$page" && [ "$(head -n 1 "$page")" != "'\\\" t" ]; then
    echo "check-man-pages: $page has a table, but its first line is not '\\\" t" >&2
    failures=$((failures + 1))
  fi
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null || true)
  if [ -n "$warnings" ]; then
    echo "check-man-pages: $page:"$'\n'"$warnings" >&2
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] && echo "check-man-pages: $# pages format cleanly"
exit $((failures != 0))
