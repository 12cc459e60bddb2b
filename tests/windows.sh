#!/usr/bin/env bash
# Checks of the Windows build that run on the Linux host, through Wine.
#   windows.sh prefix-init                    make a fresh Wine prefix ($WINEPREFIX)
#   windows.sh prefix-clean                   stop its wineserver and delete it
#   windows.sh transcript EXE FIXTURE         the program's output and exit status under Wine
#   windows.sh imports OBJDUMP EXE            the DLLs the program needs
# WINE names the Wine loader; WINEPREFIX the throw-away prefix.
set -uo pipefail
export LC_ALL=C

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

case "${1:-}" in
prefix-init)
    rm -rf "$WINEPREFIX"
    timeout 300 "$WINE" wineboot --init || fail "wineboot could not create $WINEPREFIX"
    ;;
prefix-clean)
    "$(dirname "$WINE")/wineserver" -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    ;;
transcript)
    exe=$2 fixture=$3
    work=$(mktemp -d) && trap 'rm -rf "$work"' EXIT
    # The C runtime writes text mode: every line feed goes out as CR LF.
    iconv -f UTF-8 -t GBK "$fixture" | sed 's/$/\r/' >"$work/expected" || fail "cannot convert $fixture"
    timeout 120 "$WINE" "$exe" </dev/null >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" -eq 0 ] || fail "exit status $status (124 means it did not end by itself)"
    size=$(wc -c <"$work/expected")
    head -c "$size" "$work/out" | cmp - "$work/expected" || {
        iconv -f GBK -t UTF-8 "$work/out" | sed 's/\r$/\\r/' >&2
        fail "the transcript differs from $fixture"
    }
    # Whatever the command processor says for "pause" comes after line 13, once.
    tail -c +"$((size + 1))" "$work/out" >"$work/pause"
    prompts=$(grep -c 'Press any key' "$work/pause")
    [ "$prompts" -eq 1 ] || { cat -A "$work/pause" >&2; fail "pause prompt seen $prompts times after the transcript"; }
    echo "transcript: $size bytes as expected, then the pause prompt"
    ;;
imports)
    objdump=$2 exe=$3
    dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
    [ -n "$dlls" ] || fail "no imports read from $exe"
    echo "$exe imports:" $dlls
    # Only what every Windows has: no MinGW runtime DLL may be needed.
    foreign=$(grep -viE '^(kernel32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\.dll$' <<<"$dlls")
    [ -z "$foreign" ] || fail "needs DLLs a plain Windows lacks:" $foreign
    ;;
*)
    fail "usage: windows.sh prefix-init|prefix-clean|transcript|imports ..."
    ;;
esac
