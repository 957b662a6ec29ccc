#!/usr/bin/env bash
# What the collection's tarball holds, and that its documentation agrees with
# it: one version (the project's, galaxy.yml's in the tree and the tarball's),
# the LICENSE and the changelog in the form collections use, every
# version_added a release the changelog lists, and ansible-lint passing on
# the collection apart from its repository address, which a collection of
# ours has nowhere to point to yet.
# Usage: tarball.sh SOURCE_DIR PROJECT_VERSION TARBALL COLLECTIONS_PATH SCRATCH
set -euo pipefail
source_dir=$1 version=$2 tarball=$3 collections=$4 scratch=$5
python=/usr/bin/python3

rm -rf "$scratch"
mkdir -p "$scratch/unpacked" "$scratch/home"
export HOME=$scratch/home ANSIBLE_COLLECTIONS_PATH=$collections LC_ALL=C.UTF-8
tar -xzf "$tarball" -C "$scratch/unpacked"
cd "$scratch/unpacked"

failures=0
fail() {
  echo "tarball.sh: $*" >&2
  failures=$((failures + 1))
}

declared=$(sed -n 's/^version: *\([^ #]*\).*/\1/p' "$source_dir/ansible/galaxy.yml")
shipped=$("$python" -c 'import json, sys; print(json.load(sys.stdin)["collection_info"]["version"])' <MANIFEST.json)
project=$(sed -n 's/^\([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' <<<"$version")
if [ "$declared" != "$shipped" ] || [ "$shipped" != "$project" ]; then
  fail "galaxy.yml in the tree says $declared, the tarball $shipped, the project $project"
fi
for file in LICENSE changelogs/changelog.yaml; do
  [ -f "$file" ] || fail "the tarball holds no $file"
done
if [ -f LICENSE ] && ! cmp -s LICENSE "$source_dir/LICENSE"; then
  fail "the tarball's LICENSE is not the project's"
fi

# Every version_added, of a module or of an option, names a release.
docs=$scratch/docs.json
ansible-doc --json tessaro.wifi.config tessaro.wifi.info >"$docs"
if ! "$python" - "$docs" changelogs/changelog.yaml "$shipped" <<'PY'; then
import json, os, sys, yaml
docs = json.load(open(sys.argv[1]))
changelog = yaml.safe_load(open(sys.argv[2])) if os.path.exists(sys.argv[2]) else None
releases = set(str(name) for name in (changelog or {}).get('releases', {}))
problems = []
if sys.argv[3] not in releases:
    problems.append('changelogs/changelog.yaml lists no release %s' % sys.argv[3])
def walk(where, doc):
    added = doc.get('version_added')
    if added is not None and str(added) not in releases:
        problems.append('%s: version_added %s is no release of the changelog (%s)'
                        % (where, added, ', '.join(sorted(releases))))
    for name, option in (doc.get('options') or doc.get('suboptions') or {}).items():
        walk(where + '.' + name, option)
for module, doc in sorted(docs.items()):
    walk(module, doc['doc'])
for problem in problems:
    print('tarball.sh: ' + problem, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
  failures=$((failures + 1))
fi

# ansible-lint reads galaxy.yml, which a built collection replaces with
# MANIFEST.json: the tree's, with an address where the repository will be.
cp "$source_dir/ansible/galaxy.yml" galaxy.yml
echo 'repository: https://tessaro.invalid/tessaro' >>galaxy.yml
if ! ansible-lint --offline --nocolor -p >"$scratch/lint.log" 2>&1; then
  cat "$scratch/lint.log" >&2
  fail "ansible-lint finds fault with the collection (above)"
fi
exit $((failures > 0))
