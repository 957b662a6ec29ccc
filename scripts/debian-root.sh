#!/usr/bin/env bash
# Builds the Debian packages in a clean root of a Debian release, as a sponsor
# or a build daemon would, and checks them there:
# - mmdebstrap makes a minimal build root (build-essential only) of SUITE
#   (bookworm, trixie, unstable, ...) in DIR (default build/roots/SUITE);
# - this checkout (what git would commit) is copied in, apt installs
#   debian/control's build dependencies and nothing else, and dpkg-checkbuilddeps
#   must then find nothing missing;
# - dpkg-buildpackage builds the packages and runs the test suite
#   (DEB_BUILD_OPTIONS is passed on; parallel= defaults to JOBS or 3);
# - lintian --pedantic: no error, warning or pedantic tag;
# - autopkgtest installs the packages just built and runs debian/tests in the
#   root (its null backend: the root is the test bed).
# The results stay in DIR/root/build/. Needs root (chroot, mounts) and the
# Debian mirror. An existing DIR is used again, as it is.
#   debian-root.sh SUITE [DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: debian-root.sh SUITE [DIR]" >&2; exit 2; }
suite=$1
root=$(realpath -m "${2:-build/roots/$suite}")
[ "$(id -u)" -eq 0 ] || { echo "debian-root.sh: needs root (mmdebstrap, chroot)" >&2; exit 2; }
for tool in mmdebstrap dpkg-parsechangelog; do
  command -v "$tool" >/dev/null || { echo "debian-root.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 2; }
done
version=$(dpkg-parsechangelog -SVersion)
started=$SECONDS

if [ ! -e "$root/etc/debian_version" ]; then
  # The mirror's snapshot may be older than its Valid-Until.
  mmdebstrap --variant=buildd --aptopt='Acquire::Check-Valid-Until "false"' "$suite" "$root"
fi

mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}" || true; done
}
trap cleanup EXIT
for fs in proc sys dev dev/pts; do
  if ! mountpoint -q "$root/$fs"; then
    mount --bind "/$fs" "$root/$fs"
    mounted+=("$root/$fs")
  fi
done

build=$root/root/build
rm -rf "$build"
mkdir -p "$build/tessaro-$version"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do
    if [ -e "$file" ] || [ -L "$file" ]; then printf '%s\0' "$file"; fi
  done |
  tar --null --files-from=- --create --file=- | tar --extract --file=- --directory="$build/tessaro-$version"

options=${DEB_BUILD_OPTIONS:-}
if [[ " $options " != *" parallel="* ]]; then
  options="${options:+$options }parallel=${JOBS:-3}"
fi
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive DEB_BUILD_OPTIONS="$options" VERSION="$version" bash -euo pipefail -c '
cd /root/build/tessaro-$VERSION
apt-get update -qq
apt-get build-dep -y -qq --no-install-recommends ./ >/dev/null
dpkg-checkbuilddeps
echo "debian-root: the build dependencies are installed" >&2
dpkg-buildpackage -us -uc
cd ..
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
lintian --version >/dev/null 2>&1 || apt-get install -y -qq --no-install-recommends lintian >/dev/null
# Priority: optional and Rules-Requires-Root: no are what dpkg assumes from
# 1.22.13 on, and newer lintian calls them redundant; Debian 12 needs both
# (without them its binary packages lack a priority and the build needs
# root), and its lintian would take an override of those tags for an error.
suppress=()
for tag in redundant-priority-optional-field redundant-rules-requires-root-no-field; do
  if lintian-explain-tags "$tag" >/dev/null 2>&1; then suppress+=(--suppress-tags "$tag"); fi
done
lintian --pedantic --display-info --fail-on error,warning,pedantic "${suppress[@]}" --info "tessaro_${VERSION}_$arch.changes"
echo "debian-root: lintian --pedantic is clean" >&2
apt-get install -y -qq --no-install-recommends autopkgtest >/dev/null
autopkgtest "tessaro-cli_${VERSION}_$arch.deb" "tessaro_${VERSION}_$arch.deb" "tessaro-$VERSION/" -- null
'
echo "debian-root: $suite: built, tested, lintian clean, autopkgtest passed ($((SECONDS - started)) s)"
