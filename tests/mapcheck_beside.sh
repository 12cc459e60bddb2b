#!/usr/bin/env bash
# mapcheck run beside the program, as a learner runs it in a download's
# folder: with nothing built yet it says so (status 2), and it accepts the
# program as it is (status 0).
#   mapcheck_beside.sh CHECKER PROGRAM [EMULATOR|WINE]
# CHECKER (mapcheck or mapcheck.exe) is run in its own folder, which must
# hold no build/ program.
# Under qemu, the emulated mapcheck runs the program through a script that
# emulates it too; under Wine, both are Windows programs.
set -uo pipefail
export LC_ALL=C

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

[ $# -ge 2 ] || fail "usage: mapcheck_beside.sh CHECKER PROGRAM [EMULATOR|WINE]"
folder=$(cd "$(dirname "$1")" && pwd) checker=$(basename "$1") program=$(realpath "$2") runner=${3:-}
work=$(mktemp -d) && trap 'rm -rf "$work"' EXIT

# mapcheck ARGS...: what it writes, line ends made plain, in $work/out.
mapcheck() {
    (cd "$folder" && ${runner:+"$runner"} "./$checker" "$@") </dev/null 2>"$work/err" |
        tr -d '\r' >"$work/out"
    return "${PIPESTATUS[0]}"
}

mapcheck
status=$?
[ "$status" -eq 2 ] && grep -q '^mapcheck: .*No program has been built yet\.$' "$work/out" || {
    cat "$work/out" "$work/err" >&2
    fail "$checker, with no program built, does not say so (status $status)"
}

case $runner in
*qemu*)
    printf '#!/bin/sh\nexec %s %s "$@"\n' "$runner" "$program" >"$work/emulated" &&
        chmod +x "$work/emulated" && program=$work/emulated
    ;;
esac
# Wine and qemu may be slow to start on a busy machine; the program itself
# ends at once.
mapcheck --program "$program" --time-limit 60
status=$?
[ "$status" -eq 0 ] && [ "$(head -n 1 "$work/out")" = "答案正确 Accepted" ] || {
    cat "$work/out" "$work/err" >&2
    fail "$checker does not accept $program (status $status)"
}
echo "$checker: no program built yet, then $(basename "$program") accepted"
