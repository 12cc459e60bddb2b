"""Prints a download's pages as a reader does, from headless Chromium to PDF,
on A4 and on Letter, with each font set asked for (font_sets.py: the
machine's own fonts are never used), and checks the paper:
  - every code block outside the folds is there in full (its text, whatever
    the wrapping), the longest commands included;
  - a line of code that wraps goes on right of where it starts, never left
    of its own indent;
  - inline code is not broken inside "->", "::" or an option: each piece of
    it between spaces stands on one line;
  - a short label in a table's first column ("实验 1") stands on one line;
  - no page ends with a heading, parted from the text after it, nor with a
    heading and the line that introduces what follows it;
  - a worksheet fills at most two sheets printed on both sides (four pages),
    each side's part fits its side, no page is more than a third blank, and
    it leaves room to write, measured as Chromium lays the page out for
    paper: its handwriting lines at least 8 mm apart, each core experiment's
    box for a prediction at least 25 mm high, and half a side to draw task
    5's trees;
  - an exit ticket prints twice on one page, whole (nothing cut off at the
    foot of either copy), no line of its code wrapped;
  - the lab's "if you see this, do that" (lab-help*) prints on one page.

    print_pages.py [--fonts SET,SET...|all] FOLDER PAGE.html...
"""

import html
import json
import os
import re
import subprocess
import sys
import tempfile

from devtools import CHROMIUM, Browser, pdf_pages
from font_sets import DEFAULT, FONT_SETS, environment

PAPERS = {"A4": (210.0, 297.0), "Letter": (215.9, 279.4)}
MM_PER_PX = 25.4 / 96


def page_margin(page):
    """The page's margin on paper, in mm, from the last @page rule that sets
    one."""
    with open(page, encoding="utf-8") as f:
        margins = re.findall(r"@page\s*{[^}]*margin:\s*([\d.]+)mm", f.read())
    return float(margins[-1]) if margins else 10.0


# What the checks need of the page as Chromium lays it out for paper, in mm.
LAYOUT = """JSON.stringify((() => {
  const mm = px => px * %f;
  const height = e => mm(e.getBoundingClientRect().height);
  // The boxes of a text's lines, one for each line it takes.
  const line_boxes = node => {
    const range = document.createRange();
    range.selectNodeContents(node);
    // Boxes that share some height are on one line: the fonts of a line
    // (Latin and CJK) do not all start at its top.
    const lines = [];
    for (const r of [...range.getClientRects()].filter(r => r.width > 0)
                      .sort((a, b) => a.top - b.top))
      if (!lines.length || r.top >= lines[lines.length - 1].bottom - 1) lines.push(r);
    return lines;
  };
  // Each line of code that wraps: where its text starts, and where each of
  // its continuations does.
  const wrapped = [];
  for (const l of document.querySelectorAll('pre code .l')) {
    if (l.closest('.copy')) continue;
    const text = l.textContent;
    const lines = line_boxes(l);
    if (lines.length < 2) continue;
    const range = document.createRange();
    const first = text.search(/\\S/);
    let node = l.firstChild, at = first;
    const walker = document.createTreeWalker(l, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (at < n.length) { node = n; break; }
      at -= n.length;
    }
    range.setStart(node, at);
    range.setEnd(node, at + 1);
    const start = range.getBoundingClientRect().left;
    wrapped.push({text: text, start: mm(start),
                  continued: lines.slice(1).map(r => mm(r.left))});
  }
  // A worksheet's sides: how tall each is, and how much of it what it holds
  // needs before its room to write grows to fill it.
  const sides = [...document.querySelectorAll('.side')].map(s => ({height: mm(s.clientHeight)}));
  const natural = document.createElement('style');
  natural.textContent = '.side { height: auto !important; } .side > * { flex: none !important; }';
  const room = {
    lines: [...document.querySelectorAll('.lines > div')].map(height),
    core: [...document.querySelectorAll('.item.core .box')].map(height),
    drawing: [...document.querySelectorAll('.drawing')].map(height)};
  document.head.appendChild(natural);
  document.querySelectorAll('.side').forEach((s, i) => sides[i].holds = height(s));
  natural.remove();
  return {
    lines: room.lines, core: room.core, drawing: room.drawing, sides: sides,
    labels: [...document.querySelectorAll('tr > :first-child')]
      .filter(c => c.textContent.trim().length <= 12)
      .map(c => ({text: c.textContent.trim(), lines: line_boxes(c).length})),
    wrapped: wrapped,
    // How far down each copy of a ticket what it holds reaches.
    tickets: [...document.querySelectorAll('.ticket')].map(t =>
      ({height: mm(t.clientHeight),
        holds: mm(Math.max(...[...t.querySelectorAll('h1, p, pre, li')]
                              .map(e => e.getBoundingClientRect().bottom))
                  - t.getBoundingClientRect().top)})),
    ticket_code: [...document.querySelectorAll('.ticket:not(.copy) pre code .l')]
      .map(l => ({text: l.textContent, lines: line_boxes(l).length}))
  };
})())""" % MM_PER_PX


