#!/usr/bin/env bash
# Checks a release archive as a learner gets it, unpacked:
#   - the program, the very file that was packed: stripped, needing nothing
#     but what its platform has, and writing the exact transcript there;
#   - SHA256SUMS beside them, the checksums of the two programs;
#   - mapcheck beside it, as stripped and self-contained, saying that no
#     program is built yet, and accepting the program;
#   - src/, the repository's (in the Windows download, saved in GBK with CR
#     LF), and the walk-throughs' one g++ command, which builds the program
#     from it into build/ (Linux x86-64 with g++, Windows with MinGW-w64 under
#     Wine), also with experiment 1 applied;
#   - the projects of the course IDEs, each built as its IDE builds it
#     (ide_projects.py);
#   - the README and the walk-throughs: every relative link and picture inside
#     the folder, every link to a section to a heading of the same page,
#     nothing fetched from elsewhere by the HTML, no script but in the
#     step-through pages and the Parsons problems, the repository's own, the
#     folds closed and holding
#     their output, and the Chinese page, opened in headless Chromium, showing
#     the transcript in Chinese, its tables and its closed folds;
#   - none of the teachers' pages: no answer key, no filled-in worksheet, no
#     exit ticket, no plan, no hinge questions;
#   - on paper (Chromium's print to PDF, A4 and Letter, with fonts of the
#     check's choosing): every code block in full, no heading at the foot of a
#     page, each worksheet on two sheets with room to write, with each font
#     set.
# The teachers' download holds pages alone: they are checked as the
# learners' are, and must all be there and print, the exit ticket two to a
# sheet.
#   check_download.sh ARCHIVE COMPILER OBJDUMP [EMULATOR|WINE]
#   check_download.sh TEACHERS-ARCHIVE
# A -teachers.zip is the teachers' download, another .zip the Windows
# download, a .tar.gz a Linux one.
set -uo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
fixture=$here/transcript.txt

case ${1:-} in
*-teachers.zip) [ $# -eq 1 ] ;;
*) [ $# -ge 3 ] ;;
esac || {
    echo "usage: check_download.sh ARCHIVE COMPILER OBJDUMP [EMULATOR|WINE] | check_download.sh TEACHERS-ARCHIVE" >&2
    exit 2
}
archive=$1 compiler=${2:-} objdump=${3:-} runner=${4:-}

fail() {
    echo "FAIL: $(basename "$archive"): $*" >&2
    exit 1
}

work=$(mktemp -d) || fail "no room to unpack"
cleanup() {
    [ -z "${server:-}" ] || kill "$server" 2>/dev/null
    [ -z "${WINEPREFIX:-}" ] || "$here/windows.sh" prefix-clean
    rm -rf "$work"
}
trap cleanup EXIT

case $archive in
*-teachers.zip) kind=teachers && unzip -q "$archive" -d "$work" ;;
*.zip) kind=windows program=mapdemo.exe checker=mapcheck.exe && unzip -q "$archive" -d "$work" ;;
*.tar.gz) kind=linux program=mapdemo checker=mapcheck && tar -C "$work" -xzf "$archive" ;;
*) fail "neither a .zip nor a .tar.gz" ;;
esac || fail "cannot be unpacked"
folder=$(find "$work" -mindepth 1 -maxdepth 1)
[ "$(wc -l <<<"$folder")" -eq 1 ] && [ -d "$folder" ] || fail "does not hold one folder"

# The pages for teachers alone, and those of every download.
teachers_pages=(teaching lab-setup lab-help exit-ticket answers worksheet-answers)
pages=(walkthrough worksheet)
if [ $kind = teachers ]; then
    pages+=("${teachers_pages[@]}")
    for file in hinge.html hinge.zh-CN.html; do
        [ -f "$folder/$file" ] || fail "lacks $file"
    done
    ! find "$folder" -mindepth 1 \( -name 'mapdemo*' -o -name 'mapcheck*' -o -name src \) | grep -q . ||
        fail "carries a program or sources: it is pages alone"
