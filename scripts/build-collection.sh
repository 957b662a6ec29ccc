#!/usr/bin/env bash
# Builds the Ansible collection tessaro.wifi (ansible/) into its tarball
# OUT_DIR/tessaro-wifi-<version>.tar.gz (OUT_DIR: the first argument, default
# build/packages, beside the Debian packages) and prints the tarball's path.
# The collection's version is the project's first three numbers (collections
# take major.minor.patch), so it never drifts from the programs it drives.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

out=${1:-build/packages}
version=$(sed -n 's/^project(tessaro VERSION \([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' CMakeLists.txt)
if [ -z "$version" ]; then
  echo "build-collection.sh: no project version in CMakeLists.txt" >&2
  exit 1
fi

# galaxy.yml names the version too, for a build by hand; it must be this one.
declared=$(sed -n 's/^version: *\([^ #]*\).*/\1/p' ansible/galaxy.yml)
if [ "$declared" != "$version" ]; then
  echo "build-collection.sh: ansible/galaxy.yml says version ${declared:-(none)}, the project is $version;" \
    "set version: $version there" >&2
  exit 1
fi

# What the tarball holds is what the repository holds, less the files
# galaxy.yml leaves out, plus the project's LICENSE, which the collection's
# files name.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp -R ansible "$stage/wifi"
rm -rf "$stage/wifi/tests/output"
find "$stage/wifi" -name __pycache__ -prune -exec rm -rf {} +
cp LICENSE "$stage/wifi/LICENSE"

mkdir -p "$out"
tarball="$out/tessaro-wifi-$version.tar.gz"
rm -f "$tarball"
ansible-galaxy collection build "$stage/wifi" --output-path "$out" >&2
test -f "$tarball"
echo "$tarball"
