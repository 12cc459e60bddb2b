"""Checks the lesson's pages in headless Chromium, driven through its DevTools
protocol as a learner or a teacher drives them, under a font configuration of
its own (DejaVu, with Noto CJK for Chinese), whatever the machine has:

    lesson_browser.py parsons PAGE.html...
    lesson_browser.py hinge PAGE.html...

For a Parsons page (docs/parsons*.html), for each problem on it:
  - with its script, the lines are in a list of their own, in the order shown,
    and "your solution" is empty;
  - with the keys alone (Tab, ↑ and ↓, Enter and Space, Alt+↑ and Alt+↓) a
    learner puts the solution's lines in order, moves one out of place and
    back, and takes one out again; "Check" says what is out of place, then
    that it is right;
  - with the mouse (synthesised presses, moves and releases) a click moves a
    line across, and a drag puts it where it is let go, in the solution or
    back among the lines;
  - each line that does not belong, put in the solution, is marked and the
    feedback gives its reason, as the page's fold has it; too few lines and a
    line out of place are said too;
  - without the script, the lines show, lettered, and the fold is there,
    closed; on paper (A4 and Letter) every line prints, lettered, with no
    button and no answer.
For a hinge page (docs/hinge*.html), at 1024×768, as projected:
  - one question on the screen at a time, its answer hidden; → and ← (and
    the buttons) move one question, the counter and the address follow; #2
    opens the second;
  - R, or the button, shows the answer and hides it again;
  - nothing reaches past the screen, revealed or not; the code is at least
    24 px, its capital letters at least 16 px high, no text under 16 px;
  - without the script, every question shows, its answer closed;
  - on paper (A4 and Letter), one sheet: the cards A, B, C and D alone.
"""

import os
import re
import sys
import tempfile

from devtools import Browser

failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what, file=sys.stderr)


def squeezed(text):
    return re.sub(r"\s+", "", text)


def printed_text(browser, paper, work, name):
    """The page printed on A4 or Letter, as text, a string a page."""
    size = {"A4": (8.27, 11.69), "Letter": (8.5, 11.0)}[paper]
    return browser.print_to_pdf(size[0], size[1], os.path.join(work, f"{name}.{paper}.pdf"))


# ---- Parsons problems ----

# The state of one problem, as the page shows it.
PROBLEM = r"""
((n) => {
  const s = document.querySelectorAll('section.problem')[n];
  const ids = list => list ? [...list.children].map(e => e.dataset.line) : null;
  const a = document.activeElement;
  const fb = s.querySelector('.feedback');
  return {
    task: s.dataset.task,
    shown: [...s.querySelectorAll('ol.lines > li')].map(e => ({
      line: e.dataset.line, letter: e.dataset.letter,
      code: e.querySelector('code').textContent,
      visible: getComputedStyle(e).display !== 'none' &&
               getComputedStyle(e.parentNode).display !== 'none'})),
    answer: ids(s.querySelector('ol.answer')),
    pool: ids(s.querySelector('ol.pool')),
    interactive: !!s.querySelector('.interactive') &&
                 getComputedStyle(s.querySelector('.interactive')).display !== 'none',
    focus: a && s.contains(a) && a.matches('li.line') ?
           [a.parentNode.className, a.dataset.line] : null,
    feedback: fb ? fb.textContent : null,
    feedbackClass: fb ? fb.className : null,
    wrong: [...s.querySelectorAll('li.line.wrong')].map(e => e.dataset.line),
    misplaced: [...s.querySelectorAll('li.line.misplaced')].map(e => e.dataset.line),
    why: Object.fromEntries([...s.querySelectorAll('[data-why]')].map(
      e => [e.dataset.why, e.textContent])),
    fold: s.querySelector('details') ? {open: s.querySelector('details').open,
      summary: s.querySelector('summary').textContent} : null,
  };
})(%d)
"""


def box(browser, selector, scroll=None):
    """The element's centre, top and bottom on the screen; `scroll`, another
    element to bring to the middle of the screen first (or this one)."""
    return browser.evaluate(
        f"(() => {{ document.querySelector({(scroll or selector)!r})"
        ".scrollIntoView({block: 'center'}); "
        f"const r = document.querySelector({selector!r}).getBoundingClientRect(); "
        "return [r.x + r.width / 2, r.y + r.height / 2, r.top, r.bottom]; })()")


