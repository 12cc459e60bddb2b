#!/usr/bin/env bash
# Whole-run cost of the release binary, as ratios to an empty C program
# (dynamically linked, the machine's default) measured in the same run:
#   instructions  valgrind's callgrind, whole process, start-up included
#   peak memory   /usr/bin/time's maximum resident set size, median of 11 runs
#   wall time     hyperfine, no shell, mean of 300 runs
# Targets: instructions at most 1.0x, peak memory at most 1.5x the reference.
# Usage: bench/startup.sh   (exit status 1 when a target is missed)
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C

missing=()
for tool in cc valgrind hyperfine /usr/bin/time cmake; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "startup.sh: missing ${missing[*]} (Debian: apt-get install gcc valgrind hyperfine time cmake)" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 bench/empty.c -o "$work/empty"
cmake --preset release >/dev/null
cmake --build --preset release --target mapdemo >/dev/null
prog=build/release/mapdemo
ref=$work/empty

# Standard input is not a terminal, so the program does not wait for a key.
instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" </dev/null 2>&1 >/dev/null |
        awk '/Collected :/ { print $NF }'
}
peak_kb() {
    for _ in $(seq 11); do
        /usr/bin/time -f '%M' "$1" </dev/null 2>&1 >/dev/null
    done | sort -n | sed -n 6p
}

hyperfine -N --warmup 30 --runs 300 --export-csv "$work/times.csv" "$ref" "$prog" >/dev/null 2>&1
mean_us() { awk -F, -v cmd="$1" '$1 == cmd { printf "%.1f", $2 * 1e6 }' "$work/times.csv"; }

ins_prog=$(instructions "$prog") ins_ref=$(instructions "$ref")
kb_prog=$(peak_kb "$prog") kb_ref=$(peak_kb "$ref")
us_prog=$(mean_us "$prog") us_ref=$(mean_us "$ref")

awk -v ip="$ins_prog" -v ir="$ins_ref" -v mp="$kb_prog" -v mr="$kb_ref" \
    -v tp="$us_prog" -v tr="$us_ref" 'BEGIN {
    printf "%-14s %14s %14s %7s %8s\n", "", "mapdemo", "empty C", "ratio", "target"
    row("instructions", ip, ir, 1.0)
    row("peak RSS (KB)", mp, mr, 1.5)
    row("wall (us)", tp, tr, 0)
    exit missed
}
function row(name, p, r, target,   ratio, verdict) {
    ratio = p / r
    verdict = target == 0 ? "-" : (ratio <= target ? sprintf("<= %.1fx", target) : "MISSED")
    if (verdict == "MISSED") missed = 1
    printf "%-14s %14s %14s %6.2fx %8s\n", name, p, r, ratio, verdict
}'
