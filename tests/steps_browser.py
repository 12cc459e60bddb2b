"""Checks the step-through pages in headless Chromium, driven through its
DevTools protocol as a learner drives them, against the recording of the
program that they were made from:

    steps_browser.py keys|screens|paper RECORDING WRITTEN PAGE.html...
    steps_browser.py learners RAW MAIN.cpp PAGE.html LANG

RECORDING is what step_recorder.h wrote (GBK), WRITTEN what the program wrote
(GBK). The pages are given in pairs of languages, each the other's
translation (steps.html steps.zh-CN.html). Chromium runs under a font
configuration of its own: DejaVu, with Noto CJK for Chinese, whatever else
the machine has.

With "keys", for each page:
  - with its script, one frame is on screen at a time; the address #N opens
    frame N; → and ← move one frame, Home and End to the ends, and so do the
    buttons (first, previous, next, last), never past either end; the counter
    ("7 / 31") and the address follow; after the last frame the focus stays
    on the buttons; the link to the other language keeps the frame;
  - each frame, reached by the keys, shows the recorded trees of name and
    name1 (each node's key, value and colour, its depth and its place in key
    order, and one empty leaf more than nodes) and tells them in words to a
    screen reader, rings the nodes that changed since the frame before, and
    lists each map flat (its size and its pairs, what changed and what was
    erased marked); cit at its node, at its map's end() or not set; the
    variables of the frame (str, status, cit, output_all's m, the value of a
    condition), those that changed marked; the statement marked in the code;
    the output so far, the frame's own lines marked;
  - without the script, every frame shows, one after another;
with "screens", for each page, moving through every frame by the keys:
  - at 1024x768, a projector's: the frame on one screen, nothing to scroll:
    the marked code, the trees, the maps flat, the variables and the output's
    new lines in view, the code and the output at least 14 px;
  - on a phone (390x844): the trees one under the other, at full size (their
    labels at least 12 px), no line of code cut, the trees in the same place
    in every frame, the marked code and the output's new lines in view;
  - on laptops' screens (1280x900, 1366x768), as on the projector's;
with "learners", the page that `mapcheck steps` made of a learner's run
(RAW what the program wrote, show_map's records among its own bytes; MAIN.cpp
its source; LANG the page's language):
  - a frame for each record, in the records' language, moved by the keys:
    its map's tree as recorded (or none, where the library's could not be
    read), flat, what changed since the map's frame before marked; the
    call's line of main.cpp marked among its neighbours, and no line of a
    call in another file; the program's own bytes before the record, as the
    output so far, none of the records' bytes;
  - on a projector's screen and a phone's, as above;
and with "paper":
  - printed on A4 and on Letter: every frame whole on one page, at least two
    to a page but on the last, and nothing wider than the paper;
  - the output's tabs reach the same columns as on screen;
  - the statement that ran and the call that runs output_all read apart in
    grey.
"""

import os
import re
import sys
import tempfile

from devtools import Browser

# Paper: its size in inches, and its width less the page's margins of 10 mm,
# in CSS pixels.
PAPERS = {"A4": (8.27, 11.69), "Letter": (8.5, 11.0)}
MARGIN_MM = 10

# The screens: width, height, whether a phone's. The pages are held on a
# projector's and a phone's, and on two laptops' too.
PROJECTOR = (1024, 768, False)
PHONE = (390, 844, True)
LAPTOPS = [(1280, 900, False), (1366, 768, False)]

failures = []


class Stop(Exception):
    """A page that moves wrong: the checks that follow would only repeat it."""


def fail(what):
    failures.append(what)
    print("FAIL: " + what, file=sys.stderr)


# ---- The recording ----

def quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def read_recording(path, written):
    """Each frame: its statement's lines, the maps' nodes, cit, the other
    variables, and the output so far (its lines, and which of them the frame
    wrote)."""
    frames = []
    with open(path, encoding="gbk", newline="\n") as f:
        for line in f.read().split("\n")[:-1]:
            field = line.split("\t")
            if field[0] == "frame":
                frames.append({"file": field[1], "lines": [int(field[2]), int(field[3])],
                               "condition": int(field[4]), "written": int(field[5]),
                               "m": field[6], "maps": {}, "order": [], "values": {}})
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
            elif field[0] == "value":
                frames[-1]["values"][field[1]] = (quoted(field[3]) if field[2] == "string"
                                                  else field[3])
    before = 0
    for fr in frames:
        for tree in fr["maps"].values():
            if tree is None:
                continue
            # Each node's depth, from its root down, and its parent.
            def walk(n, d, parent):
                if n < 0:
                    return
                tree["nodes"][n]["depth"] = d
                tree["nodes"][n]["parent"] = parent
                walk(tree["nodes"][n]["left"], d + 1, tree["nodes"][n]["key"])
                walk(tree["nodes"][n]["right"], d + 1, tree["nodes"][n]["key"])
            walk(tree["root"], 0, None)
        text = written[:fr["written"]]
        lines, start = [], 0
        while start < len(text):
            end = text.find(b"\n", start)
            end = len(text) if end < 0 else end + 1
            lines.append((text[start:end].decode("gbk").rstrip("\n"), end > before))
            start = end
        fr["output"] = lines
        before = fr["written"]
    # What changed in each map since the frame before: the keys that went in,
    # changed colour, moved to another parent or took another value, and those
    # erased.
    previous = None
    for fr in frames:
        fr["changes"] = {}
        for label, tree in fr["maps"].items():
            if tree is None:
                continue
            old = previous["maps"].get(label) if previous else None
            old_nodes = {n["key"]: n for n in old["nodes"]} if old else {}
            changed = set()
            for n in tree["nodes"]:
                o = old_nodes.get(n["key"])
                if o is None or (o["colour"], o["parent"], o["value"]) != (
                        n["colour"], n["parent"], n["value"]):
                    changed.add(n["key"])
            new_keys = {n["key"] for n in tree["nodes"]}
            erased = [(k, o["value"]) for k, o in sorted(old_nodes.items()) if k not in new_keys]
            fr["changes"][label] = (changed, erased)
        # The variables as data: what each one is, to tell whether it changed.
        data = dict(fr["values"])
        cit = fr["cit"]
        if cit[0] != "absent":
            data["cit"] = tuple(cit)
        if fr["m"] != "-":
            data["m"] = fr["m"]
        if fr["condition"] >= 0:
            data["condition"] = fr["condition"]
        fr["data"] = data
        old_data = previous["data"] if previous else {}
        fr["changed_data"] = {k for k, v in data.items() if old_data.get(k) != v}
        previous = fr
    return frames


