#!/usr/bin/env bash
# scripts/run without a display, on the test build's program: the first run
# prepares a working folder (its text files byte for byte, its tree), shows
# the root screen under Xvfb and leaves an 800 x 600 screenshot in a file of
# its own, outside the working folder, status 0; a display named but not
# there (DISPLAY, or WAYLAND_DISPLAY alone) ends the program within seconds,
# non-zero, the display named and log.txt printed; a second run right after
# is not refused and uses the folder as it stands (a file added to "root", a
# link written into "system.txt" and the user's own "screenshot.png" survive
# it); an empty folder made beforehand is
# prepared and shown as a missing one is; a folder that lacks "system.txt" or
# "extension.hpp" is refused before the program starts, naming what it lacks,
# non-zero and untouched; a script that does not compile ends the program
# with "log.txt" printed and a non-zero status; a folder that cannot be made
# is reported, non-zero. The screenshot is copied to
# e2e-shots/run_command-root.png.
#
#   run_test.sh RUN PROGRAM PREPARE
set -u
run=$1
program=$2
prepare=$3
shots=${E2E_SHOTS:-$PWD/e2e-shots}
dir=$(mktemp -d "${TMPDIR:-/tmp}/run-command.XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
# the screenshots' temporary folder
mkdir "$dir/tmp"
# a lock folder of its own: another run of the program elsewhere on the
# machine must not make this one the refused second instance
export ZENTIL_LOCK_DIR=$dir/lock
mkdir -p "$ZENTIL_LOCK_DIR"

fail()
{
    echo "run_command: FAILED: $*" >&2
    [ -s "$dir/out" ] && { echo "the command's output:" >&2; sed 's/^/  /' "$dir/out" >&2; }
    exit 1
}

# run_command FOLDER: scripts/run with no display; its status in $status
run_command()
{
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR="$dir/tmp" bash "$run" --program "$program" --prepare "$prepare" "$1" \
        >"$dir/out" 2>&1 || status=$?
}

said() { grep -qxF -- "$1" "$dir/out"; }

# The screenshot the last run printed: an 800 x 600 PNG file of its own in
# the temporary folder.
printed_screenshot()
{
    local shot size
    shot=$(sed -n 's/^screenshot: //p' "$dir/out")
    [ -n "$shot" ] || fail "no screenshot was printed"
    case $shot in "$dir/tmp/"*.png) ;; *) fail "the screenshot $shot is not a file of its own in \$TMPDIR" ;; esac
    size=$(identify -format '%w %h' "$shot" 2>/dev/null) || fail "the screenshot $shot cannot be read"
    [ "$size" = "800 600" ] || fail "the screenshot is $size, not 800 600"
    printf '%s\n' "$shot"
}

# a space in the folder's path: every name must be quoted on the way
home="$dir/work home"

# first run: prepared, shown, photographed, ended by SIGTERM with status 0
run_command "$home"
[ "$status" = 0 ] || fail "the first run ended with status $status"
said "prepared the working folder" || fail "the folder was not prepared"
said "working folder: $home" || fail "the working folder was not printed"
shot=$(printed_screenshot) || exit 1
[ ! -e "$home/screenshot.png" ] || fail "a screenshot was written into the working folder"
said "exit status: 0" || fail "the exit status was not printed"
[ "$(od -An -c "$home/system.txt")" = "$(printf '<root></root>' | od -An -c)" ] ||
    fail "system.txt is $(od -An -c "$home/system.txt")"
script=$'// \x91\x49\x82\xf1\x82\xbe\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0\x8a\xf9\x92\xe8\x82\xcc\x83\x41\x83\x76'
script+=$'\x83\x8a\x82\xc5\x8a\x4a\x82\xad\nprocess main(string path)\n{\n    using::open(path);\n}\n'
cmp -s "$home/extension.hpp" <(printf '%s' "$script") || fail "extension.hpp differs: $(od -An -tx1 "$home/extension.hpp")"
for entry in skin/skin.jpg root/documents root/pictures root/music root/$'\xe6\x97\x85\xe8\xa1\x8c\xe3\x81\xae\xe5\x86\x99\xe7\x9c\x9f' \
    "root/shopping list.txt"; do
    [ -e "$home/$entry" ] || fail "$entry was not prepared"
done
[ "$(ls -A "$home/root" | wc -l)" -ge 7 ] || fail "root holds fewer than seven entries"
[ "$(ls -A "$home/wallpaper" | wc -l)" = 1 ] || fail "the wallpaper folder does not hold one picture"
mkdir -p "$shots" && cp "$shot" "$shots/run_command-root.png" &&
    echo "run_command: screenshot: $shots/run_command-root.png" >&2

