#!/usr/bin/env bash
# ansible-test sanity on the collection, offline, with Debian's packages.
# Usage: sanity.sh COLLECTION_DIR CACHE_DIR
#
# ansible-test wants the collection at .../ansible_collections/tessaro/wifi
# and runs most tests in virtual environments into which it pip-installs
# pinned requirements from the network. Here there is no network: each such
# environment is made instead from Debian's Python with its system packages
# (ansible-core, pylint, pycodestyle, yamllint, voluptuous from
# scripts/install-deps.sh), in a HOME of its own below CACHE_DIR, where the
# environments are kept for the next run. A requirement Debian lacks makes its
# test fail with the missing module named, never pass unseen.
#
# The copy it tests lies outside any git work tree: inside one, ansible-test
# takes only the files git tracks there and, in a build directory git
# ignores, finds none and skips every test.
set -euo pipefail
collection=$(cd "$1" && pwd)
cache=$2
python=/usr/bin/python3

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/ansible_collections/tessaro" "$cache/home"
cp -R "$collection" "$scratch/ansible_collections/tessaro/wifi"
rm -rf "$scratch/ansible_collections/tessaro/wifi/tests/output"
find "$scratch/ansible_collections/tessaro/wifi" -name __pycache__ -prune -exec rm -rf {} +
cd "$scratch/ansible_collections/tessaro/wifi"
export HOME=$cache/home LC_ALL=C.UTF-8

run() {
  ansible-test sanity --local --python-interpreter "$python" --color no "$@"
}

# Seeds the environments one by one: --prime-venvs makes them without running
# a test and stops at the first whose pip step needs the network.
for _ in $(seq 1 40); do
  if log=$(run --prime-venvs 2>&1); then
    break
  fi
  venv=$(printf '%s\n' "$log" | sed -n 's/.* at "\(.*\)\/bin\/python" does not have pip available\..*/\1/p' | head -n 1)
  if [ -z "$venv" ]; then
    printf '%s\n' "$log" >&2
    echo "sanity.sh: ansible-test could not prepare its environments (see above)" >&2
    exit 1
  fi
  rm -rf "$venv"
  "$python" -m venv --system-site-packages --without-pip "$venv"
  # ansible-test's own notes: made (marker), nothing pip-installed, PyYAML with libyaml.
  echo '[]' >"$venv/meta.install.json"
  "$python" -c 'import yaml, json; print(json.dumps(yaml.__with_libyaml__))' >"$venv/meta.yaml.json"
  touch "$venv/marker.txt"
done

log=$scratch/sanity.log
status=0
run -v 2>&1 | tee "$log" || status=$?
if [ "$status" -ne 0 ]; then
  exit "$status"
fi
# A run that looked at nothing proves nothing.
if grep -q 'All targets skipped' "$log" || ! grep -q 'Running sanity test "validate-modules"' "$log"; then
  echo "sanity.sh: ansible-test found nothing of the collection to test" >&2
  exit 1
fi
