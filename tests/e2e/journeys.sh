#!/usr/bin/env bash
# The program's journeys on a real X server: the test build's `zentil` on the
# sdl backend in a working folder made by `zentil_prepare`, driven by xdotool
# and the X client, checked by what a user sees and keeps: the screen, the
# files on disk, the bytes of "system.txt" and the opener's record. One
# journey a run, each in its own working folder, lock folder and X server;
# screenshots of every step in e2e-shots/<journey>-<step>.png. The program
# takes the device road, the GL device (ZENTIL_DEVICE=gl: under Xvfb OpenGL
# runs on the processor, which the program left to itself declines), unless
# ZENTIL_DEVICE=none sends it to the software renderer; comparisons with a
# headless run put that run on the same road.
#
#   journeys.sh JOURNEY PROGRAM PREPARE XCLIENT [MOVIE_MAKER]
#
# Places are those of the 800 x 600 window: rows of 93 pixels from (10, 10),
# five shown; the search form at (90, 524) with "Search" at (235, 524); the
# folder form at (90, 554) with "Make Folder" at (235, 554).
set -u
journey=$1
program=$2
prepare=$3
xclient=$4
movie_maker=${5:-}
E2E_XCLIENT=$xclient
. "$(dirname "$0")/../../scripts/lib/load-factor.sh"
# generous, and longer on a loaded machine (a sanitizer's build beside other runs)
E2E_WAIT=${E2E_WAIT:-$((60 * $(load_factor)))}
# the whole run's bound at no load, in a build as fast as the release; ctest
# gives E2E_TEST_TIMEOUT and E2E_BUILD_FACTOR, and the harness grows it
E2E_LIMIT=${E2E_LIMIT:-280}
export ZENTIL_DEVICE=${ZENTIL_DEVICE:-gl}
. "$(dirname "$0")/harness.sh"
lost_display_supp=$(cd "$(dirname "$0")" && pwd)/lost_display.supp

# The prepared root folder in the screen's order (by name, ASCII letters
# folded to upper case): row 0 is the first.
root_rows=(budget.csv documents music pictures projects "shopping list.txt" todo.txt $'\xe6\x97\x85\xe8\xa1\x8c\xe3\x81\xae\xe5\x86\x99\xe7\x9c\x9f')
tagu=$'\xe3\x82\xbf\xe3\x82\xb0'  # "タグ" in UTF-8

e2e_begin "journey_$journey"
work=$E2E_DIR/work
"$prepare" "$work" || e2e_fail "the working folder cannot be prepared"
export ZENTIL_LOCK_DIR=$E2E_DIR/lock
mkdir -p "$ZENTIL_LOCK_DIR" "$E2E_DIR/lock-headless"
cd "$work" || e2e_fail "no working folder"

# Keys and buttons are held longer on a loaded machine (a sanitizer's build
# beside other runs), whose frames are slow, as a user holds them until the
# program answers (the X server repeats no key, harness.sh).
hold=$(awk -v f="$(load_factor)" 'BEGIN { h = 0.3 * f; print h < 0.6 ? h : 0.6 }')
key()
{
    local k
    for k in "$@"; do
        xdotool keydown "$k" && sleep "$hold" && xdotool keyup "$k" || e2e_fail "key $k"
        sleep 0.2
    done
}
# chord MOD KEY: KEY held while MOD is down (shift, ctrl)
chord()
{
    xdotool keydown "$1" && sleep 0.1 && xdotool keydown "$2" && sleep 0.1 && xdotool keyup "$2" &&
        sleep 0.1 && xdotool keyup "$1" || e2e_fail "chord $1+$2"
    sleep 0.2
}
click()
{
    xdotool mousemove --window "$E2E_WINDOW" "$1" "$2" && sleep 0.1 && xdotool mousedown 1 && sleep "$hold" &&
        xdotool mouseup 1 || e2e_fail "click at $1 $2"
    sleep 0.2
}
# the middle of a row's lower band, away from the buttons of a selected row
row_at() { printf '%s %s' 300 $((10 + 93 * $1 + 80)); }
click_row() { click $(row_at "$1"); }
# the top of a selected folder row's "Add" and tag form, row N on screen
add_button() { click 92 $((10 + 93 * $1 + 20)); }
tag_form() { edit_field 182 $((10 + 93 * $1 + 20)); }

