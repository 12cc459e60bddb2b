"""Renders a download's Markdown page, PAGE.md, as PAGE.html beside it, for a
reader who has only a browser, on screen and on paper:

    render_page.py PAGE.md

The GitHub-flavoured Markdown (its tables, and the pages' folds) is
rendered by cmark-gfm into a plain page of its own with a few lines of CSS,
no script and nothing fetched. Then:
  - each heading gets the id that Git hosts give it (its text in lower case,
    with letters, digits, '-' and '_' kept and each space a hyphen), so that
    a page's links to its own sections work as they do on the host; links to
    the other pages point at their .html;
  - each line of a code block is a line of its own, so that on paper a long
    one wraps with its continuation indented further than the line itself,
    and the reader sees where it goes on;
  - a short label in a table's first column stays on one line; inline code breaks only at its spaces, never inside "->", "::"
    or an option such as -fexec-charset=GBK;
  - a heading is kept with what follows it, and a picture with the paragraph
    that introduces it, when the page is printed;
  - the folds (<details>) stay closed until the reader opens them, and print
    closed, as a worksheet;
  - a paragraph that is nothing but a link to the step-through pages
    (steps.html, a page that moves) is for the screen: it does not print;
  - the fonts are named, those of the print checks first, then Windows's
    with the same metrics (below), and a box to tick (☐) is drawn, not
    taken from a font;
  - a worksheet (worksheet*.md) prints on A4 or Letter as a form, with room
    to write, each side of paper filled;
  - an exit ticket (exit-ticket*.md) is half a page: on screen once, on paper
    twice to a sheet, with a line to cut along between the two;
  - the lab's "if you see this, do that" (lab-help*.md) prints on one sheet.
"""

import html
import re
import subprocess
import sys
import unicodedata

# The fonts, named rather than left to the machine's `sans-serif` and
# `monospace`, so that a page lays out alike wherever it is printed: first the
# faces of Debian's packages that the print checks lay the pages out with
# (tests/font_sets.py), then Windows's and macOS's. What the layout relies on:
# Latin text no wider than in DejaVu Sans (Arial's widths are Liberation
# Sans's); code 0.6 em a character at most (DejaVu Sans Mono 0.602,
# Liberation Mono, Courier New and Noto Sans Mono 0.6, Consolas 0.55); each
# Han character and full-width mark 1 em wide, in every CJK face named; and
# lines no taller than with Noto Sans CJK, whose ascent and descent (1.16 and
# 0.29 em) are the largest of the faces named (Microsoft YaHei's are given as
# 1.06 and 0.26, SimSun's as 0.86 and 0.14). In code the CJK faces are
# monospaced ones.
SANS = ('"DejaVu Sans", "Liberation Sans", Arial, "Noto Sans", "Noto Sans CJK SC", '
        '"WenQuanYi Micro Hei", "WenQuanYi Zen Hei", "Microsoft YaHei", "PingFang SC", sans-serif')
MONO = ('"DejaVu Sans Mono", "Liberation Mono", Consolas, "Noto Sans Mono", "Courier New", '
        '"Noto Sans Mono CJK SC", "WenQuanYi Micro Hei Mono", "WenQuanYi Zen Hei Mono", NSimSun, '
        'SimSun, monospace')

CSS = """
body { max-width: 52em; margin: 2em auto; padding: 0 1em; font-family: SANS; line-height: 1.6; }
pre { background: #f4f4f4; padding: 0.6em 0.8em; overflow-x: auto; line-height: 1.4; }
code { font-family: MONO; }
.tickbox { display: inline-block; width: 0.75em; height: 0.75em; border: 1px solid #000; vertical-align: -0.05em;
           overflow: hidden; color: transparent; line-height: 0.75em; }
code .w { white-space: nowrap; }
table { border-collapse: collapse; }
th, td { border: 1px solid #bbb; padding: 0.2em 0.7em; text-align: left; }
.label { white-space: nowrap; }
img { max-width: 100%; }
summary { cursor: pointer; font-weight: bold; }
@media print {
  body { max-width: none; margin: 0; padding: 0; }
  details > :not(summary) { display: none; }
  pre { overflow: visible; }
  pre code { display: flex; flex-direction: column; }
  pre code .l { white-space: pre-wrap; overflow-wrap: anywhere; min-height: 1.4em;
                padding-left: calc(var(--indent, 0ch) + 2em); text-indent: calc(-1 * var(--indent, 0ch) - 2em); }
  h1, h2, h3, h4, h5, h6 { break-after: avoid; page-break-after: avoid; }
  .keep { break-inside: avoid; page-break-inside: avoid; }
  pre, tr, img, li { break-inside: avoid; page-break-inside: avoid; }
  .screen { display: none; }
}
"""

