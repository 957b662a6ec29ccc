#!/usr/bin/env bash
# ansible-test sanity on the collection, offline, with Debian's packages.
# Usage: sanity.sh COLLECTION_DIR SCRATCH_DIR
#
# ansible-test wants the collection at .../ansible_collections/tessaro/wifi
# and runs most tests in virtual environments into which it pip-installs
# pinned requirements from the network. Here there is no network: each such
# environment is made instead from Debian's Python with its system packages
# (ansible-core, pylint, pycodestyle, yamllint, voluptuous from
# scripts/install-deps.sh), in a HOME of its own so that nothing outside
# SCRATCH_DIR is touched. A requirement Debian lacks makes its test fail with
# the missing module named, never pass unseen.
set -euo pipefail
collection=$(cd "$1" && pwd)
scratch=$2
python=/usr/bin/python3

rm -rf "$scratch"
mkdir -p "$scratch/ansible_collections/tessaro" "$scratch/home"
cp -R "$collection" "$scratch/ansible_collections/tessaro/wifi"
rm -rf "$scratch/ansible_collections/tessaro/wifi/tests/output"
find "$scratch/ansible_collections/tessaro/wifi" -name __pycache__ -prune -exec rm -rf {} +
cd "$scratch/ansible_collections/tessaro/wifi"
export HOME=$scratch/home ANSIBLE_TEST_PREFER_PODMAN= LC_ALL=C.UTF-8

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

run