else
    for file in "$program" "$checker"; do
        [ -f "$folder/$file" ] || fail "lacks $file"
    done
fi
for file in README.md README.html steps.html steps.zh-CN.html parsons.html parsons.zh-CN.html; do
    [ -f "$folder/$file" ] || fail "lacks $file"
done
for page in "${pages[@]}"; do
    for file in "$page".md "$page".zh-CN.md "$page".html "$page".zh-CN.html; do
        [ -f "$folder/$file" ] || fail "lacks $file"
    done
done

if [ $kind != teachers ]; then
[ -d "$folder/build" ] && [ -z "$(ls -A "$folder/build")" ] ||
    fail "lacks the empty build/ folder that its projects and its pages' command build into"

# ---- src/: the repository's; in the Windows download in GBK with CR LF ----
case $kind in
linux)
    diff -r "$root/src" "$folder/src" >&2 || fail "its src/ is not the repository's (above)"
    ;;
windows)
    diff <(ls -A "$root/src") <(ls -A "$folder/src") >&2 || fail "its src/ holds other files than the repository's (above)"
    for source in "$root"/src/*; do
        file=src/$(basename "$source")
        ! grep -q $'[^\r]$\|^$' "$folder/$file" || fail "$file has lines that do not end in CR LF"
        sed 's/\r$//' "$folder/$file" | iconv -f GBK -t UTF-8 2>/dev/null | cmp -s - "$source" ||
            fail "$file, read as GBK, is not the repository's"
    done
    ;;
esac

# ---- The programs: mapdemo, and mapcheck beside it ----
for name in "$program" "$checker"; do
    file=$folder/$name
    "$objdump" -t "$file" 2>&1 | grep -qx 'no symbols' || fail "$name is not stripped: it has a symbol table"
    if "$objdump" -h "$file" | grep -q ' \.debug'; then
        fail "$name carries debugging sections"
    fi
    case $kind in
    linux) "$here/check_static.sh" "$file" >/dev/null || fail "$name is not statically linked" ;;
    esac
done
file=$folder/$program
case $kind in
linux)
    "$here/transcript.sh" "$fixture" ${runner:+"$runner"} "$file" >/dev/null ||
        fail "$program does not write the exact transcript${runner:+ under $runner}"
    ;;
windows)
    [ -n "$runner" ] || fail "no Wine given to run it"
    export WINE=$runner WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= LANG=C LC_ALL=C
    # Wine's start-up chatter is shown only when it fails.
    log=$("$here/windows.sh" prefix-init 2>&1) || { echo "$log" >&2; fail "Wine could not start"; }
    "$here/windows.sh" transcript "$file" "$fixture" >/dev/null ||
        fail "$program does not write the exact transcript under Wine"
    for name in "$program" "$checker"; do
        "$here/windows.sh" imports "$objdump" "$folder/$name" >/dev/null || fail "$name needs DLLs that Windows lacks"
    done
    ;;
esac

# The checksums of the programs, in the folder, as a learner checks them once
# it is unpacked.
(cd "$folder" && sha256sum --quiet -c SHA256SUMS) >&2 || fail "its SHA256SUMS does not match its programs"
[ "$(cut -d' ' -f3- "$folder/SHA256SUMS" | sort | tr '\n' ' ')" = "$(printf '%s\n' "$checker" "$program" | sort | tr '\n' ' ')" ] ||
    fail "its SHA256SUMS does not name its two programs alone"

# mapcheck, run in the folder as a learner runs it: before anything is built
# it says so, and it accepts the download's own program.
"$here/mapcheck_beside.sh" "$folder/$checker" "$folder/$program" $runner >/dev/null ||
    fail "its $checker does not check its $program as it should (above)"

# ---- Built from its own src/, as its pages say and with its IDEs' projects ----
# (The aarch64 archive carries the same src/, pages and projects as the x86-64
# one; a program built from them could only be run here with a C library for
# qemu.)
if [ $kind = windows ] || [ -z "$runner" ]; then
    "$here/one_command_build.sh" --from "$folder" $kind "$compiler" "$objdump" >/dev/null ||
        fail "the one g++ command of its pages does not build the program in it"
    python3 "$here/ide_projects.py" "$folder" $kind "$compiler" >/dev/null ||
        fail "a project of its IDEs does not build the program in it (above)"
fi

fi # the programs and the sources of a learners' download

# ---- Its README and pages ----
# in_download TARGET: a relative link or picture names a file of the folder,
# without leaving it.
in_download() {
    case /$1/ in
    //* | */../*) return 1 ;;
    esac
    [ -f "$folder/${1%%#*}" ]
}

# Every relative link and picture in the Markdown must be a file of the folder.
for md in "$folder"/*.md; do
    page=$(basename "$md")
    while read -r target; do
        case $target in
        '#'* | *:*) continue ;;
        *) in_download "$target" || fail "$page links to $target, which is not in the download" ;;
        esac
    done < <(grep -o '](\([^)]*\))' "$md" | sed 's/^](\(.*\))$/\1/')
done

for html in "$folder"/*.html; do
    page=$(basename "$html")
    case $page in
    steps.html | steps.zh-CN.html | parsons.html | parsons.zh-CN.html | hinge.html | hinge.zh-CN.html)
        # The step-through pages, the Parsons problems and the hinge
        # questions move by a script of their own, which the tests drive in
        # Chromium in the repository's copy: these must be its bytes.
        cmp -s "$html" "$root/docs/$page" || fail "$page is not the repository's docs/$page"
        ;;
    *) grep -q '<script' "$html" && fail "$page runs a script" ;;
    esac
    # Every relative link and picture must be a file of the folder; nothing
    # may be fetched from elsewhere.
    while read -r attribute target; do
        case $target in
        '#'*) continue ;;
        *:*) [ "$attribute" = href ] || fail "$page fetches $target" ;;
        *) in_download "$target" || fail "$page: $attribute=\"$target\" is not in the download" ;;
        esac
    done < <(grep -o '\(href\|src\)="[^"]*"' "$html" | sed 's/^\([a-z]*\)="\(.*\)"$/\1 \2/')
done

# Each page's links to its sections name ids of its own headings, and each
# fold of a page rendered from Markdown is closed and holds what it folds
# away rendered: no fence left as text, its first block a paragraph or a code
# block of its own. (The pages made by the tests, the repository's bytes
# above, have folds of their own making: the step-through pages' legend is
# open.)
python3 - "$folder"/*.html <<'EOF' || fail "its HTML pages' sections or folds are broken (above)"
import re, sys, urllib.parse
bad = False
for path in sys.argv[1:]:
    page = open(path, encoding="utf-8").read()
    name = path.rsplit("/", 1)[-1]
    ids = set(re.findall(r'<h[1-6] id="([^"]*)"', page))
    for href in re.findall(r'href="#([^"]*)"', page):
        if urllib.parse.unquote(href) not in ids:
            print(f"{name}: links to #{urllib.parse.unquote(href)}, which is no heading of it", file=sys.stderr)
            bad = True
    if re.fullmatch(r"(steps|parsons|hinge)(\.zh-CN)?\.html", name):
        continue
    for fold in re.findall(r"<details[^>]*>.*?</details>", page, re.S):
        if (not fold.startswith("<details>") or "```" in fold
                or not re.search(r"</summary>\n<(p|pre)[ >]", fold)):
            print(f"{name}: a fold that is open or shows its Markdown unrendered: {fold[:80]!r}",
                  file=sys.stderr)
            bad = True
sys.exit(bad)
EOF

# The answer key, the filled-in worksheet, the exit ticket, the plan and the
# hinge questions stay with the teachers.
if [ $kind != teachers ]; then
    [ -z "$(find "$folder" -iname 'hinge*')" ] || fail "it carries the hinge questions, which are for teachers only"
    for teachers in "${teachers_pages[@]}"; do
        for source in "$root/docs/$teachers".md "$root/docs/$teachers".zh-CN.md; do
            title=$(head -n 1 "$source")
            if [ -n "$(find "$folder" -iname "$teachers*")" ] || grep -rqF -- "$title" "$folder"; then
                fail "it carries docs/$(basename "$source"), which is for teachers only"
            fi
        done
    done
fi

# Opened in a real browser, served over loopback HTTP with no charset in the
# header: there Chromium does not guess UTF-8 as it does for a local file, so
# the page's own declaration must decide, as it must in a browser that does
# not guess.
: >"$work/server.log" # read below before the server may have opened it
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$folder" >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 600); do
    port=$(sed -n 's/^Serving HTTP on [0-9.]* port \([0-9]*\).*/\1/p' "$work/server.log")
    [ -n "$port" ] || ! kill -0 "$server" 2>/dev/null && break
    sleep 0.05