WORKSHEET_CSS = """
body.worksheet { font-size: 9pt; line-height: 1.22; }
body.worksheet h1 { font-size: 13pt; margin: 0 0 0.3em; }
body.worksheet h2 { font-size: 10.5pt; margin: 0.6em 0 0.25em; }
body.worksheet p { margin: 0.25em 0; }
body.worksheet pre { margin: 0.3em 0; padding: 0.3em 0.6em; line-height: 1.25; }
.cells { display: grid; grid-template-columns: 1fr 1fr; gap: 2.5mm 6mm; margin: 0.3em 0.5mm; }
.q, .item { display: flex; flex-direction: column; break-inside: avoid; page-break-inside: avoid; }
.q p { margin: 0; }
.lines { display: flex; flex-direction: column; flex: 1 0 auto; }
.lines div { border-bottom: 1px solid #999; flex: 1 0 8.2mm; box-sizing: border-box; }
.item { border: 1px solid #888; padding: 1.2mm 2.5mm; }
.item p { margin: 0 0 1mm; }
.intro h2 { margin-top: 0; }
.box { flex: 1 0 14mm; }
.item.core .box { flex-basis: 25.5mm; }
.verdict { display: flex; align-items: flex-end; gap: 2mm; font-size: 8.5pt; }
.verdict .blank { flex: 1; border-bottom: 1px solid #999; min-height: 5mm; }
.drawing-item { grid-column: 1 / 3; }
.drawing { flex: 1 0 131mm; }
.answer { border-left: 3px solid #3a3; padding-left: 2mm; margin: 1mm 0; }
.answer pre { margin: 0.5mm 0; }
@page { margin: 8mm; }
@media print {
  /* A side of paper each, as tall as Letter's and A4's printable height
     both allow, whatever the fonts: the room to write grows to fill it. */
  .side { height: 261mm; display: flex; flex-direction: column; break-after: page;
          page-break-after: always; }
  .side > .cells { flex: 1 0 auto; }
}
"""

SHEET_CSS = """
body.sheet { font-size: 10pt; line-height: 1.35; }
body.sheet h1 { font-size: 14pt; margin: 0 0 0.4em; }
body.sheet td, body.sheet th { vertical-align: top; }
@media print { @page { margin: 12mm; } }
"""

TICKET_CSS = """
body.exit-ticket { font-size: 9pt; line-height: 1.3; }
.ticket h1 { font-size: 12pt; margin: 0 0 0.3em; }
.ticket p { margin: 0.25em 0; }
.ticket pre { margin: 0.3em 0; padding: 0.3em 0.6em; line-height: 1.2; font-size: 8.5pt; }
.ticket pre code .l { min-height: 1.2em; }
.ticket ol { margin: 0; padding-left: 1.4em; }
.ticket li { margin-bottom: 0.4em; }
.ticket .lines div { border-bottom: 1px solid #999; height: 8mm; }
.copy { display: none; }
@media print {
  @page { margin: 8mm; }
  body.exit-ticket { max-width: none; }
  .ticket { display: grid; grid-template-columns: 57fr 43fr; grid-template-rows: auto auto auto 1fr;
            column-gap: 4mm; height: 128mm; overflow: hidden; box-sizing: border-box;
            break-inside: avoid; page-break-inside: avoid; }
  .ticket > h1, .ticket > p { grid-column: 1 / 3; }
  .ticket > pre { grid-column: 1; grid-row: 4; align-self: start; }
  .ticket > ol { grid-column: 2; grid-row: 4; }
  .copy { display: grid; border-top: 1px dashed #666; padding-top: 3mm; margin-top: 4mm; }
}
"""


def heading_id(text):
    text = html.unescape(re.sub(r"<[^>]*>", "", text)).lower()
    return "".join("-" if c == " " else c for c in text
                   if c in " -_" or unicodedata.category(c)[0] in "LMN")


def with_ids(page):
    return re.sub(r"<(h[1-6])>(.*?)</\1>",
                  lambda m: f'<{m.group(1)} id="{html.escape(heading_id(m.group(2)))}">'
                            f"{m.group(2)}</{m.group(1)}>", page)


def code_lines(page):
    """Each line of a code block in a span of its own, which says how far the
    line is indented, so that on paper its continuation goes on further in
    than the line itself."""
    def span(line):
        indent = len(line) - len(line.lstrip(" "))
        style = f' style="--indent: {indent}ch"' if indent else ""
        return f'<span class="l"{style}>{line}</span>'

    def lines(m):
        body = m.group(2)
        if body.endswith("\n"):
            body = body[:-1]
        spans = "\n".join(span(line) for line in body.split("\n"))
        return f"{m.group(1)}{spans}\n</code></pre>"
    return re.sub(r"(<pre><code[^>]*>)(.*?)</code></pre>", lines, page, flags=re.S)


