#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh built: its files (exactly
# the expected ones, with their owners and modes), its control data, lintian
# (no errors, no warnings), and, when run as root, that it installs and
# removes cleanly in a scratch root (dpkg --root; nothing touches this system).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/package
deb=${1:-$(ls build/packages/tessaro_*.deb)}
failures=0
fail() { echo "check-package: $*" >&2; failures=$((failures + 1)); }

# The rule goes where this system's udev reads rules.
udevdir=$(pkg-config --variable=udevdir udev 2>/dev/null || echo /usr/lib/udev)
expected=(
  "-rwxr-xr-x usr/bin/tessaro"
  "-rw-r--r-- ${udevdir#/}/rules.d/70-tessaro.rules"
  "-rw-r--r-- usr/share/applications/com.example.Tessaro.desktop"
  "-rw-r--r-- usr/share/metainfo/com.example.Tessaro.metainfo.xml"
  "-rw-r--r-- usr/share/icons/hicolor/scalable/apps/com.example.Tessaro.svg"
  "-rw-r--r-- usr/share/man/man1/tessaro.1.gz"
  "-rw-r--r-- usr/share/doc/tessaro/copyright"
  "-rw-r--r-- usr/share/doc/tessaro/changelog.gz"
)
# The command-line program, once the build has it.
if cmake --build "$build" --target help 2>/dev/null | grep -q '^tessaro-cli:'; then
  expected+=("-rwxr-xr-x usr/bin/tessaro-cli" "-rw-r--r-- usr/share/man/man1/tessaro-cli.1.gz")
fi

# Every file and link in the package, as "<mode> <path>", and their owners.
listing=$(dpkg-deb -c "$deb")
actual=$(awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $1, $6 }' <<<"$listing" | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [ "$actual" != "$wanted" ]; then
  fail "the files differ from the expected ones (< expected, > in the package):"
  diff <(echo "$wanted") <(echo "$actual") >&2 || true
fi
if awk '$2 != "root/root"' <<<"$listing" | grep -q .; then
  fail "files not owned by root/root"
fi

control=$(dpkg-deb -f "$deb")
depends=$(dpkg-deb -f "$deb" Depends)
for dependency in udev libqt6widgets6 libudev1; do
  grep -Eq "(^|, )$dependency( |,|$)" <<<"$depends" || fail "Depends lacks $dependency: $depends"
done
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg-architecture -qDEB_HOST_ARCH)" ] || fail "wrong Architecture in: $control"

# Errors and warnings fail; every tag down to pedantic is shown for the record.
if ! lintian --fail-on error,warning --display-level '>=pedantic' --info "$deb" 2> >(grep -v 'root privileges' >&2); then
  fail "lintian reports errors or warnings"
fi

if [ "$(id -u)" -eq 0 ]; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  admin=$scratch/var/lib/dpkg
  mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
  touch "$admin/available"
  # The package's dependencies count as installed, in the versions this
  # machine has (the build needed them), so that dpkg checks Depends too.
  : >"$admin/status"
  for dependency in $(tr ',' '\n' <<<"$depends" | sed 's/[|(].*//; s/ //g'); do
    dpkg-query -s "$dependency" >>"$admin/status"
    echo >>"$admin/status"
    : >"$admin/info/$(dpkg-query -W -f='${binary:Package}' "$dependency").list"
  done
  # The maintainer scripts run here, told by DPKG_ROOT that the target is
  # another root, where they must leave the running udev alone.
  dpkg_scratch=(dpkg --root="$scratch" --log="$scratch/dpkg.log" --force-script-chrootless)
  if ! "${dpkg_scratch[@]}" --install "$deb" >/dev/null; then
    fail "dpkg --install into a scratch root failed"
  else
    status=$(dpkg-query --admindir="$admin" -W -f='${Status}' tessaro)
    [ "$status" = "install ok installed" ] || fail "after installing, the status is '$status'"
    for entry in "${expected[@]}"; do
      [ -e "$scratch/${entry#* }" ] || fail "not installed: ${entry#* }"
    done
    if ! "${dpkg_scratch[@]}" --purge tessaro >/dev/null; then
      fail "dpkg --purge in the scratch root failed"
    fi
    status=$(dpkg-query --admindir="$admin" -W -f='${Status}' tessaro 2>/dev/null || true)
    [ -z "$status" ] || [ "$status" = "unknown ok not-installed" ] || fail "after purging, the status is '$status'"
    left=$(find "$scratch" -path "$admin" -prune -o ! -type d ! -name dpkg.log -print)
    [ -z "$left" ] || fail "left behind after purging: $left"
  fi
else
  echo "check-package: not root, so the install and removal in a scratch root are skipped" >&2
fi

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "check-package: $deb is fine"
