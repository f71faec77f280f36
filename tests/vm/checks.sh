#!/bin/bash
# The checks of the guest lane (tools/vmtest), run inside the guest with the host's own bash and
# the freshly built program, against the guest kernel's real serial drivers: ftdi_sio for the USB
# adapters (their far sides are the host's simulated modules) and the 8250 driver for a 16550 with
# nothing attached. Each check reports PASS or FAIL to the host, which prints it.
# Usage (by the guest's init): checks.sh BUILD_DIR
set -u
build=$1
util=$build/orbex-util
rate_reader=$build/tests/vm/orbex-vm-line-rate
window_test=$build/tests/vm/tst_vmwindow

# The guest's hardware, as tools/vmtest starts it: adapters 0 to 3 with the serial numbers
# ORBEX0 to ORBEX3, 3 left unplugged at start; ttyS0 the kernel's console; ttyS1 a 16550 with
# nothing on its line; ttyS2 a 16550 whose far side is the host's (CTS low for good); ttyS3 the
# kernel's placeholder for a UART it did not find.
adapters=4
late_adapter=3
uart=/dev/ttyS1
uart_name="serial (COM2)"

# The control channel to the host: one request a line, one answer a line.
for port in /sys/class/virtio-ports/*; do
    [ "$(cat "$port/name" 2>/dev/null)" = org.orbex.vmtest ] && control=/dev/${port##*/}
done
exec {CONTROL}<>"$control"
export ORBEX_VM_CONTROL_FD=$CONTROL
# Nothing of the checks goes to the kernel's console (ttyS0): one check is that nothing does.
exec >/tmp/checks.log 2>&1
ask() {
    printf '%s\n' "$*" >&"$CONTROL"
    IFS= read -r reply <&"$CONTROL"
    reply=${reply%$'\r'}
}
report() { # report PASS|FAIL NAME [DETAIL]
    ask "result $1 $2${3:+ :: $3}"
}
# check NAME COMMAND...: runs the command; it passes when it returns 0. The command may leave a
# figure or the reason for a failure in $detail.
check() {
    local name=$1
    shift
    detail=""
    if "$@"; then report PASS "$name" "$detail"; else report FAIL "$name" "$detail"; fi
}

# A sandbox as a user's: no ports folder of links, the record and config.ini in /tmp.
export XDG_DATA_HOME=/tmp/data XDG_CONFIG_HOME=/tmp/config HOME=/root
mkdir -p /tmp/work /tmp/data /tmp/config
cd /tmp/work || exit 1

# The device of adapter N, through the link udev would make for it.
by_id() { echo "/dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_ORBEX$1-if00-port0"; }
tty_of() { readlink -f "$(by_id "$1")"; }
# The COM number a ttyUSB device has by default (ttyUSB0 is COM33); 0 for anything else.
com_of() { [[ $1 =~ ^/dev/ttyUSB([0-9]+)$ ]] && echo $((33 + BASH_REMATCH[1])) || echo 0; }
wait_for() { # wait_for SECONDS COMMAND...: true once the command is
    local until=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -lt $until ] || return 1
        sleep 0.1
    done
}
device_present() { [ -e "$(by_id "$1")" ]; }
device_gone() { [ ! -e "$(by_id "$1")" ]; }
no_locks() {
    local locks
    locks=$(ls /run/lock/LCK..* 2>/dev/null)
    [ -z "$locks" ] || { detail="left locked: $locks"; return 1; }
}

# ---- Discovery ----

