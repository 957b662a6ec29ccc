#!/usr/bin/env bash
# Sets up a clone for work on Tessaro: git runs the project's hooks
# (scripts/git-hooks: commit-msg checks subject and body), and git blame
# skips the commits listed in .git-blame-ignore-revs.
set -euo pipefail
cd "$(dirname "$0")/.."
git config core.hooksPath scripts/git-hooks
git config blame.ignoreRevsFile .git-blame-ignore-revs
echo "setup-clone: hooks from scripts/git-hooks; blame skips .git-blame-ignore-revs"
