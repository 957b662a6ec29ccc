# fish completion for tessaro-cli

# The serial numbers of the devices present. `list` reads sysfs only and opens
# no device, so completing never sends anything to one. Serials that JSON had
# to escape are left out rather than offered wrongly.
function __tessaro_cli_serials
    set -l program (commandline -opc)[1]
    $program list --json 2>/dev/null | string match -r -g '"serial": *"([^"\\\\]+)"'
end

# True when the word being completed is where DEVICE stands: no positional
# argument yet (and, for set and import, no --all).
function __tessaro_cli_wants_device
    set -l words (commandline -opc)
    set -e words[1..2]
    set -l with_value --ssid --password-file --security --dhcp --ip --mask --output --omit --addresses --timeout --wait
    set -l skip 0
    for word in $words
        if test $skip -eq 1
            set skip 0
        else if contains -- $word $with_value
            set skip 1
        else if test "$word" = --all
            return 1
        else if not string match -q -- '-*' $word
            return 1
        end
    end
    return 0
end

# The value of --omit: fields separated by commas; those already named are
# not offered again.
function __tessaro_cli_omit
    set -l done (commandline -ct | string replace -r -- '^-[^=]*=' '' | string replace -r -- '[^,]*$' '')
    set -l named (string split , -- $done)
    for field in ssid password security dhcp ip mask
        contains -- $field $named; or echo $done$field
    end
end

set -l commands list show set export import apply help
complete -c tessaro-cli -f
complete -c tessaro-cli -n "not __fish_seen_subcommand_from $commands" -s h -l help -d 'Show the help'
complete -c tessaro-cli -n "not __fish_seen_subcommand_from $commands" -l version -d 'Show the version'
complete -c tessaro-cli -n "not __fish_seen_subcommand_from $commands" -a list -d 'List the devices (opens none)'
complete -c tessaro-cli -n "not __fish_seen_subcommand_from $commands" -a show -d 'Print the settings of one device'
complete -c tessaro-cli -n "not __fish_seen_subcommand_from $commands" -a set -d 'Change the named settings'
complete -c tessaro-cli -n "not __fish_seen_subcommand_from $commands" -a export -d 'Write the settings as JSON'
complete -c tessaro-cli -n "not __fish_seen_subcommand_from $commands" -a import -d 'Write the settings of an exported file'
complete -c tessaro-cli -n "not __fish_seen_subcommand_from $commands" -a apply -d 'Write a file to every device'
complete -c tessaro-cli -n "not __fish_seen_subcommand_from $commands" -a help -d 'Describe a command'
complete -c tessaro-cli -n "__fish_seen_subcommand_from help" -a "$commands[1..-2]"

set -l device_commands show set export import
complete -c tessaro-cli -n "__fish_seen_subcommand_from $device_commands; and __tessaro_cli_wants_device" \
    -a '(__tessaro_cli_serials)' -d 'Serial number'
complete -c tessaro-cli -n "__fish_seen_subcommand_from import apply" -F

complete -c tessaro-cli -n "__fish_seen_subcommand_from list show set export import apply" -s h -l help -d 'Show the help of this command'
complete -c tessaro-cli -n "__fish_seen_subcommand_from list set import" -l all -d 'Every device at once'
complete -c tessaro-cli -n "__fish_seen_subcommand_from list show set import apply" -l json -d 'Print JSON'
complete -c tessaro-cli -n "__fish_seen_subcommand_from show" -l show-password -d 'Print the pass phrase'
complete -c tessaro-cli -n "__fish_seen_subcommand_from set import" -l dry-run -d 'Report what would change, write nothing'
complete -c tessaro-cli -n "__fish_seen_subcommand_from show set export import apply" -l timeout -x -d 'Milliseconds to wait for a reply'
complete -c tessaro-cli -n "__fish_seen_subcommand_from show set export import apply" -l wait -x -d 'Seconds to wait for another program holding the device'

complete -c tessaro-cli -n "__fish_seen_subcommand_from set" -l ssid -x -d 'Network name'
complete -c tessaro-cli -n "__fish_seen_subcommand_from set" -l password-stdin -d 'Read the pass phrase from standard input'
complete -c tessaro-cli -n "__fish_seen_subcommand_from set" -l password-file -r -F -d 'Read the pass phrase from a file'
complete -c tessaro-cli -n "__fish_seen_subcommand_from set" -l no-password -d 'Clear the pass phrase'
complete -c tessaro-cli -n "__fish_seen_subcommand_from set" -l security -x -d 'Security mode' \
    -a "'Open' 'WEP (Open)' 'WEP (Shared)' 'WPA (TKIP)' 'WPA (AES)' 'WPA2 (AES)' 'WPA2 (TKIP)' 'WPA2 (MIXED)'"
complete -c tessaro-cli -n "__fish_seen_subcommand_from set" -l dhcp -x -a 'on off' -d 'Obtain the address by DHCP'
complete -c tessaro-cli -n "__fish_seen_subcommand_from set" -l ip -x -d 'IPv4 address'
complete -c tessaro-cli -n "__fish_seen_subcommand_from set" -l mask -x -d 'IPv4 net mask'

complete -c tessaro-cli -n "__fish_seen_subcommand_from export" -l output -r -F -d 'Write to a file (mode 0600)'
complete -c tessaro-cli -n "__fish_seen_subcommand_from export" -l force -d 'Replace a read-only file'
complete -c tessaro-cli -n "__fish_seen_subcommand_from export import apply" -l omit -x -d 'Leave these settings out' \
    -a '(__tessaro_cli_omit)'
complete -c tessaro-cli -n "__fish_seen_subcommand_from import apply" -l addresses -r -F -d 'Per-device addresses (serial to ip and mask)'
complete -c tessaro-cli -n "__fish_seen_subcommand_from apply" -l watch -d 'Keep running, configure each device plugged in'
