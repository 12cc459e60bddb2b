#!/usr/bin/env bash
# Builds the program as the walk-through pages tell a learner to: with the one
# g++ command that each page shows for the platform, run in a copy of src/,
# with this build's compiler in place of "g++". The program it makes must then
# write the transcript on its platform.
#   one_command_build.sh linux COMPILER
#   one_command_build.sh windows COMPILER OBJDUMP    (WINE and WINEPREFIX set)
# The command is the one line of a page that starts with "g++ " and names the
# platform's pause file.
set -uo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
fixture=$here/transcript.txt

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

[ $# -ge 2 ] || fail "usage: one_command_build.sh linux|windows COMPILER [OBJDUMP]"
platform=$1 compiler=$2
case $platform in
linux) pause=src/pause_posix.cpp program=mapdemo ;;
windows) pause=src/pause_windows.cpp program=mapdemo.exe objdump=${3:?the Windows check needs OBJDUMP} ;;
*) fail "unknown platform: $platform" ;;
esac

work=$(mktemp -d) && trap 'rm -rf "$work"' EXIT
# Where each distinct command is shown; pages that agree build it once.
declare -A shown_at
commands=()
for page in "$root"/docs/walkthrough*.md; do
    name=docs/$(basename "$page")
    found=$(awk -v pause="$pause" 'index($0, "g++ ") == 1 && index($0, pause) { print NR ":" $0 }' "$page")
    count=$(grep -c . <<<"$found")
    [ "$count" -eq 1 ] ||
        fail "$name: $count lines start with 'g++ ' and name $pause; it must show one, the $platform command"
    line=${found%%:*} command=${found#*:}
    [ -n "${shown_at[$command]:-}" ] || commands+=("$command")
    shown_at[$command]+=" $name:$line"
done

n=0
for command in "${commands[@]}"; do
    n=$((n + 1))
    dir=$work/$n where=${shown_at[$command]# }
    mkdir "$dir" && cp -R "$root/src" "$dir/src" || fail "cannot copy $root/src"
    (cd "$dir" && eval "\"\$compiler\"${command#g++}") >"$dir.log" 2>&1 || {
        cat "$dir.log" >&2
        fail "$where: the command does not build the program: $command"
    }
    [ -f "$dir/$program" ] || fail "$where: the command makes no $program: $command"
    case $platform in
    linux)
        "$here/transcript.sh" "$fixture" "$dir/$program" >/dev/null ||
            fail "$where: the program it makes does not write the transcript: $command"
        ;;
    windows)
        "$here/windows.sh" transcript "$dir/$program" "$fixture" >/dev/null ||
            fail "$where: the program it makes does not write the transcript under Wine: $command"
        # Self-contained: it must start on a Windows with no MinGW on it.
        "$here/windows.sh" imports "$objdump" "$dir/$program" >/dev/null ||
            fail "$where: the program it makes needs DLLs that Windows lacks: $command"
        ;;
    esac
    echo "built and ran as $where shows: $command"
done
