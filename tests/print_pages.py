"""Prints a download's pages as a reader does, from headless Chromium to PDF,
on A4 and on Letter, and checks the paper:
  - every code block outside the folds is there in full (its text, whatever
    the wrapping), the longest commands included;
  - inline code is not broken inside "->", "::" or an option: each piece of
    it between spaces stands on one line;
  - no page ends with a heading, parted from the text after it;
  - a worksheet fills at most two pages.

    print_pages.py FOLDER PAGE.html...
"""

import html
import os
import re
import subprocess
import sys
import tempfile

CHROMIUM = ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
            "--no-first-run", "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--no-pdf-header-footer"]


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
        subprocess.run(CHROMIUM + [f"--user-data-dir={work}/chromium", f"--print-to-pdf={pdf}",
                                   "file://" + os.path.abspath(copy)],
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

    if os.path.basename(page).startswith("worksheet") and len(pages) > 2:
        failures.append(f"{name}: the worksheet prints on {len(pages)} pages, not two")
    return failures, len(pages)


def main():
    folder, pages = sys.argv[1], sys.argv[2:]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        for page in pages:
            for paper in ("A4", "Letter"):
                found, count = check(os.path.join(folder, page), paper, work)
                failures += found
                print(f"{page} on {paper}: {count} pages")
    for failure in failures:
        print("FAIL: " + failure, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
