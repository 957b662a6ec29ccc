#!/usr/bin/env bash
# The commit-msg hook against messages it must take and must refuse; a row
# names the fault it guards against.
#   commit-msg-check.sh HOOK
set -uo pipefail
hook=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

long=$(printf 'x%.0s' $(seq 73))
exactly=$(printf 'y%.0s' $(seq 72))
# Multibyte characters count as one each: 72 of them fit.
umlauts=$(printf 'ä%.0s' $(seq 72))

# expected exit | message (printf format)
rows=(
  "0|Add the thing\n\nBecause the station needed it.\n"
  "0|$exactly\n\nA subject of exactly the limit.\n"
  "0|$umlauts\n\nCharacters, not bytes.\n"
  "0|# a comment git strips\nAdd the thing\n\nWhy.\n"
  "0|Merge branch 'seam'\n"
  "0|fixup! Add the thing\n"
  "1|$long\n\nOne character too many.\n"
  "1|Add the thing\n"
  "1|Add the thing\n\n\n"
  "1|Add the thing\n# only a comment below\n"
  "1|Add the thing\nno blank line before the body\n"
  "1|\n\n"
  "1|Add the thing\n# ------------------------ >8 ------------------------\nthe diff is not a body\n"
)
for row in "${rows[@]}"; do
  expected=${row%%|*}
  printf "${row#*|}" >"$work/msg"
  "$hook" "$work/msg" >"$work/out" 2>&1
  got=$?
  if [ "$got" -ne "$expected" ]; then
    echo "FAIL: exit $got, expected $expected, for: $(head -c 80 "$work/msg" | tr '\n' '|')" >&2
    cat "$work/out" >&2
    failures=$((failures + 1))
  elif [ "$expected" -ne 0 ] && ! grep -q '^commit-msg: ' "$work/out"; then
    echo "FAIL: refused without saying why: $(head -c 80 "$work/msg" | tr '\n' '|')" >&2
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "commit-msg: ${#rows[@]} messages as expected"
