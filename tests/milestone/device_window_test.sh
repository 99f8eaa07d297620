#!/usr/bin/env bash
# The milestone demo on the device road (the GL device) in its window, in a
# real X server of the depth given: the window's pixels as the server keeps
# them, read by the X client and widened as the headless frames are
# (e2e-shots/milestone_window_device<DEPTH>-frame.png), equal the reference
# device's frame of the same scene over a desktop of that depth, each channel
# within 1 on a 24-bit screen and within one step of its 5 or 6 bits on a
# 16-bit one (R5G6B5: 8, 4 and 8), over the whole client area; the brightest
# text pixel is white at 255 (the software road's text reaches 239); Escape
# ends it with status 0.
#
#   device_window_test.sh DEMO XCLIENT REFERENCE_FRAME DEPTH [DEMO_ARGUMENT...]
set -u
demo=$1
xclient=$2
reference=$3
depth=$4
shift 4
E2E_SCREEN=1024x768x$depth
. "$(dirname "$0")/../e2e/harness.sh"

e2e_begin "milestone_window_device$depth"
[ -s "$reference" ] || e2e_fail "the reference device's frame is missing (run milestone_scene first)"
case $depth in
24) limits=(1 1 1) ;;
16) limits=(8 4 8) ;;
*) e2e_fail "no tolerance for a $depth-bit screen" ;;
esac
e2e_start_x
e2e_start "$demo" "$@"
# start-up may replace its first window while the graphics start: the
# window that takes the focus is the one that stays
focused=0
for attempt in $(seq 20); do
    e2e_window milestone_demo
    if timeout "$E2E_WAIT" xdotool windowfocus --sync "$E2E_WINDOW" 2>/dev/null; then focused=1; break; fi
    sleep 0.2
done
[ "$focused" = 1 ] || e2e_fail "the window cannot be focused"

# the first frames may still be on their way: wait for the red box, then
# for two screenshots alike
picture() { timeout 10 import -window "$E2E_WINDOW" rgb:- 2>/dev/null </dev/null | md5sum | cut -c1-32; }
box_shown()
{
    timeout 10 import -window "$E2E_WINDOW" "$E2E_DIR/probe.png" 2>/dev/null </dev/null &&
        [ "$(convert "$E2E_DIR/probe.png" -format '%[fx:p{50,150}.r > 0.5]' info: 2>/dev/null)" = 1 ]
}
still() { local a b; a=$(picture); sleep 0.3; b=$(picture); [ -n "$a" ] && [ "$a" = "$b" ]; }
e2e_wait "the scene" box_shown
e2e_wait "a still scene" still
shot=$E2E_SHOTS/$E2E_NAME-frame.png
"$xclient" shot "$E2E_WINDOW" "$E2E_DIR/frame.ppm" && convert "$E2E_DIR/frame.ppm" "$shot" ||
    e2e_fail "the window's pixels cannot be read"
e2e_log "the window's picture: $shot"
e2e_near_picture frame-difference "$shot" "$reference" "${limits[@]}"
brightest=$(e2e_brightest "$shot" 0 400 800 200) || e2e_fail "the text rows cannot be read"
e2e_log "the brightest text pixel: $brightest"
[ "$brightest" = 255 ] || e2e_fail "the brightest text pixel is $brightest, not 255: the text is not on the device"

# the demo reads the keys once a frame, and frames of the software OpenGL on
# a loaded machine may be slow: Escape is held half a second, again until the
# demo ends
escape() { e2e_running || return 0; xdotool keydown Escape; sleep 0.5; xdotool keyup Escape; sleep 0.5; ! e2e_running; }
e2e_wait "the demo to end on Escape" escape
e2e_wait_exit
[ "$E2E_STATUS" = 0 ] || e2e_fail "the demo ended with status $E2E_STATUS, not 0"
exit 0
