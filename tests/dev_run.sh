#!/usr/bin/env bash
# `./dev run` in a copy of the tree, as a newcomer runs it: the program's
# output alone on standard output, one line on standard error for the first
# build, nothing at all once the build is up to date, and the whole log, with
# the compiler's errors, when the build fails. On a UTF-8 terminal, under a
# luit slowed down as on a busy machine, the transcript and the prompt once,
# and one key taken (dev_run_terminal.py). `./dev check`: mapcheck's verdict
# on that program.
#   dev_run.sh SOURCE_DIR
set -uo pipefail
export LC_ALL=C

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

src=$(cd "${1:?usage: dev_run.sh SOURCE_DIR}" && pwd)
work=$(mktemp -d) && trap 'rm -rf "$work"' EXIT
mkdir "$work/tree" "$work/out"
tar -C "$src" --exclude=./build --exclude=./dist --exclude=./.git -cf - . | tar -C "$work/tree" -xf - ||
    fail "cannot copy $src"
iconv -f UTF-8 -t GBK "$src/tests/transcript.txt" >"$work/out/expected" || fail "cannot convert the fixture"

# run NAME: ./dev run with no terminal; its streams in out/NAME.{out,err},
# its exit status in $status.
run() {
    (cd "$work/tree" && ./dev run) </dev/null >"$work/out/$1.out" 2>"$work/out/$1.err"
    status=$?
}

# expect_transcript NAME WHAT: the run NAME ended with status 0 and wrote the
# transcript and nothing else on standard output.
expect_transcript() {
    [ "$status" -eq 0 ] || { cat "$work/out/$1.err" >&2; fail "$2: exit status $status"; }
    cmp -s "$work/out/$1.out" "$work/out/expected" || fail "$2: standard output is not the transcript"
}

run first
expect_transcript first "first run"
[ "$(cat "$work/out/first.err")" = "dev: building build/release/mapdemo" ] ||
    { cat "$work/out/first.err" >&2; fail "first run: more on standard error than the one line that it builds"; }

run again
expect_transcript again "second run"
[ ! -s "$work/out/again.err" ] || { cat "$work/out/again.err" >&2; fail "second run: wrote to standard error"; }

# ./dev check: mapcheck's verdict on the program just built, first; and for a
# task that src/ does not do, the verdict that says so.
(cd "$work/tree" && ./dev check) </dev/null >"$work/out/check.out" 2>"$work/out/check.err"
status=$?
[ "$status" -eq 0 ] && [ "$(head -n 1 "$work/out/check.out")" = "答案正确 Accepted" ] ||
    { cat "$work/out/check.out" "$work/out/check.err" >&2; fail "./dev check: not accepted (status $status)"; }
(cd "$work/tree" && ./dev check task 1) </dev/null >"$work/out/task.out" 2>&1
status=$?
[ "$status" -eq 1 ] && [ "$(head -n 1 "$work/out/task.out")" = "答案错误 Wrong Answer" ] ||
    { cat "$work/out/task.out" >&2; fail "./dev check task 1: not a wrong answer (status $status)"; }

g++ -shared -fPIC -o "$work/slow_luit.so" "$src/tests/slow_luit.cpp" -ldl || fail "cannot build slow_luit.so"
python3 "$src/tests/dev_run_terminal.py" "$work/tree" "$src/tests/transcript.txt" "$work/slow_luit.so" ||
    exit 1

echo 'int broken = ;' >>"$work/tree/src/main.cpp"
run broken
[ "$status" -ne 0 ] || fail "broken build: exit status 0"
[ ! -s "$work/out/broken.out" ] || fail "broken build: wrote to standard output"
grep -q 'main\.cpp:[0-9]*:[0-9]*: error: ' "$work/out/broken.err" ||
    { cat "$work/out/broken.err" >&2; fail "broken build: the compiler's error is not shown"; }

echo "dev run: quiet when up to date, one line for the first build, one key on a terminal, the compiler's errors when broken; dev check: the verdicts"
