#!/usr/bin/env bash
# Builds the program as the walk-through pages tell a learner to: with the one
# g++ command that each page shows for the platform and the sources'
# encoding, run where src/ and build/ are, with this build's compiler in place
# of "g++". The program it makes must then write the transcript on its
# platform; and with experiment 1 of the English page applied to main.cpp, the
# same command must make a program that writes what the page shows for it.
# With a structured binding (C++17) added to main.cpp, every command must
# stop, as the courses' GCC 4.9.2 does.
#   one_command_build.sh [--from FOLDER] linux COMPILER
#   one_command_build.sh [--from FOLDER] windows COMPILER OBJDUMP    (WINE and WINEPREFIX set)
# The pages and src/ are the repository's (docs/, src/; build/ made first, as
# the pages say), or with --from those of a download's folder, where they lie
# side by side with build/. The sources are UTF-8, but for the Windows
# download's, which are GBK with CR LF line ends. The command is the one line
# of a page that starts with "g++ ", names the platform's pause file and reads
# the sources' encoding (-finput-charset=).
set -uo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
fixture=$here/transcript.txt

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

pages=$root/docs src=$root/src download=
if [ "${1:-}" = --from ]; then
    pages=$(cd "${2:?--from needs a folder}" && pwd) || fail "no folder $2"
    src=$pages/src download=$pages
    shift 2
fi
[ $# -ge 2 ] || fail "usage: one_command_build.sh [--from FOLDER] linux|windows COMPILER [OBJDUMP]"
platform=$1 compiler=$2
charset=UTF-8
case $platform in
linux) pause=src/pause_posix.cpp program=build/mapdemo ;;
windows)
    pause=src/pause_windows.cpp program=build/mapdemo.exe objdump=${3:?the Windows check needs OBJDUMP}
    [ -z "$download" ] || charset=GBK
    ;;
*) fail "unknown platform: $platform" ;;
esac
[ -d "$src" ] || fail "no src/ beside the pages in $pages"
if [ -n "$download" ]; then
    [ -d "$download/build" ] || fail "no build/ beside src/ in $download"
fi

# copy_sources DIR: src/ into DIR, with build/ as a learner has it.
copy_sources() {
    mkdir "$1" && cp -R "$src" "$1/src" || fail "cannot copy $src"
    if [ -n "$download" ]; then
        cp -R "$download/build" "$1/build"
    else
        mkdir "$1/build"
    fi
}

# as_sources FILE: the UTF-8 text FILE as the sources are written.
as_sources() {
    if [ $charset = GBK ]; then
        iconv -f UTF-8 -t GBK "$1" | sed 's/$/\r/'
    else
        cat "$1"
    fi
}

