#!/usr/bin/env bash
# scripts/check-doc-paths over small planted trees: each case a README.md
# and a docs/guide.md; the check passes on the links that hold and fails on a
# missing path or an anchor that names no heading, printing the document,
# its line and the link.
# usage: check_doc_paths_test.sh CHECK_DOC_PATHS
set -uo pipefail
check=$1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The guide every case shares (docs/guide.md), with the headings' anchors the
# cases link to.
guide='# Guide

## Rules a change keeps
## platform/
## Drawing roads, devices and the demo
## `lib::hash` on its own table
## Notes
## Notes
### Dropping files

```sh
# Fenced
```
See [rules](#rules-a-change-keeps) and `scripts/tool`.
'

# what | README.md's text (printf format) | what the check prints, empty when
# it passes
cases=(
    "anchors that hold|[a](docs/guide.md#rules-a-change-keeps) [b](docs/guide.md#platform)\n[c](docs/guide.md#drawing-roads-devices-and-the-demo) [d](docs/guide.md#libhash-on-its-own-table)\n[e](docs/guide.md#notes) [f](docs/guide.md#notes-1) [g](docs/guide.md#dropping-files) [h](#top)\n# Top\n|"
    "an anchor in the same file|# Top\n\n[x](#fuzzing)\n|README.md:3: #fuzzing names no heading of README.md"
    "a heading joined to its paragraph|## Fuzzing  Fuzzing is never run by the tests.\n\n[x](#fuzzing)\n|README.md:3: #fuzzing names no heading of README.md"
    "an anchor in another file|see [y](docs/guide.md#rules-a-change-keep)\n|README.md:1: docs/guide.md#rules-a-change-keep names no heading of docs/guide.md"
    "a heading's repeat past the last|[n](docs/guide.md#notes-2)\n|README.md:1: docs/guide.md#notes-2 names no heading of docs/guide.md"
    "a comment in a fenced block|[f](docs/guide.md#fenced)\n|README.md:1: docs/guide.md#fenced names no heading of docs/guide.md"
    "a heading's case kept|[p](docs/guide.md#Platform)\n|README.md:1: docs/guide.md#Platform names no heading of docs/guide.md"
    "a file that does not exist|[m](docs/missing.md#intro)\n|README.md:1: docs/missing.md does not exist
README.md: docs/missing.md does not exist"
    "a path that does not exist|the map: \`scripts/gone\`\n|README.md: scripts/gone does not exist"
    "a web page's anchor|[w](https://example.org/page.md#anything)\n|"
)

n=0
for entry in "${cases[@]}"; do
    n=$((n + 1))
    what=${entry%%|*}
    rest=${entry#*|}
    tree=$work/$n
    mkdir -p "$tree/docs" "$tree/scripts"
    : >"$tree/scripts/tool"
    printf '%s' "$guide" >"$tree/docs/guide.md"
    printf "${rest%|*}" >"$tree/README.md"
    expected=$(sort <<<"${rest##*|}")
    out=$(bash "$check" "$tree" 2>&1)
    status=$?
    out=$(sort <<<"$out")
    if [ -z "$expected" ]; then
        [ "$status" -eq 0 ] && [ -z "$out" ] || fail "$what: the check failed ($status): $out"
    else
        [ "$status" -ne 0 ] || fail "$what: the check passed"
        [ "$out" = "$expected" ] || fail "$what: the check said:
$out
instead of:
$expected"
    fi
done

[ "$failures" -eq 0 ] && echo "check-doc-paths: every planted path and anchor judged"
exit $((failures != 0))