def inline_code(page):
    """Inline code broken only at its spaces."""
    def words(m):
        parts = re.split(r"( +)", m.group(1))
        return "<code>" + "".join(p if p.startswith(" ") or not p else f'<span class="w">{p}</span>'
                                  for p in parts) + "</code>"
    return re.sub(r"<code>([^<]*)</code>", words, page)


def tick_boxes(page):
    """A box to tick drawn as a box: few fonts have the character."""
    return page.replace("☐", '<span class="tickbox">☐</span>')


def table_labels(page):
    """A short first cell of a table's row (a label, "实验 1") that stays on
    one line."""
    def label(m):
        if len(text_of(m.group(3))) > 12:
            return m.group(0)
        return f'{m.group(1)}<{m.group(2)} class="label">{m.group(3)}</{m.group(2)}>'
    return re.sub(r"(<tr>\s*)<(td|th)>(.*?)</\2>", label, page, flags=re.S)


def text_of(fragment):
    return html.unescape(re.sub(r"<[^>]*>", "", fragment)).strip()


def screen_only(page):
    """A paragraph that is only a link to the step-through pages, marked to
    stay off paper."""
    return re.sub(r'<p>(<a href="steps(?:\.zh-CN)?\.html(?:#\d+)?">[^<]*</a>)</p>',
                  r'<p class="screen">\1</p>', page)


def blocks(page):
    """The top-level blocks of cmark-gfm's HTML, each with its tag."""
    found = []
    at = 0
    while at < len(page):
        m = re.compile(r"<(\w+)[^>]*>").match(page, at)
        if not m:
            end = page.find("\n", at)
            end = len(page) if end < 0 else end + 1
            found.append(("", page[at:end]))
            at = end
            continue
        tag = m.group(1)
        depth, i = 0, at
        for t in re.compile(r"<(/?)" + tag + r"\b[^>]*>").finditer(page, at):
            depth += -1 if t.group(1) else 1
            if depth == 0:
                i = t.end()
                break
        else:
            i = len(page)
        if page.startswith("\n", i):
            i += 1
        found.append((tag, page[at:i]))
        at = i
    return found


def keep_together(page):
    """On paper, a heading stays with the block after it, and a paragraph that
    introduces a picture, a list, a table or a code block (it ends with a
    colon, ":" or "：") with what it introduces."""
    out, group = [], []
    for tag, html_block in blocks(page):
        group.append(html_block)
        leads_on = re.fullmatch(r"h[1-6]", tag) or (
            tag == "p" and re.search(r"[:：]</p>\s*$", html_block) is not None)
        if leads_on:
            continue
        out.append(group[0] if len(group) == 1 else '<div class="keep">' + "".join(group) + "</div>\n")
        group = []
    out.extend(group)
    return "".join(out)


def main():
    md = sys.argv[1]
    name = md.rsplit("/", 1)[-1]
    lang = "zh-CN" if name.endswith(".zh-CN.md") or name == "README.md" else "en"
    worksheet = name.startswith("worksheet")
    ticket = name.startswith("exit-ticket")
    sheet = name.startswith("lab-help")
    with open(md, encoding="utf-8") as f:
        first = f.readline()
    title = html.escape(first[2:].strip().replace("`", "")) if first.startswith("# ") else name
    body = subprocess.run(["cmark-gfm", "--unsafe", "--extension", "table", "--to", "html", md],
                          check=True, capture_output=True, text=True).stdout
    body = with_ids(body)
    body = re.sub(r'href="([^":]*)\.md(#[^"]*)?"', lambda m: f'href="{m.group(1)}.html{m.group(2) or ""}"',
                  body)
    body = table_labels(tick_boxes(screen_only(inline_code(code_lines(body)))))
    if not ticket:
        body = keep_together(body)
    css = (CSS.replace("SANS", SANS).replace("MONO", MONO) + (WORKSHEET_CSS if worksheet else "")
           + (TICKET_CSS if ticket else "") + (SHEET_CSS if sheet else ""))
    body_tag = ('<body class="worksheet">' if worksheet else
                '<body class="sheet">' if sheet else "<body>")
    if ticket:
        # The second copy is for paper alone; it repeats the first, ids
        # left out.
        copy = re.sub(r' id="[^"]*"', "", body)
        body = (f'<div class="ticket">\n{body}</div>\n'
                f'<div class="ticket copy" aria-hidden="true">\n{copy}</div>\n')
        body_tag = '<body class="exit-ticket">'
    page = (f'<!DOCTYPE html>\n<html lang="{lang}">\n<head>\n<meta charset="utf-8">\n'
            f'<meta name="viewport" content="width=device-width, initial-scale=1">\n'
            f"<title>{title}</title>\n<style>{css}</style>\n</head>\n"
            f"{body_tag}\n{body}</body>\n</html>\n")
    with open(md[:-3] + ".html", "w", encoding="utf-8") as f:
        f.write(page)


if __name__ == "__main__":
    main()
