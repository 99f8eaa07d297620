#!/usr/bin/env bash
# scripts/run on a display (run inside with-xvfb.sh), on the test build's
# program, ended from outside while its window is up: the end reaches the
# program, which ends as a window close ends it within 2 s times the load per
# processor, the store written back (system.txt in the form the save writes)
# and nothing left running (scripts/run, the X server it started without a
# display); scripts/run gives the program's status. Each case: how it is
# ended | the display: the test's own, or none (scripts/run starts an X
# server) | the status scripts/run must give (- where nobody is left to read
# it).
#   terminal: scripts/run is a pseudo-terminal's first process (under
#     script), and the terminal is closed: the hang-up reaches scripts/run
#     alone;
#   TERM, INT, HUP: the signal to scripts/run alone (`timeout`, a kill);
#   nohup: started under nohup, the terminal closed: the program goes on
#     (a second later still running), then SIGTERM to scripts/run ends it.
# Without a display scripts/run ends the program itself once it has its
# screenshot, which would race the signal: there it is given an `import`
# that takes no picture, so its run waits on for a frame until the signal.
#
#   run_signals_test.sh RUN PROGRAM PREPARE
set -u
run=$1
program=$2
prepare=$3
[ -n "${DISPLAY:-}" ] || { echo "run_signals: FAILED: no display (run inside with-xvfb.sh)" >&2; exit 1; }
. "$(dirname "$run")/lib/load-factor.sh"
dir=$(mktemp -d "${TMPDIR:-/tmp}/run-signals.XXXXXX") || exit 1
leader=
pid=
cleanup()
{
    [ -z "$leader" ] || kill -KILL "$leader" 2>/dev/null
    [ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
export ZENTIL_LOCK_DIR=$dir/lock
mkdir -p "$ZENTIL_LOCK_DIR" "$dir/tmp"
export TMPDIR=$dir/tmp
mkdir "$dir/no-shot"
printf '#!/bin/sh\nexit 1\n' >"$dir/no-shot/import"
chmod +x "$dir/no-shot/import"

fail()
{
    echo "run_signals: FAILED: $*" >&2
    [ -s "$dir/out" ] && { echo "scripts/run's output:" >&2; sed 's/^/  /' "$dir/out" >&2; }
    exit 1
}

# descendants ROOT: the pids of ROOT's processes, ROOT's own first
descendants()
{
    local pids=$1 next p
    while [ -n "$pids" ]; do
        next=
        for p in $pids; do
            echo "$p"
            next="$next $(ps -o pid= --ppid "$p" 2>/dev/null | tr '\n' ' ')"
        done
        # shellcheck disable=SC2086 # the pids' words, their spaces collapsed
        pids=$(echo $next)
    done
}

# pid_of_program ROOT: the program among ROOT's processes, once it runs
pid_of_program()
{
    local p
    for p in $(descendants "$1"); do
        [ "$(readlink "/proc/$p/exe" 2>/dev/null)" = "$(readlink -f "$program")" ] && { echo "$p"; return 0; }
    done
    return 1
}

# within MS COMMAND...: true once COMMAND succeeds, tried every 50 ms for MS
# milliseconds times the load per processor
within()
{
    local bound=$(($1 * $(load_factor))) start
    shift
    start=$(date +%s%N)
    until "$@"; do
        [ $((($(date +%s%N) - start) / 1000000)) -lt "$bound" ] || return 1
        sleep 0.05
    done
}

gone() { [ ! -e "/proc/$1" ] || grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }
# The program's window shows a frame (not all black) on the display the
# program was given: its start is over.
framed()
{
    local window display
    display=$(tr '\0' '\n' 2>/dev/null <"/proc/$1/environ" | sed -n 's/^DISPLAY=//p')
    window=$(DISPLAY=$display xdotool search --onlyvisible --pid "$1" --class zentil 2>/dev/null | tail -n 1)
    [ -n "$window" ] && DISPLAY=$display timeout 10 import -window "$window" "$dir/frame.png" 2>/dev/null </dev/null &&
        [ "$(convert "$dir/frame.png" -format '%[max]' info: 2>/dev/null)" != 0 ]
}

n=0
while IFS='|' read -r how display expected; do
    n=$((n + 1))
    home="$dir/home $n"
    mkdir -p "$home/root/a"
    printf '%s' "<root><tag><value>kept</value><path><value>$home/root/a</value></path></tag></root>" >"$home/system.txt"
    printf 'process main(string path) { using::open(path); }\n' >"$home/extension.hpp"
    saved=$(printf '<root>\r\n\t<tag>\r\n\t\t<value>kept</value>\r\n\t\t<path>\r\n\t\t\t<value>%s</value>\r\n\t\t</path>\r\n\t</tag>\r\n</root>' \
        "$home/root/a")
    command=(bash "$run" --program "$program" --prepare "$prepare" "$home")
    # without a display, scripts/run starts an X server of its own
    [ "$display" = own ] || command=(env -u DISPLAY PATH="$dir/no-shot:$PATH" "${command[@]}")
    case $how in
    terminal)
        # the script's own pid is the terminal's: killed, it closes the
        # terminal, and the kernel hangs up its first process
        SHELL=/bin/sh script -qfec "exec $(printf '%q ' "${command[@]}")" /dev/null </dev/null >"$dir/out" 2>&1 &
        leader=$!
        within 10000 eval 'root=$(ps -o pid= --ppid "$leader" | tr -d " ")' && [ -n "$root" ] ||
            fail "$how: scripts/run did not start"
        ;;
    nohup)
        SHELL=/bin/sh script -qfec "exec nohup $(printf '%q ' "${command[@]}") >$(printf '%q' "$dir/out") 2>&1" \
            /dev/null </dev/null >/dev/null 2>&1 &
        leader=$!
        within 10000 eval 'root=$(ps -o pid= --ppid "$leader" | tr -d " ")' && [ -n "$root" ] ||
            fail "$how: scripts/run did not start"
        ;;
    *)
        # a script's background command has SIGINT ignored: given back
        (
            trap - INT
            exec "${command[@]}"
        ) </dev/null >"$dir/out" 2>&1 &
        root=$!
        ;;
    esac
    within 60000 eval 'pid=$(pid_of_program "$root")' || fail "$how: the program did not start"
    within 60000 eval 'gone "$pid" || framed "$pid"' && ! gone "$pid" ||
        fail "$how: the program's window showed no frame, or the program ended first"
    processes=$(descendants "$root")
    case $how in
    terminal) kill -KILL "$leader" ;;
    nohup)
        kill -KILL "$leader"
        sleep "$(load_factor)"
        gone "$pid" && fail "$how: the program ended when the terminal closed"
        kill -TERM "$root"
        ;;
    *) kill -s "$how" "$root" ;;
    esac
    start=$(date +%s%N)
    within 2000 gone "$pid" || fail "$how: the program did not end within $((2000 * $(load_factor))) ms"
    echo "run_signals: $how: the program ended about $((($(date +%s%N) - start) / 1000000)) ms after" >&2
    status=0
    case $how in
    terminal | nohup) wait "$leader" 2>/dev/null ;;
    *) wait "$root" || status=$? ;;
    esac
    leader=
    pid=
    # the program's end is bounded above; the command and its X server need
    # only end, which under a parallel test load takes longer
    for p in $processes; do
        within 10000 gone "$p" || fail "$how: $(cat "/proc/$p/cmdline" | tr '\0' ' ') was left running"
    done
    [ "$expected" = - ] || [ "$status" = "$expected" ] || fail "$how: scripts/run gave status $status, not $expected"
    [ "$(cat "$home/system.txt")" = "$saved" ] || fail "$how: the store was not written back: $(cat "$home/system.txt")"
    [ ! -e "$home/log.txt" ] || fail "$how: the program wrote log.txt: $(cat "$home/log.txt")"
done <<'CASES'
terminal|own|-
TERM|own|0
INT|own|0
HUP|own|0
nohup|own|-
terminal|none|-
TERM|none|0
CASES
echo "run_signals: passed" >&2
exit 0
