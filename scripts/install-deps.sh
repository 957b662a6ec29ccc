#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Tessaro needs.
# Idempotent: silent when everything is present.
set -euo pipefail

packages=(
  # toolchain and test frameworks
  cmake ninja-build g++ pkg-config clang libclang-rt-14-dev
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
  # the shell completions: bash-completion's directory and helpers; zsh and fish run their tests
  bash-completion zsh fish
  # HID access layer
  libudev-dev udev
  # emulated devices for tests and the demo
  umockdev libumockdev-dev libglib2.0-dev
  # a real X server without a display, for screenshots
  xvfb xauth
  # the window's catalogues (lupdate, lrelease, Qt6LinguistTools) and Qt's own
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  # what a screen reader sees: a private session bus, the accessibility bus
  # and its registry, and the client library the tree is read through
  dbus at-spi2-core python3-gi gir1.2-atspi-2.0
  # the Ansible collection: built, installed, documented and run by its tests;
  # what ansible-test's sanity tests of it run with, offline
  ansible-core python3-voluptuous pylint python3-pycodestyle yamllint
  # the Windows build: MinGW-w64 with the posix thread model, GoogleTest's
  # source, Wine to run the programs and tests, the zip and the MSI
  g++-mingw-w64-x86-64-posix googletest wine wine64 msitools wixl zip unzip
  # the programs' icon for Windows, from the renderings of the SVG
  icoutils
  # the window under Wine driven by X input, and its screenshot
  xdotool imagemagick
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