# A digest of the window's picture; empty when it cannot be taken.
picture() { timeout "$(e2e_scaled 10)" import -window "$E2E_WINDOW" rgb:- 2>/dev/null </dev/null | md5sum | cut -c1-32; }
# Waits until the picture differs from $1, then until it holds still.
changed_from() { local now; now=$(picture); [ -n "$now" ] && [ "$now" != "$1" ]; }
settled()
{
    local a b
    a=$(picture); sleep 0.4; b=$(picture)
    [ -n "$a" ] && [ "$a" = "$b" ]
}
wait_change()
{
    e2e_wait "$2" changed_from "$1"
    e2e_wait "a still picture after $2" settled
}
step_shot() { e2e_shot "$1" >/dev/null || e2e_fail "no screenshot for $1"; }

# edit_field X Y: clicks a text field and waits until the window shows it open
# (its caret drawn), so that the keys typed next land in it: a field that
# opens drops what was typed before it, and a slow frame can take the click
# together with the keys after it. The pointer goes there first, so that a
# change its hover makes is not taken for the field.
edit_field()
{
    local before
    xdotool mousemove --window "$E2E_WINDOW" "$1" "$2" || e2e_fail "pointer to $1 $2"
    e2e_wait "a still picture before the field at $1 $2" settled
    before=$(picture)
    click "$1" "$2"
    e2e_wait "the field at $1 $2 to open" changed_from "$before"
}

# The opener's calls, one a line, arguments joined by spaces.
opened_lines() { tr '\0' ' ' <"$E2E_OPENED" | sed 's/ $//'; }
opened_last_is() { [ "$(opened_lines | tail -n 1)" = "$1" ]; }
opened_count() { opened_lines | grep -c . ; }
# expect_opened N TEXT: waits for the opener's N-th call and checks it is TEXT
expect_opened()
{
    e2e_wait "the opener's call $1" eval '[ "$(opened_count)" -ge '"$1"' ]'
    local got
    got=$(opened_lines | sed -n "$1p")
    [ "$got" = "$2" ] || e2e_fail "the opener's call $1 was \"$got\", not \"$2\""
}

# Starts the program in the working folder and waits for the root screen;
# "start_program setsid" starts it in a process group of its own, as a
# terminal starts a command.
start_program()
{
    e2e_start_x
    e2e_opener
    # the pointer away from the window: nothing hovers
    xdotool mousemove 1020 760
    e2e_start "$@" "$program"
    # start-up may replace its first window: the one that takes the focus stays
    focus_window() { e2e_window zentil && timeout "$(e2e_scaled 10)" xdotool windowfocus --sync "$E2E_WINDOW" 2>/dev/null; }
    e2e_wait "the window to take the focus" focus_window
    e2e_wait "the first frame" eval '[ "$("$xclient" pixel "$E2E_WINDOW" 750 300 2>/dev/null)" != 000000 ]'
    e2e_wait "a still first frame" settled
}

# Sends the window manager's close and expects status 0.
close_program()
{
    "$xclient" close "$E2E_WINDOW" || e2e_fail "the close message was not sent"
    e2e_wait_exit
    [ "$E2E_STATUS" = 0 ] || e2e_fail "the program ended with status $E2E_STATUS, not 0"
}

# The tag elements of a "system.txt", one a line, CR LF and tabs shown as \r
# \n \t, sorted: the store's map decides their order in the file.
tag_elements()
{
    od -An -v -tx1 "$1" | tr -s ' \n' ' ' | sed 's/^ //' |
        awk '{ out = ""; for (i = 1; i <= NF; ++i) out = out $i; print out }' |
        sed 's/0d0a093c7461673e/\n3c7461673e/g' | sed -n '2,$p' | sed 's/0d0a3c2f726f6f743e$//' | sort
}
# the hex of one tag element linking the folders given to TAG
tag_element()
{
    local tag=$1 out
    shift
    out=$'<tag>\r\n\t\t<value>'"$tag"$'</value>\r\n\t\t<path>'
    local f
    for f in "$@"; do out+=$'\r\n\t\t\t<value>'"$f"'</value>'; done
    out+=$'\r\n\t\t</path>\r\n\t</tag>'
    printf '%s' "$out" | iconv -f UTF-8 -t CP932 | od -An -v -tx1 | tr -d ' \n'
}
# expect_tags ELEMENT_HEX...: "system.txt" holds exactly these tag elements
expect_tags()
{
    local want got
    want=$(printf '%s\n' "$@" | sort)
    got=$(tag_elements system.txt)
    [ "$(head -c 8 system.txt | od -An -c | tr -d ' ')" = '<root>\r\n' ] ||
        e2e_fail "system.txt does not start with <root> CR LF: $(od -An -c system.txt | head -n 2)"
    [ "$got" = "$want" ] || e2e_fail "system.txt holds other tag elements:
$(od -An -c system.txt)"
}