# What a page shows: the frames on screen, the counter and the address; and
# for each frame on screen, its trees, cit, maps flat, variables, code and
# output as drawn.
SHOWN = r"""
(() => {
  const frames = [...document.querySelectorAll('.frame')];
  const onScreen = frames.filter(f => getComputedStyle(f).display !== 'none');
  const counter = document.querySelector('.controls .counter');
  const centre = e => { const r = e.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; };
  return {
    total: frames.length,
    onScreen: onScreen.map(f => frames.indexOf(f)),
    counter: counter.textContent,
    controls: getComputedStyle(document.querySelector('.controls')).display !== 'none',
    hash: location.hash,
    language: (document.querySelector('a.language') || {}).href || null,
    frames: onScreen.map(f => ({
      heading: f.querySelector('h2 .number').textContent,
      rules: [...f.querySelectorAll('.said a.rules')].map(a => a.getAttribute('href')),
      maps: [...f.querySelectorAll('figure.map')].map(g => ({
        map: g.dataset.map,
        label: g.querySelector('svg').getAttribute('aria-label'),
        leaves: [...g.querySelectorAll('svg rect')].filter(r => r.getAttribute('width') === '12').length,
        nodes: [...g.querySelectorAll('svg g.node')].map(n => {
          const c = n.querySelector('circle:not(.ring)'), t = n.querySelectorAll('text');
          const [x, y] = centre(c);
          return {key: n.dataset.key, keyText: t[0].textContent,
                  bold: t[0].getAttribute('font-weight') === 'bold',
                  value: t[1].textContent, x: x, y: y, changed: n.classList.contains('changed'),
                  colour: c.getAttribute('fill') === '#1a1a1a' ? 'black' : 'red'};
        }),
        end: g.querySelector('g.end') ? [centre(g.querySelector('g.end rect'))[0],
                                         g.querySelector('g.end text').textContent] : null,
        cit: g.querySelector('g.cit') ? centre(g.querySelector('g.cit line'))[0] : null,
        size: g.querySelector('.flat .size .n') ? +g.querySelector('.flat .size .n').textContent : null,
        pairs: [...g.querySelectorAll('.flat li')].map(li => [li.className,
                                                               li.hasAttribute('data-key') ? li.dataset.key : null,
                                                               (li.querySelector('.pair, del') || li).textContent]),
      })),
      variables: [...f.querySelectorAll('.variables tr')].map(r => [
        r.dataset.name, r.querySelector('td').textContent, r.classList.contains('changed')]),
      ran: [...f.querySelectorAll('.listing .l.ran .n')].map(n => +n.textContent),
      call: [...f.querySelectorAll('.listing .l.call .n')].map(n => +n.textContent),
      output: [...f.querySelectorAll('pre.output .l')].map(l => [l.textContent, l.classList.contains('new')]),
      nothingYet: !!f.querySelector('.output.none'),
    })),
  };
})()
"""


def fits(shown, whole):
    """Whether a text drawn in a disc is the whole text, or its start cut
    short with an ellipsis."""
    return shown == whole or (shown.endswith("…") and whole.startswith(shown[:-1]))


