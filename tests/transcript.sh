#!/usr/bin/env bash
# Runs a Linux build of the program as a script would, with no terminal, and
# checks what it gets: the transcript byte for byte, exit status 0 and nothing
# on standard error.
#   transcript.sh FIXTURE COMMAND...   COMMAND: the program, or an emulator and the program
set -uo pipefail
export LC_ALL=C

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

[ $# -ge 2 ] || fail "usage: transcript.sh FIXTURE COMMAND..."
fixture=$1
shift
work=$(mktemp -d) && trap 'rm -rf "$work"' EXIT
iconv -f UTF-8 -t GBK "$fixture" >"$work/expected" || fail "cannot convert $fixture"
timeout 120 "$@" </dev/null >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] || fail "$*: exit status $status (124 means it did not end by itself)"
cmp "$work/out" "$work/expected" || {
    iconv -f GBK -t UTF-8 "$work/out" >&2
    fail "$*: the transcript differs from $fixture"
}
[ ! -s "$work/err" ] || { cat "$work/err" >&2; fail "$*: wrote to standard error"; }
echo "transcript: $(wc -c <"$work/out") bytes as expected"
