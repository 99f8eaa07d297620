#!/usr/bin/env bash
# The milestone demo on the device renderer (the GL device) in a real X
# server whose only mode is its screen's 1024 x 768 x 24: full screen at that
# size covers the screen, and a screenshot of the root window
# (e2e-shots/milestone_device_full_screen-root.png) equals the reference
# device's frame of the same scene, each channel within 1 (the software
# renderer's frame differs in its text); Escape ends it with status 0. An 800 x 600
# full-screen request, a mode the display lacks, starts in a window.
#
#   device_full_screen_test.sh DEMO REFERENCE_FRAME
set -u
demo=$1
reference=$2
. "$(dirname "$0")/../e2e/harness.sh"

e2e_begin milestone_device_full_screen
[ -s "$reference" ] || e2e_fail "the reference device's frame is missing (run milestone_scene first)"
e2e_start_x

# the window of the demo started with the arguments given, focused
start_focused()
{
    e2e_start "$demo" "$@"
    local focused=0
    for attempt in $(seq 20); do
        e2e_window milestone_demo
        if timeout "$E2E_WAIT" xdotool windowfocus --sync "$E2E_WINDOW" 2>/dev/null; then focused=1; break; fi
        sleep 0.2
    done
    [ "$focused" = 1 ] || e2e_fail "the window cannot be focused"
}

geometry() { xwininfo -id "$E2E_WINDOW" 2>/dev/null | grep -E 'Absolute|Width|Height' | tr -s ' ' | paste -sd ';'; }
covers_screen()
{
    local info
    info=$(geometry) || return 1
    [[ "$info" == *"X: 0;"*"Y: 0;"*"Width: 1024;"*"Height: 768"* ]]
}

root_pixel()
{
    local shot=$E2E_DIR/root.png
    timeout 10 import -window root "$shot" 2>/dev/null </dev/null || return 1
    convert "$shot" -format "%[hex:p{$1,$2}]" info: | cut -c1-6 | tr 'A-F' 'a-f'
}
red_at() { [ "$(root_pixel 50 150)" = c82828 ]; }

# no 800 x 600 mode: the demo starts windowed at that size
start_focused --full-screen 800x600
windowed() { local info; info=$(geometry) && [[ "$info" == *"Width: 800;"*"Height: 600"* ]] && ! covers_screen; }
e2e_wait "an 800 x 600 window" windowed
e2e_log "$(geometry)"
# the frames have begun once the scene shows: keys are read from then on
read -r left top < <(xwininfo -id "$E2E_WINDOW" | sed -n 's/.*Absolute upper-left [XY]: *//p' | paste -sd ' ')
red_in_window() { [ "$(root_pixel $((left + 50)) $((top + 150)))" = c82828 ]; }
e2e_wait "the scene in the window" red_in_window
e2e_focus
e2e_key Escape
e2e_wait_exit
[ "$E2E_STATUS" = 0 ] || e2e_fail "the windowed demo ended with status $E2E_STATUS, not 0"

start_focused --full-screen 1024x768
e2e_wait "the window to cover the screen" covers_screen
e2e_log "$(geometry)"
e2e_wait "the scene on the screen" red_at
shot=$E2E_SHOTS/milestone_device_full_screen-root.png
timeout 10 import -window root "$shot" </dev/null || e2e_fail "no screenshot of the root window"
e2e_log "screenshot: $shot"
# the peak difference of any channel, as a fraction of the channel's range
peak=$(compare -metric PAE "$shot" "$reference" null: 2>&1 | sed -n 's/.*(\([0-9.e+-]*\)).*/\1/p')
[ -n "$peak" ] || e2e_fail "the pictures cannot be compared: $shot and $reference"
e2e_log "peak channel difference: $peak of the range"
awk -v p="$peak" 'BEGIN { exit !(p * 255 <= 1.001) }' ||
    e2e_fail "the screen differs from the reference device's frame by more than 1: $peak of the range"
e2e_key Escape
e2e_wait_exit
[ "$E2E_STATUS" = 0 ] || e2e_fail "the demo ended with status $E2E_STATUS, not 0"
exit 0