def check_frame(name, number, total, shown, recorded, caller, english):
    """One frame as drawn against the recording."""
    at = f"{name}, frame {number}"
    if shown["heading"] != f"{number} / {total}":
        fail(f"{at}: its heading says {shown['heading']!r}")
    maps = {m["map"]: m for m in shown["maps"]}
    if sorted(maps) != sorted(recorded["maps"]):
        fail(f"{at}: shows the maps {sorted(maps)}, not {sorted(recorded['maps'])}")
        return
    words = ("red", "black") if english else ("红色", "黑色")
    for label, tree in recorded["maps"].items():
        drawn = maps[label]
        if tree is None:
            if drawn["nodes"] or drawn["leaves"] or drawn["pairs"]:
                fail(f"{at}: {label} is not declared yet, but it is drawn or listed")
            continue
        want = [(n["key"], n["value"], n["colour"], n["depth"]) for n in tree["nodes"]]
        # Drawn: in key order from left to right, each depth a row of its own.
        nodes = sorted(drawn["nodes"], key=lambda n: n["x"])
        rows = sorted({round(n["y"]) for n in nodes})
        got = [(n["key"], n["value"], n["colour"], rows.index(round(n["y"]))) for n in nodes]
        if got != want or not all(n["bold"] and n["keyText"] == n["key"] for n in nodes):
            fail(f"{at}: {label} is drawn as {got}, but the library held {want}")
        if drawn["leaves"] != len(want) + 1:
            fail(f"{at}: {label} has {len(want)} nodes and {drawn['leaves']} empty leaves drawn")
        # Told in words: each node with its value and colour, in the map's
        # own description.
        label_text = drawn["label"] or ""
        for n in tree["nodes"]:
            told = f"{n['key']} → {n['value']}"
            colour = words[0] if n["colour"] == "red" else words[1]
            if told not in label_text or colour not in label_text.split(told, 1)[1][:12]:
                fail(f"{at}: {label}'s description for a screen reader does not tell "
                     f"{told}, {colour}: {label_text!r}")
        if not label_text.startswith(label):
            fail(f"{at}: {label}'s description does not begin with its name: {label_text!r}")
        # What changed: ringed in the tree, marked in the list.
        changed, erased = recorded["changes"][label]
        ringed = {n["key"] for n in nodes if n["changed"]}
        if ringed != changed:
            fail(f"{at}: {label} rings {sorted(ringed)} as changed, but "
                 f"{sorted(changed)} changed")
        # Flat: the size, then the pairs in key order, erased ones among them.
        if drawn["size"] != len(want):
            fail(f"{at}: {label}'s size is shown as {drawn['size']}, not {len(want)}")
        listed = [(k, cls) for cls, k, _ in drawn["pairs"] if k is not None]
        want_listed = sorted([(n["key"], "changed" if n["key"] in changed else "")
                              for n in tree["nodes"]] + [(k, "erased") for k, _ in erased])
        if listed != want_listed:
            fail(f"{at}: {label} is listed flat as {listed}, not {want_listed}")
        texts = {k: text for _, k, text in drawn["pairs"] if k is not None}
        for n in tree["nodes"]:
            if texts.get(n["key"]) != f"{n['key']} → {n['value']}":
                fail(f"{at}: {label}'s pair {n['key']} is listed as {texts.get(n['key'])!r}")
        if not tree["nodes"] and not erased and not any(cls == "none" for cls, _, _ in drawn["pairs"]):
            fail(f"{at}: {label} is empty, and its list does not say so")
    cit = recorded["cit"]
    arrows = {m["map"]: m["cit"] for m in shown["maps"] if m["cit"] is not None}
    ends = {m["map"]: m["end"] for m in shown["maps"] if m["end"] is not None}
    if cit[0] in ("absent", "unset"):
        if arrows or ends:
            fail(f"{at}: cit is {cit[0]}, but the frame shows an arrow")
    else:
        drawn = maps[cit[1]]
        if cit[0] == "end":
            target = drawn["end"][0] if drawn["end"] else None
            if drawn["end"] and drawn["end"][1] != f"{cit[1]}.end()":
                fail(f"{at}: the end box of {cit[1]} is named {drawn['end'][1]!r}")
        else:
            target = next((n["x"] for n in drawn["nodes"] if n["key"] == cit[2]), None)
        if list(arrows) != [cit[1]] or target is None or abs(arrows[cit[1]] - target) > 1:
            fail(f"{at}: cit is at {' '.join(cit)}, but its arrow is not drawn to it")
    # The variables, as data.
    rows = {n: (v, c) for n, v, c in shown["variables"]}
    want = {"str", "status"} & set(recorded["values"]) | \
        ({"cit"} if cit[0] != "absent" else set()) | ({"m"} if recorded["m"] != "-" else set())
    conditions = [n for n, (v, _) in rows.items() if v in ("true", "false")]
    if set(rows) - set(conditions) != want:
        fail(f"{at}: shows the variables {sorted(rows)}, not {sorted(want)}")
    for var, value in recorded["values"].items():
        if var in rows and rows[var][0] != value:
            fail(f"{at}: shows {var} as {rows[var][0]}, not {value}")
    if "cit" in rows:
        value = rows["cit"][0]
        ok = {"unset": not any(k in value for k in ("name", "Alvo", "Bemora", "Cisk")),
              "end": value == f"{cit[1]}.end()" if len(cit) > 1 else False,
              "node": len(cit) > 2 and cit[2] in value and cit[1] in value}[cit[0]]
        if not ok:
            fail(f"{at}: shows cit as {value!r}, but it is {' '.join(cit)}")
    if "m" in rows and recorded["m"] not in rows["m"][0]:
        fail(f"{at}: shows m as {rows['m'][0]!r}, not {recorded['m']}")
    want_condition = [] if recorded["condition"] < 0 else \
        ["true" if recorded["condition"] else "false"]
    if [rows[n][0] for n in conditions] != want_condition:
        fail(f"{at}: shows the condition as {[rows[n][0] for n in conditions]}, "
             f"not {want_condition}")
    marked = {n for n, (_, c) in rows.items() if c}
    want_marked = {("condition" if n == "condition" else n) for n in recorded["changed_data"]}
    marked = {("condition" if n in conditions else n) for n in marked}
    if marked != want_marked:
        fail(f"{at}: marks {sorted(marked)} as changed, not {sorted(want_marked)}")
    # The code and the output.
    lines = list(range(recorded["lines"][0], recorded["lines"][1] + 1))
    if shown["ran"] != lines:
        fail(f"{at}: marks the lines {shown['ran']} of the code, not {lines}")
    want_call = [] if recorded["file"] == "main.cpp" else list(range(caller[0], caller[1] + 1))
    if shown["call"] != want_call:
        fail(f"{at}: marks the call {shown['call']}, not {want_call}")
    want = [[text, new] for text, new in recorded["output"]]
    if shown["output"] != want or shown["nothingYet"] != (not want):
        fail(f"{at}: shows the output {shown['output']}, but the program had written {want}")


