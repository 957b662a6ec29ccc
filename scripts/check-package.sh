#!/usr/bin/env bash
# Checks the Debian packages that scripts/package.sh put into build/packages/
# (or DIR):
# - each package's files (exactly the expected ones, with owners and modes)
#   and its control data; the dbgsym packages hold the programs' debug files;
# - the programs carry the release's version (tessaro-cli --version, the ELF
#   version note that the About window reads);
# - lintian at --pedantic on the binary and the source packages: no error,
#   warning or pedantic tag;
# - how many packages each pulls into a minimal Debian root (required
#   packages and apt), from apt's resolver on this machine's package lists;
#   nothing is downloaded or installed for that;
# - as root: install and purge in scratch roots (dpkg --root; nothing touches
#   this system): tessaro-cli alone, tessaro without tessaro-cli (refused),
#   both together, and the upgrade from the single package of 1.0.1.0;
# - the Ansible collection's tarball installs with ansible-galaxy.
#   check-package.sh [DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/packages}
version=$(dpkg-parsechangelog -SVersion)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
cli_deb=$dir/tessaro-cli_${version}_${arch}.deb
gui_deb=$dir/tessaro_${version}_${arch}.deb
changes=$dir/tessaro_${version}_${arch}.changes
for file in "$cli_deb" "$gui_deb" "$changes" "$dir/tessaro_${version}.dsc"; do
  [ -f "$file" ] || { echo "check-package: $file is missing; run scripts/package.sh" >&2; exit 1; }
done

failures=0
fail() { echo "check-package: $*" >&2; failures=$((failures + 1)); }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The rule goes where this system's udev reads rules.
udevdir=$(pkg-config --variable=udevdir udev 2>/dev/null || echo /usr/lib/udev)
cli_files=(
  "-rwxr-xr-x usr/bin/tessaro-cli"
  "-rw-r--r-- ${udevdir#/}/rules.d/70-tessaro.rules"
  "-rw-r--r-- usr/share/man/man1/tessaro-cli.1.gz"
  "-rw-r--r-- usr/share/metainfo/com.example.tessaro.cli.metainfo.xml"
  "-rw-r--r-- usr/share/bash-completion/completions/tessaro-cli"
  "-rw-r--r-- usr/share/zsh/vendor-completions/_tessaro-cli"
  "-rw-r--r-- usr/share/fish/vendor_completions.d/tessaro-cli.fish"
  "-rw-r--r-- usr/share/doc/tessaro-cli/copyright"
  "-rw-r--r-- usr/share/doc/tessaro-cli/changelog.gz"
)
gui_files=(
  "-rwxr-xr-x usr/bin/tessaro"
  "-rw-r--r-- usr/share/applications/com.example.Tessaro.desktop"
  "-rw-r--r-- usr/share/metainfo/com.example.Tessaro.metainfo.xml"
  "-rw-r--r-- usr/share/icons/hicolor/scalable/apps/com.example.Tessaro.svg"
  "-rw-r--r-- usr/share/man/man1/tessaro.1.gz"
  "-rw-r--r-- usr/share/doc/tessaro/copyright"
  "-rw-r--r-- usr/share/doc/tessaro/changelog.gz"
)
for size in 16 22 24 32 48 64 128 256; do
  gui_files+=("-rw-r--r-- usr/share/icons/hicolor/${size}x${size}/apps/com.example.Tessaro.png")
done

# check_files DEB ENTRY...: the package holds exactly these files and links
# ("<mode> <path>"), all owned by root.
check_files() {
  local deb=$1 listing actual wanted
  shift
  listing=$(dpkg-deb -c "$deb")
  actual=$(awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $1, $6 }' <<<"$listing" | sort)
  wanted=$(printf '%s\n' "$@" | sort)
  if [ "$actual" != "$wanted" ]; then
    fail "$(basename "$deb"): the files differ from the expected ones (< expected, > in the package):"
    diff <(echo "$wanted") <(echo "$actual") >&2 || true
  fi
  if awk '$2 != "root/root"' <<<"$listing" | grep -q .; then
    fail "$(basename "$deb"): files not owned by root/root"
  fi
}
check_files "$cli_deb" "${cli_files[@]}"
check_files "$gui_deb" "${gui_files[@]}"

