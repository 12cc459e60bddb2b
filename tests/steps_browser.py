"""Checks the step-through pages in headless Chromium, driven through its
DevTools protocol as a learner drives them, against the recording of the
program that they were made from:

    steps_browser.py keys|paper RECORDING WRITTEN PAGE.html...

RECORDING is what step_recorder.h wrote (GBK), WRITTEN what the program wrote
(GBK). For each page, with "keys":
  - with its script, one frame is on screen at a time; the address #N opens
    frame N; → and ← move one frame, Home and End to the ends, and so do the
    buttons (first, previous, next, last), never past either end; the counter
    ("7 / 31") and the address follow;
  - each frame, reached by the keys, shows the recorded trees of name and
    name1 (each node's key, value and colour, its depth and its place in key
    order, and one empty leaf more than nodes), cit at its node, at end() or
    not set, the statement marked in the code, and the output so far, the
    frame's own lines marked;
  - without the script, every frame shows, one after another;
and with "paper":
  - printed on A4 and on Letter: every frame whole on one page, at least two
    to a page but on the last, and nothing wider than the paper.
"""

import base64
import os
import re
import subprocess
import sys
import tempfile

from devtools import Browser

# Paper: its size in inches, and its width less the page's margins of 10 mm,
# in CSS pixels.
PAPERS = {"A4": (8.27, 11.69), "Letter": (8.5, 11.0)}
MARGIN_MM = 10

failures = []


class Stop(Exception):
    """A page that moves wrong: the checks that follow would only repeat it."""


def fail(what):
    failures.append(what)
    print("FAIL: " + what, file=sys.stderr)


# ---- The recording ----

def read_recording(path, written):
    """Each frame: its statement's lines, the maps' nodes, cit, and the output
    so far (its lines, and which of them the frame wrote)."""
    frames = []
    with open(path, encoding="gbk", newline="\n") as f:
        for line in f.read().split("\n")[:-1]:
            field = line.split("\t")
            if field[0] == "frame":
                frames.append({"file": field[1], "lines": [int(field[2]), int(field[3])],
                               "written": int(field[5]), "maps": {}, "order": []})
            elif field[0] == "map":
                frames[-1]["order"].append(field[1])
                frames[-1]["maps"][field[1]] = None if field[2] == "absent" else {
                    "root": int(field[2]), "nodes": []}
            elif field[0] == "node":
                frames[-1]["maps"][frames[-1]["order"][-1]]["nodes"].append(
                    {"key": field[1], "value": field[2], "colour": field[3],
                     "left": int(field[4]), "right": int(field[5])})
            elif field[0] == "cit":
                frames[-1]["cit"] = field[1:]
    before = 0
    for fr in frames:
        for tree in fr["maps"].values():
            if tree is None:
                continue
            # Each node's depth, from its root down.
            def depth(n, d):
                if n < 0:
                    return
                tree["nodes"][n]["depth"] = d
                depth(tree["nodes"][n]["left"], d + 1)
                depth(tree["nodes"][n]["right"], d + 1)
            depth(tree["root"], 0)
        text = written[:fr["written"]]
        lines, start = [], 0
        while start < len(text):
            end = text.find(b"\n", start)
            end = len(text) if end < 0 else end + 1
            lines.append((text[start:end].decode("gbk").rstrip("\n"), end > before))
            start = end
        fr["output"] = lines
        before = fr["written"]
    return frames


# What a page shows: the frames on screen, the counter and the address; and
# for each frame on screen, its trees, cit, code and output as drawn.
SHOWN = r"""
(() => {
  const frames = [...document.querySelectorAll('.frame')];
  const onScreen = frames.filter(f => getComputedStyle(f).display !== 'none');
  const counter = document.querySelector('.controls .counter');
  return {
    total: frames.length,
    onScreen: onScreen.map(f => frames.indexOf(f)),
    counter: counter.textContent,
    controls: getComputedStyle(document.querySelector('.controls')).display !== 'none',
    hash: location.hash,
    frames: onScreen.map(f => ({
      heading: f.querySelector('h2 .number').textContent,
      maps: [...f.querySelectorAll('svg g.map')].map(g => ({
        map: g.dataset.map,
        leaves: [...g.querySelectorAll('rect')].filter(r => r.getAttribute('width') === '12').length,
        nodes: [...g.querySelectorAll('g')].filter(n => n.querySelector(':scope > circle')).map(n => {
          const c = n.querySelector('circle'), t = n.querySelectorAll('text');
          return {key: t[0].textContent, bold: t[0].getAttribute('font-weight') === 'bold',
                  value: t[1].textContent, x: +c.getAttribute('cx'), y: +c.getAttribute('cy'),
                  colour: c.getAttribute('fill') === '#1a1a1a' ? 'black' : 'red'};
        }),
        end: g.querySelector('g.end') ? +g.querySelector('g.end text').getAttribute('x') : null,
        cit: g.querySelector('g.cit') ? +g.querySelector('g.cit line').getAttribute('x1') : null,
      })),
      citNotSet: !!f.querySelector('svg > text.cit'),
      ran: [...f.querySelectorAll('.listing .l.ran .n')].map(n => +n.textContent),
      call: [...f.querySelectorAll('.listing .l.call .n')].map(n => +n.textContent),
      output: [...f.querySelectorAll('pre.output .l')].map(l => [l.textContent, l.classList.contains('new')]),
      nothingYet: !!f.querySelector('.output.none'),
    })),
  };
})()
"""