def callers_of(frames):
    """For each frame, the lines of the statement of main that it is in."""
    return [next(f for f in frames[i:] if f["file"] == "main.cpp")["lines"]
            for i in range(len(frames))]


def check_moving(browser, page, other, name, frames, english):
    total = len(frames)
    url = "file://" + os.path.abspath(page)
    callers = callers_of(frames)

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
        check_frame(name, 1, total, s["frames"][0], frames[0], callers[0], english)
    for number in range(2, total + 1):
        s = after(lambda: browser.key("ArrowRight", 39), number, f"→ from frame {number - 1}")
        if s:
            check_frame(name, number, total, s["frames"][0], frames[number - 1],
                        callers[number - 1], english)
    browser.key("ArrowRight", 39)
    expect(total, "→ at the last frame")
    for number in range(total - 1, total - 4, -1):
        after(lambda: browser.key("ArrowLeft", 37), number, f"← from frame {number + 1}")
    after(lambda: browser.key("Home", 36), 1, "Home")
    browser.key("ArrowLeft", 37)
    expect(1, "← at the first frame")
    after(lambda: browser.key("End", 35), total, "End")
    # The buttons; the focus stays on them at either end.
    after(lambda: browser.click("button[data-go=first]"), 1, "the first-frame button")
    after(lambda: browser.click("button[data-go=next]"), 2, "the next-frame button")
    after(lambda: browser.click("button[data-go=last]"), total, "the last-frame button")
    after(lambda: browser.click("button[data-go=previous]"), total - 1,
          "the previous-frame button")
    after(lambda: browser.click("button[data-go=next]"), total, "the next-frame button")
    focused = browser.evaluate("document.activeElement.closest('.controls') ? "
                               "document.activeElement.dataset.go : document.activeElement.tagName")
    if focused != "next":
        fail(f"{name}: after the next-frame button showed the last frame, the focus is on "
             f"{focused}, not on that button")
    browser.click("button[data-go=next]")
    expect(total, "the next-frame button at the last frame")
    # A link to a frame followed from the page itself, and one out of range.
    after(lambda: browser.evaluate("location.hash = '#12'"), 12, "the address changed to #12")
    # The other language, at the same frame.
    s = state()
    if not s["language"] or not s["language"].endswith(f"{os.path.basename(other)}#12"):
        fail(f"{name}, at frame 12: its link to the other language is {s['language']}, "
             f"not {os.path.basename(other)}#12")
    else:
        # Scrolled above the frame: followed as a keyboard or a click would.
        browser.evaluate("document.querySelector('a.language').click()")
        if not browser.wait_for(f"location.pathname.endsWith({os.path.basename(other)!r}) && "
                                f"document.querySelector('.controls .counter') && "
                                f"document.querySelector('.controls .counter').textContent === "
                                f"'12 / {total}'"):
            fail(f"{name}, at frame 12: its link to the other language does not open "
                 f"{os.path.basename(other)} at frame 12")
        browser.open(url + "#12")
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
                        callers[number - 1], english)


# ---- On a screen ----

# Where the parts of the frame on screen are, in the viewport's pixels.
MEASURED = r"""
(() => {
  const f = document.querySelector('.frame.current');
  const box = e => { if (!e) return null; const r = e.getBoundingClientRect();
                     return {top: r.top, bottom: r.bottom, left: r.left, right: r.right}; };
  const visible = e => { if (!e) return null; let r = box(e);
    // Clipped by each scrolling box it is in.
    for (let p = e.parentElement; p && p !== document.body; p = p.parentElement) {
      const s = getComputedStyle(p);
      if (s.overflowY !== 'visible' || s.overflowX !== 'visible') {
        const c = box(p);
        r = {top: Math.max(r.top, c.top), bottom: Math.min(r.bottom, c.bottom),
             left: Math.max(r.left, c.left), right: Math.min(r.right, c.right)};
      }
    }
    return r; };
  const px = e => parseFloat(getComputedStyle(e).fontSize);
  const code = f.querySelector('.code');
  const output = f.querySelector('pre.output');
  return {
    viewport: [innerWidth, innerHeight],
    bar: box(document.querySelector('.controls')).bottom,
    pageWidth: document.documentElement.scrollWidth,
    ran: [...f.querySelectorAll('.listing .l.ran')].map(l => [box(l), visible(l)]),
    call: [...f.querySelectorAll('.listing .l.call')].map(l => [box(l), visible(l)]),
    fresh: [...f.querySelectorAll('pre.output .l.new')].map(l => [box(l), visible(l)]),
    lastLine: output ? [box(output.lastElementChild.lastElementChild), visible(output.lastElementChild.lastElementChild)] : null,
    maps: [...f.querySelectorAll('figure.map')].map(m => ({
      map: m.dataset.map, box: box(m), drawing: box(m.querySelector('svg')),
      visibleDrawing: visible(m.querySelector('svg')),
      flat: box(m.querySelector('.flat')),
      sideways: (d => d.scrollWidth > d.clientWidth && d.getBoundingClientRect().right <= innerWidth)(m.querySelector('.drawing')),
      scale: m.querySelector('svg').getBoundingClientRect().width / m.querySelector('svg').viewBox.baseVal.width,
      labels: [...m.querySelectorAll('svg g.node text')].map(t => +t.closest('[font-size]').getAttribute('font-size')),
    })),
    variables: box(f.querySelector('.variables')),
    outputBox: box(output || f.querySelector('.output.none')),
    codeBox: box(code),
    codeFont: Math.min(...[...f.querySelectorAll('.listing .l .t')].map(px)),
    outputFont: output ? Math.min(...[...output.querySelectorAll('.l')].map(px)) : 14,
    cut: [...f.querySelectorAll('.listing .l')].filter(l => getComputedStyle(l).display !== 'none')
          .filter(l => l.scrollWidth > l.clientWidth + 1 || l.querySelector('.t').scrollWidth > l.querySelector('.t').clientWidth + 1)
          .map(l => l.querySelector('.n').textContent),
    codeCut: code.scrollWidth > code.clientWidth + 1,
  };
})()
"""