# a display named but not there (a stale DISPLAY, a WAYLAND_DISPLAY naming
# none): no window nobody sees, but an end within seconds that names it;
# the program's opener is a stand-in. Each case: the variable | its value.
. "$(dirname "$run")/lib/load-factor.sh"
mkdir "$dir/bin"
cat >"$dir/bin/xdg-open" <<OPENER
#!/bin/sh
printf '%s\n' "\$*" >>"$dir/opened"
OPENER
chmod +x "$dir/bin/xdg-open"
free=179
while [ -e "/tmp/.X11-unix/X$free" ] || [ -e "/tmp/.X$free-lock" ]; do free=$((free + 1)); done
while IFS='|' read -r variable value; do
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$variable=$value" XDG_RUNTIME_DIR="$dir/tmp" \
        PATH="$dir/bin:$PATH" timeout $((10 * $(load_factor))) bash "$run" --program "$program" --prepare "$prepare" \
        "$home" >"$dir/out" 2>&1 || status=$?
    [ "$status" != 124 ] || fail "$variable=$value: the program did not end"
    [ "$status" != 0 ] || fail "$variable=$value: the program ended with status 0"
    grep -qF "the display \"$value\" ($variable) cannot be opened" "$dir/out" || fail "$variable=$value: the display is not named"
    said "log.txt:" || fail "$variable=$value: log.txt was not printed"
    # the opener runs detached: its record may come after the program's end
    end=$((SECONDS + 10 * $(load_factor)))
    until [ "$(tail -n 1 "$dir/opened" 2>/dev/null)" = "$home/log.txt" ]; do
        [ "$SECONDS" -lt "$end" ] || fail "$variable=$value: log.txt was not opened"
        sleep 0.1
    done
    rm -f "$dir/opened"
    rm -f "$home/log.txt"
done <<CASES
DISPLAY|:$free
WAYLAND_DISPLAY|wayland-$free
CASES

# second run, right after: nothing is prepared again; the user's file, link
# and screenshot stay
printf 'mine\n' >"$home/root/added.txt"
printf 'my own picture\n' >"$home/screenshot.png"
linked="$home/root/documents"
printf '<root>\r\n\t<tag>\r\n\t\t<value>sample</value>\r\n\t\t<path>\r\n\t\t\t<value>%s</value>\r\n\t\t</path>\r\n\t</tag>\r\n</root>' \
    "$linked" >"$home/system.txt"
run_command "$home"
[ "$status" = 0 ] || fail "the second run ended with status $status"
said "prepared the working folder" && fail "the existing folder was prepared again"
[ "$(cat "$home/screenshot.png")" = "my own picture" ] || fail "the user's screenshot.png was written over"
second=$(printed_screenshot) || exit 1
[ "$second" != "$shot" ] && [ -s "$shot" ] || fail "the second run's screenshot took the first one's place"
[ "$(cat "$home/root/added.txt")" = mine ] || fail "a file added to root did not survive"
grep -qF "<value>sample</value>" "$home/system.txt" && grep -qF "<value>$linked</value>" "$home/system.txt" ||
    fail "the link in system.txt is gone: $(cat "$home/system.txt")"

# an empty folder made first: prepared and shown as a missing one
empty="$dir/made first"
mkdir "$empty"
run_command "$empty"
[ "$status" = 0 ] || fail "an empty folder's run ended with status $status"
said "prepared the working folder" || fail "the empty folder was not prepared"
printed_screenshot >/dev/null || exit 1
[ "$(od -An -c "$empty/system.txt")" = "$(printf '<root></root>' | od -An -c)" ] ||
    fail "the empty folder's system.txt is $(od -An -c "$empty/system.txt")"
[ -z "$(find "$dir" -maxdepth 1 -name '.*preparing*')" ] || fail "a hidden folder was left: $(ls -A "$dir")"

# folders that hold some entries but not both files the program starts with:
# refused before the program starts, naming what is missing and how to start
# afresh, and left as they were. Each case: the entries made (a trailing '/'
# for a folder) | the names said missing | a name not said
case_number=0
while IFS='|' read -r entries missing present; do
    case_number=$((case_number + 1))
    partial="$dir/partial $case_number"
    mkdir "$partial"
    for entry in $entries; do
        case $entry in */) mkdir -p "$partial/$entry" ;; *) printf 'x' >"$partial/$entry" ;; esac
    done
    before=$(cd "$partial" && find . | sort)
    run_command "$partial"
    [ "$status" != 0 ] || fail "a folder of $entries ended with status 0"
    for name in $missing; do
        grep -qF "\"$name\"" "$dir/out" || fail "a folder of $entries: \"$name\" is not named missing"
    done
    [ -z "$present" ] || ! grep -qF "\"$present\"" "$dir/out" || fail "a folder of $entries: \"$present\" is named missing"
    grep -qF "$(printf 'rm -rf %q' "$partial")" "$dir/out" && grep -qF "another folder" "$dir/out" ||
        fail "a folder of $entries: no way to start afresh is given"
    said "working folder: $partial" && fail "a folder of $entries was started"
    [ "$(cd "$partial" && find . | sort)" = "$before" ] || fail "a folder of $entries was changed"
done <<'CASES'
skin/|system.txt extension.hpp|
skin/ system.txt|extension.hpp|system.txt
root/ extension.hpp|system.txt|extension.hpp
extension.hpp/ system.txt|extension.hpp|system.txt
CASES

# a script that does not compile: the program stops, log.txt is printed
broken="$dir/broken"
cp -r "$home" "$broken"
printf 'process main(\n' >"$broken/extension.hpp"
run_command "$broken"
[ "$status" != 0 ] || fail "a script that does not compile ended with status 0"
said "log.txt:" && grep -qF "extension.hpp" "$dir/out" || fail "log.txt was not printed"

# a folder that cannot be made
printf x >"$dir/plain"
run_command "$dir/plain/home"
[ "$status" != 0 ] || fail "a folder that cannot be made gave status 0"
grep -q "cannot be made" "$dir/out" || fail "the failure to make the folder was not reported"
echo "run_command: passed" >&2
exit 0
