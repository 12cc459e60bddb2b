#!/usr/bin/env bash
# What a check costs beyond the program's own run: mapcheck checking the
# program as it is, against the program run alone, both timed by hyperfine in
# the same run of this script (no shell, standard input from /dev/null, 20
# warm-up runs, then 300 runs each):
#   median wall time of each, their ratio, and what the check adds
# Target: a check adds at most 5 ms to the program's median run.
# Usage: bench/mapcheck_cost.sh [MAPCHECK MAPDEMO]
#   (without arguments: the release preset's, built first)
# Exit status 1 when the target is missed or the check does not accept the
# program.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C

missing=()
for tool in hyperfine cmake; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "mapcheck_cost.sh: missing ${missing[*]} (Debian: apt-get install hyperfine cmake)" >&2
    exit 1
fi

if [ $# -eq 2 ]; then
    mapcheck=$(realpath "$1") prog=$(realpath "$2")
else
    cmake --preset release >/dev/null
    cmake --build --preset release --target mapdemo mapcheck >/dev/null
    mapcheck=$PWD/build/release/mapcheck prog=$PWD/build/release/mapdemo
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
check="$mapcheck --program $prog"
# A check that does not accept the program is no measure of its cost.
"$mapcheck" --program "$prog" >"$work/verdict" || {
    cat "$work/verdict" >&2
    echo "mapcheck_cost.sh: mapcheck does not accept $prog" >&2
    exit 1
}

hyperfine -N --warmup 20 --runs 300 --export-csv "$work/times.csv" "$prog" "$check" >/dev/null 2>&1
median_ms() { awk -F, -v cmd="$1" 'NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i }
    $1 == cmd { printf "%.2f", $col["median"] * 1e3 }' "$work/times.csv"; }

awk -v p="$(median_ms "$prog")" -v c="$(median_ms "$check")" 'BEGIN {
    printf "%-28s %10s\n", "median of 300 runs", "ms"
    printf "%-28s %10.2f\n", "mapdemo alone", p
    printf "%-28s %10.2f\n", "mapcheck --program mapdemo", c
    printf "%-28s %9.2fx\n", "ratio", c / p
    missed = c - p > 5
    printf "%-28s %10.2f %s\n", "added by the check", c - p, missed ? "MISSED (target <= 5 ms)" : "(target <= 5 ms)"
    exit missed
}'
