#!/usr/bin/env bash
# Builds the Debian packages tessaro-cli and tessaro (and their dbgsym
# packages) with dpkg-buildpackage, as debian/ describes them, and puts them
# into build/packages/ with the source package (.dsc and .tar.xz, so that
# lintian checks debian/ as well), the .changes and .buildinfo files, and the
# Ansible collection's tarball (scripts/build-collection.sh), and the Windows
# zip and MSI when there is a Windows build (scripts/package-windows.sh).
# Standard output names each file there, one a line; the build log goes to
# standard error.
#
# Arguments -DNAME=VALUE (or -DNAME:TYPE=VALUE) set CMake cache entries of the
# package build, e.g. -DTESSARO_MAKER_WEB_ADDRESS=https://... . JOBS sets the
# build's parallelism (default: all cores); DEB_BUILD_OPTIONS is passed on
# (nocheck: the test suite is neither built nor run).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

die() { echo "package.sh: $*" >&2; exit 2; }

version=$(dpkg-parsechangelog -SVersion)
work=$PWD/build/package
out=build/packages
# dpkg-buildpackage writes its results into the directory above the source
# tree: it builds a copy below build/, so that nothing lands beside the
# checkout, wherever that is.
source_copy=$work/tessaro-$version
rm -rf "$work"
mkdir -p "$source_copy"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # What git would commit: tracked and new files, not ignored ones (build/).
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do
      if [ -e "$file" ] || [ -L "$file" ]; then printf '%s\0' "$file"; fi
    done |
    tar --null --files-from=- --create --file=- | tar --extract --file=- --directory="$source_copy"
else
  tar --exclude=./build --exclude=./.git --create --file=- . | tar --extract --file=- --directory="$source_copy"
fi

# The cache entries, for debian/rules (TESSARO_CMAKE_PRELOAD). Each value is a
# bracket argument, taken literally by CMake.
preload=$work/settings.cmake
: >"$preload"
for argument in "$@"; do
  [[ $argument =~ ^-D([A-Za-z_][A-Za-z0-9_]*)(:([A-Z]+))?=(.*)$ ]] ||
    die "unexpected argument '$argument' (give -DNAME=VALUE)"
  name=${BASH_REMATCH[1]}
  type=${BASH_REMATCH[3]:-STRING}
  value=${BASH_REMATCH[4]}
  [[ $value != *"]==]"* ]] || die "the value of $name holds ']==]'"
  printf 'set(%s [==[%s]==] CACHE %s "" FORCE)\n' "$name" "$value" "$type" >>"$preload"
done
if [ -s "$preload" ]; then
  export TESSARO_CMAKE_PRELOAD=$preload
fi

options=${DEB_BUILD_OPTIONS:-}
if [[ " $options " != *" parallel="* ]]; then
  options="${options:+$options }parallel=${JOBS:-$(nproc)}"
fi
(cd "$source_copy" && DEB_BUILD_OPTIONS=$options dpkg-buildpackage -us -uc) >&2

# Results of an earlier build go; other files in build/packages/ stay.
mkdir -p "$out"
rm -f "$out"/tessaro_* "$out"/tessaro-cli_* "$out"/tessaro-dbgsym_* "$out"/tessaro-cli-dbgsym_*
changes=$(ls "$work"/tessaro_"${version}"_*.changes)
# The .changes file lists everything the build made.
mapfile -t made < <(sed -n '/^Files:/,/^[^ ]/s/^ [0-9a-f]\{32\} [0-9]* [^ ]* [^ ]* //p' "$changes")
for file in "${made[@]}" "$(basename "$changes")"; do
  mv "$work/$file" "$out/"
  echo "$out/$file"
done

# The Ansible collection that drives tessaro-cli on many hosts ships beside
# the packages, with the same version.
bash scripts/build-collection.sh "$out"

# The Windows zip and MSI, when the Windows build is there (the Windows test
# command, scripts/test-windows.sh, makes it; the Linux one does not wait
# for it).
if [ -f build/windows/CMakeCache.txt ]; then
  bash scripts/package-windows.sh
fi