def check_frame(name, number, total, shown, recorded, caller):
    """One frame as drawn against the recording."""
    at = f"{name}, frame {number}"
    if shown["heading"] != f"{number} / {total}":
        fail(f"{at}: its heading says {shown['heading']!r}")
    maps = {m["map"]: m for m in shown["maps"]}
    if sorted(maps) != sorted(recorded["maps"]):
        fail(f"{at}: shows the maps {sorted(maps)}, not {sorted(recorded['maps'])}")
        return
    for label, tree in recorded["maps"].items():
        drawn = maps[label]
        if tree is None:
            if drawn["nodes"] or drawn["leaves"]:
                fail(f"{at}: {label} is not declared yet, but a tree is drawn")
            continue
        want = [(n["key"], n["value"], n["colour"], n["depth"]) for n in tree["nodes"]]
        # Drawn: in key order from left to right, each row 76 apart.
        nodes = sorted(drawn["nodes"], key=lambda n: n["x"])
        got = [(n["key"], n["value"], n["colour"], round((n["y"] - 40) / 76)) for n in nodes]
        if got != want or not all(n["bold"] for n in nodes):
            fail(f"{at}: {label} is drawn as {got}, but the library held {want}")
        if drawn["leaves"] != len(want) + 1:
            fail(f"{at}: {label} has {len(want)} nodes and {drawn['leaves']} empty leaves drawn")
    cit = recorded["cit"]
    arrows = {m["map"]: m["cit"] for m in shown["maps"] if m["cit"] is not None}
    if cit[0] in ("absent", "unset"):
        if arrows or shown["citNotSet"] != (cit[0] == "unset"):
            fail(f"{at}: cit is {cit[0]}, but the frame shows "
                 f"{'an arrow' if arrows else 'not set' if shown['citNotSet'] else 'nothing'}")
    else:
        drawn = maps[cit[1]]
        target = drawn["end"] if cit[0] == "end" else next(
            (n["x"] for n in drawn["nodes"] if n["key"] == cit[2]), None)
        if list(arrows) != [cit[1]] or target is None or arrows[cit[1]] != target:
            fail(f"{at}: cit is at {' '.join(cit)}, but its arrow is not drawn to it")
    lines = list(range(recorded["lines"][0], recorded["lines"][1] + 1))
    if shown["ran"] != lines:
        fail(f"{at}: marks the lines {shown['ran']} of the code, not {lines}")
    want_call = [] if recorded["file"] == "main.cpp" else list(range(caller[0], caller[1] + 1))
    if shown["call"] != want_call:
        fail(f"{at}: marks the call {shown['call']}, not {want_call}")
    want = [[text, new] for text, new in recorded["output"]]
    if shown["output"] != want or shown["nothingYet"] != (not want):
        fail(f"{at}: shows the output {shown['output']}, but the program had written {want}")


def check_moving(browser, page, name, frames):
    total = len(frames)
    url = "file://" + os.path.abspath(page)
    callers = []
    for i, fr in enumerate(frames):
        following = next(f for f in frames[i:] if f["file"] == "main.cpp")
        callers.append(following["lines"])

    def state():
        return browser.evaluate(SHOWN)

    def expect(number, how):
        s = state()
        if s["total"] != total:
            fail(f"{name}: has {s['total']} frames, the program ran {total}")
        if s["onScreen"] != [number - 1] or s["counter"] != f"{number} / {total}" \
                or s["hash"] != f"#{number}":
            fail(f"{name}, {how}: expected frame {number} alone on screen, the counter "
                 f"'{number} / {total}' and the address #{number}; found frames "
                 f"{[i + 1 for i in s['onScreen']]}, {s['counter']!r}, {s['hash']!r}")
            return None
        return s

    def after(action, number, how):
        action()
        if not browser.wait_for(f"document.querySelector('.controls .counter').textContent === "
                                f"'{number} / {total}'"):
            expect(number, how)
            raise Stop(f"{name}: moving stopped at {how}")
        return expect(number, how)

    # Opened at no frame, then at one; the keys through every frame.
    browser.open(url)
    expect(1, "opened without a frame in the address")
    browser.open(url + "#7")
    expect(7, "opened at #7")
    browser.open(url + "#1")
    s = expect(1, "opened at #1")
    if s:
        check_frame(name, 1, total, s["frames"][0], frames[0], callers[0])
    for number in range(2, total + 1):
        s = after(lambda: browser.key("ArrowRight", 39), number, f"→ from frame {number - 1}")
        if s:
            check_frame(name, number, total, s["frames"][0], frames[number - 1], callers[number - 1])
    browser.key("ArrowRight", 39)
    expect(total, "→ at the last frame")
    for number in range(total - 1, total - 4, -1):
        after(lambda: browser.key("ArrowLeft", 37), number, f"← from frame {number + 1}")
    after(lambda: browser.key("Home", 36), 1, "Home")
    browser.key("ArrowLeft", 37)
    expect(1, "← at the first frame")
    after(lambda: browser.key("End", 35), total, "End")
    # The buttons.
    after(lambda: browser.click("button[data-go=first]"), 1, "the first-frame button")
    after(lambda: browser.click("button[data-go=next]"), 2, "the next-frame button")
    after(lambda: browser.click("button[data-go=last]"), total, "the last-frame button")
    after(lambda: browser.click("button[data-go=previous]"), total - 1,
          "the previous-frame button")
    # A link to a frame followed from the page itself, and one out of range.
    after(lambda: browser.evaluate("location.hash = '#12'"), 12, "the address changed to #12")
    after(lambda: browser.evaluate(f"location.hash = '#{total + 5}'"), total,
          f"the address changed to #{total + 5}")

    # Without the script: every frame, one after another.
    browser.page("Emulation.setScriptExecutionDisabled", value=True)
    browser.open(url + "#3")
    s = state()
    browser.page("Emulation.setScriptExecutionDisabled", value=False)
    if s["onScreen"] != list(range(total)) or s["controls"]:
        fail(f"{name} without its script: shows the frames {[i + 1 for i in s['onScreen']]}"
             f"{' and the buttons' if s['controls'] else ''}, not every frame alone")
    else:
        for number, shown in enumerate(s["frames"], 1):
            check_frame(name + " without its script", number, total, shown, frames[number - 1],
                        callers[number - 1])