def laid_out(page, paper, work, fonts):
    """LAYOUT on `page` laid out as for printing on `paper`, in headless
    Chromium with the font set `fonts`."""
    browser = Browser(work, fonts=fonts)
    try:
        browser.as_on_paper(PAPERS[paper][0] - 2 * page_margin(page))
        browser.open("file://" + os.path.abspath(page))
        return json.loads(browser.evaluate(LAYOUT))
    finally:
        browser.close()


def text_of(fragment):
    return html.unescape(re.sub(r"<[^>]*>", "", fragment))


def squeezed(text):
    return re.sub(r"\s+", "", text)


def printed(page, paper, work, fonts):
    """The page printed on `paper` with the font set `fonts`: the PDF, and
    its text, a string a page."""
    with open(page, encoding="utf-8") as f:
        source = f.read()
    copy = os.path.join(os.path.dirname(page), f".print-{paper}-{os.path.basename(page)}")
    with open(copy, "w", encoding="utf-8") as f:
        f.write(source.replace("</head>", f"<style>@page {{ size: {paper}; }}</style>\n</head>", 1))
    pdf = os.path.join(work, f"{os.path.basename(page)}.{paper}.{fonts}.pdf")
    try:
        subprocess.run(CHROMIUM + ["--no-pdf-header-footer", f"--user-data-dir={work}/chromium",
                                   f"--print-to-pdf={pdf}", "file://" + os.path.abspath(copy)],
                       check=True, capture_output=True, timeout=120,
                       env=environment(fonts, work))
    finally:
        os.remove(copy)
    return pdf, pdf_pages(pdf)