# Selects "pictures", types "photos" into its tag form and clicks "Add", then
# waits for the tag list to change.
add_photos_to_pictures()
{
    local before
    click_row 3
    e2e_wait "the selection of pictures" settled
    tag_form 3
    e2e_type photos
    key Return
    before=$(picture)
    add_button 3
    wait_change "$before" "the tag list"
}

# The window's road: the device (the GL device where OpenGL runs) unless
# ZENTIL_DEVICE is none, the software renderer then.
software_road() { [ "${ZENTIL_DEVICE:-}" = none ]; }

# headless_run SCENARIO_LINES: a whole-program run on the headless backend in
# the same folder, on the road the window takes (the reference device beside
# the GL device, the software renderer beside the software renderer)
headless_run()
{
    local device=reference
    software_road && device=none
    printf '%s\n' "$1" >"$E2E_DIR/scenario.txt"
    ZENTIL_PLATFORM=headless ZENTIL_DEVICE=$device ZENTIL_SCENARIO=$E2E_DIR/scenario.txt \
        ZENTIL_LOCK_DIR=$E2E_DIR/lock-headless ASAN_OPTIONS=detect_leaks=0 PATH=/nonexistent:$PATH "$program" \
        2>"$E2E_DIR/headless.err" ||
        e2e_fail "the headless run failed: $(cat "$E2E_DIR/headless.err" log.txt 2>/dev/null)"
}

# same_as_headless STEP SHOT HEADLESS: pixel for pixel on the software road;
# on the device road each channel within 1 (the GL device against the
# reference device)
same_as_headless()
{
    if software_road; then
        e2e_same_picture "$1" "$2" "$3"
    else
        e2e_near_picture "$1" "$2" "$3" 1 1 1
    fi
}

journey_same_picture()
{
    # a headless run on the same folder (one wallpaper picture, so the same
    # choice); its first frame is drawn before the first update builds the
    # tag list, so the window at rest shows the frames after it
    headless_run "$(printf 'dump %s\nframes 3\ndump %s\n' "$E2E_DIR/first.png" "$E2E_DIR/headless.png")"
    [ -s "$E2E_DIR/headless.png" ] || e2e_fail "the headless run dumped no frame"
    cp "$E2E_DIR/headless.png" "$E2E_SHOTS/$E2E_NAME-headless.png"
    start_program
    local shot
    shot=$(e2e_shot root) || e2e_fail "no screenshot of the root screen"
    same_as_headless root-difference "$shot" "$E2E_DIR/headless.png"
    close_program
}

# the same on the software road on both sides
journey_same_picture_software()
{
    export ZENTIL_DEVICE=none
    journey_same_picture
}

journey_browse()
{
    start_program
    step_shot root
    # Down to "shopping list.txt", below the five rows shown: the list scrolls
    local before
    before=$(picture)
    key Down Down Down Down Down
    wait_change "$before" "the selection"
    step_shot down
    key Return
    expect_opened 1 "$work/root/shopping list.txt"

    # the wheel takes the view back to the top; a click there selects the
    # first row, which without the wheel would be the second one
    xdotool mousemove --window "$E2E_WINDOW" 200 200
    before=$(picture)
    e2e_wheel up 5
    wait_change "$before" "the wheel"
    click_row 0
    e2e_wait "a still picture after the click" settled
    step_shot clicked
    key Return
    expect_opened 2 "$work/root/${root_rows[0]}"

    # "documents" opens as a nested screen; its second entry goes to the opener
    key Down
    e2e_wait "the selection of documents" settled
    before=$(picture)
    key Return
    wait_change "$before" "the documents screen"
    step_shot documents
    key Down
    e2e_wait "the selection in documents" settled
    key Return
    expect_opened 3 "$work/root/documents/readme.txt"

    before=$(picture)
    key BackSpace
    wait_change "$before" "the root screen again"
    step_shot back
    key e
    expect_opened 4 "$work/root/"
    [ "$(opened_count)" = 4 ] || e2e_fail "the opener was called more than four times: $(opened_lines)"
    close_program
}

