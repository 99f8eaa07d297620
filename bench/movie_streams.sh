#!/usr/bin/env bash
# The program's peak resident size and time with one movie as its only
# wallpaper (the release build, as scripts/run makes it, on the headless
# backend: one frame dumped, then the window closed), for movies that list
# many streams, for one 4,096 x 4,096 H.264 picture in three containers, and
# for two seconds of a 4,096 x 4,096 test pattern as the command-line encoder
# writes it with x264's ultrafast preset (one reference, no B-pictures) and
# its medium preset (three references, B-pictures), in MKV and MPEG-TS;
# beside each, the anchor: a plain program over the codec libraries probing
# the same file and decoding its first picture (bench/movie_streams_tool.cpp).
# Both measured by /usr/bin/time; the last column is the program's peak over
# the anchor's. Not run by the tests; ffmpeg comes with
# scripts/install-bench-deps. Names given run only those movies.
#
#   bench/movie_streams.sh [NAME...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
command -v ffmpeg >/dev/null || { echo "bench/movie_streams.sh: ffmpeg is missing (scripts/install-bench-deps)" >&2; exit 1; }

cmake -S "$top" -B "$top/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZENTIL_SANITIZE=OFF \
  -DZENTIL_TESTS=OFF >/dev/null
cmake --build "$top/build/release" --target zentil zentil_prepare >/dev/null
program=$top/build/release/src/tool/zentil/zentil

work=$(mktemp -d "${TMPDIR:-/tmp}/movie-streams.XXXXXX")
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2046
c++ -std=c++17 -O2 -I"$top/tests" "$top/bench/movie_streams_tool.cpp" -o "$work/tool" \
  $(pkg-config --cflags --libs libavformat libavcodec libavutil)
mkdir "$work/movies" "$work/bin"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
"$work/tool" make "$work/movies" >"$work/names"
for preset in ultrafast medium; do
  for container in mkv ts; do
    name=h264-4096-$preset.$container
    ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=4096x4096:rate=25 -t 2 -pix_fmt yuv420p \
      -c:v libx264 -preset "$preset" "$work/movies/$name"
    echo "$name" >>"$work/names"
  done
done
# a working folder as scripts/run prepares it, its wallpaper replaced by each movie
"$top/build/release/src/tool/prepare/zentil_prepare" "$work/prepared" >/dev/null

# "peak MB, seconds | exit status" of a command, from /usr/bin/time
measure()
{
  /usr/bin/time -f '%M %e %x' -o "$work/time" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$work/time" | awk '{ printf "%d MB, %.1f s | %d", $1 / 1024, $2, $3 }'
}

printf '| movie | size | program | program exit | anchor | ratio (memory) |\n|---|---|---|---|---|---|\n'
while read -r name; do
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qxF -- "$name"; then
    continue
  fi
  home=$work/home-$name
  cp -r "$work/prepared" "$home"
  rm -f "$home"/wallpaper/*
  mkdir "$work/lock-$name"
  cp "$work/movies/$name" "$home/wallpaper/"
  printf 'dump %s\n' "$work/first-$name.png" >"$work/steps-$name"
  program_figures=$(cd "$home" && measure env PATH="$work/bin:$PATH" ZENTIL_PLATFORM=headless \
    ZENTIL_SCENARIO="$work/steps-$name" ZENTIL_LOCK_DIR="$work/lock-$name" "$program")
  anchor_figures=$(measure "$work/tool" first "$work/movies/$name")
  size=$(du -k "$work/movies/$name" | cut -f1)
  ratio=$(awk -v p="${program_figures%% MB*}" -v a="${anchor_figures%% MB*}" 'BEGIN { printf "%.2f", (a > 0 ? p / a : 0) }')
  printf '| %s | %s KB | %s | %s | %s |\n' "$name" "$size" "$program_figures" "${anchor_figures% |*}" "$ratio"
done <"$work/names"
