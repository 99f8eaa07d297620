#!/usr/bin/env bash
# scripts/lib/hand-on.sh in a script of its own, for each moment a close
# signal can reach it: before its child starts it ends the script (128 + the
# signal's number); while the child runs it is handed on and the script gives
# the child's status; after the child's end it is dropped and the script gives
# the child's status (a run that ends itself as the signal comes: scripts/run
# without a display stops its program after the screenshot).
#
#   hand_on_test.sh HAND_ON
set -u
hand_on=$1
dir=$(mktemp -d "${TMPDIR:-/tmp}/hand-on.XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
failed=0

# the child of the "while" case: ends with 7 on SIGTERM, once it says it
# traps it
child='trap "exit 7" TERM; : >"$1"; while :; do sleep 0.05; done'
while IFS='|' read -r moment body expected; do
    status=0
    timeout 30 bash -c ". \"\$1\"; ready=\$2; $body" hand_on_case "$hand_on" "$dir/ready-$moment" || status=$?
    if [ "$status" = "$expected" ]; then
        echo "hand_on: $moment: status $status" >&2
    else
        echo "hand_on: FAILED: a signal $moment gave status $status, not $expected" >&2
        failed=1
    fi
done <<CASES
before the start|trap 'hand_on TERM' TERM; kill -TERM \$\$; exit 0|143
while the child runs|hand_on_start bash -c '$child' child "\$ready"; until [ -e "\$ready" ]; do sleep 0.05; done; kill -TERM \$\$; hand_on_wait; exit "\$handed_status"|7
after the child's end|hand_on_start bash -c 'exit 3'; hand_on_wait; kill -TERM \$\$; exit "\$handed_status"|3
after the child's end with 0|hand_on_start true; hand_on_wait; kill -TERM \$\$; exit "\$handed_status"|0
CASES
[ "$failed" = 0 ] && echo "hand_on: passed" >&2
exit "$failed"
