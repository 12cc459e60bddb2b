#!/usr/bin/env bash
# The seconds of the two things a learner's machine does in the lab, which the
# plan (docs/teaching.md, "How the minutes are counted") writes as measured:
#   - a build: the walk-through's one g++ command, run in a folder laid out as
#     a download (src/, build/): for Linux with g++, and for Windows with
#     MinGW-w64's g++ (its compiler's own work; Windows' process start and an
#     antivirus' scan come on top of it on a lab PC);
#   - a check: mapcheck on the program as it is, and mapcheck on a task, which
#     runs the program on each of its nine test points.
# Each is run once to warm the caches, then RUNS times (default 7); the median
# wall time is printed, in seconds.
# Usage: bench/lesson_actions.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C
runs=${1:-7}

for tool in cmake g++ x86_64-w64-mingw32-g++-posix; do
    command -v "$tool" >/dev/null 2>&1 || {
        echo "lesson_actions.sh: missing $tool (./dev test installs what it needs)" >&2
        exit 1
    }
done
cmake --preset release >/dev/null
cmake --build --preset release --target mapdemo mapcheck >/dev/null
mapcheck=$PWD/build/release/mapcheck

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/download/build"
cp -R src "$work/download/src"

# The pages' one command for each system, as they print it.
command_for() {
    grep -h "^g++ .*$1" docs/walkthrough.md | grep -- "-finput-charset=UTF-8" | head -n 1
}
linux_build=$(command_for pause_posix.cpp)
windows_build=$(command_for pause_windows.cpp | sed 's/^g++ /x86_64-w64-mingw32-g++-posix /')
[ -n "$linux_build" ] && [ -n "$windows_build" ] || {
    echo "lesson_actions.sh: the walk-through's one g++ commands were not found" >&2
    exit 1
}

# median_seconds COMMAND: runs it in the download's folder once, then $runs
# times, and prints the median wall time.
median_seconds() {
    local i start end times=()
    (cd "$work/download" && bash -c "$1" >/dev/null 2>&1) || {
        echo "lesson_actions.sh: failed: $1" >&2
        exit 1
    }
    for ((i = 0; i < runs; i++)); do
        start=$(date +%s%N)
        (cd "$work/download" && bash -c "$1" >/dev/null 2>&1) || true
        end=$(date +%s%N)
        times+=($((end - start)))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END {
        m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
        printf "%.2f", m / 1e9 }'
}

printf '%-48s %8s\n' "median of $runs runs, after one more" "seconds"
printf '%-48s %8s\n' "a build, Linux (g++ $(g++ -dumpversion))" "$(median_seconds "$linux_build")"
printf '%-48s %8s\n' "a build, Windows (MinGW-w64 g++, compiler only)" "$(median_seconds "$windows_build")"
(cd "$work/download" && bash -c "$linux_build")
printf '%-48s %8s\n' "a check: mapcheck, the program as it is" \
    "$(median_seconds "$mapcheck --program build/mapdemo")"
# Before a task's code is written it still runs all nine points.
printf '%-48s %8s\n' "a check: mapcheck task 2, nine test points" \
    "$(median_seconds "$mapcheck --program build/mapdemo task 2 || true")"