ports_listing() {
    "$util" ports >/tmp/ports.out 2>/tmp/ports.err || { detail="exit $?: $(cat /tmp/ports.err)"; return 1; }
}
ports_show_adapters() {
    local n tty number missing=""
    for n in $(seq 0 $((adapters - 1))); do
        [ "$n" = "$late_adapter" ] && continue
        tty=$(tty_of "$n")
        number=$(com_of "$tty")
        grep -qxF "COM$number	$tty	QEMU USB SERIAL (COM$number)" /tmp/ports.out ||
            missing+=" $tty"
    done
    [ -z "$missing" ] || detail="not listed as expected:$missing; listed: $(tr '\t\n' ' ;' </tmp/ports.out)"
    [ -z "$missing" ]
}
ports_show_uart() {
    grep -qxF "COM2	$uart	$uart_name" /tmp/ports.out &&
        grep -qxF "COM3	/dev/ttyS2	serial (COM3)" /tmp/ports.out ||
        { detail="listed: $(tr '\t\n' ' ;' </tmp/ports.out)"; return 1; }
}
ports_leave_out_console_and_placeholders() {
    local listed
    listed=$(grep -E '/dev/ttyS(0|3)	' /tmp/ports.out)
    [ -z "$listed" ] || { detail="listed: $listed"; return 1; }
    # Three adapters plugged and the two 16550s.
    [ "$(wc -l </tmp/ports.out)" -eq $((adapters + 1)) ] ||
        { detail="$(wc -l </tmp/ports.out) ports listed: $(tr '\t\n' ' ;' </tmp/ports.out)"; return 1; }
}

# ---- Line settings as the driver reports them back ----

# The stty words each setting must show.
parity_words() {
    case $1 in
    none) echo "-parenb" ;;
    odd) echo "parenb parodd -cmspar" ;;
    even) echo "parenb -parodd -cmspar" ;;
    mark) echo "parenb parodd cmspar" ;;
    space) echo "parenb -parodd cmspar" ;;
    esac
}
flow_words() {
    case $1 in
    none | dtrdsr) echo "-crtscts -ixon -ixoff" ;; # the kernel has no DTR/DSR flow of its own
    rtscts) echo "crtscts -ixon -ixoff" ;;
    xonxoff) echo "-crtscts ixon ixoff" ;;
    esac
}
# What the driver reports for DEVICE, as "RATE word word ...".
line_report() {
    local rate settings
    rate=$("$rate_reader" "$1") || return 1
    settings=$(stty -F "$1" -a) || return 1
    echo "$rate $(echo "$settings" | tr ' ;\n' '\n\n\n' | grep -xE -- '-?(parenb|parodd|cmspar|cs[5-8]|cstopb|crtscts|ixon|ixoff)' | tr '\n' ' ')"
}
matches() { # matches REPORT RATE WORDS...
    local report=" $1 " rate=$2 word
    shift 2
    [[ $report == " $rate "* ]] || return 1
    for word in "$@"; do [[ $report == *" $word "* ]] || return 1; done
}
# line_setting DEVICE RATE PARITY DATA STOP FLOW: the program holds the port with these settings
# while a second process reads them back from the driver.
line_setting() {
    local device=$1 rate=$2 parity=$3 data=$4 stop=$5 flow=$6 pid seen="" report="" status
    local expected=(cs"$data" $(parity_words "$parity") $(flow_words "$flow"))
    [ "$stop" = 2 ] && expected+=(cstopb) || expected+=(-cstopb)
    "$util" send show-settings --port "$device" --baud "$rate" --parity "$parity" \
        --data-bits "$data" --stop-bits "$stop" --flow "$flow" --wait 2 >/tmp/line.out 2>/tmp/line.err &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        report=$(line_report "$device")
        if matches "$report" "$rate" "${expected[@]}"; then
            seen=yes
            break
        fi
        sleep 0.05
    done
    wait "$pid"
    status=$?
    detail="driver reports: $report"
    [ -n "$seen" ] || { detail="never seen while held ($rate ${expected[*]}); $detail; exit $status: $(head -2 /tmp/line.err | tr '\n' ' ')"; return 1; }
    # Set and read back by the program too: 0 acknowledged, 1 silent line; 3 would be refused.
    [ "$status" -le 1 ] || { detail="exit $status: $(head -2 /tmp/line.err | tr '\n' ' ')"; return 1; }
}
line_rows=(
    # rate   parity data stop flow
    "1200    none   8    1    none"
    "2400    odd    7    2    xonxoff"
    "4800    even   8    2    rtscts"
    "9600    mark   7    1    dtrdsr"
    "14400   space  8    1    none"
    "19200   none   7    2    rtscts"
    "38400   odd    8    1    xonxoff"
    "56000   even   7    1    none"
    "57600   mark   8    2    rtscts"
    "115200  space  7    2    dtrdsr"
    "230400  mark   8    1    xonxoff"
)