# has FIELD-VALUE PACKAGE: the relation list holds PACKAGE (any version).
has() { grep -Eq "(^|, )$2( |,|$)" <<<"$1"; }
for deb in "$cli_deb" "$gui_deb"; do
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$(basename "$deb"): Architecture is not $arch"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$(basename "$deb"): Version is not $version"
done
# The command line: Qt Core, never Qt GUI or Widgets; it replaces the files
# that the single package of 1.0.1.0 held.
depends=$(dpkg-deb -f "$cli_deb" Depends)
for dependency in libqt6core6 libudev1; do
  has "$depends" "$dependency" || fail "tessaro-cli's Depends lacks $dependency: $depends"
done
for dependency in libqt6gui6 libqt6widgets6; do
  has "$depends" "$dependency" && fail "tessaro-cli depends on $dependency: $depends"
done
# Another architecture's packages may use it: it is called as a program.
[ "$(dpkg-deb -f "$cli_deb" Multi-Arch)" = foreign ] || fail "tessaro-cli is not Multi-Arch: foreign"
for field in Breaks Replaces; do
  [ "$(dpkg-deb -f "$cli_deb" $field)" = "tessaro (<< 1.1.0.0~)" ] || fail "tessaro-cli's $field is not 'tessaro (<< 1.1.0.0~)'"
done
# The window: this very tessaro-cli, Qt Widgets, and what Wayland sessions,
# the icon theme and the translations want.
depends=$(dpkg-deb -f "$gui_deb" Depends)
grep -Fq "tessaro-cli (= $version)" <<<"$depends" || fail "tessaro's Depends lacks 'tessaro-cli (= $version)': $depends"
has "$depends" libqt6widgets6 || fail "tessaro's Depends lacks libqt6widgets6: $depends"
recommends=$(dpkg-deb -f "$gui_deb" Recommends)
for recommendation in hicolor-icon-theme qt6-wayland qt6-translations-l10n; do
  has "$recommends" "$recommendation" || fail "tessaro's Recommends lacks $recommendation: $recommends"
done

# The programs as packaged: stripped, with their version, and a dbgsym
# package whose build ids are theirs.
extracted=$scratch/extracted
for deb in "$cli_deb" "$gui_deb"; do
  dpkg-deb -x "$deb" "$extracted"
done
IFS=. read -r major minor release build <<<"$version"
note_data=$(printf '%02x %02x %02x %02x %02x %02x %02x %02x' \
  $((minor & 255)) $((minor >> 8)) $((major & 255)) $((major >> 8)) \
  $((build & 255)) $((build >> 8)) $((release & 255)) $((release >> 8)))
for program in tessaro-cli tessaro; do
  binary=$extracted/usr/bin/$program
  if readelf -S "$binary" | grep -q '\.debug_info'; then
    fail "$program is not stripped"
  fi
  notes=$(readelf --notes --wide "$binary")
  if ! grep -A2 '\.note\.tessaro\.version' <<<"$notes" | grep -q "description data: $note_data"; then
    fail "$program's version note does not say $version (bytes $note_data):"$'\n'"$notes"
  fi
  build_id=$(sed -n 's/.*Build ID: *//p' <<<"$notes")
  dbgsym=$dir/${program}-dbgsym_${version}_${arch}.deb
  if [ ! -f "$dbgsym" ]; then
    fail "$(basename "$dbgsym") is missing"
  elif [ "$(dpkg-deb -f "$dbgsym" Build-Ids)" != "$build_id" ]; then
    fail "$(basename "$dbgsym") holds build ids '$(dpkg-deb -f "$dbgsym" Build-Ids)', $program has '$build_id'"
  elif ! grep -q "usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug$" <<<"$(dpkg-deb -c "$dbgsym")"; then
    fail "$(basename "$dbgsym") lacks the debug file of $program"
  fi
done
if [ "$("$extracted/usr/bin/tessaro-cli" --version)" != "tessaro-cli $version" ]; then
  fail "tessaro-cli --version does not say $version"
fi
for page in tessaro-cli tessaro; do
  zcat "$extracted/usr/share/man/man1/$page.1.gz" | grep -q "Tessaro $version" ||
    fail "the man page $page(1) does not name version $version"
done

# Errors, warnings and pedantic tags fail; info tags are shown too. The
# .changes names the source package and all four binary ones.
# From dpkg 1.22.13 on, Priority: optional and Rules-Requires-Root: no are
# the defaults and lintian calls them redundant; Debian 12 needs both, and its
# lintian takes an override of those tags for an error.
suppress=()
for tag in redundant-priority-optional-field redundant-rules-requires-root-no-field; do
  if lintian-explain-tags "$tag" >/dev/null 2>&1; then suppress+=(--suppress-tags "$tag"); fi
done
if ! lintian --pedantic --display-info --fail-on error,warning,pedantic "${suppress[@]}" --info "$changes" \
  2> >(grep -v 'root privileges' >&2); then
  fail "lintian reports errors, warnings or pedantic tags"
