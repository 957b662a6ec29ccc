#!/usr/bin/env bash
# debian/control's Build-Depends and scripts/install-deps.sh name the same
# packages: each build dependency is one install-deps.sh installs, and each
# package install-deps.sh installs is a build dependency or is listed below
# with the reason the package build does without it.
#   check-build-depends.sh SOURCE_DIR
set -euo pipefail
cd "$1"

not_for_building=(
  build-essential g++        # which dpkg-buildpackage assumes
  git clang-format           # scripts/check-format.sh
  udev                       # reads the rule on a real machine; the build needs udev.pc only
  dpkg-dev lintian           # the packaging tools themselves
  mmdebstrap                 # scripts/debian-root.sh
  clang libclang-rt-14-dev   # the fuzz build
  clang-tidy                 # scripts/tidy.sh
  libbenchmark-dev           # the benchmarks, which the package build leaves out
  valgrind                   # the start-up benchmark's instruction counts
  stress-ng                  # the test bed's stress run (tests/cli/CliTestbedStress.sh)
  # the Ansible collection and its tests, built apart from the Debian packages
  ansible-core python3-voluptuous pylint python3-pycodestyle yamllint ansible-lint
  # the Windows build, its tests under Wine and its zip and MSI
  g++-mingw-w64-x86-64-posix googletest wine wine64 msitools wixl zip unzip icoutils fonts-wine
  groff-base xdotool imagemagick
)

wanted=$(sed -n '/^packages=(/,/^)/p' scripts/install-deps.sh | sed "1d;\$d; s/#.*//; s/'//g" | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
# The field with its continuation lines; versions, architectures, profiles
# and :any qualifiers dropped; alternatives as "a|b", as install-deps.sh
# names them.
build_depends=$(awk '/^Build-Depends:/ { on = 1; sub(/^Build-Depends:/, ""); print; next }
                     on && /^[ \t]/ { print; next }
                     { on = 0 }' debian/control |
  tr ',' '\n' | sed 's/([^)]*)//g; s/<[^>]*>//g; s/\[[^]]*\]//g; s/:any//g; s/[ \t]//g; /^$/d' |
  sed 's/^debhelper-compat$/debhelper/' | sort -u)

failures=0
for package in $build_depends; do
  if ! grep -qx -- "$package" <<<"$wanted"; then
    echo "check-build-depends: $package is a build dependency that scripts/install-deps.sh does not install" >&2
    failures=$((failures + 1))
  fi
done
for package in $wanted; do
  if ! grep -qx -- "$package" <<<"$build_depends" && [[ " ${not_for_building[*]} " != *" $package "* ]]; then
    echo "check-build-depends: scripts/install-deps.sh installs $package, which debian/control does not build-depend on" >&2
    failures=$((failures + 1))
  fi
done
for package in "${not_for_building[@]}"; do
  if grep -qx -- "$package" <<<"$build_depends"; then
    echo "check-build-depends: $package is listed as not needed for building, yet debian/control build-depends on it" >&2
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] && echo "check-build-depends: debian/control and scripts/install-deps.sh agree"
exit $((failures != 0))