journey_close()
{
    start_program
    # "Add" of "photos" on "pictures", then the close message: the link is saved
    add_photos_to_pictures
    step_shot added
    close_program
    expect_tags "$(tag_element photos "$work/root/pictures")"
    [ -z "$(ls -A "$work" | grep -v -x -e system.txt -e extension.hpp -e root -e skin -e wallpaper)" ] ||
        e2e_fail "files were left beside system.txt: $(ls -A "$work")"
}

journey_sigterm()
{
    printf '%s' "<root></root>" >system.txt
    start_program
    add_photos_to_pictures
    kill -TERM "$E2E_PID"
    e2e_wait_exit
    [ "$E2E_STATUS" = 0 ] || e2e_fail "SIGTERM ended the program with status $E2E_STATUS, not 0"
    expect_tags "$(tag_element photos "$work/root/pictures")"
}

# The question box of Delete over the window, found as the window's
# transient ($box).
find_box() { box=$("$xclient" find-transient "$E2E_WINDOW" 2>/dev/null) && [ -n "$box" ]; }

# Selects "budget.csv", the first row, from "pictures" and presses Delete;
# waits for the question and photographs it.
ask_delete_budget()
{
    key Up Up Up
    e2e_wait "the selection of budget.csv" settled
    key Delete
    e2e_wait "the question box" find_box
    e2e_shot question "$box" >/dev/null || e2e_fail "no screenshot of the question"
}

# The question of Delete up, then a close signal: the question ends as No
# and the program ends as a window close ends it, within 5 s times the load
# per processor and the build's slowness (a desktop's logout sends SIGKILL
# some seconds after SIGTERM): status 0, the file kept, the box gone, the tag
# saved. TERM goes to the program alone, as a logout
# sends it; INT to its process group, the box's process with it, as Ctrl+C
# in its terminal.
signal_at_question()
{
    printf '%s' "<root></root>" >system.txt
    start_program setsid
    add_photos_to_pictures
    ask_delete_budget
    if [ "$1" = INT ]; then
        kill -INT -- "-$E2E_PID" || e2e_fail "SIGINT was not sent to the process group"
    else
        kill -TERM "$E2E_PID" || e2e_fail "SIGTERM was not sent"
    fi
    ended_within 5000 "SIG$1 with the question up"
    [ "$E2E_STATUS" = 0 ] || e2e_fail "SIG$1 with the question up ended the program with status $E2E_STATUS, not 0"
    [ -f root/budget.csv ] || e2e_fail "SIG$1 with the question up deleted the file"
    ! xwininfo -id "$box" >/dev/null 2>&1 || e2e_fail "the question box outlived the program"
    expect_tags "$(tag_element photos "$work/root/pictures")"
}
journey_delete_sigterm() { signal_at_question TERM; }
journey_delete_sigint() { signal_at_question INT; }