fi

# Package counts: what installing packages with apt adds to a minimal Debian
# root (its Priority: required packages and apt, without Recommends, as a
# minimal debootstrap makes it). apt resolves against a dpkg status of that
# root taken from this machine's package lists, and writes no cache.
apt_state=$scratch/apt-state
mkdir -p "$apt_state"
simulate() {
  apt-get --simulate -q -o Dir::State::status="$1" -o Dir::State::extended_states="$apt_state/extended" \
    -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= -o Debug::NoLocking=true "${@:2}" |
    awk '/^Inst / { print $2 "=" substr($3, 2) }'
}
# "${debs[@]}" pulled with apt-get options "$@": prints the count and size;
# leaves the names in pulled_names.
pulled() {
  local -a pairs
  mapfile -t pairs < <(simulate "$apt_state/base" "$@" install "${debs[@]}")
  pulled_names=("${pairs[@]%%=*}")
  local total deb
  total=$(apt-cache show "${pairs[@]}" 2>/dev/null | awk '/^Installed-Size:/ { sum += $2 } END { print sum + 0 }')
  for deb in "${debs[@]}"; do
    total=$((total + $(dpkg-deb -f "$deb" Installed-Size)))
  done
  echo "${#pairs[@]} packages, $(((total + 512) / 1024)) MiB installed"
}
if apt-cache show libqt6core6 >/dev/null 2>&1; then
  : >"$apt_state/empty"
  mapfile -t required < <(apt-cache dumpavail | awk '/^Package:/ { name = $2 } /^Priority: required/ { print name }' | sort -u)
  mapfile -t base < <(simulate "$apt_state/empty" -o APT::Install-Recommends=false install "${required[@]}" apt)
  apt-cache show "${base[@]}" | awk '{ print } /^Package:/ { print "Status: install ok installed" }' >"$apt_state/base"
  echo "check-package: a minimal Debian root has ${#base[@]} packages" >&2
  for set in "tessaro-cli:$cli_deb" "tessaro and tessaro-cli:$cli_deb $gui_deb"; do
    debs=()
    for deb in ${set#*:}; do debs+=("$(realpath "$deb")"); done
    without=$(pulled -o APT::Install-Recommends=false)
    with=$(pulled -o APT::Install-Recommends=true)
    echo "check-package: ${set%%:*} add $with ($without without Recommends)" >&2
    if [ "${set%%:*}" = tessaro-cli ]; then
      for name in "${pulled_names[@]}"; do
        case $name in
          libqt6gui6 | libqt6widgets6 | libx11-6 | libwayland-client0 | libgl1) fail "tessaro-cli pulls the graphical library $name" ;;
        esac
      done
    fi
  done
else
  echo "check-package: no package lists (apt-get update), so the package counts are skipped" >&2
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "check-package: not root, so the installs into scratch roots are skipped" >&2
  if [ "$failures" -ne 0 ]; then exit 1; fi
  echo "check-package: the packages in $dir are fine"
  exit 0
fi

# new_root DIR: an empty root whose dpkg database holds the packages' outside
# dependencies, as this machine has them (the build needed them), so that
# dpkg checks Depends.
new_root() {
  local root=$1 admin=$1/var/lib/dpkg dependency
  mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
  touch "$admin/available"
  : >"$admin/status"
  for dependency in $( (dpkg-deb -f "$cli_deb" Depends; echo ,; dpkg-deb -f "$gui_deb" Depends) |
    tr ',' '\n' | sed 's/[|(].*//; s/ //g' | grep -v '^tessaro' | sort -u); do
    dpkg-query -s "$dependency" >>"$admin/status"
    echo >>"$admin/status"
    : >"$admin/info/$(dpkg-query -W -f='${binary:Package}' "$dependency").list"
  done
}
# The maintainer scripts run here, told by DPKG_ROOT that the target is
# another root, where they must leave the running udev alone.
in_root() { dpkg --root="$1" --log="$1/dpkg.log" --force-script-chrootless "${@:2}"; }
status() { dpkg-query --admindir="$1/var/lib/dpkg" -W -f='${Status}' "$2" 2>/dev/null || true; }
# installed ROOT PACKAGE FILES...: PACKAGE is installed and owns its files.
installed() {
  local root=$1 package=$2 entry
  shift 2
  [ "$(status "$root" "$package")" = "install ok installed" ] ||
    fail "$case: $package's status is '$(status "$root" "$package")'"
  for entry in "$@"; do
    [ -e "$root/${entry#* }" ] || fail "$case: not installed: ${entry#* }"
    owner=$(dpkg-query --admindir="$root/var/lib/dpkg" -S "/${entry#* }" 2>/dev/null | sed 's/:.*//')
    [ "$owner" = "$package" ] || fail "$case: /${entry#* } belongs to '$owner', not $package"
  done
}
# purged ROOT PACKAGE...: purging leaves no package and no file behind.
purged() {
  local root=$1 package left
  shift
  in_root "$root" --purge "$@" >/dev/null || fail "$case: dpkg --purge $* failed"
  for package in "$@"; do
    case $(status "$root" "$package") in
      "" | "unknown ok not-installed") ;;
      *) fail "$case: after purging, $package's status is '$(status "$root" "$package")'" ;;
    esac
  done
  left=$(find "$root" -path "$root/var/lib/dpkg" -prune -o ! -type d ! -name dpkg.log -print)
  [ -z "$left" ] || fail "$case: left behind after purging: $left"
}

