# Runs a command as a script's child that the close signals reaching the
# script are handed on to: SIGHUP (the terminal closed, when the script is
# its first process), SIGINT and SIGTERM go to the child, and the script
# waits for its end and takes its status, so nothing is left running without
# its terminal or after a `timeout`. A SIGHUP the script was started with
# ignored (nohup) stays ignored in the script and the child. Sourced by
# scripts/run and the scripts it runs the program through.
#
#   hand_on_start COMMAND [ARG...]   starts it (its pid in $handed_pid)
#   hand_on_wait                     waits for its end; its status in $handed_status
#
# $handed_signal names the last signal handed on (empty before one). A signal
# that comes before the child starts ends the script at once (status 128 + its
# number), as an untrapped one would; one that comes after the child's end is
# dropped: the script is ending, with the child's status.
handed_pid=
handed_signal=
handed_status=
handed_ended=

hand_on()
{
    [ -z "$handed_ended" ] || return 0
    handed_signal=$1
    if [ -z "$handed_pid" ]; then
        exit $((128 + $(kill -l "$1")))
    fi
    kill -s "$1" "$handed_pid" 2>/dev/null || true
}

hand_on_start()
{
    trap 'hand_on HUP' HUP
    trap 'hand_on INT' INT
    trap 'hand_on TERM' TERM
    # A background command of a script has SIGINT and SIGQUIT ignored and
    # /dev/null as its input: it gets their defaults (Ctrl+C and Ctrl+\ in the
    # terminal reach it) and the script's input back. SIGHUP is left as the
    # script got it.
    (
        trap - INT QUIT
        exec "$@"
    ) <&0 &
    handed_pid=$!
}

hand_on_wait()
{
    local ended
    while :; do
        ended=
        handed_status=0
        # a signal handed on ends the wait early (a status above 128), the
        # child running on: then no pid is given back, and the wait goes on
        wait -n -p ended "$handed_pid" || handed_status=$?
        if [ -n "${ended:-}" ] || [ "$handed_status" -le 128 ]; then break; fi
    done
    handed_ended=1
    handed_pid=
}