# Started under nohup (SIGHUP ignored), the question of Delete up, then a
# hang-up to the process group, as a terminal's close sends it: the program
# and the box's process outlive it, the question is still answered (No, the
# file kept) and a close then ends the run normally, the tag saved.
journey_delete_nohup()
{
    printf '%s' "<root></root>" >system.txt
    start_program setsid nohup
    add_photos_to_pictures
    ask_delete_budget
    local child
    child=$(ps -o pid= --ppid "$E2E_PID" | tr -d ' ' | head -n 1)
    [ -n "$child" ] || e2e_fail "the question has no process of its own"
    kill -HUP -- "-$E2E_PID" || e2e_fail "SIGHUP was not sent to the process group"
    sleep "$(load_factor)"
    e2e_running || e2e_fail "the hang-up ended the program started under nohup"
    [ -e "/proc/$child" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$child/status" ||
        e2e_fail "the hang-up ended the box's process"
    timeout "$E2E_WAIT" xdotool windowfocus --sync "$box" || e2e_fail "the question box cannot be focused"
    key Escape
    e2e_wait "the box to go" eval '! find_box'
    e2e_focus
    [ -f root/budget.csv ] || e2e_fail "No in the question box deleted the file"
    close_program
    expect_tags "$(tag_element photos "$work/root/pictures")"
}

# The display connection lost after a tag was added, as a window close:
# status 0 and the tag saved. killed: the window killed through the X server
# (as xkill does); server_ended: the X server itself stopped; with
# "question", while the question of Delete is up, whose box then ends
# without a word on standard error.
display_lost()
{
    printf '%s' "<root></root>" >system.txt
    # Once the exit handler returns, the libX11 call that met the loss unlocks
    # the display's lock that the loss's handling already unlocked: a report
    # of ThreadSanitizer's inside libX11, whose lock the program never takes.
    TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}suppressions=$lost_display_supp"
    export TSAN_OPTIONS
    start_program
    add_photos_to_pictures
    step_shot added
    [ "${2:-}" = question ] && ask_delete_budget
    if [ "$1" = killed ]; then
        xdotool windowkill "$E2E_WINDOW" || e2e_fail "the window was not killed"
    else
        kill -TERM "$E2E_XVFB_PID"
        wait "$E2E_XVFB_PID" 2>/dev/null
        E2E_XVFB_PID=
    fi
    # nothing to photograph any more
    E2E_WINDOW=
    e2e_wait_exit
    [ "$E2E_STATUS" = 0 ] || e2e_fail "the display's loss ended the program with status $E2E_STATUS, not 0"
    [ ! -e log.txt ] || e2e_fail "the program wrote log.txt: $(cat log.txt)"
    expect_tags "$(tag_element photos "$work/root/pictures")"
    if [ "${2:-}" = question ]; then
        [ -f root/budget.csv ] || e2e_fail "the display's loss with the question up deleted the file"
        [ ! -s "$E2E_DIR/program.err" ] || e2e_fail "the display's loss with the question up wrote on standard error"
    fi
}
journey_display_killed() { display_lost killed; }
journey_display_ended() { display_lost server_ended; }
journey_display_ended_at_question() { display_lost server_ended question; }

# ---- the run's end by a hang-up, during a copy, and the box's process ----

# within MS WHAT COMMAND...: COMMAND every 50 ms until it succeeds, within MS
# milliseconds times the highest load per processor seen meanwhile (the
# minute's average trails a load that rises during the wait) and the build's
# slowness, counted from now. E2E_BUILD_FACTOR (1 unless set) is how many
# times the build under test is slower than the release:
# tests/e2e/CMakeLists.txt sets it, 3 for the ThreadSanitizer build, whose end
# runs the program's last frames and save several times slower and then
# sleeps a second of its own before the process exits. Past the bound it
# waits on (E2E_WAIT) only to tell a slow WHAT from none in its failure.
within()
{
    local ms=$1 what=$2 start factor=1 f bound elapsed end
    shift 2
    start=$(date +%s%N)
    while :; do
        f=$(load_factor)
        [ "$f" -le "$factor" ] || factor=$f
        bound=$((ms * factor * ${E2E_BUILD_FACTOR:-1}))
        elapsed=$((($(date +%s%N) - start) / 1000000))
        if "$@"; then
            e2e_log "$what: about $elapsed ms"
            return 0
        fi
        [ "$elapsed" -lt "$bound" ] || break
        sleep 0.05
    done
    end=$((SECONDS + E2E_WAIT))
    until "$@" || [ "$SECONDS" -ge "$end" ]; do sleep 0.1; done
    elapsed=$((($(date +%s%N) - start) / 1000000))
    if "$@"; then
        e2e_fail "$what: about $elapsed ms, past the bound of $bound ms"
    fi
    e2e_fail "$what: not within $elapsed ms (the bound $bound ms)"
}

# ended_within MS WHAT: the program ends within MS milliseconds after WHAT
# (within); its status in $E2E_STATUS.
program_ended() { ! e2e_running; }
ended_within()
{
    within "$1" "the program's end after $2" program_ended
    e2e_wait_exit
}

# SIGHUP after a tag was added ends the run as a close does, within 5 s times
# the load per processor: status 0, the tag saved. "program": to the program
# alone; "group": to the process group of scripts/run started on the program
# in this folder, as a terminal that closes hangs up the command it runs,
# whose status is then the script's.
hangup()
{
    printf '%s' "<root></root>" >system.txt
    # start_program starts $program: for "group", scripts/run on it
    local program=$program run_script
    if [ "$1" = group ]; then
        run_script=$(dirname "$lost_display_supp")/../../scripts/run  # beside this folder, absolute
        printf '#!/usr/bin/env bash\nexec bash %q --program %q --prepare %q %q\n' "$run_script" "$program" \
            "$prepare" "$work" >"$E2E_DIR/run-here"
        chmod +x "$E2E_DIR/run-here"
        program=$E2E_DIR/run-here
    fi
    start_program setsid
    add_photos_to_pictures
    if [ "$1" = group ]; then
        kill -HUP -- "-$E2E_PID" || e2e_fail "SIGHUP was not sent to the process group"
    else
        kill -HUP "$E2E_PID" || e2e_fail "SIGHUP was not sent"
    fi
    ended_within 5000 "SIGHUP"
    [ "$E2E_STATUS" = 0 ] || e2e_fail "SIGHUP ended the run with status $E2E_STATUS, not 0"
    expect_tags "$(tag_element photos "$work/root/pictures")"
}
journey_hangup() { hangup program; }
journey_hangup_group() { hangup group; }