def click(browser, selector):
    x, y, _, _ = box(browser, selector)
    mouse(browser, "mousePressed", x, y, 1)
    mouse(browser, "mouseReleased", x, y, 0)


def mouse(browser, kind, x, y, buttons):
    browser.page("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left",
                 buttons=buttons, clickCount=1 if kind != "mouseMoved" else 0)


def drag(browser, start, end):
    """Presses the left button at `start`, moves in steps to `end`, lets go."""
    mouse(browser, "mousePressed", start[0], start[1], 1)
    for i in range(1, 9):
        mouse(browser, "mouseMoved", start[0] + (end[0] - start[0]) * i / 8,
              start[1] + (end[1] - start[1]) * i / 8, 1)
    mouse(browser, "mouseReleased", end[0], end[1], 0)


def key(browser, name, code, alt=False):
    for kind in ("keyDown", "keyUp"):
        params = dict(type=kind, key=name, code=name, windowsVirtualKeyCode=code,
                      nativeVirtualKeyCode=code, modifiers=1 if alt else 0)
        if name == " " and kind == "keyDown":
            params.update(code="Space", text=" ")
        elif name == "Enter" and kind == "keyDown":
            params.update(text="\r")
        browser.page("Input.dispatchKeyEvent", **params)


def check_parsons(browser, page, work):
    name = os.path.basename(page)
    url = "file://" + os.path.abspath(page)
    browser.open(url)
    count = browser.evaluate("document.querySelectorAll('section.problem').length")
    if not count:
        fail(f"{name}: no problem on the page")
        return
    for n in range(count):
        state = lambda: browser.evaluate(PROBLEM % n)
        s = state()
        at = f"{name}, task {s['task']}"
        sel = f"section.problem:nth-of-type({n + 1})"
        order = [l["line"] for l in s["shown"]]
        letters = {l["line"]: l["letter"] for l in s["shown"]}
        solution = sorted((l for l in order if l.startswith("s")), key=lambda l: int(l[1:]))
        wrong = [l for l in order if l.startswith("d")]
        if not s["interactive"] or s["pool"] != order or s["answer"] != []:
            fail(f"{at}: with its script, the lines are not all in order among the lines left, "
                 f"the solution empty: {s['pool']}, {s['answer']}")
            continue
        if any(l["visible"] for l in s["shown"]):
            fail(f"{at}: with its script, the list for paper shows too")

        def expect(answer, how):
            got = state()
            if got["answer"] != answer:
                fail(f"{at}, {how}: the solution holds {got['answer']}, not {answer}")
            return got

        def press_check(how):
            click(browser, f"{sel} button.check")
            browser.wait_for(f"document.querySelectorAll('section.problem')[{n}]"
                             ".querySelector('.feedback').textContent !== ''")
            got = state()
            if not got["feedback"]:
                fail(f"{at}, {how}: Check says nothing")
            return got

        # ---- The keys alone ----
        browser.evaluate("document.activeElement && document.activeElement.blur(); "
                         f"document.querySelector({sel + ' h2'!r}).tabIndex = -1; "
                         f"document.querySelector({sel + ' h2'!r}).focus()")
        for number, line in enumerate(solution, 1):
            for _ in range(30):
                f = state()["focus"]
                if f and f[0] == "pool":
                    break
                key(browser, "Tab", 9)
            for _ in range(len(order)):
                key(browser, "ArrowUp", 38)
            for _ in range(len(order)):
                f = state()["focus"]
                if f is None or f[1] == line:
                    break
                key(browser, "ArrowDown", 40)
            if state()["focus"] != ["pool", line]:
                fail(f"{at}, keys: ↑, ↓ and Tab do not reach line {letters[line]}")
                break
            key(browser, "Enter" if number % 2 else " ", 13 if number % 2 else 32)
            got = expect(solution[:number], f"Enter or Space on line {letters[line]}")
            if got["focus"] != ["answer", line]:
                fail(f"{at}, keys: the line moved loses the focus: {got['focus']}")
        last = solution[-1]
        key(browser, "ArrowUp", 38, alt=True)
        moved = solution[:-2] + [last, solution[-2]]
        expect(moved, "Alt+↑ on the solution's last line")
        got = press_check("a line out of place")
        if letters[last] not in got["feedback"] or got["misplaced"] != [last]:
            fail(f"{at}: a line out of place is not named: {got['feedback']!r}")
        browser.evaluate(f"document.querySelector({sel + ' ol.answer'!r})"
                         f".querySelector('[data-line={last}]').focus()")
        key(browser, "ArrowDown", 40, alt=True)
        expect(solution, "Alt+↓ back")
        got = press_check("the solution")
        if "right" not in got["feedbackClass"] or f"task {s['task']}" not in got["feedback"]:
            fail(f"{at}: the solution in order is not called right: {got['feedback']!r}")
        browser.evaluate(f"document.querySelector({sel + ' ol.answer'!r})"
                         f".querySelector('[data-line={last}]').focus()")
        key(browser, " ", 32)
        expect(solution[:-1], "Space on a line of the solution")
        if state()["pool"][-1] != last and order.index(last) == len(order) - 1:
            fail(f"{at}: a line taken out is not put back in its place among the lines")
        got = press_check("a line missing")
        if str(len(solution)) not in got["feedback"] or str(len(solution) - 1) not in got["feedback"]:
            fail(f"{at}: too few lines are not said: {got['feedback']!r}")

        # ---- The mouse ----
        click(browser, f"{sel} button.reset")
        expect([], "Start again")
        for line in solution:
            click(browser, f"{sel} ol.pool li[data-line={line}]")
        expect(solution, "clicks on the solution's lines in order")
        area = f"{sel} .interactive"
        first = box(browser, f"{sel} ol.answer li[data-line={solution[0]}]", area)
        below = box(browser, f"{sel} ol.answer li[data-line={solution[-1]}]", area)
        drag(browser, first[:2], (first[0], below[3] - 2))
        expect(solution[1:] + solution[:1], "the first line dragged below the last")
        first = box(browser, f"{sel} ol.answer li[data-line={solution[0]}]", area)
        top = box(browser, f"{sel} ol.answer li[data-line={solution[1]}]", area)
        drag(browser, first[:2], (first[0], top[2] + 2))
        expect(solution, "the line dragged back to the top")
        target = box(browser, f"{sel} ol.pool", area)
        start = box(browser, f"{sel} ol.answer li[data-line={solution[-1]}]", area)
        drag(browser, start[:2], (target[0], target[1]))
        got = expect(solution[:-1], "the last line dragged back among the lines")
        if last not in got["pool"]:
            fail(f"{at}: a line dragged among the lines is not there")
        end = box(browser, f"{sel} ol.answer li[data-line={solution[-2]}]", area)
        start = box(browser, f"{sel} ol.pool li[data-line={last}]", area)
        drag(browser, start[:2], (end[0], end[3] + 4))
        expect(solution, "the last line dragged from the lines to the end of the solution")

        # ---- Each line that does not belong ----
        for d in wrong:
            click(browser, f"{sel} ol.pool li[data-line={d}]")
            got = press_check(f"line {letters[d]}, which does not belong")
            reason = got["why"].get(d, "")
            if got["wrong"] != [d] or not reason or squeezed(reason) not in squeezed(got["feedback"]) \
                    or letters[d] not in got["feedback"]:
                fail(f"{at}: line {letters[d]} in the solution is not marked with its reason: "
                     f"{got['feedback']!r}, marked {got['wrong']}")
            print(f"{at}: line {letters[d]} ({d}): {got['feedback']}")
            click(browser, f"{sel} ol.answer li[data-line={d}]")
        expect(solution, "each line that does not belong taken out again")

    # ---- Without the script, and on paper ----
    browser.page("Emulation.setScriptExecutionDisabled", value=True)
    browser.open(url)
    for n in range(count):
        s = browser.evaluate(PROBLEM % n)
        at = f"{name} without its script, task {s['task']}"
        if not all(l["visible"] for l in s["shown"]) or s["interactive"]:
            fail(f"{at}: the lines do not all show, lettered, alone")
        if not s["fold"] or s["fold"]["open"]:
            fail(f"{at}: the fold with the answer is not there, closed")
    for paper in ("A4", "Letter"):
        pages = printed_text(browser, paper, work, name)
        whole = squeezed("".join(pages))
        for n in range(count):
            s = browser.evaluate(PROBLEM % n)
            for l in s["shown"]:
                if squeezed(l["letter"] + l["code"]) not in whole:
                    fail(f"{name} on {paper}: line {l['letter']} of task {s['task']} is not "
                         "printed with its letter")
            if squeezed(s["fold"]["summary"]) in whole:
                fail(f"{name} on {paper}: the answer's fold is printed")
        print(f"{name} on {paper}: {len(pages)} pages")
    browser.page("Emulation.setScriptExecutionDisabled", value=False)