# A rate the driver cannot set is refused with the message naming it, and the port is left as it
# was: the 16550's clock (1.8432 MHz) divides down to 115,200 bit/s at most.
line_refused() {
    local device=$1 rate=$2 before after status
    before="$("$rate_reader" "$device") $(stty -F "$device" -g)"
    "$util" send show-settings --port "$device" --baud "$rate" --wait 0.5 >/dev/null 2>/tmp/refused.err
    status=$?
    after="$("$rate_reader" "$device") $(stty -F "$device" -g)"
    detail=$(tail -1 /tmp/refused.err)
    [ "$status" -eq 3 ] || { detail="exit $status: $detail"; return 1; }
    grep -qxF "$device refused a line setting: a rate of $rate bit/s." /tmp/refused.err || return 1
    [ "$before" = "$after" ] || { detail="before: $before; after: $after"; return 1; }
}

# The port's own settings, rate included, are back once the program has let it go.
settings_put_back() {
    local device=$1 before after status
    stty -F "$device" 4800 cs7 parenb parodd cstopb ixon -crtscts || return 1
    before="$("$rate_reader" "$device") $(stty -F "$device" -g)"
    "$util" send show-settings --port "$device" --baud 56000 --wait 0.5 >/dev/null 2>/tmp/restore.err
    status=$?
    after="$("$rate_reader" "$device") $(stty -F "$device" -g)"
    [ "$status" -le 1 ] || { detail="exit $status: $(cat /tmp/restore.err)"; return 1; }
    [ "$before" = "$after" ] || { detail="before: $before; after: $after"; return 1; }
}

# ---- Pacing at the far side ----