# The progress window of a copy ($copying).
find_copying() { copying=$(xdotool search --onlyvisible --name '^Copying$' 2>/dev/null | head -n 1) && [ -n "$copying" ]; }

# A tag added, then a file of 6 GiB dropped (sparse: the source takes no
# room; a whole copy would, and outlast the bound) and, while "Copying"
# shows, the run ended: TERM to the program, INT to its process group
# (Ctrl+C in its terminal), the window manager's close, or the X server's
# end. The copy is cancelled as its Cancel does and the program ends as a
# close does, within 5 s times the load per processor: status 0, the tag
# saved, no hidden partial left in the target folder, the copy absent or
# whole. The X server's end writes on standard error only what the drop did
# not copy (nothing when the copy was whole).
end_during_copy()
{
    local size=$((6 << 30)) copying
    printf '%s' "<root></root>" >system.txt
    truncate -s "$size" "$E2E_DIR/big.bin" || e2e_fail "the large file cannot be made"
    if [ "$1" = server_ended ]; then
        # the display lost, libX11's report as display_lost says
        TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}suppressions=$lost_display_supp"
        export TSAN_OPTIONS
    fi
    start_program setsid
    add_photos_to_pictures
    "$xclient" drop "$E2E_WINDOW" 600 300 "$E2E_DIR/big.bin" || e2e_fail "the drop failed"
    e2e_wait "the progress window" find_copying
    e2e_shot copying "$copying" >/dev/null
    case $1 in
    TERM) kill -TERM "$E2E_PID" || e2e_fail "SIGTERM was not sent" ;;
    INT) kill -INT -- "-$E2E_PID" || e2e_fail "SIGINT was not sent to the process group" ;;
    close) "$xclient" close "$E2E_WINDOW" || e2e_fail "the close message was not sent" ;;
    server_ended)
        kill -TERM "$E2E_XVFB_PID"
        wait "$E2E_XVFB_PID" 2>/dev/null
        E2E_XVFB_PID=
        E2E_WINDOW=
        ;;
    esac
    ended_within 5000 "$1 during the copy"
    [ "$E2E_STATUS" = 0 ] || e2e_fail "$1 during the copy ended the program with status $E2E_STATUS, not 0"
    expect_tags "$(tag_element photos "$work/root/pictures")"
    local hidden
    hidden=$(ls -A root | grep '^\.')
    [ -z "$hidden" ] || e2e_fail "$1 during the copy left hidden entries in root: $hidden"
    local unfinished
    unfinished=$(printf '%s\n%s' "zentil: the drop into \"$work/root\" was stopped by the program's end:" \
        "*** copy cancelled ***$E2E_DIR/big.bin")
    if [ -e root/big.bin ]; then
        [ "$(stat -c %s root/big.bin)" = "$size" ] || e2e_fail "$1 during the copy left a part of it as root/big.bin"
        e2e_log "the copy was whole before $1"
        unfinished=
    fi
    if [ "$1" = server_ended ]; then
        [ ! -e log.txt ] || e2e_fail "the program wrote log.txt: $(cat log.txt)"
        [ "$(cat "$E2E_DIR/program.err")" = "$unfinished" ] ||
            e2e_fail "the X server's end during the copy wrote on standard error other than the drop's unfinished lines"
    fi
}
journey_copy_sigterm() { end_during_copy TERM; }
journey_copy_sigint() { end_during_copy INT; }
journey_copy_close() { end_during_copy close; }
journey_copy_display_ended() { end_during_copy server_ended; }

