"""Prints a download's pages as a reader does, from headless Chromium to PDF,
on A4 and on Letter, and checks the paper:
  - every code block outside the folds is there in full (its text, whatever
    the wrapping), the longest commands included;
  - inline code is not broken inside "->", "::" or an option: each piece of
    it between spaces stands on one line;
  - no page ends with a heading, parted from the text after it;
  - a worksheet fills at most two sheets printed on both sides (four pages)
    and leaves room to write, measured as Chromium lays the page out for
    paper: its handwriting lines at least 8 mm apart, each core experiment's
    box for a prediction at least 25 mm high, and half a page to draw task
    5's trees;
  - an exit ticket prints twice on one page, whole;
  - the lab's "if you see this, do that" (lab-help*) prints on one page.

    print_pages.py FOLDER PAGE.html...
"""

import html
import json
import os
import re
import subprocess
import sys
import tempfile

from devtools import CHROMIUM, Browser

PAPERS = {"A4": (210.0, 297.0), "Letter": (215.9, 279.4)}
MM_PER_PX = 25.4 / 96


def laid_out_for_paper(page, paper, work, script):
    """What `script` gives on `page` laid out as for printing on `paper`, in
    headless Chromium."""
    browser = Browser(work)
    try:
        browser.as_on_paper(PAPERS[paper][0] - 2 * page_margin(page))
        browser.open("file://" + os.path.abspath(page))
        return json.loads(browser.evaluate(script))
    finally:
        browser.close()


def page_margin(page):
    """The page's margin on paper, in mm, from the last @page rule that sets
    one."""
    with open(page, encoding="utf-8") as f:
        margins = re.findall(r"@page\s*{[^}]*margin:\s*([\d.]+)mm", f.read())
    return float(margins[-1]) if margins else 10.0


ROOM = """JSON.stringify((() => {
  const mm = e => e.getBoundingClientRect().height * %f;
  return {lines: [...document.querySelectorAll('.lines > div')].map(mm),
          core: [...document.querySelectorAll('.item.core .box')].map(mm),
          drawing: [...document.querySelectorAll('.drawing')].map(mm)};
})())""" % MM_PER_PX


def room_to_write(page, paper, work):
    """The worksheet's room, measured: (failures, a summary)."""
    name = f"{os.path.basename(page)} on {paper}"
    room = laid_out_for_paper(page, paper, work, ROOM)
    half_page = (PAPERS[paper][1] - 2 * page_margin(page)) / 2
    failures = []
    if not room["lines"] or min(room["lines"]) < 8:
        failures.append(f"{name}: handwriting lines {min(room['lines'] or [0]):.1f} mm apart, "
                        "not 8 mm or more")
    if len(room["core"]) < 6 or min(room["core"]) < 25:
        failures.append(f"{name}: the core experiments' boxes are {room['core']} mm high, "
                        "not 25 mm or more each")
    if len(room["drawing"]) != 1 or room["drawing"][0] < half_page:
        failures.append(f"{name}: {room['drawing']} mm to draw task 5's trees, not half a page "
                        f"({half_page:.1f} mm)")
    summary = (f"lines {min(room['lines'] or [0]):.1f} mm apart, core boxes "
               f"{min(room['core'] or [0]):.1f} mm, drawing {max(room['drawing'] or [0]):.1f} mm")
    return failures, summary


def text_of(fragment):
    return html.unescape(re.sub(r"<[^>]*>", "", fragment))


def squeezed(text):
    return re.sub(r"\s+", "", text)


def printed(page, paper, work):
    """The page printed on `paper`: its text, a string a page."""
    with open(page, encoding="utf-8") as f:
        source = f.read()
    copy = os.path.join(os.path.dirname(page), f".print-{paper}-{os.path.basename(page)}")
    with open(copy, "w", encoding="utf-8") as f:
        f.write(source.replace("</head>", f"<style>@page {{ size: {paper}; }}</style>\n</head>", 1))
    pdf = os.path.join(work, f"{os.path.basename(page)}.{paper}.pdf")
    try:
        subprocess.run(CHROMIUM + ["--no-pdf-header-footer", f"--user-data-dir={work}/chromium",
                                   f"--print-to-pdf={pdf}", "file://" + os.path.abspath(copy)],
                       check=True, capture_output=True, timeout=120)
    finally:
        os.remove(copy)
    text = subprocess.run(["pdftotext", "-raw", "-enc", "UTF-8", pdf, "-"], check=True,
                          capture_output=True, text=True).stdout
    return text.split("\f")[:-1] if text.endswith("\f") else text.split("\f")


def check(page, paper, work):
    name = f"{os.path.basename(page)} on {paper}"
    with open(page, encoding="utf-8") as f:
        source = f.read()
    outside_folds = re.sub(r"<details>.*?</details>", "", source, flags=re.S)
    pages = printed(page, paper, work)
    whole = "\n".join(pages)
    flat = squeezed(whole)
    failures = []

    for block in re.findall(r"<pre>(.*?)</pre>", outside_folds, re.S):
        code = text_of(block)
        if squeezed(code) not in flat:
            failures.append(f"{name}: a code block is not printed in full:\n{code}")

    lines = whole.split("\n")
    for code in re.findall(r"<code>(.*?)</code>", outside_folds, re.S):
        for piece in text_of(code).split(" "):
            if re.search(r"->|::|^-", piece) and not any(piece in line for line in lines):
                failures.append(f"{name}: inline code is broken inside {piece!r}")

    headings = [text_of(h).strip() for h in re.findall(r"<h[1-6][^>]*>(.*?)</h[1-6]>", source, re.S)]
    for number, text in enumerate(pages, 1):
        last = [line.strip() for line in text.split("\n") if line.strip()]
        if not last or last[-1] not in headings:
            continue
        # The heading itself is the last line of that text in the page (the
        # list of contents names it before).
        so_far = "\n".join(pages[:number]).split("\n")
        if [line.strip() for line in so_far].count(last[-1]) == \
                [line.strip() for line in lines].count(last[-1]):
            failures.append(f"{name}: page {number} ends with the heading {last[-1]!r}")

    base = os.path.basename(page)
    summary = f"{len(pages)} pages"
    if base.startswith("worksheet") and not base.startswith("worksheet-answers"):
        if len(pages) > 4:
            failures.append(f"{name}: the worksheet prints on {len(pages)} pages, not two sheets "
                            "of two sides")
        found, room = room_to_write(page, paper, work)
        failures += found
        summary += "; " + room
    if base.startswith("lab-help") and len(pages) != 1:
        failures.append(f"{name}: prints on {len(pages)} pages, not one")
    if base.startswith("exit-ticket"):
        if len(pages) != 1:
            failures.append(f"{name}: the exit ticket prints on {len(pages)} pages, not one")
        for question in re.findall(r"<li>(.*?)<div", source, re.S):
            if flat.count(squeezed(text_of(question))) != 2:
                failures.append(f"{name}: the exit ticket does not print twice, whole: "
                                f"{text_of(question).strip()!r}")
    return failures, summary


def main():
    folder, pages = sys.argv[1], sys.argv[2:]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        for page in pages:
            for paper in ("A4", "Letter"):
                found, summary = check(os.path.join(folder, page), paper, work)
                failures += found
                print(f"{page} on {paper}: {summary}")
    for failure in failures:
        print("FAIL: " + failure, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
