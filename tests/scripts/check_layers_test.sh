#!/usr/bin/env bash
# scripts/check-layers over a copy of the media and platform folders: the tree as it is
# passes, and each planted include that breaks the floors fails the check and
# is printed with its file and line.
# usage: check_layers_test.sh CHECK_LAYERS SOURCE_ROOT
set -uo pipefail
check=$1
source_root=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$source_root/media" "$work/media"
cp -r "$source_root/platform" "$work/platform"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

out=$(bash "$check" "$work" 2>&1) || fail "the tree as it is: $out"

# file that gets the include | the include planted
plants=(
    "media/softrender/blend.cpp|media/graphics/internal.hpp"
    "media/softrender/line.cpp|media/sound/movie.hpp"
    "media/sound/movie.cpp|media/softrender/memimg.hpp"
    "media/pixels/convert.cpp|media/softrender/memimg.hpp"
    "media/core/log.cpp|media/pixels/pixfmt.hpp"
    "media/graphics/draw.cpp|media/system/window.hpp"
    "media/sound/filter/grabber.cpp|media/graphics/draw.hpp"
    # of sound, graphics sees the movie header only
    "media/graphics/graph_files.cpp|media/sound/theora.hpp"
    "media/graphics/loaders/png.cpp|media/sound/filter/grabber.hpp"
)

# platform/: codec and filter apart, wave below both
plants+=(
    "platform/codec/g711.cpp|platform/filter/formats.hpp"
    "platform/filter/graph.cpp|platform/codec/codec.hpp"
    "platform/wave/mpeg.cpp|platform/codec/codec.hpp"
    "platform/wave/format.hpp|platform/filter/formats.hpp"
)

for plant in "${plants[@]}"; do
    file=${plant%%|*}
    include=${plant#*|}
    [ -f "$work/$file" ] || { fail "$file is missing from the tree"; continue; }
    cp "$work/$file" "$work/saved"
    printf '#include "%s"\n' "$include" >>"$work/$file"
    line=$(wc -l <"$work/$file")
    if out=$(bash "$check" "$work" 2>&1); then
        fail "$file including $include passed"
    elif ! grep -qF "$file:$line: #include \"$include\"" <<<"$out"; then
        fail "$file including $include: not printed as $file:$line; the check said: $out"
    fi
    cp "$work/saved" "$work/$file"
done

# a folder that stands on no floor is refused
mkdir "$work/media/extra"
echo '#include "media/core/log.hpp"' >"$work/media/extra/extra.cpp"
bash "$check" "$work" >/dev/null 2>&1 && fail "a folder on no floor passed"

[ "$failures" -eq 0 ] && echo "check-layers: every planted include caught"
exit $((failures != 0))