# The question of Delete up, then SIGKILL of the program: the box's process
# (the program's child) ends with it within 2 s times the load per
# processor and the build's slowness, and with it the box and the dead
# program's window; the file kept.
journey_box_after_kill()
{
    start_program
    ask_delete_budget
    local child
    child=$(ps -o pid= --ppid "$E2E_PID" | tr -d ' ' | head -n 1)
    [ -n "$child" ] || e2e_fail "the question has no process of its own"
    kill -KILL "$E2E_PID" || e2e_fail "SIGKILL was not sent"
    # reparented, it may stay a zombie for a while: ended all the same
    child_gone() { [ ! -e "/proc/$child" ] || grep -q '^State:[[:space:]]*Z' "/proc/$child/status" 2>/dev/null; }
    within 2000 "the box's process's end after SIGKILL" child_gone
    e2e_wait_exit
    local window=$E2E_WINDOW
    E2E_WINDOW=
    e2e_wait "the box to go" eval '! xwininfo -id "$box" >/dev/null 2>&1'
    e2e_wait "the program's window to go" eval '! xwininfo -id "$window" >/dev/null 2>&1'
    [ -f root/budget.csv ] || e2e_fail "the killed program's question deleted the file"
}

journey_tags()
{
    local before
    start_program
    add_photos_to_pictures
    step_shot photos

    # the form's text selected and replaced by typing
    tag_form 3
    chord shift Home
    e2e_type "$tagu"
    key Return
    before=$(picture)
    add_button 3
    wait_change "$before" "the second tag"
    step_shot tagu

    # copied from the tag form, pasted into the search form
    tag_form 3
    chord shift Home
    chord ctrl c
    key Return
    edit_field 90 524
    chord ctrl v
    key Return
    before=$(picture)
    click 235 524
    wait_change "$before" "the search screen"
    step_shot search
    # its one row is "pictures": Enter opens it, E gives it to the opener
    before=$(picture)
    key Return
    wait_change "$before" "the pictures screen"
    key e
    expect_opened 1 "$work/root/pictures/"
    before=$(picture)
    key BackSpace
    wait_change "$before" "the search screen again"
    before=$(picture)
    key BackSpace
    wait_change "$before" "the root screen again"

    edit_field 90 524
    chord shift Home
    e2e_type "photos -$tagu"
    key Return
    before=$(picture)
    click 235 524
    wait_change "$before" "the empty search"
    step_shot empty-search
    key BackSpace
    e2e_wait "the root screen" settled
    close_program
    expect_tags "$(tag_element photos "$work/root/pictures")" "$(tag_element "$tagu" "$work/root/pictures")"
}

journey_drop()
{
    local src=$E2E_DIR/source
    mkdir -p "$src/folder/inner"
    local jp=$'\xe6\x97\xa5\xe6\x9c\xac.txt'  # "日本.txt"
    printf 'nihon\n' >"$src/$jp"
    head -c 300 /dev/urandom >"$src/a b.png"
    printf 'inside\n' >"$src/folder/inner/deep.txt"
    start_program
    local before
    before=$(picture)
    "$xclient" drop "$E2E_WINDOW" 600 300 "$src/$jp" "$src/a b.png" "$src/folder" || e2e_fail "the drop failed"
    e2e_wait "the copies" eval 'cmp -s "$src/$jp" "root/$jp" && cmp -s "$src/a b.png" "root/a b.png" &&
        cmp -s "$src/folder/inner/deep.txt" root/folder/inner/deep.txt'
    wait_change "$before" "the copy log"
    step_shot copy-log
    before=$(picture)
    click 207 437
    wait_change "$before" "the directory screen after OK"
    step_shot rows
    # the rows are rebuilt: "a b.png" is the first row now; Enter opens it
    key Return
    expect_opened 1 "$work/root/a b.png"

    # a file dropped into the folder that holds it is copied under a new name
    before=$(picture)
    "$xclient" drop "$E2E_WINDOW" 600 300 "$work/root/todo.txt" || e2e_fail "the second drop failed"
    e2e_wait "the renamed copy" cmp -s root/todo.txt "root/todo (2).txt"
    wait_change "$before" "the second copy log"
    step_shot second-log
    before=$(picture)
    click 207 437
    wait_change "$before" "the directory screen after the second OK"
    close_program
}

