#!/usr/bin/env bash
# Makes debian/changelog from CHANGELOG.md: one entry per release section
# ("## [VERSION] - YYYY-MM-DD"), each "### Heading" a bullet with the
# section's items below it, wrapped at 78 columns, signed by debian/control's
# Maintainer at noon UTC of the release date.
#   scripts/debian-changelog.sh           writes debian/changelog
#   scripts/debian-changelog.sh --check   fails when debian/changelog differs
set -euo pipefail
cd "$(dirname "$0")/.."

maintainer=$(sed -n 's/^Maintainer: *//p' debian/control)
[ -n "$maintainer" ] || { echo "debian-changelog: debian/control names no Maintainer" >&2; exit 2; }

make_changelog() {
  LC_ALL=C awk -v maintainer="$maintainer" '
    function wrap(first, rest, text,    line, n, i, words) {
      n = split(text, words, " ")
      line = first
      for (i = 1; i <= n; i++) {
        if (line != first && line != rest && length(line) + 1 + length(words[i]) > 78) {
          print line
          line = rest
        }
        line = (line == first || line == rest) ? line words[i] : line " " words[i]
      }
      print line
    }
    function flush_item() {
      # Plain text: no Markdown code marks.
      gsub(/`/, "", item)
      if (item != "") wrap("    - ", "      ", item)
      item = ""
    }
    function close_entry() {
      flush_item()
      if (version != "") {
        print ""
        print " -- " maintainer "  " date
      }
    }
    /^## \[/ {
      close_entry()
      if (!match($0, /^## \[[0-9][0-9.]*\] - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$/)) {
        print "debian-changelog: not a release heading: " $0 > "/dev/stderr"
        failed = 1
        exit 1
      }
      version = substr($0, 5, index($0, "]") - 5)
      day = substr($0, length($0) - 9)
      cmd = "LC_ALL=C date -u -d \"" day " 12:00:00\" \"+%a, %d %b %Y %H:%M:%S +0000\""
      cmd | getline date
      close(cmd)
      if (entries++) print ""
      print "tessaro (" version ") unstable; urgency=medium"
      print ""
      next
    }
    version == "" { next }
    /^### / { flush_item(); print "  * " substr($0, 5) ":"; next }
    /^- / { flush_item(); item = substr($0, 3); next }
    /^  +[^ ]/ && item != "" { sub(/^ +/, ""); item = item " " $0; next }
    /^$/ { flush_item(); next }
    { print "debian-changelog: unexpected line: " $0 > "/dev/stderr"; failed = 1; exit 1 }
    END {
      if (failed) exit 1
      if (version == "") { print "debian-changelog: no release section" > "/dev/stderr"; exit 1 }
      close_entry()
    }
  ' CHANGELOG.md
}

made=$(mktemp)
trap 'rm -f "$made"' EXIT
make_changelog >"$made"
if [ "${1:-}" = --check ]; then
  if ! diff -u debian/changelog "$made"; then
    echo "debian-changelog: debian/changelog is not what CHANGELOG.md gives; run scripts/debian-changelog.sh" >&2
    exit 1
  fi
else
  cp "$made" debian/changelog
fi
