# bash completion for orbex-util: its subcommands, their options, the values an option takes, and
# the COM numbers of the ports the program lists (orbex-util ports).

# The words of the list $1 that begin with $2, one reply each.
_orbex_util_words()
{
    mapfile -t COMPREPLY < <(compgen -W "$1" -- "$2")
}

_orbex_util()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # bash splits --option=value at the '=': the option is then one word further back.
    if [[ $cur == "=" ]]; then
        cur=""
    elif [[ $prev == "=" ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi

    local subcommand="" word i
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
            ports | configure | send | find)
                subcommand=$word
                break
                ;;
        esac
    done

    local uart_rates="2400 4800 9600 14400 19200 38400 57600 115200 230400"
    local line_rates="1200 2400 4800 9600 14400 19200 38400 56000 57600 115200 230400"
    local line
    case $prev in
        --port)
            if [[ $cur == /* || $cur == .* ]]; then
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            else
                # The COM numbers of the ports the program lists; a device path works as well.
                local program=${COMP_WORDS[0]} coms=""
                while IFS=$'\t' read -r line _; do
                    coms+="$line "
                done < <("$program" ports 2>/dev/null)
                _orbex_util_words "$coms" "$cur"
            fi
            return
            ;;
        --baud) _orbex_util_words "$line_rates" "$cur"; return ;;
        --uart | --demo-uart) _orbex_util_words "$uart_rates" "$cur"; return ;;
        --parity) _orbex_util_words "none odd even mark space" "$cur"; return ;;
        --data-bits) _orbex_util_words "7 8" "$cur"; return ;;
        --stop-bits) _orbex_util_words "1 2" "$cur"; return ;;
        --flow) _orbex_util_words "none xonxoff rtscts dtrdsr" "$cur"; return ;;
        --power) _orbex_util_words "-20dBm -10dBm -5dBm 0dBm" "$cur"; return ;;
        --rate) _orbex_util_words "250kbps 1Mbps" "$cur"; return ;;
        --channel) _orbex_util_words "$(seq -w 0 85)" "$cur"; return ;;
        --length) _orbex_util_words "$(seq -w 1 26)" "$cur"; return ;;
        --rates)
            # A comma list: the rate being typed after the last comma.
            local done_part="" rate list=""
            [[ $cur == *,* ]] && done_part=${cur%,*},
            for rate in $line_rates; do
                list+="$done_part$rate "
            done
            compopt -o nospace 2>/dev/null
            _orbex_util_words "$list" "$cur"
            return
            ;;
        --record)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
            ;;
        --wait | --id | --scrollback-lines) return ;;
    esac

    local common="--demo --demo-uart --config-in-xdg --help"
    local line_options="--port --baud --parity --data-bits --stop-bits --flow"
    local options
    case $subcommand in
        "")
            if [[ $cur != -* ]]; then
                _orbex_util_words "ports configure send find" "$cur"
                return
            fi
            options="--demo --demo-uart --config-in-xdg --scrollback-lines --help --version"
            ;;
        ports) options="--json $common" ;;
        configure)
            options="--power --channel --rate --id --length --uart --defaults $line_options"
            options+=" --all --repeat --json --record $common"
            ;;
        send)
            if [[ $cur != -* ]]; then
                _orbex_util_words "factory-default show-settings show-commands" "$cur"
                return
            fi
            options="$line_options --wait --json --record $common"
            ;;
        find)
            options="--port --parity --data-bits --stop-bits --flow --rates --save --json --record"
            options+=" $common"
            ;;
    esac
    _orbex_util_words "$options" "$cur"
}

complete -F _orbex_util orbex-util