journey_delete()
{
    start_program
    # the first row, "budget.csv", is selected
    local box before
    key Delete
    e2e_wait "the question box" find_box
    timeout "$E2E_WAIT" xdotool windowfocus --sync "$box" || e2e_fail "the question box cannot be focused"
    e2e_shot question "$box" >/dev/null
    key Escape
    e2e_wait "the box to go" eval '! find_box'
    e2e_focus
    [ -f root/budget.csv ] || e2e_fail "No in the question box deleted the file"
    step_shot kept

    key Delete
    e2e_wait "the question box" find_box
    timeout "$E2E_WAIT" xdotool windowfocus --sync "$box" || e2e_fail "the question box cannot be focused"
    before=$(picture)
    key Return
    e2e_wait "the file to go" eval '[ ! -e root/budget.csv ]'
    e2e_focus
    wait_change "$before" "the rows without the file"
    step_shot deleted
    # the Return that answered the box is not taken by the root screen too:
    # E still gives the root folder
    key e
    expect_opened 1 "$work/root/"
    close_program
}

journey_make_folder()
{
    start_program
    edit_field 90 554
    e2e_type newdir
    key Return
    local before
    before=$(picture)
    click 235 554
    e2e_wait "the new folder" test -d root/newdir
    wait_change "$before" "the rows with the new folder"
    step_shot made
    close_program
}

journey_crash()
{
    printf '%s\n' 'process main(string path) { using::open(path, path, path); }' >extension.hpp
    start_program
    add_photos_to_pictures
    # up to "budget.csv", a file, whose script fails
    key Up Up Up
    e2e_wait "the selection of budget.csv" settled
    step_shot before-enter
    key Return
    e2e_wait_exit
    [ "$E2E_STATUS" = 255 ] || e2e_fail "the failing script ended the program with status $E2E_STATUS, not 255"
    grep -q "invalid arguments" log.txt || e2e_fail "log.txt holds: $(cat log.txt 2>/dev/null)"
    expect_opened 1 "$work/log.txt"
    expect_tags "$(tag_element photos "$work/root/pictures")"
}

journey_start_failure()
{
    rm system.txt
    e2e_start_x
    e2e_opener
    e2e_start "$program"
    e2e_wait_exit
    [ "$E2E_STATUS" = 255 ] || e2e_fail "the program ended with status $E2E_STATUS, not 255"
    [ "$(cat log.txt 2>/dev/null)" = lib/file/open ] || e2e_fail "log.txt holds: $(cat log.txt 2>/dev/null)"
    [ ! -e system.txt ] || e2e_fail "a system.txt was created"
    expect_opened 1 "$work/log.txt"
}

# The names of the program's threads, one a line.
thread_names() { cat /proc/"$E2E_PID"/task/*/comm 2>/dev/null; }

# The wallpaper folder holds one Theora movie with a sound track.
movie_wallpaper()
{
    [ -n "$movie_maker" ] || e2e_fail "no movie maker given"
    rm -rf wallpaper && mkdir wallpaper || e2e_fail "the wallpaper folder cannot be remade"
    "$movie_maker" wallpaper/clip.ogv || e2e_fail "the movie cannot be made"
}

journey_movie_wallpaper()
{
    movie_wallpaper
    # a headless run on the same folder shows the movie's frame 0 as the
    # wallpaper; the window must show the same (past the device's start-up,
    # whose priming presents count as frames too)
    headless_run "$(printf 'frames 6\ndump %s\n' "$E2E_DIR/headless.png")"
    [ -s "$E2E_DIR/headless.png" ] || e2e_fail "the headless run dumped no frame"
    cp "$E2E_DIR/headless.png" "$E2E_SHOTS/journey_movie_wallpaper-headless.png"
    start_program
    thread_names | grep -q -x zentil-sound || e2e_fail "no sound thread; threads: $(thread_names | tr '\n' ' ')"
    local shot
    shot=$(e2e_shot root) || e2e_fail "no screenshot of the root screen"
    same_as_headless root-difference "$shot" "$E2E_DIR/headless.png"
    close_program
}

journey_no_sound_driver()
{
    # a sound driver that does not exist: the sound start fails, the program
    # runs on without sound and ends normally
    movie_wallpaper
    export SDL_AUDIODRIVER=nosuchdriver
    start_program
    ! thread_names | grep -q -x zentil-sound || e2e_fail "a sound thread runs without a sound driver"
    step_shot root
    close_program
}

declare -F "journey_$journey" >/dev/null || e2e_fail "no journey named $journey"
"journey_$journey"
e2e_log "journey $journey passed; screenshots in $E2E_SHOTS"