# ---- Hinge questions ----

# What the screen shows: which questions, the counter and the address; for the
# question on the screen, whether its answer shows, what reaches past the
# screen, the smallest text, and its code's size, in CSS pixels: its font and
# the height of a capital letter in that font.
SCREEN = r"""
(() => {
  const qs = [...document.querySelectorAll('section.question')];
  const on = qs.filter(q => getComputedStyle(q).display !== 'none');
  const q = on[0];
  // Not rects alone: a closed fold's content keeps its boxes, unseen.
  const seen = e => e.checkVisibility({visibilityProperty: true}) && e.getClientRects().length > 0;
  const r = e => e.getBoundingClientRect();
  let past = [], smallest = 1e9;
  if (q) {
    for (const e of [q, ...q.querySelectorAll('*')]) {
      if (!seen(e)) continue;
      const b = r(e);
      if (b.bottom > innerHeight + 0.5 || b.right > innerWidth + 0.5)
        past.push(e.tagName + ': ' + e.textContent.slice(0, 40));
      if ([...e.childNodes].some(n => n.nodeType === 3 && n.textContent.trim()))
        smallest = Math.min(smallest, parseFloat(getComputedStyle(e).fontSize));
    }
  }
  const code = q && q.querySelector('pre.code');
  const style = code && getComputedStyle(code);
  const ctx = document.createElement('canvas').getContext('2d');
  if (style) ctx.font = style.fontSize + ' ' + style.fontFamily;
  const table = q && q.querySelector('details table');
  return {
    on: on.map(e => e.id), total: qs.length,
    counter: (document.querySelector('nav.controls .counter') || {}).textContent,
    controls: getComputedStyle(document.querySelector('nav.controls')).display !== 'none',
    hash: location.hash,
    open: on.map(e => e.querySelector('details').open),
    answerShows: !!table && seen(table),
    past: past, smallest: smallest,
    wide: document.documentElement.scrollWidth > innerWidth,
    codeFont: style ? parseFloat(style.fontSize) : 0,
    codeCap: style ? ctx.measureText('H').actualBoundingBoxAscent : 0,
    askedFont: q && q.querySelector('p.asked') ? parseFloat(getComputedStyle(q.querySelector('p.asked')).fontSize) : 0,
  };
})()
"""

