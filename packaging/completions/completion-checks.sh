# shellcheck shell=bash
# What the checks of the bash and the fish completion share, sourced by both.
# Each defines candidates WORD...: what its completion offers for the command
# line WORD..., whose last word is the one being completed, sorted, one a line.

failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Makes a directory of its own the current one, with files for the FILE
# arguments to complete to.
enter_work_directory() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cd "$work" || exit 1
  echo '{}' >master.json
  mkdir stations
}

# check "EXPECTED|..." WORD... : the candidates are exactly EXPECTED.
check() {
  local expected actual
  expected=$(tr '|' '\n' <<<"$1" | LC_ALL=C sort -u | sed '/^$/d')
  shift
  actual=$(candidates "$@")
  if [ "$actual" != "$expected" ]; then
    fail "'$*' offered [${actual//$'\n'/|}], expected [${expected//$'\n'/|}]"
  fi
}

# Every option a sub-command's help lists is offered for it.
check_help_options() {
  local command help listed offered missing
  for command in list show set export import apply; do
    help=$(tessaro-cli help "$command") || {
      fail "tessaro-cli help $command failed"
      continue
    }
    listed=$(sed -n '/^Options:/,/^$/p' <<<"$help" | grep -oE '^ +(-[A-Za-z], )?--[a-z][a-z-]*' | grep -oE -- '--[a-z-]+')
    offered=$(candidates tessaro-cli "$command" --)
    missing=$(comm -23 <(LC_ALL=C sort -u <<<"$listed") <(echo "$offered"))
    if [ -z "$listed" ] || [ -n "$missing" ]; then
      fail "$command: help lists options the completion does not offer: [${missing//$'\n'/ }]"
    fi
  done
}

# finish SHELL: says how the checks went, and exits with it.
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures $1 completion check(s) failed" >&2
    exit 1
  fi
  echo "$1 completion: all checks passed"
  exit 0
}
