#!/usr/bin/env bash
# Builds what the Windows build links against, once per version, into a
# cache outside the checkout:
#   Qt (qtbase from Debian's source package, the same version as the host
#   tools installed here), shared, release: Core, Gui, Widgets, Test, the
#   windows platform plugin and the windowsvista style;
#   GoogleTest from Debian's /usr/src/googletest, static.
# Both are cross-built with cmake/mingw-w64-x86_64.cmake. Does nothing when
# the cache already holds them.
#
#   scripts/build-qt-windows.sh            build what is missing
#   scripts/build-qt-windows.sh --prefix   print the CMAKE_PREFIX_PATH to use
#
# JOBS sets the build's parallelism (default: all CPUs).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$here/cmake/mingw-w64-x86_64.cmake
triplet=x86_64-w64-mingw32

cache=${XDG_CACHE_HOME:-$HOME/.cache}/tessaro
# The cross Qt must match the host tools (moc, rcc, uic) it is built with.
qt_version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev)
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
qt_prefix=$cache/qt-$qt_version-$triplet
gtest_prefix=$cache/googletest-$gtest_version-$triplet

if [ "${1:-}" = --prefix ]; then
  echo "$qt_prefix;$gtest_prefix"
  exit 0
fi

jobs=${JOBS:-$(nproc)}
mkdir -p "$cache"
# Two builds at once would share the work directories.
exec 9>"$cache/.lock"
flock 9

log() { echo "build-qt-windows: $*" >&2; }

# Repeats the machine's Debian entries as deb-src in a private list, so that
# apt-get source works without touching the system's sources or lists.
private_sources() {
  local dir=$1
  mkdir -p "$dir/sources.list.d" "$dir/lists/partial" "$dir/cache/archives/partial"
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    sed -e 's/^Types:.*/Types: deb-src/' "$f" >"$dir/sources.list.d/$(basename "$f")"
  done
  if [ -f /etc/apt/sources.list ]; then
    sed -n -e 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list >"$dir/sources.list.d/system.list"
  fi
}

apt_private() {
  local dir=$1
  shift
  apt-get -o Dir::Etc::SourceList=/dev/null \
    -o Dir::Etc::SourceParts="$dir/sources.list.d" \
    -o Dir::State::Lists="$dir/lists" \
    -o Dir::Cache="$dir/cache" \
    -o APT::Sandbox::User=root "$@"
}

build_qt() {
  local work=$cache/work-qt-$qt_version
  rm -rf "$work"
  mkdir -p "$work"
  local start=$SECONDS
  log "fetching qt6-base $qt_version"
  private_sources "$work/apt"
  apt_private "$work/apt" update -qq
  (cd "$work" && apt_private "$work/apt" source -qq "qt6-base=$qt_version" >/dev/null 2>"$work/source.log") || {
    cat "$work/source.log" >&2
    exit 1
  }
  local src
  src=$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)
  [ -n "$src" ] || {
    log "no source tree after apt-get source"
    exit 1
  }

  log "configuring"
  local systemlibs=()
  local lib
  for lib in zlib pcre2 png jpeg harfbuzz freetype doubleconversion libb2 textmarkdownreader; do
    systemlibs+=("-DFEATURE_system_$lib=OFF")
  done
  # INPUT_opengl=no rather than FEATURE_opengl=OFF, which breaks the platform
  # plugin; direct2d off needs directwrite3 off, or qwindows.dll does not
  # link; the repacked source lacks the wintab header tablet events need.
  cmake -S "$src" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=ON \
    -DCMAKE_INSTALL_PREFIX="$work/install" \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_gui=ON -DFEATURE_widgets=ON -DFEATURE_testlib=ON \
    -DFEATURE_style_windowsvista=ON \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_vulkan=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF \
    -DFEATURE_xml=OFF -DFEATURE_zstd=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF \
    -DINPUT_opengl=no \
    -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF \
    -DFEATURE_tabletevent=OFF \
    "${systemlibs[@]}" >"$work/configure.log" 2>&1 || {
    tail -n 40 "$work/configure.log" >&2
    exit 1
  }
  log "configured in $((SECONDS - start)) s; building with $jobs jobs"
  cmake --build "$work/build" -j "$jobs" >"$work/build.log" 2>&1 || {
    grep -B2 -A20 -m3 'FAILED:' "$work/build.log" >&2 || tail -n 40 "$work/build.log" >&2
    exit 1
  }
  cmake --install "$work/build" --strip >/dev/null
  # The prefix appears whole or not at all.
  mv "$work/install" "$qt_prefix"
  rm -rf "$work"
  log "Qt $qt_version in $qt_prefix after $((SECONDS - start)) s"
}

build_gtest() {
  local work=$cache/work-googletest-$gtest_version
  rm -rf "$work"
  local start=$SECONDS
  cmake -S /usr/src/googletest -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_INSTALL_PREFIX="$work/install" >"$work.log" 2>&1 || {
    tail -n 40 "$work.log" >&2
    exit 1
  }
  cmake --build "$work/build" -j "$jobs" >>"$work.log" 2>&1 || {
    tail -n 40 "$work.log" >&2
    exit 1
  }
  cmake --install "$work/build" >/dev/null
  mv "$work/install" "$gtest_prefix"
  rm -rf "$work" "$work.log"
  log "GoogleTest $gtest_version in $gtest_prefix after $((SECONDS - start)) s"
}

[ -d "$gtest_prefix" ] || build_gtest
[ -d "$qt_prefix" ] || build_qt
