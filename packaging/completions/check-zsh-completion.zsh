#!/usr/bin/env zsh
# Runs the zsh completion in a real interactive zsh (on a pseudo-terminal, with
# compinit) and checks what it offers for a table of command lines, then that
# it offers every option `tessaro-cli help COMMAND` lists. Runs inside the
# emulated-device test bed (tessaro-demo), so that DEVICE completes to its two
# serial numbers.
#   check-zsh-completion.zsh COMPLETION_DIR TESSARO_CLI
emulate -L zsh
zmodload zsh/zpty

completion_dir=${1:A}
cli=${2:A}
path=(${cli:h} $path)

work=$(mktemp -d)
home=$(mktemp -d)
trap 'rm -rf $work $home' EXIT
cd $work
print '{}' >master.json
mkdir stations

# The interactive shell: our completion first on fpath, every candidate that
# completion adds printed one a line between two NUL lines instead of a menu,
# and the shell gone once the completion is done.
cat >$home/.zshrc <<EOF
PS1=''
fpath=($completion_dir \$fpath)
autoload -Uz compinit && compinit -u -d $home/compdump
bindkey '^M' undefined
bindkey '^J' undefined
bindkey '^I' complete-word
compadd() {
  # Calls that only ask (-O, -A, -D) go through unchanged.
  if [[ \${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then
    builtin compadd "\$@"
    return
  fi
  local -a hits
  builtin compadd -A hits "\$@"
  (( \$#hits )) && print -rl -- \$hits
  builtin compadd "\$@"
}
_tessaro_null_line() { print -rn -- \$'\0\n' }
compprefuncs=(_tessaro_null_line)
comppostfuncs=(_tessaro_null_line exit)
EOF

# complete LINE: the candidates for LINE (the last word is being completed),
# sorted, one a line.
complete_line() {
  local line out
  local -a lines
  zpty tessaro "ZDOTDIR=$home zsh -d -i"
  zpty -w -n tessaro "$1"$'\t'
  # Read until the shell exits after the second marker.
  out=$(while zpty -r tessaro chunk; do print -rn -- $chunk; done) || true
  zpty -d tessaro
  out=${out//$'\r'/}
  lines=("${(@f)out}")
  local in=0 l
  for l in $lines; do
    if [[ $l == *$'\0'* ]]; then
      (( ++in > 1 )) && break
      continue
    fi
    (( in )) && print -r -- $l
  done | LC_ALL=C sort -u
}

integer failures=0
check() {
  local expected=${(F)${(ou)${(s:|:)1}}} actual
  actual=$(complete_line $2)
  if [[ $actual != $expected ]]; then
    print -r -- "FAIL: '$2' offered [${actual//$'\n'/|}], expected [${expected//$'\n'/|}]" >&2
    (( ++failures ))
  fi
}

serials='KV-20471|KV-20472'
check 'apply|export|help|import|list|set|show' 'tessaro-cli '
check 'set|show' 'tessaro-cli s'
check "$serials" 'tessaro-cli show '
check "$serials" 'tessaro-cli set --ssid Lab '
# As inserted: quoted for the shell.
check 'WPA2\ \(AES\)|WPA2\ \(MIXED\)|WPA2\ \(TKIP\)' 'tessaro-cli set --security WPA2'
# The fields after the last comma; zsh keeps what is before it.
check 'mask' 'tessaro-cli export --omit ip,m'
check 'off|on' 'tessaro-cli set --dhcp '
check 'master.json' 'tessaro-cli apply m'
check "$serials|master.json|stations" 'tessaro-cli import '

# Every option a sub-command's help lists is offered for it.
for command in list show set export import apply; do
  listed=$(tessaro-cli help $command | sed -n '/^Options:/,/^$/p' |
    grep -oE '^ +(-[A-Za-z], )?--[a-z][a-z-]*' | grep -oE -- '--[a-z-]+' | LC_ALL=C sort -u)
  offered=$(complete_line "tessaro-cli $command --")
  missing=$(comm -23 <(print -r -- $listed) <(print -r -- $offered))
  if [[ -z $listed || -n $missing ]]; then
    print -r -- "FAIL: $command: help lists options the completion does not offer: [${missing//$'\n'/ }]" >&2
    (( ++failures ))
  fi
done

if (( failures )); then
  print -r -- "$failures zsh completion check(s) failed" >&2
  exit 1
fi
print 'zsh completion: all checks passed'