def inside(r, top, bottom, left, right):
    return r is not None and r["top"] >= top - 0.5 and r["bottom"] <= bottom + 0.5 \
        and r["left"] >= left - 0.5 and r["right"] <= right + 0.5


def shown_whole(pair, top, bottom, width):
    """An element wholly in the viewport below the bar, and not clipped by
    a scrolling box."""
    whole, seen = pair
    return inside(whole, top, bottom, 0, width) and abs(seen["top"] - whole["top"]) < 0.5 \
        and abs(seen["bottom"] - whole["bottom"]) < 0.5


def check_screen(browser, page, name, frames, screen, learners=False):
    """Each frame on `screen`; a learner's tree wider than a phone may be
    scrolled sideways in its pane instead, its labels kept whole."""
    width, height, phone = screen
    at_screen = f"{name} at {width}x{height}"
    browser.page("Emulation.setDeviceMetricsOverride", width=width, height=height,
                 deviceScaleFactor=1, mobile=phone)
    url = "file://" + os.path.abspath(page)
    total = len(frames)
    browser.open(url + "#1")
    places = {}  # where each map's tree is, from the first frame that shows it
    sizes = {}
    for number in range(1, total + 1):
        if number > 1:
            browser.key("ArrowRight", 39)
            if not browser.wait_for(f"document.querySelector('.controls .counter').textContent "
                                    f"=== '{number} / {total}'"):
                raise Stop(f"{at_screen}: moving stopped at frame {number}")
        at = f"{at_screen}, frame {number}"
        m = browser.evaluate(MEASURED)
        vw, vh = m["viewport"]
        top = m["bar"]
        sizes[number] = m
        if m["pageWidth"] > vw:
            fail(f"{at}: the page is {m['pageWidth']} px wide, wider than the screen")
        # The statement that ran; on a phone, the call that runs output_all
        # may be out of the code's pane, the statement itself not.
        marked = m["ran"] if phone else m["ran"] + m["call"]
        for what, pair in [("a marked line of code", p) for p in marked] + \
                [("a new line of output", p) for p in m["fresh"]]:
            if not shown_whole(pair, top, vh, vw):
                fail(f"{at}: {what} is not in view: {pair}")
        if not m["fresh"] and m["lastLine"] and not shown_whole(m["lastLine"], top, vh, vw):
            fail(f"{at}: the output's last line is not in view: {m['lastLine']}")
        if (m["codeFont"] or 14) < 14 or (m["outputFont"] or 14) < 14:
            fail(f"{at}: the code is {m['codeFont']} px, the output {m['outputFont']} px, "
                 "not 14 px at least")
        if m["cut"] or m["codeCut"]:
            fail(f"{at}: the code pane cuts lines {m['cut']}")
        for mp in m["maps"]:
            if learners and phone and mp["sideways"]:
                continue
            if not inside(mp["drawing"], top, vh, 0, vw) or \
                    not inside(mp["visibleDrawing"], mp["drawing"]["top"], mp["drawing"]["bottom"],
                               mp["drawing"]["left"], mp["drawing"]["right"]) or \
                    abs(mp["visibleDrawing"]["right"] - mp["drawing"]["right"]) > 0.5:
                fail(f"{at}: the tree of {mp['map']} is not wholly in view: {mp['drawing']}")
            if mp["labels"] and min(mp["labels"]) * mp["scale"] < 12:
                fail(f"{at}: the labels of {mp['map']}'s tree are "
                     f"{min(mp['labels']) * mp['scale']:.1f} px, not 12 px at least")
        if not phone:
            # A projector: everything of the frame on the one screen.
            for mp in m["maps"]:
                if not inside(mp["flat"], top, vh, 0, vw):
                    fail(f"{at}: {mp['map']} flat is not in view: {mp['flat']}")
            if m["variables"] and not inside(m["variables"], top, vh, 0, vw):
                fail(f"{at}: the variables are not in view: {m['variables']}")
            if not inside(m["outputBox"], top, vh, 0, vw):
                fail(f"{at}: the output is not in view: {m['outputBox']}")
        else:
            # A phone: the trees one under the other, in the same place in
            # every frame.
            boxes = [mp["box"] for mp in m["maps"]]
            for upper, lower in zip(boxes, boxes[1:]):
                if lower["top"] < upper["bottom"] - 0.5:
                    fail(f"{at}: the trees are side by side, not one under the other")
            for mp in m["maps"]:
                now = (round(mp["drawing"]["top"]), round(mp["drawing"]["left"]))
                first = places.setdefault(mp["map"], (number, now))
                if first[1] != now:
                    fail(f"{at}: the tree of {mp['map']} is at {now}, in frame {first[0]} at "
                         f"{first[1]}: it jumps")
    browser.page("Emulation.clearDeviceMetricsOverride")
    return sizes


