# The program in the X server with-xvfb.sh made (run by scripts/run): starts it in
# the working folder, waits for its window and a first frame, saves the
# window's screenshot in a new file of its own in the temporary folder
# (${TMPDIR:-/tmp}/zentil-screenshot.XXXXXX.png, its path written to
# WORK/screenshot; nothing in the working folder is written over), ends it
# with SIGTERM as a window close would and exits with its status; 1 when no
# window appeared. SIGHUP, SIGINT and SIGTERM that reach this script are
# handed on to the program, which then ends without a screenshot and gives
# this script its status.
#
#   run-window.sh PROGRAM FOLDER WORK
set -u
program=$1
folder=$2
work=$3
touch "$work/started"
wait_window=60  # seconds; a build under the sanitizers starts slowly
wait_exit=30

cd "$folder" || exit 1
. "$(dirname "$0")/hand-on.sh"
hand_on_start env ZENTIL_PLATFORM=sdl SDL_VIDEODRIVER=x11 "$program"
pid=$handed_pid

stop()
{
  kill -TERM "$pid" 2>/dev/null
  local i
  for i in $(seq $((wait_exit * 10))); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "run: the program did not end within ${wait_exit} s of SIGTERM; killed" >&2
    kill -KILL "$pid" 2>/dev/null
  fi
}

# shot FILE: a picture of the program's window. Start-up may replace its first
# window, so the window is looked up again each time.
shot()
{
  local window
  window=$(xdotool search --onlyvisible --class zentil 2>/dev/null | tail -n 1)
  [ -n "$window" ] || return 1
  # bounded: import asks for a click on a window when the one named is gone;
  # waited for in the background, so a signal is handed on at once
  timeout 10 import -window "$window" "$1" 2>/dev/null </dev/null &
  wait $!
}

lit() { [ "$(convert "$1" -format '%[max]' info: 2>/dev/null)" != 0 ]; }
same() { compare -metric AE "$1" "$2" null: 2>/dev/null; }

end=$((SECONDS + wait_window))
framed=0
while [ -z "$handed_signal" ] && [ "$SECONDS" -lt "$end" ] && kill -0 "$pid" 2>/dev/null; do
  if shot "$work/frame.png" && lit "$work/frame.png"; then framed=1; break; fi
  sleep 0.2
done
if [ -n "$handed_signal" ]; then
  :  # the program was handed the end: its status is the run's
elif [ "$framed" = 1 ]; then
  # a frame caught while it was presented could be partial: take the first of
  # two equal pictures in a row (a blinking caret may keep them apart; then
  # the last one)
  for i in $(seq 10); do
    sleep 0.2
    [ -z "$handed_signal" ] || break
    shot "$work/next.png" || break
    if same "$work/frame.png" "$work/next.png"; then break; fi
    mv "$work/next.png" "$work/frame.png"
  done
  # a name nobody else holds: mktemp makes the file
  if screenshot=$(mktemp --suffix=.png "${TMPDIR:-/tmp}/zentil-screenshot.XXXXXX") &&
    cp "$work/frame.png" "$screenshot"; then
    printf '%s\n' "$screenshot" >"$work/screenshot"
  else
    echo "run: cannot save the screenshot in ${TMPDIR:-/tmp}" >&2
    [ -z "${screenshot:-}" ] || rm -f "$screenshot"
  fi
  stop
elif kill -0 "$pid" 2>/dev/null; then
  echo "run: no window with a frame appeared within ${wait_window} s" >&2
  stop
else
  echo "run: the program ended before its window showed a frame" >&2
fi
hand_on_wait
status=$handed_status
[ "$framed" = 1 ] || [ -n "$handed_signal" ] || { [ "$status" != 0 ] || status=1; }
exit "$status"