work=$(mktemp -d) && trap 'rm -rf "$work"' EXIT
# Where each distinct command is shown; pages that agree build it once.
declare -A shown_at
commands=()
for page in "$pages"/walkthrough*.md; do
    name=${page#"$(dirname "$pages")/"}
    found=$(awk -v pause="$pause" -v charset="-finput-charset=$charset " \
        'index($0, "g++ ") == 1 && index($0, pause) && index($0, charset) { print NR ":" $0 }' "$page")
    count=$(grep -c . <<<"$found")
    [ "$count" -eq 1 ] ||
        fail "$name: $count lines start with 'g++ ', name $pause and read $charset sources;" \
            "it must show one, the $platform command for them"
    line=${found%%:*} command=${found#*:}
    [ -n "${shown_at[$command]:-}" ] || commands+=("$command")
    shown_at[$command]+=" $name:$line"
done
[ ${#commands[@]} -gt 0 ] || fail "no walk-through page in $pages"

# build_and_run DIR COMMAND FIXTURE WHAT: runs the command in DIR, which holds
# a copy of src/ and build/, and checks that the program it makes writes
# FIXTURE (UTF-8).
build_and_run() {
    local dir=$1 command=$2 expected=$3 what=$4
    (cd "$dir" && eval "\"\$compiler\"${command#g++}") >"$dir.log" 2>&1 || {
        cat "$dir.log" >&2
        fail "$what: the command does not build the program: $command"
    }
    [ -f "$dir/$program" ] || fail "$what: the command makes no $program: $command"
    case $platform in
    linux)
        "$here/transcript.sh" "$expected" "$dir/$program" >/dev/null ||
            fail "$what: the program it makes does not write what it should: $command"
        ;;
    windows)
        "$here/windows.sh" transcript "$dir/$program" "$expected" >/dev/null ||
            fail "$what: the program it makes does not write what it should under Wine: $command"
        # Self-contained: it must start on a Windows with no MinGW on it.
        "$here/windows.sh" imports "$objdump" "$dir/$program" >/dev/null ||
            fail "$what: the program it makes needs DLLs that Windows lacks: $command"
        ;;
    esac
}

n=0
for command in "${commands[@]}"; do
    n=$((n + 1))
    dir=$work/$n where=${shown_at[$command]# }
    copy_sources "$dir"
    build_and_run "$dir" "$command" "$fixture" "$where"
    echo "built and ran as $where shows: $command"
done

# edit DIR BEFORE AFTER WHAT: replaces the code of the UTF-8 file BEFORE with
# that of AFTER, once, in DIR's main.cpp, both written as the sources are.
edit() {
    local dir=$1 what=$4
    as_sources "$2" >"$dir/before" && as_sources "$3" >"$dir/after" ||
        fail "$what cannot be written in $charset"
    BEFORE=$dir/before AFTER=$dir/after perl -0777 -i -pe '
        BEGIN { local $/; open my $b, "<", $ENV{BEFORE} or die; $before = <$b>;
                open my $a, "<", $ENV{AFTER} or die; $after = <$a> }
        s/\Q$before\E/$after/ == 1 or die "its code is not once in main.cpp\n"' "$dir/src/main.cpp" ||
        fail "$what does not apply to $src/main.cpp"
}

# Experiment 1 of the English page: the code to find, the code to put in its
# place and what the program then writes, its first three fenced blocks.
english=$pages/walkthrough.md
dir=$work/experiment
copy_sources "$dir"
awk -v dir="$dir" '
    /^### / { inside = index($0, "### Experiment 1:") == 1; next }
    inside && /^```/ { if (open) { open = 0; ++block } else open = 1; next }
    inside && open && block < 3 { print > (dir "/block" (block + 0)) }
' "$english"
for block in 0 1 2; do
    [ -s "$dir/block$block" ] || fail "$english: Experiment 1 lacks its code to find, its new code or its output"
done
edit "$dir" "$dir/block0" "$dir/block1" "$english: Experiment 1"
build_and_run "$dir" "${commands[0]}" "$dir/block2" "Experiment 1 of $english"
echo "Experiment 1 built with: ${commands[0]}"

# What C++11 does not have, a newer g++ builds under -std=c++11 with only a
# warning, where the courses' GCC 4.9.2 stops: each command must stop too, at
# a structured binding of C++17.
n=0
for command in "${commands[@]}"; do
    n=$((n + 1))
    dir=$work/cxx17-$n where=${shown_at[$command]# }
    copy_sources "$dir"
    printf '    const int status = check_stdout();\n' >"$dir/found"
    printf '    for (const auto &[key, value] : name1)\n        std::cout << key << value;\n' >"$dir/changed"
    cat "$dir/found" >>"$dir/changed"
    edit "$dir" "$dir/found" "$dir/changed" "A structured binding"
    if (cd "$dir" && eval "\"\$compiler\"${command#g++}") >"$dir.log" 2>&1; then
        fail "$where: the command builds C++17's structured bindings, which GCC 4.9.2 refuses: $command"
    fi
    grep -q "structured bindings only available with" "$dir.log" || {
        cat "$dir.log" >&2
        fail "$where: the command stops, but not at the structured binding: $command"
    }
    echo "refuses C++17's structured bindings, as $where shows: $command"
done
