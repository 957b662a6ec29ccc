#!/usr/bin/env bash
# Builds the Debian package build/packages/tessaro_<version>_<arch>.deb from a
# release build made with the distribution's hardening flags. Arguments go to
# the configure step, e.g. -DTESSARO_MAKER_WEB_ADDRESS=https://... ; JOBS sets
# the build's parallelism (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

source_dir=$PWD
build=build/package
root=$build/root
out=build/packages

# Debian's flags, with every hardening feature (bind-now included).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
# Reproducible: the man page's date and the archive's times come from the changelog.
release_date=$(sed -n 's/^ -- .*  //p' packaging/debian/changelog.in | head -n 1)
SOURCE_DATE_EPOCH=$(date -d "$release_date" +%s)
export SOURCE_DATE_EPOCH

cmake --preset release -B "$build" \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DTESSARO_BUILD_TESTS=OFF -DTESSARO_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_SHARED_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  "$@" >/dev/null
# The build log goes to standard error: standard output names the package.
cmake --build "$build" -j "${JOBS:-$(nproc)}" >&2

# Whatever the build installs, below the package root; programs stripped as
# Debian strips them (the About window's version note is a section of its own
# and stays).
rm -rf "$root"
DESTDIR="$source_dir/$root" cmake --install "$build" >/dev/null
find "$root/usr/bin" -type f -exec strip --remove-section=.comment --remove-section=.note {} +
find "$root/usr/share/man" -type f -name '*.[1-9]' -exec gzip -9n {} +
doc=$root/usr/share/doc/tessaro
install -d "$doc"
install -m 644 "$build/debian/copyright" "$doc/copyright"
gzip -9n -c "$build/debian/changelog" >"$doc/changelog.gz"
chmod 644 "$doc/changelog.gz"

install -d "$root/DEBIAN"
install -m 755 "$build/debian/postinst" "$build/debian/postrm" "$root/DEBIAN/"
(
  cd "$build"
  rm -f debian/substvars
  mapfile -t binaries < <(find root/usr/bin -type f)
  dpkg-shlibdeps -Tdebian/substvars "${binaries[@]}"
  dpkg-gencontrol -ptessaro -Proot -Tdebian/substvars -fdebian/files
)
(
  cd "$root"
  find . -type f ! -path './DEBIAN/*' -printf '%P\0' | LC_ALL=C sort -z | xargs -0 md5sum >DEBIAN/md5sums
)
chmod 644 "$root/DEBIAN/md5sums" "$root/DEBIAN/control"

version=$(dpkg-parsechangelog -l "$build/debian/changelog" -SVersion)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
mkdir -p "$out"
deb=$out/tessaro_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