done
[ -n "$port" ] || { cat "$work/server.log" >&2; fail "no HTTP server for the browser"; }
timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$work/chromium" --dump-dom "http://127.0.0.1:$port/walkthrough.zh-CN.html" \
    >"$work/dom" 2>"$work/chromium.log" || { cat "$work/chromium.log" >&2; fail "Chromium could not open the page"; }
while IFS= read -r line; do
    grep -qF -- "$line" "$work/dom" || fail "walkthrough.zh-CN.html, as Chromium reads it, lacks the transcript line: $line"
done <"$fixture"
tables=$(grep -c '^|-' "$folder/walkthrough.zh-CN.md")
shown=$(grep -o '<table>' "$work/dom" | wc -l)
[ "$shown" -eq "$tables" ] || fail "walkthrough.zh-CN.html shows $shown tables in Chromium, its page has $tables"
grep -qF '<td>Cisk → 长春</td>' "$work/dom" || fail "walkthrough.zh-CN.html, in Chromium, lacks the tables' cells"
folds=$(grep -c '^<details>$' "$folder/walkthrough.zh-CN.md")
shown=$(grep -o '<details>' "$work/dom" | wc -l)
[ "$shown" -eq "$folds" ] && ! grep -q '<details [^>]*open' "$work/dom" ||
    fail "walkthrough.zh-CN.html shows $shown closed folds in Chromium, its page has $folds"

