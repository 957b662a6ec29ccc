#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Tessaro needs.
# Idempotent: silent when everything is present. At the end it checks itself:
# dpkg-checkbuilddeps must find every build dependency of debian/control.
# An entry "a|b" is met by the first of a and b that apt offers (a package
# that moved between Debian releases).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # toolchain and test frameworks
  cmake ninja-build g++ pkgconf clang libclang-rt-14-dev
  # what dpkg-buildpackage assumes on every build machine
  build-essential
  # scripts/check-format.sh: the tracked sources and their format
  git clang-format
  # the static analysis that scripts/tidy.sh runs
  clang-tidy
  libgtest-dev libgmock-dev libbenchmark-dev
  # Qt 6 Widgets (its offscreen and xcb platform plugins come with it)
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-dejavu-core
  # validate the metainfo and the desktop entry; turn the man page sources into man pages
  appstream desktop-file-utils scdoc
  # draws the icon's raster sizes at build time
  librsvg2-bin
  # builds and checks the Debian packages
  dpkg-dev debhelper lintian
  # scripts/debian-root.sh: clean roots of other Debian releases to build in
  mmdebstrap
  # the shell completions: bash-completion's directory and helpers; zsh and fish run their tests
  bash-completion zsh fish
  # HID access layer
  libudev-dev udev
  # udev.pc, which names the rules directory: systemd-dev from Debian 13 on
  'systemd-dev|udev'
  # emulated devices for tests and the demo; the load for their stress run
  umockdev libumockdev-dev libglib2.0-dev stress-ng
  # a real X server without a display, for screenshots
  xvfb xauth
  # the window's catalogues (lupdate, lrelease, Qt6LinguistTools) and Qt's own
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  # what a screen reader sees: a private session bus, the accessibility bus
  # and its registry, and the client library the tree is read through
  dbus at-spi2-core python3-gi gir1.2-atspi-2.0
  # the GNOME style for Qt, which the width test runs under besides Fusion
  adwaita-qt6
  # the start-up benchmark's instruction counts (callgrind)
  valgrind
  # the Ansible collection: built, installed, documented and run by its tests;
  # what ansible-test's sanity tests of it run with, offline; ansible-lint on it
  ansible-core python3-voluptuous pylint python3-pycodestyle yamllint ansible-lint
  # the Windows build: MinGW-w64 with the posix thread model, GoogleTest's
  # source, Wine to run the programs and tests, the zip and the MSI
  g++-mingw-w64-x86-64-posix googletest wine wine64 msitools wixl zip unzip
  # the fonts Wine's own programs draw with, copied into each test prefix
  fonts-wine
  # renders tessaro-cli's man page as its --help text on Windows
  groff-base
  # the programs' icon for Windows, from the renderings of the SVG
  icoutils
  # the window under Wine driven by X input, and its screenshot
  xdotool imagemagick
)

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
updated=false
update() {
  if ! $updated; then
    "${sudo[@]}" apt-get update -qq
    updated=true
  fi
}
installed() { [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]; }
has_candidate() { [[ $(apt-cache policy "$1" 2>/dev/null) =~ Candidate:\ [^\(] ]]; }

# choose "a|b": sets chosen to a when it is installed, else to the first
# alternative that apt can install.
choose() {
  local alternatives
  IFS='|' read -r -a alternatives <<<"$1"
  chosen=${alternatives[0]}
  if installed "$chosen"; then
    return
  fi
  for _ in 1 2; do
    for chosen in "${alternatives[@]}"; do
      if has_candidate "$chosen"; then
        return
      fi
    done
    # No package lists yet (a fresh root): read them once and look again.
    update
  done
  echo "install-deps: apt offers none of ${alternatives[*]}" >&2
  exit 1
}

missing=()
for p in "${packages[@]}"; do
  if [[ $p == *'|'* ]]; then
    choose "$p"
    p=$chosen
  fi
  if ! installed "$p"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -ne 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  update
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The package build needs nothing more than what is installed now.
if ! unmet=$(dpkg-checkbuilddeps debian/control 2>&1); then
  echo "install-deps: after the installs, debian/control's build dependencies are still unmet:" >&2
  echo "$unmet" >&2
  exit 1
fi