# Every element of the page on paper that reaches past the paper's width, or
# whose content overflows its own box.
OVERFLOWS = r"""
(() => {
  const width = document.documentElement.clientWidth;
  const wide = [];
  for (const e of document.querySelectorAll('body *')) {
    const r = e.getBoundingClientRect();
    if (r.width === 0 && r.height === 0) continue;
    if (r.right > width + 0.5 || r.left < -0.5 ||
        (e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).overflowX !== 'visible'))
      wide.push(e.tagName + '.' + e.className + ': ' + e.textContent.slice(0, 60));
  }
  return wide;
})()
"""


def squeezed(text):
    return re.sub(r"\s+", "", text)


def check_paper(browser, page, name, frames, work):
    """Prints the page; gives the number of frames on each sheet."""
    counts = {}
    for paper, (width, height) in PAPERS.items():
        at = f"{name} on {paper}"
        # On screen as on paper: print media, the paper's width less its margins.
        browser.as_on_paper(width * 25.4 - 2 * MARGIN_MM)
        browser.open("file://" + os.path.abspath(page))
        for wide in browser.evaluate(OVERFLOWS):
            fail(f"{at}: reaches past the paper's edge: {wide}")
        browser.as_on_screen()

        pdf = os.path.join(work, f"{os.path.basename(page)}.{paper}.pdf")
        printed = browser.page("Page.printToPDF", paperWidth=width, paperHeight=height,
                               printBackground=True)
        with open(pdf, "wb") as f:
            f.write(base64.b64decode(printed["data"]))
        text = subprocess.run(["pdftotext", "-raw", "-enc", "UTF-8", pdf, "-"], check=True,
                              capture_output=True, text=True).stdout
        sheets = text.split("\f")
        if sheets and not sheets[-1].strip():
            sheets.pop()
        total = len(frames)
        per_sheet = []
        for sheet in sheets:
            per_sheet.append([int(m) for m in re.findall(rf"^(\d+) ?/ ?{total}\b", sheet, re.M)])
        found = sorted(n for numbers in per_sheet for n in numbers)
        if found != list(range(1, total + 1)):
            fail(f"{at}: the frames printed are {found}, not 1 to {total}")
        # Each frame whole on its sheet: its heading, its code and its output.
        for i, numbers in enumerate(per_sheet):
            flat = squeezed(sheets[i])
            for number in numbers:
                fr = frames[number - 1]
                for text_line, _ in fr["output"]:
                    if squeezed(text_line) not in flat:
                        fail(f"{at}: frame {number}'s output line {text_line!r} is not on "
                             f"its sheet, {i + 1}")
            if len(numbers) < 2 and i != len(per_sheet) - 1:
                fail(f"{at}: sheet {i + 1} holds {len(numbers)} frames; two at least")
        counts[paper] = [len(n) for n in per_sheet]
    return counts


def main():
    check, recording, written_file, pages = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    with open(written_file, "rb") as f:
        written = f.read()
    frames = read_recording(recording, written)
    with tempfile.TemporaryDirectory() as work:
        browser = Browser(work, ["--window-size=1280,900"])
        try:
            for page in pages:
                name = os.path.basename(page)
                if check == "keys":
                    try:
                        check_moving(browser, page, name, frames)
                    except Stop as stop:
                        fail(str(stop))
                    continue
                for paper, counts in check_paper(browser, page, name, frames, work).items():
                    print(f"{name} on {paper}: {len(counts)} pages, frames on each: "
                          f"{' '.join(map(str, counts))}")
        finally:
            browser.close()
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