# On paper, from the same browser, on A4 and on Letter, with fonts that the
# check chooses (font_sets.py), never the machine's: every code block in
# full, headings with their text, the worksheets on two sheets with room to
# write, the exit ticket twice on one; the worksheets and the exit tickets
# with each font set. (The learners' pages are the same in every download;
# they are printed from the x86-64 Linux one, the teachers' from theirs.)
if [ $kind = linux ] && [ -z "$runner" ]; then
    python3 "$here/print_pages.py" "$folder" walkthrough.html walkthrough.zh-CN.html >/dev/null &&
        python3 "$here/print_pages.py" --fonts all "$folder" worksheet.html worksheet.zh-CN.html \
            >/dev/null || fail "its pages do not print as they should (above)"
elif [ $kind = teachers ]; then
    printed=(README.html)
    for page in "${teachers_pages[@]}"; do
        [ "$page" = exit-ticket ] || printed+=("$page".html "$page".zh-CN.html)
    done
    python3 "$here/print_pages.py" "$folder" "${printed[@]}" >/dev/null &&
        python3 "$here/print_pages.py" --fonts all "$folder" exit-ticket.html exit-ticket.zh-CN.html \
            >/dev/null || fail "its pages do not print as they should (above)"
fi

echo "checked: $(basename "$archive")"