# Read from the back of a room, at 1024×768: a picture about 2 m wide seen
# from 8 m, where a capital letter 16 px high is about 31 mm, some 13
# minutes of arc, over twice the 5 minutes of a letter of 20/20 vision.
CODE_FONT_PX = 24
CODE_CAP_PX = 16
SMALLEST_PX = 16


def check_hinge(browser, page, work):
    name = os.path.basename(page)
    url = "file://" + os.path.abspath(page)
    browser.page("Emulation.setDeviceMetricsOverride", width=1024, height=768,
                 deviceScaleFactor=1, mobile=False)
    try:
        browser.open(url)
        s = browser.evaluate(SCREEN)
        total = s["total"]
        if total < 2:
            fail(f"{name}: {total} questions")
            return

        def expect(n, how, revealed=False):
            got = browser.evaluate(SCREEN)
            if got["on"] != [str(n)] or got["counter"] != f"{n} / {total}" or got["hash"] != f"#{n}":
                fail(f"{name}, {how}: expected question {n} alone on the screen, the counter "
                     f"'{n} / {total}' and #{n}; found {got['on']}, {got['counter']!r}, "
                     f"{got['hash']!r}")
            if got["answerShows"] != revealed or got["open"] != [revealed]:
                fail(f"{name}, {how}: the answer {'does not show' if revealed else 'shows'}")
            at = f"{name}, question {n}{' revealed' if revealed else ''}, at 1024×768"
            if got["past"] or got["wide"]:
                fail(f"{at}: reaches past the screen: {got['past']}")
            if got["smallest"] < SMALLEST_PX:
                fail(f"{at}: text of {got['smallest']} px")
            if not revealed and (got["codeFont"] < CODE_FONT_PX or got["codeCap"] < CODE_CAP_PX
                                 or got["askedFont"] < CODE_FONT_PX):
                fail(f"{at}: code at {got['codeFont']} px, capitals {got['codeCap']:.1f} px high, "
                     f"the question at {got['askedFont']} px: too small for the back of a room")
            print(f"{at}: code {got['codeFont']:.0f} px, capital letters "
                  f"{got['codeCap']:.1f} px high; smallest text {got['smallest']:.1f} px")
            return got

        def until(n):
            browser.wait_for(f"document.querySelector('nav.controls .counter').textContent === "
                             f"'{n} / {total}'")

        expect(1, "opened")
        browser.key("r", 82)
        browser.wait_for("document.querySelector('section.question.current details').open")
        expect(1, "R", revealed=True)
        browser.key("r", 82)
        browser.wait_for("!document.querySelector('section.question.current details').open")
        expect(1, "R again")
        browser.key("ArrowRight", 39)
        until(2)
        expect(2, "→")
        click(browser, "nav.controls [data-go=reveal]")
        browser.wait_for("document.querySelector('section.question.current details').open")
        expect(2, "the button that reveals", revealed=True)
        click(browser, "nav.controls [data-go=reveal]")
        browser.key("ArrowRight", 39)
        expect(total, "→ at the last question")
        browser.key("ArrowLeft", 37)
        until(total - 1)
        expect(total - 1, "←")
        click(browser, "nav.controls [data-go=next]")
        until(total)
        expect(total, "the next button")
        click(browser, "nav.controls [data-go=previous]")
        until(total - 1)
        expect(total - 1, "the previous button")
        browser.open(url + "#2")
        expect(2, "opened at #2")

        browser.page("Emulation.setScriptExecutionDisabled", value=True)
        browser.open(url)
        s = browser.evaluate(SCREEN)
        browser.page("Emulation.setScriptExecutionDisabled", value=False)
        if s["on"] != [str(i) for i in range(1, total + 1)] or any(s["open"]) or s["controls"]:
            fail(f"{name} without its script: shows the questions {s['on']}, answers open "
                 f"{s['open']}{' and the buttons' if s['controls'] else ''}; every question, "
                 "its answer closed")
    finally:
        browser.page("Emulation.clearDeviceMetricsOverride")

    # On paper: the cards alone.
    browser.open(url)
    titles = browser.evaluate("[...document.querySelectorAll('h1, h2, pre')].map(e => e.textContent)")
    for paper in ("A4", "Letter"):
        pages = printed_text(browser, paper, work, name)
        text = squeezed("".join(pages))
        if len(pages) != 1 or text != "ABCD":
            fail(f"{name} on {paper}: prints {len(pages)} pages, {text[:60]!r}; one sheet of the "
                 "cards A, B, C and D alone")
        for t in titles:
            if squeezed(t) and squeezed(t) in text:
                fail(f"{name} on {paper}: prints {t[:40]!r}")
        print(f"{name} on {paper}: {len(pages)} page: {text}")


def main():
    check, pages = sys.argv[1], sys.argv[2:]
    with tempfile.TemporaryDirectory() as work:
        browser = Browser(work, ["--window-size=1280,900"])
        try:
            for page in pages:
                if check == "parsons":
                    check_parsons(browser, page, work)
                else:
                    check_hinge(browser, page, work)
        finally:
            browser.close()
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