def blank_below(pdf, page_count, paper, margin):
    """How much of each page's printable height is left blank below what is
    printed on it, as a fraction: from the page drawn in grey at 50 dpi, its
    last row with anything on it."""
    fractions = []
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(["pdftoppm", "-r", "50", "-gray", pdf, os.path.join(folder, "p")],
                       check=True, capture_output=True)
        for name in sorted(os.listdir(folder))[:page_count]:
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read()
            # A binary PGM: "P5", width, height, the largest value, then the
            # pixels.
            fields = re.match(rb"P5\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
            width, height = int(fields.group(1)), int(fields.group(2))
            pixels = data[fields.end():]
            last = 0
            for row in range(height):
                if min(pixels[row * width:(row + 1) * width]) < 200:
                    last = row + 1
            px_per_mm = height / PAPERS[paper][1]
            printable = PAPERS[paper][1] - 2 * margin
            fractions.append(max(0.0, (PAPERS[paper][1] - margin - last / px_per_mm) / printable))
    return fractions


def check(page, paper, work, fonts):
    name = f"{os.path.basename(page)} on {paper} with {fonts}"
    with open(page, encoding="utf-8") as f:
        source = f.read()
    outside_folds = re.sub(r"<details>.*?</details>", "", source, flags=re.S)
    pdf, pages = printed(page, paper, work, fonts)
    whole = "\n".join(pages)
    flat = squeezed(whole)
    layout = laid_out(page, paper, work, fonts)
    failures = []

    for block in re.findall(r"<pre>(.*?)</pre>", outside_folds, re.S):
        code = text_of(block)
        if squeezed(code) not in flat:
            failures.append(f"{name}: a code block is not printed in full:\n{code}")
    for line in layout["wrapped"]:
        if min(line["continued"]) < line["start"] + 0.5:
            failures.append(f"{name}: a line of code wraps onto a line that starts left of "
                            f"its own indent: {line['text'].strip()!r}")

    lines = whole.split("\n")
    for code in re.findall(r"<code>(.*?)</code>", outside_folds, re.S):
        for piece in text_of(code).split(" "):
            if re.search(r"->|::|^-", piece) and not any(piece in line for line in lines):
                failures.append(f"{name}: inline code is broken inside {piece!r}")

    for label in layout["labels"]:
        if label["lines"] > 1:
            failures.append(f"{name}: a table's label is broken over {label['lines']} lines: "
                            f"{label['text']!r}")

    headings = [text_of(h).strip() for h in re.findall(r"<h[1-6][^>]*>(.*?)</h[1-6]>", source, re.S)]
    # The paragraphs that introduce what follows them.
    introductions = {squeezed(text_of(p)) for p in re.findall(r"<p>(.*?)</p>", source, re.S)
                     if re.search(r"[:：]\s*$", text_of(p))}
    for number, text in enumerate(pages, 1):
        last = [line.strip() for line in text.split("\n") if line.strip()]
        for at in range(len(last) - 1, -1, -1):
            if last[at] in headings:
                break
        else:
            continue
        after = squeezed("".join(last[at + 1:]))
        if after and after not in introductions:
            continue
        # The heading itself is the last line of that text in the page (the
        # list of contents names it before).
        so_far = "\n".join(pages[:number]).split("\n")
        if [line.strip() for line in so_far].count(last[at]) == \
                [line.strip() for line in lines].count(last[at]):
            failures.append(f"{name}: page {number} ends with the heading {last[at]!r}"
                            + (" and its introduction" if after else ""))

    base = os.path.basename(page)
    summary = f"{len(pages)} pages"
    if base.startswith("worksheet") and not base.startswith("worksheet-answers"):
        if len(pages) > 4:
            failures.append(f"{name}: the worksheet prints on {len(pages)} pages, not two sheets "
                            "of two sides")
        for number, side in enumerate(layout["sides"], 1):
            if side["holds"] > side["height"] + 0.5:
                failures.append(f"{name}: side {number} holds {side['holds']:.1f} mm, more than "
                                f"its {side['height']:.1f} mm")
        blank = blank_below(pdf, len(pages), paper, page_margin(page))
        for number, fraction in enumerate(blank, 1):
            if fraction > 1 / 3:
                failures.append(f"{name}: page {number} is {fraction:.0%} blank")
        failures += room_to_write(name, layout)
        summary += (f", the most blank {max(blank):.0%}; sides hold "
                    + ", ".join(f"{s['holds']:.0f}" for s in layout["sides"])
                    + f" mm of {layout['sides'][0]['height']:.0f}; lines "
                    f"{min(layout['lines'] or [0]):.1f} mm apart, core boxes "
                    f"{min(layout['core'] or [0]):.1f} mm, drawing {max(layout['drawing'] or [0]):.1f} mm")
    if base.startswith("lab-help") and len(pages) != 1:
        failures.append(f"{name}: prints on {len(pages)} pages, not one")
    if base.startswith("exit-ticket"):
        if len(pages) != 1:
            failures.append(f"{name}: the exit ticket prints on {len(pages)} pages, not one")
        for question in re.findall(r"<li>(.*?)<div", source, re.S):
            if flat.count(squeezed(text_of(question))) != 2:
                failures.append(f"{name}: the exit ticket does not print twice, whole: "
                                f"{text_of(question).strip()!r}")
        summary += "; its copies hold " + ", ".join(
            f"{t['holds']:.0f} mm of {t['height']:.0f}" for t in layout["tickets"])
        for number, ticket in enumerate(layout["tickets"], 1):
            if ticket["holds"] > ticket["height"] + 0.5:
                failures.append(f"{name}: copy {number} of the exit ticket is cut off: it holds "
                                f"{ticket['holds']:.1f} mm, more than its {ticket['height']:.1f} mm")
        for block in re.findall(r"<pre>(.*?)</pre>", source, re.S):
            if flat.count(squeezed(text_of(block))) != 2:
                failures.append(f"{name}: the exit ticket's code does not print twice, whole")
        if not layout["ticket_code"]:
            failures.append(f"{name}: the exit ticket shows no code")
        for line in layout["ticket_code"]:
            if line["lines"] > 1:
                failures.append(f"{name}: a line of the exit ticket's code wraps: "
                                f"{line['text'].strip()!r}")
    return failures, summary


def room_to_write(name, layout):
    """The worksheet's room, measured."""
    failures = []
    if not layout["lines"] or min(layout["lines"]) < 8:
        failures.append(f"{name}: handwriting lines {min(layout['lines'] or [0]):.1f} mm apart, "
                        "not 8 mm or more")
    if len(layout["core"]) < 6 or min(layout["core"]) < 25:
        failures.append(f"{name}: the core experiments' boxes are {layout['core']} mm high, "
                        "not 25 mm or more each")
    half_side = layout["sides"][-1]["height"] / 2 if layout["sides"] else 0
    if len(layout["drawing"]) != 1 or layout["drawing"][0] < half_side:
        failures.append(f"{name}: {layout['drawing']} mm to draw task 5's trees, not half a side "
                        f"({half_side:.1f} mm)")
    return failures


def main():
    args = sys.argv[1:]
    sets = [DEFAULT]
    if args and args[0] == "--fonts":
        sets = list(FONT_SETS) if args[1] == "all" else args[1].split(",")
        args = args[2:]
    folder, pages = args[0], args[1:]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        for fonts in sets:
            for page in pages:
                for paper in ("A4", "Letter"):
                    found, summary = check(os.path.join(folder, page), paper, work, fonts)
                    failures += found
                    print(f"{page} on {paper} with {fonts}: {summary}", flush=True)
    for failure in failures:
        print("FAIL: " + failure, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
