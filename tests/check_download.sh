#!/usr/bin/env bash
# Checks a program that is about to go into a release archive, the very file
# that will be packed: it must be stripped, need nothing but what its platform
# has, and write the exact transcript there.
#   check_download.sh linux OBJDUMP FILE [EMULATOR]
#   check_download.sh windows OBJDUMP FILE WINE
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fixture=$here/transcript.txt

[ $# -ge 3 ] || { echo "usage: check_download.sh linux|windows OBJDUMP FILE [EMULATOR|WINE]" >&2; exit 2; }
kind=$1 objdump=$2 file=$3 runner=${4:-}

fail() {
    echo "FAIL: $file: $*" >&2
    exit 1
}

[ -f "$file" ] || fail "missing"
"$objdump" -t "$file" 2>&1 | grep -qx 'no symbols' || fail "not stripped: it has a symbol table"
if "$objdump" -h "$file" | grep -q ' \.debug'; then
    fail "carries debugging sections"
fi

case $kind in
linux)
    "$here/check_static.sh" "$file" >/dev/null || fail "not statically linked"
    "$here/transcript.sh" "$fixture" ${runner:+"$runner"} "$file" >/dev/null ||
        fail "does not write the exact transcript${runner:+ under $runner}"
    ;;
windows)
    [ -n "$runner" ] || fail "no Wine given to run it"
    WINEPREFIX=$(mktemp -d) || fail "no room for a Wine prefix"
    export WINE=$runner WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= LANG=C LC_ALL=C
    trap '"$here/windows.sh" prefix-clean' EXIT
    # Wine's start-up chatter is shown only when it fails.
    log=$("$here/windows.sh" prefix-init 2>&1) || { echo "$log" >&2; fail "Wine could not start"; }
    "$here/windows.sh" transcript "$file" "$fixture" >/dev/null ||
        fail "does not write the exact transcript under Wine"
    "$here/windows.sh" imports "$objdump" "$file" >/dev/null || fail "needs DLLs that Windows lacks"
    ;;
*)
    fail "unknown kind of download: $kind"
    ;;
esac
echo "checked: $file"