pacing_default_run() {
    local device status
    device=$(tty_of 0)
    ask "clear 0"
    "$util" configure --defaults --port "$device" >/tmp/pacing.out 2>/tmp/pacing.err
    status=$?
    ask "pacing 0"
    detail=${reply#* }
    [ "$status" -eq 0 ] || { detail="exit $status: $(cat /tmp/pacing.err); $detail"; return 1; }
    [[ $reply == ok* ]] && [[ $detail == "60 bytes;"* ]]
}

# ---- Sent means it left the UART: the second 16550, whose far side holds the line ----

# The 8250 driver takes a write into its transmit buffer at once, whatever the flow control: a
# line counts as sent only once that buffer has run empty. ttyS2's far side is a pseudo-terminal
# of the host, so the UART reads CTS as low for good; under XON/XOFF the far side sends XOFF as
# the first byte arrives.
held_uart=/dev/ttyS2
uart_tx() { sed -n 's/^2:.* tx:\([0-9]*\).*/\1/p' /proc/tty/driver/serial; }
# held_line KIND FLOW MODE: KIND (configure, send or find) on ttyS2 with FLOW, its far side in
# MODE: at most the one byte before the hold leaves the UART, the run stops as a write that timed
# out (exit 5), and neither the JSON nor the record lists a command.
held_line() {
    local kind=$1 flow=$2 mode=$3 before after status
    ask "uart $mode"
    rm -f /tmp/held.csv
    before=$(uart_tx)
    case $kind in
    configure) "$util" configure --defaults --port "$held_uart" --flow "$flow" --json --record /tmp/held.csv ;;
    send) "$util" send show-settings --port "$held_uart" --flow "$flow" --json --record /tmp/held.csv ;;
    find) "$util" find --port "$held_uart" --flow "$flow" --rates 115200 --json --record /tmp/held.csv ;;
    esac >/tmp/held.out 2>/tmp/held.err
    status=$?
    after=$(uart_tx)
    detail="exit $status; $((after - before)) bytes on the UART; $(tail -1 /tmp/held.err)"
    [ "$status" -eq 5 ] || return 1
    [ $((after - before)) -le 1 ] || return 1
    grep -q 'write timed out after 1 s' /tmp/held.out /tmp/held.err ||
        { detail="$detail; $(head -c 300 /tmp/held.out)"; return 1; }
    ! grep -q '"commands":\["' /tmp/held.out || { detail="$detail; listed: $(head -c 300 /tmp/held.out)"; return 1; }
    grep -qF ',,write failed,' /tmp/held.csv ||
        { detail="$detail; record: $(tail -1 /tmp/held.csv 2>/dev/null | tr '\r' ' ')"; return 1; }
}
# XOFF released within the second: the line leaves, the module answers, and the run goes on.
xoff_released() {
    local before after status
    ask "uart xoff 300"
    before=$(uart_tx)
    "$util" configure --defaults --port "$held_uart" --flow xonxoff >/tmp/xon.out 2>/tmp/xon.err
    status=$?
    after=$(uart_tx)
    ask "uart-pacing"
    detail="exit $status; $((after - before)) bytes on the UART; ${reply#* }"
    [ "$status" -eq 0 ] && [ $((after - before)) -eq 60 ]
}
# The pacing as the 16550's far side sees it, the wait for the output queue included.
uart_pacing() {
    local status
    ask "uart module"
    "$util" configure --defaults --port "$held_uart" >/tmp/uartpacing.out 2>/tmp/uartpacing.err
    status=$?
    ask "uart-pacing"
    detail=${reply#* }
    [ "$status" -eq 0 ] || { detail="exit $status: $(cat /tmp/uartpacing.err); $detail"; return 1; }
    [[ $reply == ok* ]] && [[ $detail == "60 bytes;"* ]]
}

# ---- Unplug and re-plug ----

# Adapter 1 pulled as the third command's fifth byte reaches its far side: two lines went out
# whole, half a second before.
unplug_mid_run() {
    local device status since
    device=$(tty_of 1)
    rm -f /tmp/unplug.csv
    ask "clear 1"
    ask "unplug-after 1 25"
    "$util" configure --defaults --port "$device" --record /tmp/unplug.csv >/tmp/unplug.out 2>/tmp/unplug.err
    status=$?
    ask "since-unplug 1"
    since=${reply#ok }
    unplug_report_ms=$since
    detail="reported ${since} ms after the pull"
    [ "$status" -eq 4 ] || { detail="exit $status (4 expected): $(tr '\n' ' ' </tmp/unplug.err); $detail"; return 1; }
    [[ $reply == ok* ]] && [ "$since" -le 3000 ]
}
unplug_record() {
    grep -qF ",ORBEXPW03|ORBEXCH00,port lost," /tmp/unplug.csv ||
        { detail="record: $(tail -c 400 /tmp/unplug.csv | tr '\r\n' '  ')"; return 1; }
}
plug_back() { # plug_back N
    ask "plug $1"
    [ "$reply" = ok ] && wait_for 20 device_present "$1"
}

# --repeat on adapter 2 through its by-id link: the adapter goes away and comes back, under its
# own ttyUSB number and then under another one.
repeat_output() { cat /tmp/repeat.out /tmp/repeat.err 2>/dev/null; }
repeat_says() { repeat_output | grep -qF -- "$1"; }
repeat_follows_the_adapter() {
    local link status
    link=$(by_id 2)
    rm -f /tmp/repeat.in
    mkfifo /tmp/repeat.in
    ask "clear 2"
    "$util" configure --repeat --defaults --port "$link" </tmp/repeat.in >/tmp/repeat.out 2>/tmp/repeat.err &
    repeat_pid=$!
    exec {repeat_in}>/tmp/repeat.in # held open: no end of input until the series should end
    wait_for 30 repeat_says "module 1: acknowledged" || { detail="first module: $(repeat_output | tail -3)"; return 1; }
    ask "unplug 2"
    wait_for 20 repeat_says "went away" || { detail="pulled: $(repeat_output | tail -3)"; return 1; }
    plug_back 2 || { detail="adapter 2 not back"; return 1; }
    wait_for 30 repeat_says "module 2: acknowledged" || { detail="back under its own name: $(repeat_output | tail -3)"; return 1; }
}
repeat_follows_to_another_number() {
    local before after
    before=$(tty_of 2)
    # Adapter 3 takes the number adapter 2 leaves free; adapter 2 comes back under another.
    ask "unplug 2"
    ask "unplug 3"
    wait_for 20 device_gone 2 && wait_for 20 device_gone 3 || { detail="not gone"; return 1; }
    wait_for 20 repeat_says "went away" || true
    ask "plug 3"
    wait_for 20 device_present 3 || { detail="adapter 3 not back"; return 1; }
    ask "clear 2"
    ask "clear 3"
    plug_back 2 || { detail="adapter 2 not back"; return 1; }
    after=$(tty_of 2)
    detail="adapter 2 went from $before to $after; adapter 3 is $(tty_of 3)"
    [ "$before" != "$after" ] || { detail="the lane could not move it: $detail"; return 1; }
    wait_for 30 repeat_says "module 3:" || { detail="$detail; $(repeat_output | tail -3)"; return 1; }
    repeat_says "module 3: acknowledged" || { detail="$detail; $(repeat_output | tail -3)"; return 1; }
    ask "received 3"
    [ "$reply" = "ok " ] || [ "$reply" = ok ] || { detail="$detail; adapter 3 got: ${reply#ok }"; return 1; }
    ask "received 2"
    [[ $reply == "ok ORBEXPW03"* ]] || { detail="$detail; adapter 2 got: ${reply#ok }"; return 1; }
}
repeat_ends_with_its_summary() {
    local status
    exec {repeat_in}>&- # the end of standard input ends the series
    wait_for 20 repeat_says "configured" || { kill "$repeat_pid"; detail="did not end"; }
    wait "$repeat_pid"
    status=$?
    detail="$(grep -F configured /tmp/repeat.err | tail -1); exit $status"
    repeat_says "configured 3, acknowledged 3, not acknowledged 0" && [ "$status" -eq 0 ]
}

# ---- A bench of real adapters ----

console_state() {
    echo "$(stty -F /dev/ttyS0 -g) $(grep '^0:' /proc/tty/driver/serial | grep -o 'tx:[0-9]*')"
}
bench_all() {
    local status n tty number missing=""
    console_before=$(console_state)
    ask "uart module"
    "$util" configure --all --defaults >/tmp/bench.out 2>/tmp/bench.err
    status=$?
    detail="exit $status; $(tail -1 /tmp/bench.err)"
    [ "$status" -eq 1 ] || return 1 # the silent 16550 was not acknowledged
    for n in $(seq 0 $((adapters - 1))); do
        tty=$(tty_of "$n")
        number=$(com_of "$tty")
        grep -qP "^COM$number\t$tty\tacknowledged\tMOD OK PW03$" /tmp/bench.out || missing+=" $tty"
    done
    [ -z "$missing" ] || { detail="$detail; not acknowledged:$missing; $(tr '\t\n' ' ;' </tmp/bench.out)"; return 1; }
    grep -qP "^COM2\t$uart\tnot acknowledged" /tmp/bench.out ||
        { detail="$detail; 16550: $(tr '\t\n' ' ;' </tmp/bench.out)"; return 1; }
    grep -qP "^COM3\t/dev/ttyS2\tacknowledged\tMOD OK PW03$" /tmp/bench.out ||
        { detail="$detail; second 16550: $(tr '\t\n' ' ;' </tmp/bench.out)"; return 1; }
    [ "$(wc -l </tmp/bench.out)" -eq $((adapters + 2)) ] ||
        { detail="$detail; lines: $(tr '\t\n' ' ;' </tmp/bench.out)"; return 1; }
}
bench_leaves_the_console_alone() {
    local after
    after=$(console_state)
    ! grep -q ttyS0 /tmp/bench.out || { detail="listed: $(grep ttyS0 /tmp/bench.out)"; return 1; }
    [ "$console_before" = "$after" ] || { detail="before: $console_before; after: $after"; return 1; }
}

# ---- The window ----

window_checks() {
    local names="$uart_name|serial (COM3)" n tty number line
    # The list as Port Setting must show it, in COM order: the 16550, then the adapters.
    for n in $(seq 0 $((adapters - 1))); do
        [ "$n" = "$late_adapter" ] && continue
        tty=$(tty_of "$n")
        number=$(com_of "$tty")
        names+="|QEMU USB SERIAL (COM$number)"
    done
    ORBEX_VM_ADAPTER="0:$(tty_of 0)" ORBEX_VM_LATE_ADAPTER=$late_adapter ORBEX_VM_PORT_NAMES=$names \
        ORBEX_VM_HELD_UART="2:$held_uart" \
        QT_QPA_PLATFORM=offscreen "$window_test" -o /tmp/window.txt,txt >/dev/null 2>&1
    while IFS= read -r line; do
        case $line in
        PASS*) [[ $line == *initTestCase* || $line == *cleanupTestCase* ]] || report PASS "window: ${line#*::}" "$window_figure" ;;
        FAIL*) report FAIL "window: ${line#*::}" "$(grep -A2 -F "${line%%(*}" /tmp/window.txt | sed -n 2,3p | tr '\n' ' ')" ;;
        QINFO*figure:*) window_figure=${line#*figure: } ;;
        esac
        [[ $line == PASS* || $line == FAIL* ]] && window_figure=""
    done </tmp/window.txt
    grep -q '^Totals:' /tmp/window.txt || report FAIL "window: test program ran to its end" "$(tail -5 /tmp/window.txt | tr '\n' ' ')"
}
# Every adapter in, whatever an earlier check left pulled.
plug_all() {
    local n
    for n in $(seq 0 $((adapters - 1))); do plug_back "$n" || { detail="adapter $n"; return 1; }; done
}

# ---- The run ----

lane_start=$SECONDS
ask hello

check "ports: lists" ports_listing
check "ports: the USB adapters by their USB strings with their COM numbers" ports_show_adapters
check "ports: the 16550 by its driver" ports_show_uart
check "ports: neither the kernel's console nor the placeholder UARTs" ports_leave_out_console_and_placeholders

usb=$(tty_of 0)
for row in "${line_rows[@]}"; do
    read -r rate parity data stop flow <<<"$row"
    check "line settings on ftdi_sio: $rate $parity $data data bits $stop stop bits $flow" \
        line_setting "$usb" "$rate" "$parity" "$data" "$stop" "$flow"
    if [ "$rate" -gt 115200 ]; then
        check "line settings on the 16550: $rate bit/s refused with its message" \
            line_refused "$uart" "$rate"
    else
        check "line settings on the 16550: $rate $parity $data data bits $stop stop bits $flow" \
            line_setting "$uart" "$rate" "$parity" "$data" "$stop" "$flow"
    fi
done
check "the port's own settings put back after close (ftdi_sio)" settings_put_back "$usb"
check "the port's own settings put back after close (16550)" settings_put_back "$uart"

check "pacing of the default run at the adapter's far side" pacing_default_run
check "pacing of the default run at the 16550's far side" uart_pacing
for kind in configure send find; do
    check "$kind on the 16550 with CTS held low: nothing sent, write timed out, exit 5" \
        held_line "$kind" rtscts module
    check "$kind on the 16550 with XOFF after the first byte: nothing listed, exit 5" \
        held_line "$kind" xonxoff xoff
done
check "configure on the 16550 with XOFF released within the second: acknowledged" xoff_released
check "nothing left locked after the held lines" no_locks

window_checks
check "every adapter plugged in" plug_all

check "command line: adapter pulled mid-run reported, exit 4" unplug_mid_run
check "command line: the record lists only the lines sent whole" unplug_record
check "command line: adapter plugged back" plug_back 1
check "nothing left locked after the pull" no_locks

check "configure --repeat: follows the adapter away and back" repeat_follows_the_adapter
check "configure --repeat: follows the adapter back under another ttyUSB number" repeat_follows_to_another_number
check "configure --repeat: ends with its summary" repeat_ends_with_its_summary
check "nothing left locked after the series" no_locks

check "configure --all: every adapter acknowledged, the silent 16550 not" bench_all
check "configure --all: the kernel's console untouched" bench_leaves_the_console_alone
check "nothing left locked after the bench" no_locks

if [ -s /tmp/checks.log ]; then
    report FAIL "the checks ran without an error of their own" "$(tail -3 /tmp/checks.log | tr '\n' ' ')"
fi
report PASS "guest checks ran" "$((SECONDS - lane_start)) s in the guest"
ask done