case="tessaro-cli alone"
root=$scratch/cli
new_root "$root"
if in_root "$root" --install "$cli_deb" >/dev/null; then
  installed "$root" tessaro-cli "${cli_files[@]}"
  purged "$root" tessaro-cli
else
  fail "$case: dpkg --install failed"
fi

case="tessaro without tessaro-cli"
root=$scratch/gui
new_root "$root"
if in_root "$root" --install "$gui_deb" >/dev/null 2>&1; then
  fail "$case: dpkg installed tessaro without tessaro-cli"
fi
[ "$(status "$root" tessaro)" != "install ok installed" ] || fail "$case: tessaro is configured"
purged "$root" tessaro

case="both"
root=$scratch/both
new_root "$root"
if in_root "$root" --install "$cli_deb" "$gui_deb" >/dev/null; then
  installed "$root" tessaro-cli "${cli_files[@]}"
  installed "$root" tessaro "${gui_files[@]}"
  purged "$root" tessaro tessaro-cli
else
  fail "$case: dpkg --install failed"
fi

# The single package of 1.0.1.0 held both programs, the rule and the man
# pages; installing the two packages over it must take those files over.
case="upgrade from 1.0.1.0"
root=$scratch/upgrade
new_root "$root"
old=$scratch/old
mkdir -p "$old/DEBIAN"
for entry in "-rwxr-xr-x usr/bin/tessaro" "-rwxr-xr-x usr/bin/tessaro-cli" "${cli_files[1]}" \
  "-rw-r--r-- usr/share/man/man1/tessaro.1.gz" "-rw-r--r-- usr/share/man/man1/tessaro-cli.1.gz"; do
  install -D -m "$([ "${entry:3:1}" = x ] && echo 755 || echo 644)" /dev/null "$old/${entry#* }"
done
cat >"$old/DEBIAN/control" <<EOF
Package: tessaro
Version: 1.0.1.0
Architecture: $arch
Maintainer: Tessaro <tessaro@example.com>
Description: the single package of 1.0.1.0
EOF
dpkg-deb --root-owner-group --build "$old" "$scratch/tessaro_1.0.1.0.deb" >/dev/null
if ! in_root "$root" --install "$scratch/tessaro_1.0.1.0.deb" >/dev/null; then
  fail "$case: the package of 1.0.1.0 did not install"
# apt lets dpkg deconfigure the old package, which tessaro-cli breaks.
elif in_root "$root" --auto-deconfigure --install "$cli_deb" "$gui_deb" >/dev/null; then
  installed "$root" tessaro-cli "${cli_files[@]}"
  installed "$root" tessaro "${gui_files[@]}"
  purged "$root" tessaro tessaro-cli
else
  fail "$case: dpkg --install over 1.0.1.0 failed"
fi

# The Ansible collection beside the packages: the release's version, and it
# installs with ansible-galaxy as a fleet's control host would install it.
collection_version=$(sed -n 's/^\([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' <<<"$version")
collection=$dir/tessaro-wifi-$collection_version.tar.gz
if [ ! -f "$collection" ]; then
  fail "$collection is missing"
elif ! ansible-galaxy collection install "$collection" -p "$scratch/collections" >/dev/null 2>&1; then
  fail "$(basename "$collection") does not install with ansible-galaxy"
elif ! ANSIBLE_COLLECTIONS_PATH=$scratch/collections ansible-doc tessaro.wifi.config 2>/dev/null |
       grep -q 'OPTIONS'; then
  fail "$(basename "$collection"): ansible-doc shows no documentation of tessaro.wifi.config once installed"
fi

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "check-package: the packages in $dir are fine"
