# bash completion for tessaro-cli                          -*- shell-script -*-
# Installed into bash-completion's directory, which loads it on first use;
# it relies on bash-completion's helpers (_init_completion, _filedir).

# The serial numbers of the devices present. `list` reads sysfs only and opens
# no device, so completing never sends anything to one. Serials that JSON had
# to escape are left out rather than offered wrongly.
_tessaro_cli_serials()
{
    "$1" list --json 2>/dev/null |
        command grep -o '"serial": *"[^"\\]*"' |
        command sed 's/^"serial": *"//; s/"$//' |
        command grep -v '^$'
}

# The options of one sub-command, including those that take a value.
_tessaro_cli_options()
{
    case $1 in
        list) echo --all --json ;;
        show) echo --json --show-password --timeout --wait ;;
        set)
            echo --all --ssid --password-stdin --password-file --no-password \
                --security --dhcp --ip --mask --dry-run --json --timeout --wait
            ;;
        export) echo --output --omit --force --timeout --wait ;;
        import) echo --all --dry-run --json --omit --addresses --timeout --wait ;;
        apply) echo --watch --json --omit --addresses --timeout --wait ;;
    esac
    echo --help
}

# Sets COMPREPLY to the words of the list $1 (one a line) that begin with
# $cur, shell quoting left to readline (-o filenames): names such as
# "WPA2 (AES)" hold blanks and parentheses.
_tessaro_cli_reply_lines()
{
    # What was typed, without its quoting (no eval: nothing typed is run).
    local word prefix=${cur#[\"\']}
    prefix=${prefix//\\/}
    COMPREPLY=()
    while IFS= read -r word; do
        [[ -n $word && $word == "$prefix"* ]] && COMPREPLY+=("$word")
    done <<<"$1"
    compopt -o filenames 2>/dev/null
}

_tessaro_cli()
{
    local cur prev words cword split
    _init_completion -s || return

    local commands="list show set export import apply help"
    if ((cword == 1)); then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '--help --version' -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    local command=${words[1]}
    case $command in
        help)
            ((cword == 2)) && COMPREPLY=($(compgen -W "${commands% help}" -- "$cur"))
            return
            ;;
        list | show | set | export | import | apply) ;;
        *) return ;;
    esac

    # The value of an option.
    case $prev in
        --ssid | --ip | --mask | --timeout | --wait)
            return
            ;;
        --password-file | --output | --addresses)
            _filedir
            return
            ;;
        --security)
            _tessaro_cli_reply_lines $'Open\nWEP (Open)\nWEP (Shared)\nWPA (TKIP)\nWPA (AES)\nWPA2 (AES)\nWPA2 (TKIP)\nWPA2 (MIXED)'
            return
            ;;
        --dhcp)
            COMPREPLY=($(compgen -W 'on off' -- "$cur"))
            return
            ;;
        --omit)
            # A comma-separated list: complete the last field, leave out those
            # already named.
            local done=${cur%"${cur##*,}"} field fields=""
            for field in ssid password security dhcp ip mask; do
                [[ ,$done == *,$field,* ]] || fields+=" $field"
            done
            COMPREPLY=($(compgen -P "$done" -W "$fields" -- "${cur##*,}"))
            compopt -o nospace 2>/dev/null
            return
            ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_tessaro_cli_options "$command")" -- "$cur"))
        return
    fi

    # The positional arguments given so far: words that are neither options
    # nor an option's value.
    local i positionals=0 all=false
    for ((i = 2; i < cword; i++)); do
        case ${words[i]} in
            --all) all=true ;;
            --ssid | --password-file | --security | --dhcp | --ip | --mask | --output | --omit | --addresses | --timeout | --wait)
                ((i++))
                ;;
            -*) ;;
            *) ((positionals++)) ;;
        esac
    done

    case $command in
        show | export)
            ((positionals == 0)) && _tessaro_cli_reply_lines "$(_tessaro_cli_serials "$1")"
            ;;
        set)
            ((positionals == 0)) && ! $all && _tessaro_cli_reply_lines "$(_tessaro_cli_serials "$1")"
            ;;
        import)
            # [DEVICE | --all] FILE: the first word may be either.
            if ((positionals == 0)) && ! $all; then
                _tessaro_cli_reply_lines "$(_tessaro_cli_serials "$1")"
                local serials=("${COMPREPLY[@]}")
                _filedir
                COMPREPLY+=("${serials[@]}")
            elif ((positionals == 0)) || { ! $all && ((positionals == 1)); }; then
                _filedir
            fi
            ;;
        apply)
            ((positionals == 0)) && _filedir
            ;;
    esac
} &&
    complete -F _tessaro_cli tessaro-cli

# ex: filetype=sh