def summary(name, screen, sizes):
    """The sizes measured, for the report: where the parts of the frame with
    the most output are, in px from the top of the screen, and the fonts."""
    width, height, _ = screen
    number, m = max(sizes.items(), key=lambda item: (len(item[1]["fresh"]) > 0, item[0]))
    maps = [mp["drawing"] for mp in m["maps"]]
    flat = [mp["flat"] for mp in m["maps"]]
    labels = min(size * mp["scale"] for s in sizes.values() for mp in s["maps"]
                 for size in mp["labels"])
    variables = f", variables to {m['variables']['bottom']:.0f}" if m["variables"] else ""
    return (f"{name} at {width}x{height}, frame {number}: buttons to {m['bar']:.0f}; trees "
            f"{min(b['top'] for b in maps):.0f}-{max(b['bottom'] for b in maps):.0f}, "
            f"{max(b['right'] for b in maps) - min(b['left'] for b in maps):.0f} wide; maps flat "
            f"to {max(b['bottom'] for b in flat):.0f}{variables}; code pane "
            f"{m['codeBox']['top']:.0f}-{m['codeBox']['bottom']:.0f}, "
            f"{m['codeBox']['right'] - m['codeBox']['left']:.0f} wide; output pane "
            f"{m['outputBox']['top']:.0f}-{m['outputBox']['bottom']:.0f}; code "
            f"{min(s['codeFont'] for s in sizes.values() if s['codeFont']):.0f} px, output "
            f"{min(s['outputFont'] for s in sizes.values() if s['outputFont']):.0f} px, tree "
            f"labels {labels:.0f} px")


# ---- On paper ----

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

# Where each output line's text after its first tab begins, from the line's
# start, in columns of the output's font; and how the two kinds of marked
# lines look.
TABS = r"""
(() => {
  const columns = [];
  for (const pre of document.querySelectorAll('pre.output')) {
    if (getComputedStyle(pre.closest('.frame')).display === 'none') continue;
    const probe = document.createElement('span');
    probe.textContent = '0000000000';
    pre.querySelector('.l').appendChild(probe);
    const column = probe.getBoundingClientRect().width / 10;
    probe.remove();
    for (const l of pre.querySelectorAll('.l')) {
      const text = l.firstChild;
      if (!text || text.nodeType !== 3 || text.data.indexOf('\t') < 0) continue;
      const left = at => { const range = document.createRange();
                           range.setStart(text, at);
                           range.setEnd(text, at + 1);
                           return range.getBoundingClientRect().left; };
      const after = text.data.indexOf('\t') + 1;
      columns.push([l.textContent, (left(after) - left(0)) / column]);
    }
  }
  const look = sel => { const e = document.querySelector(sel); if (!e) return null;
    const s = getComputedStyle(e);
    return {background: s.backgroundColor, outline: s.outlineStyle, shadow: s.boxShadow, weight: s.fontWeight}; };
  return {columns: columns, ran: look('.listing .l.ran'), call: look('.listing .l.call')};
})()
"""


def luminance(colour):
    """The grey that a printer makes of a CSS rgb() colour, 0 to 1."""
    values = [float(v) for v in re.findall(r"[\d.]+", colour)[:3]]
    if len(values) < 3 or "rgba(0, 0, 0, 0)" in colour:
        return 1.0  # no background: the paper's white

    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(v) for v in values)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def squeezed(text):
    return re.sub(r"\s+", "", text)


def check_tabs(at, tabs):
    for text, column in sorted(set((t, round(c, 1)) for t, c in tabs["columns"])):
        if abs(column - 8) > 0.1:
            fail(f"{at}: the output line {text!r} has its text after the tab at column "
                 f"{column:.1f}, not 8")
    if not tabs["columns"]:
        fail(f"{at}: no output line with a tab was measured")


