#!/usr/bin/env bash
# scripts/format over a small tree with the project's .clang-format files:
# the check names exactly the files laid out otherwise (in a 4-space and a
# 2-space folder, added to git or not) and leaves out those laid out well
# and those under DisableFormat; formatting a named file fixes that file
# alone; a missing path or a broken .clang-format fails the check rather than
# passing it.
# usage: format_test.sh FORMAT SOURCE_ROOT
set -uo pipefail
format=$1
source_root=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir -p "$tree/scripts"
cp "$format" "$tree/scripts/format"
(cd "$source_root" && git ls-files -z --cached --others --exclude-standard '*.clang-format' | xargs -0 cp --parents -t "$tree") || exit 1

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# file | text (printf format) | laid out as its folder's .clang-format says
files=(
  "media/core/laid.cpp|int twice(int x)\n{\n    if (x > 0) {\n        x = 2 * x;\n        ++x;\n    }\n    return x;\n}\n|yes"
  "media/core/two.cpp|int twice(int x) {\n  if (x > 0) {\n    x = 2 * x;\n    ++x;\n  }\n  return x;\n}\n|no"
  "tests/media/core/laid_test.cpp|int twice(int x)\n{\n    if (x > 0) {\n        x = 2 * x;\n        ++x;\n    }\n    return x;\n}\n|yes"
  "plang/laid.cpp|int twice(int x) {\n  if (x > 0) {\n    x = 2 * x;\n    ++x;\n  }\n  return x;\n}\n|yes"
  "plang/four.cpp|int twice(int x)\n{\n    if (x > 0) {\n        x = 2 * x;\n        ++x;\n    }\n    return x;\n}\n|no"
  "plang/spaced.hpp|int  twice( int x );\n|no"
  "bench/scripts/script.hpp|const char* script =\n    \"a\"    \"b\";\n|yes"
)
for entry in "${files[@]}"; do
  file=${entry%%|*}
  rest=${entry#*|}
  mkdir -p "$(dirname "$tree/$file")"
  printf "${rest%|*}" >"$tree/$file"
done

cd "$tree" || exit 1
git init -q . && git add . || exit 1
# one file the check must find before it is added
printf 'int  later( );\n' >plang/untracked.cpp

expected=$(for entry in "${files[@]}"; do [ "${entry##*|}" = no ] && echo "${entry%%|*}"; done
           echo plang/untracked.cpp)
expected=$(sort <<<"$expected")

out=$(bash scripts/format --check 2>/dev/null)
status=$?
[ "$status" -eq 1 ] || fail "the check exited with $status, not 1"
[ "$out" = "$expected" ] || fail "the check named:
$out
instead of:
$expected"

# formatting one named file fixes it and no other
bash scripts/format plang/spaced.hpp || fail "formatting plang/spaced.hpp failed"
[ "$(cat plang/spaced.hpp)" = "int twice(int x);" ] || fail "plang/spaced.hpp became: $(cat plang/spaced.hpp)"
out=$(bash scripts/format --check 2>/dev/null)
[ "$out" = "$(grep -vx plang/spaced.hpp <<<"$expected")" ] || fail "after formatting one file the check named: $out"

# formatting the tree leaves nothing to name, and the well laid files as they were
cp media/core/laid.cpp "$work/laid.cpp"
bash scripts/format || fail "formatting the tree failed"
out=$(bash scripts/format --check 2>&1) || fail "the formatted tree failed the check: $out"
cmp -s media/core/laid.cpp "$work/laid.cpp" || fail "a well laid file changed"
cmp -s media/core/two.cpp media/core/laid.cpp || fail "media/core/two.cpp was not laid out as the 4-space folder says"
grep -q '"a"    "b"' bench/scripts/script.hpp || fail "a file under DisableFormat changed"

# a named path that does not exist fails the check rather than passing it
bash scripts/format --check plang/missing.cpp >/dev/null 2>&1
status=$?
[ "$status" -eq 2 ] || fail "a missing path: the check exited with $status, not 2"

# a .clang-format that clang-format refuses fails the check
echo "NoSuchOption: true" >>media/.clang-format
bash scripts/format --check >/dev/null 2>&1
status=$?
[ "$status" -eq 2 ] || fail "a broken .clang-format: the check exited with $status, not 2"

[ "$failures" -eq 0 ] && echo "format: every planted file named as it should be"
exit $((failures != 0))