def check_paper(browser, page, name, frames, work):
    """Prints the page; gives the number of frames on each sheet."""
    counts = {}
    url = "file://" + os.path.abspath(page)
    # The tabs on screen, in the frame with the most output lines.
    browser.open(url + f"#{len(frames) - 3}")
    check_tabs(f"{name} on screen", browser.evaluate(TABS))
    for paper, (width, height) in PAPERS.items():
        at = f"{name} on {paper}"
        # On screen as on paper: print media, the paper's width less its margins.
        browser.as_on_paper(width * 25.4 - 2 * MARGIN_MM)
        browser.open(url)
        for wide in browser.evaluate(OVERFLOWS):
            fail(f"{at}: reaches past the paper's edge: {wide}")
        tabs = browser.evaluate(TABS)
        check_tabs(at, tabs)
        ran, call = tabs["ran"], tabs["call"]
        grey = abs(luminance(ran["background"]) - luminance(call["background"]))
        if grey < 0.2 or (ran["outline"], ran["shadow"]) == (call["outline"], call["shadow"]):
            fail(f"{at}: the statement that ran and the call are alike in grey: {ran} and "
                 f"{call}, their backgrounds {grey:.2f} apart")
        browser.as_on_screen()

        sheets = browser.print_to_pdf(width, height,
                                      os.path.join(work, f"{os.path.basename(page)}.{paper}.pdf"))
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


# ---- A learner's run: the page that `mapcheck steps` makes ----

RECORD_START = b"\0show_map\t"


def unescaped(text):
    return re.sub(rb"%([0-9A-F]{2})", lambda m: bytes([int(m.group(1), 16)]), text)


def read_record(body):
    """A record's body as src/show_map.h writes it, or None when it makes no
    sense."""
    f = body.split(b"\t")
    if len(f) < 8 or f[0] != b"frame" or (len(f) - 8) % 6 or int(f[5]) != (len(f) - 8) // 6:
        return None
    text = lambda b: unescaped(b).decode("gbk")
    seen = f[6] == b"tree"
    nodes = [{"key": text(f[i + 1]), "value": text(f[i + 2]), "colour": f[i + 3].decode(),
              "left": int(f[i + 4]), "right": int(f[i + 5])} for i in range(8, len(f), 6)]
    tree = {"root": int(f[7]), "nodes": nodes, "seen": seen}

    def walk(n, d, parent):
        if n < 0:
            return
        nodes[n]["depth"], nodes[n]["parent"] = d, parent
        walk(nodes[n]["left"], d + 1, nodes[n]["key"])
        walk(nodes[n]["right"], d + 1, nodes[n]["key"])
    if seen:
        walk(tree["root"], 0, None)
    return {"line": int(f[1]), "file": text(f[2]), "label": text(f[3]),
            "language": f[4].decode(), "tree": tree}


def split_records(raw):
    """The program's own bytes, and its records, each with the length of the
    program's bytes before it."""
    program, records, at = bytearray(), [], 0
    while True:
        found = raw.find(RECORD_START, at)
        if found < 0:
            break
        program += raw[at:found]
        m = re.match(rb"(\d{1,9})\t", raw[found + len(RECORD_START):found + len(RECORD_START) + 10])
        record = None
        if m:
            start = found + len(RECORD_START) + len(m.group(0))
            body = raw[start:start + int(m.group(1))]
            if len(body) == int(m.group(1)) and raw[start + len(body):start + len(body) + 1] == \
                    b"\0" and all(c == 9 or 0x20 <= c <= 0x7E for c in body):
                record = read_record(body) or {}
        if record is None:
            program += raw[found:found + 1]
            at = found + 1
            continue
        if record:
            record["at"] = len(program)
            records.append(record)
        at = start + len(body) + 1
    program += raw[at:]
    return bytes(program), records


def shown_output(program, before, now):
    """The output lines as the page shows them: control characters as their
    pictures, and whether each is new."""
    lines, start = [], 0
    text = program[:now]
    while start < len(text):
        end = text.find(b"\n", start)
        end = len(text) if end < 0 else end + 1
        line = text[start:end].decode("gbk").rstrip("\n").removesuffix("\r")
        line = "".join(chr(0x2400 + ord(c)) if ord(c) < 0x20 and c != "\t" else
                       "\u2421" if c == "\x7f" else c for c in line)
        lines.append([line, end > before])
        start = end
    return lines


def check_learners(browser, page, name, raw, source, lang):
    program, records = split_records(raw)
    with open(source, encoding="utf-8") as f:
        lines = f.read().splitlines()
    total = len(records)
    url = "file://" + os.path.abspath(page)
    browser.open(url + "#1")
    if browser.evaluate("document.documentElement.lang") != lang:
        fail(f"{name}: its language is {browser.evaluate('document.documentElement.lang')}, "
             f"not {lang}, the records'")
    last_of = {}  # each map's last record
    before = 0
    for number, r in enumerate(records, 1):
        at = f"{name}, frame {number}"
        if number > 1:
            browser.key("ArrowRight", 39)
            if not browser.wait_for(f"document.querySelector('.controls .counter').textContent "
                                    f"=== '{number} / {total}'"):
                raise Stop(f"{name}: moving stopped at frame {number}")
        s = browser.evaluate(SHOWN)
        if s["total"] != total:
            fail(f"{name}: has {s['total']} frames, the program wrote {total} records")
        shown = s["frames"][0]
        if shown["heading"] != f"{number} / {total}":
            fail(f"{at}: its heading says {shown['heading']!r}")
        tree = r["tree"]
        if [m["map"] for m in shown["maps"]] != [r["label"]]:
            fail(f"{at}: shows the maps {[m['map'] for m in shown['maps']]}, not {r['label']}")
            continue
        drawn = shown["maps"][0]
        nodes = sorted(drawn["nodes"], key=lambda n: n["x"])
        rows = sorted({round(n["y"]) for n in nodes})
        got = [(n["key"], n["colour"], rows.index(round(n["y"]))) for n in nodes]
        want = [(n["key"], n["colour"], n["depth"]) for n in tree["nodes"]] \
            if tree["seen"] else []
        texts_fit = all(fits(d["keyText"], n["key"]) and fits(d["value"], n["value"])
                        for d, n in zip(nodes, tree["nodes"]))
        if got != want or not texts_fit or \
                drawn["leaves"] != (len(want) + 1 if tree["seen"] else 0):
            fail(f"{at}: {r['label']} is drawn as {got} with {drawn['leaves']} leaves, but the "
                 f"record holds {want}")
        if not drawn["label"].startswith(r["label"]):
            fail(f"{at}: the description of {r['label']} is {drawn['label']!r}")
        # Flat, what changed since the frame before of the same map marked.
        old = last_of.get(r["label"])
        shapes = tree["seen"] and (old is None or old["seen"])
        old_nodes = {n["key"]: n for n in old["nodes"]} if old else {}
        changed = {n["key"] for n in tree["nodes"]
                   if n["key"] not in old_nodes or old_nodes[n["key"]]["value"] != n["value"] or
                   (shapes and (old_nodes[n["key"]]["colour"], old_nodes[n["key"]]["parent"]) !=
                    (n["colour"], n["parent"]))}
        keys = {n["key"] for n in tree["nodes"]}
        erased = sorted(k for k in old_nodes if k not in keys)
        listed = [(k, cls) for cls, k, _ in drawn["pairs"] if k is not None]
        want_listed = sorted([(n["key"], "changed" if n["key"] in changed else "")
                              for n in tree["nodes"]] + [(k, "erased") for k in erased])
        if listed != want_listed or drawn["size"] != len(tree["nodes"]):
            fail(f"{at}: {r['label']} is listed as {listed}, size {drawn['size']}, not "
                 f"{want_listed}, size {len(tree['nodes'])}")
        texts = {k: text for _, k, text in drawn["pairs"] if k is not None}
        for n in tree["nodes"]:
            if texts.get(n["key"]) != f"{n['key']} → {n['value']}":
                fail(f"{at}: the pair {n['key']!r} is listed as {texts.get(n['key'])!r}")
        ringed = {n["key"] for n in nodes if n["changed"]}
        if tree["seen"] and ringed != changed:
            fail(f"{at}: rings {sorted(ringed)}, but {sorted(changed)} changed")
        last_of[r["label"]] = tree
        # The call's line of src/main.cpp, and only of that file.
        in_main = r["file"].replace("\\", "/").split("/")[-1] == "main.cpp"
        code = browser.evaluate(
            "[...document.querySelectorAll('.frame.current .listing .l')].map(l => "
            "[+l.querySelector('.n').textContent, l.querySelector('.t').textContent, "
            "l.classList.contains('ran')])")
        if in_main:
            want_code = [[n, lines[n - 1], n == r["line"]]
                         for n in range(max(1, r["line"] - 6), min(len(lines), r["line"] + 6) + 1)]
            if code != want_code:
                fail(f"{at}: shows the code {code}, not lines {want_code[0][0]} to "
                     f"{want_code[-1][0]} of src/main.cpp with line {r['line']} marked")
        elif code:
            fail(f"{at}: the call is in {r['file']}, and the page shows lines {code} of it")
        want_output = shown_output(program, before, r["at"])
        if shown["output"] != want_output or shown["nothingYet"] != (not want_output):
            fail(f"{at}: shows the output {shown['output']}, but the program had written "
                 f"{want_output}")
        before = r["at"]
    return records


def main():
    check = sys.argv[1]
    if check == "learners":
        raw_file, source, page, lang = sys.argv[2:6]
        with open(raw_file, "rb") as f:
            raw = f.read()
        with tempfile.TemporaryDirectory() as work:
            browser = Browser(work, ["--window-size=1280,900"])
            name = os.path.basename(page) + f" ({lang})"
            try:
                records = check_learners(browser, page, name, raw, source, lang)
                for screen in (PROJECTOR, PHONE):
                    print(summary(name, screen,
                                  check_screen(browser, page, name, records, screen, True)))
            except Stop as stop:
                fail(str(stop))
            finally:
                browser.close()
        sys.exit(1 if failures else 0)
    recording, written_file, pages = sys.argv[2], sys.argv[3], sys.argv[4:]
    with open(written_file, "rb") as f:
        written = f.read()
    frames = read_recording(recording, written)
    with tempfile.TemporaryDirectory() as work:
        browser = Browser(work, ["--window-size=1280,900"])
        try:
            for i, page in enumerate(pages):
                name = os.path.basename(page)
                other = pages[i ^ 1]
                english = i % 2 == 0
                try:
                    if check == "keys":
                        check_moving(browser, page, other, name, frames, english)
                    elif check == "screens":
                        for screen in [PROJECTOR, PHONE] + LAPTOPS:
                            print(summary(name, screen,
                                          check_screen(browser, page, name, frames, screen)))
                    else:
                        for paper, counts in check_paper(browser, page, name, frames,
                                                         work).items():
                            print(f"{name} on {paper}: {len(counts)} pages, frames on each: "
                                  f"{' '.join(map(str, counts))}")
                except Stop as stop:
                    fail(str(stop))
        finally:
            browser.close()
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
