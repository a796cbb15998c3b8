#!/usr/bin/env python3
"""The HTML page of `render --to html` as a person uses it, in headless
Chromium driven over the DevTools protocol: each slide looks like its PNG,
the arrow keys step through the slides, the browser's find reaches every
slide, a selection of the text covers the glyphs drawn for it, pictures
are labelled images, and printing gives one page per slide.

usage: html_viewer_test.py DECKFILTER FIXTURE_TOOL SAMPLES_DIR WORK_DIR

Only the standard library is used: the protocol runs over a pipe
(--remote-debugging-pipe), and PNG files are decoded here.
"""
import base64
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message, file=sys.stderr)
    return condition


# --- The browser ----------------------------------------------------------

class Browser:
    """One headless Chromium with one page, commanded over fds 3 and 4."""

    WIDTH, HEIGHT = 1024, 768

    def __init__(self, work):
        executable = (os.environ.get("DF_CHROMIUM") or shutil.which("chromium")
                      or shutil.which("chromium-browser"))
        if not executable:
            raise SystemExit("chromium is not installed (scripts/deps.d/test.list)")
        self.profile = tempfile.mkdtemp(prefix="profile-", dir=work)
        flags = [executable, "--headless", "--disable-gpu", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--hide-scrollbars", "--remote-debugging-pipe",
                 "--user-data-dir=" + self.profile,
                 "--window-size=%d,%d" % (self.WIDTH, self.HEIGHT)]
        # Chromium refuses to start as root with its sandbox on.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            flags.append("--no-sandbox")
        commands_read, commands_write = os.pipe()
        replies_read, replies_write = os.pipe()

        def descriptors():
            # The browser reads commands on 3 and answers on 4; nothing else
            # of this process stays open in it.
            a, b = os.dup(commands_read), os.dup(replies_write)
            os.dup2(a, 3)
            os.dup2(b, 4)
            os.closerange(5, 1024)

        self.log = open(os.path.join(work, "chromium.log"), "w")
        self.process = subprocess.Popen(flags + ["about:blank"], close_fds=False,
                                        preexec_fn=descriptors, stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=self.log)
        os.close(commands_read)
        os.close(replies_write)
        self.commands = os.fdopen(commands_write, "wb", buffering=0)
        self.replies = os.fdopen(replies_read, "rb", buffering=0)
        self.pending = b""
        self.last_id = 0
        self.session = None
        self.events = []

    def _message(self):
        while b"\0" not in self.pending:
            chunk = self.replies.read(1 << 16)
            if not chunk:
                raise RuntimeError("the browser closed the pipe (see chromium.log)")
            self.pending += chunk
        message, self.pending = self.pending.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, browser_level=False):
        self.last_id += 1
        message = {"id": self.last_id, "method": method, "params": params or {}}
        if self.session and not browser_level:
            message["sessionId"] = self.session
        self.commands.write(json.dumps(message).encode() + b"\0")
        while True:
            reply = self._message()
            if reply.get("id") == self.last_id:
                if "error" in reply:
                    raise RuntimeError("%s: %s" % (method, reply["error"]))
                return reply["result"]
            if "method" in reply:
                self.events.append(reply)

    def wait_for(self, event):
        while True:
            for i, seen in enumerate(self.events):
                if seen["method"] == event:
                    del self.events[: i + 1]
                    return seen
            self.events.append(self._message())

    def open(self, path):
        target = self.send("Target.createTarget", {"url": "about:blank"}, True)
        attached = self.send("Target.attachToTarget",
                             {"targetId": target["targetId"], "flatten": True}, True)
        self.session = attached["sessionId"]
        self.send("Page.enable")
        self.send("Emulation.setDeviceMetricsOverride",
                  {"width": self.WIDTH, "height": self.HEIGHT, "deviceScaleFactor": 1,
                   "mobile": False})
        self.events.clear()
        self.send("Page.navigate", {"url": "file://" + os.path.abspath(path)})
        self.wait_for("Page.loadEventFired")
        # Fonts load after the load event; measuring text needs them.
        self.eval("document.fonts.ready.then(() => true)")

    def eval(self, expression):
        result = self.send("Runtime.evaluate", {"expression": expression,
                                                "returnByValue": True, "awaitPromise": True})
        if "exceptionDetails" in result:
            raise RuntimeError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def key(self, key, code, keycode):
        for kind in ("keyDown", "keyUp"):
            self.send("Input.dispatchKeyEvent", {"type": kind, "key": key, "code": code,
                                                 "windowsVirtualKeyCode": keycode})

    def screenshot(self, clip):
        shot = self.send("Page.captureScreenshot", {"format": "png", "clip": clip,
                                                    "captureBeyondViewport": False})
        return base64.b64decode(shot["data"])

    def close(self):
        try:
            self.send("Browser.close", browser_level=True)
        except (RuntimeError, OSError):
            pass
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)


# --- Pictures -------------------------------------------------------------

def decode_png(data):
    """(width, height, rows of RGB triples) of an 8-bit RGB or RGBA PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
    pos, idat = 8, b""
    while pos < len(data):
        length, tag = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if tag == b"IHDR":
            width, height, depth, kind, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and kind in (2, 6) and interlace == 0, (depth, kind, interlace)
        elif tag == b"IDAT":
            idat += body
        pos += 12 + length
    channels = 3 if kind == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind_of_filter = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind_of_filter == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind_of_filter == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind_of_filter == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind_of_filter == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[i] = (line[i] + predictor) & 0xFF
        rows.append(bytes(line) if channels == 3 else
                    bytes(b for j in range(0, stride, 4) for b in line[j:j + 3]))
        previous = line
    return width, height, rows


def grey(picture):
    """Rows of grey levels."""
    width, _, rows = picture
    return [[sum(row[x * 3:x * 3 + 3]) / 3 for x in range(width)] for row in rows]


def spread(image, reach, pick):
    """The least (or greatest) value within `reach` pixels of each pixel."""
    height, width = len(image), len(image[0])
    across = [[pick(row[max(0, x - reach):x + reach + 1]) for x in range(width)]
              for row in image]
    return [[pick(across[yy][x] for yy in range(max(0, y - reach), min(height, y + reach + 1)))
             for x in range(width)] for y in range(height)]


def difference(a, b, reach=2):
    """How far `a` strays from `b` when edges may move by `reach` pixels:
    the mean amount by which a pixel of `a` lies outside the range of grey
    levels near the same place in `b`, and the share of pixels outside it
    by more than 48 levels. Antialiasing, glyph rasterising and an edge a
    pixel or two away cost nothing; a shape that is not there costs its
    area."""
    a, b = grey(a), grey(b)
    assert (len(a), len(a[0])) == (len(b), len(b[0]))
    low, high = spread(b, reach, min), spread(b, reach, max)
    off = [max(0.0, v - high[y][x], low[y][x] - v)
           for y, row in enumerate(a) for x, v in enumerate(row)]
    return sum(off) / len(off), sum(1 for v in off if v > 48) / len(off)


def ink_box(picture):
    """The box around every pixel that is not white."""
    width, height, rows = picture
    xs, ys = [], []
    for y, row in enumerate(rows):
        for x in range(width):
            if min(row[x * 3:x * 3 + 3]) < 240:
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys), max(xs) + 1, max(ys) + 1) if xs else None


def overlap(a, b):
    """Intersection over union of two boxes (left, top, right, bottom)."""
    w = min(a[2], b[2]) - max(a[0], b[0])
    h = min(a[3], b[3]) - max(a[1], b[1])
    if w <= 0 or h <= 0:
        return 0.0
    area = lambda r: (r[2] - r[0]) * (r[3] - r[1])
    return w * h / (area(a) + area(b) - w * h)


# --- What the page shows -------------------------------------------------

# The page box of slide N in CSS pixels of the document (where screenshots
# are clipped).
PAGE_BOX = """(() => { const r = document.querySelector('#slide-%d .page').getBoundingClientRect();
  return [r.left + window.scrollX, r.top + window.scrollY, r.width, r.height]; })()"""

COUNTER = "document.getElementById('counter').textContent"

# The counter once it shows what is expected, or after three seconds.
WAIT_FOR_COUNTER = """new Promise((done) => {
  const counter = document.getElementById('counter'), until = Date.now() + 3000;
  const look = () => (counter.textContent === %r || Date.now() > until)
      ? done(counter.textContent) : setTimeout(look, 20);
  look(); })"""

# For each word of the text layer, its box in slide points, found as the
# browser lays out and selects it: a Range over the characters.
WORD_BOXES = r"""((slideNumber, words) => {
  const layer = document.querySelector('#slide-' + slideNumber + ' svg.text');
  const box = layer.getBoundingClientRect();
  const view = layer.viewBox.baseVal;
  const toPoints = (r) => [(r.left - box.left) * view.width / box.width,
                           (r.top - box.top) * view.height / box.height,
                           (r.right - box.left) * view.width / box.width,
                           (r.bottom - box.top) * view.height / box.height];
  const nodes = [];
  const walker = document.createTreeWalker(layer, NodeFilter.SHOW_TEXT);
  while (walker.nextNode()) nodes.push(walker.currentNode);
  let text = '', starts = [];
  for (const n of nodes) { starts.push(text.length); text += n.data; }
  const at = (offset) => {
    let i = nodes.length - 1;
    while (i > 0 && starts[i] > offset) --i;
    return [nodes[i], offset - starts[i]];
  };
  let from = 0;
  return words.map((word) => {
    const found = text.indexOf(word, from);
    if (found < 0) return null;
    from = found + word.length;
    const range = document.createRange();
    range.setStart(...at(found));
    const [endNode, endOffset] = at(found + word.length - 1);
    range.setEnd(endNode, endOffset + 1);
    const rects = Array.from(range.getClientRects()).filter((r) => r.width > 0);
    if (rects.length === 0) return null;
    const all = rects.map(toPoints);
    return [Math.min(...all.map((r) => r[0])), Math.min(...all.map((r) => r[1])),
            Math.max(...all.map((r) => r[2])), Math.max(...all.map((r) => r[3]))];
  });
})"""


def pdf_words(pdf, page):
    """(word, (left, top, right, bottom) in points) as poppler finds the
    glyphs drawn on a page of the PDF."""
    out = subprocess.run(["pdftotext", "-bbox", "-f", str(page), "-l", str(page), pdf, "-"],
                         check=True, capture_output=True, text=True).stdout
    words = []
    for line in out.splitlines():
        line = line.strip()
        if not line.startswith("<word "):
            continue
        attrs = dict(part.split("=") for part in line[6:line.index(">")].split())
        text = line[line.index(">") + 1:line.rindex("</word>")]
        text = text.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">")
        box = tuple(float(attrs[k].strip('"')) for k in ("xMin", "yMin", "xMax", "yMax"))
        words.append((text, box))
    return words


def run(cmd, *args):
    subprocess.run([cmd, *args], check=True)


def main():
    if len(sys.argv) != 5:
        raise SystemExit(__doc__)
    deckfilter, fixture, samples, work = sys.argv[1:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    deck = os.path.join(samples, "PowerPoint_4.ppt")
    run(deckfilter, "render", deck, "-o", os.path.join(work, "html"), "--to", "html")
    run(deckfilter, "render", deck, "-o", os.path.join(work, "png"), "--to", "png", "--dpi",
        "48")
    run(deckfilter, "render", deck, "-o", os.path.join(work, "pdf"), "--to", "pdf")
    boxes = os.path.join(work, "boxes.ppt")
    run(fixture, "stop-resume", boxes)
    run(deckfilter, "render", boxes, "-o", os.path.join(work, "boxes"), "--to", "html")
    east = os.path.join(work, "east-asian.ppt")
    run(fixture, "east-asian", east)
    run(deckfilter, "render", east, "-o", os.path.join(work, "east"), "--to", "html")

    browser = Browser(work)
    try:
        browser.open(os.path.join(work, "html", "PowerPoint_4.html"))
        check_document(browser)
        check_screenshots(browser, work)
        check_keys(browser)
        check_selection(browser, os.path.join(work, "pdf", "PowerPoint_4.pdf"))
        check_pictures(browser, work)
        browser.open(os.path.join(work, "boxes", "boxes.html"))
        check_find(browser)
        check_printing(browser, work)
        browser.open(os.path.join(work, "east", "east-asian.html"))
        check_languages(browser)
    finally:
        browser.close()
    if failures:
        print("%d of the HTML page's checks failed" % len(failures), file=sys.stderr)
        return 1
    print("html viewer: all checks passed")
    return 0


def check_document(browser):
    check(browser.eval("document.title") == "Titre", "the page's title is not the document's")
    check(browser.eval("document.documentElement.lang") == "fr",
          "the page's language is not the text's (fr)")


def check_screenshots(browser, work):
    """Each slide as the browser shows it looks like the PNG of that slide
    (both at 48 dots to the inch, compared both ways)."""
    pngs, shots = [], []
    for n in (1, 2, 3):
        with open(os.path.join(work, "png", "PowerPoint_4-%d.png" % n), "rb") as f:
            pngs.append(decode_png(f.read()))
        browser.eval("document.getElementById('slide-%d').scrollIntoView({block: 'start'})" % n)
        left, top, width, height = browser.eval(PAGE_BOX % n)
        png_width, png_height = pngs[-1][:2]
        data = browser.screenshot({"x": left, "y": top, "width": width, "height": height,
                                   "scale": png_width / width})
        with open(os.path.join(work, "shot-%d.png" % n), "wb") as f:
            f.write(data)
        shot = decode_png(data)
        # Rounding may give the screenshot a pixel more.
        shots.append((png_width, png_height,
                      [row[:png_width * 3] for row in shot[2][:png_height]]))
        if not check(shot[0] >= png_width and shot[1] >= png_height,
                     "the screenshot of slide %d is %dx%d, the PNG %dx%d"
                     % (n, shot[0], shot[1], png_width, png_height)):
            return
        for a, b, what in ((shots[-1], pngs[-1], "the browser has"),
                           (pngs[-1], shots[-1], "the PNG has")):
            mean, share = difference(a, b)
            check(mean < 1 and share < 0.005,
                  "slide %d: %s what the other lacks (%.2f grey levels off on average, "
                  "%.2f%% of pixels far off)" % (n, what, mean, share * 100))
    # The comparison tells slides apart.
    mean, share = difference(shots[0], pngs[1])
    check(mean > 3 and share > 0.02,
          "slide 1 in the browser passes for the PNG of slide 2 (%.2f, %.2f%%)"
          % (mean, share * 100))


def check_keys(browser):
    """The arrow keys (and Home, End) step from slide to slide."""
    browser.eval("window.scrollTo(0, 0)")
    steps = [("ArrowRight", "ArrowRight", 39, 2), ("ArrowRight", "ArrowRight", 39, 3),
             ("ArrowRight", "ArrowRight", 39, 3), ("ArrowLeft", "ArrowLeft", 37, 2),
             ("Home", "Home", 36, 1), ("End", "End", 35, 3), ("ArrowUp", "ArrowUp", 38, 2)]
    for key, code, keycode, expected in steps:
        browser.key(key, code, keycode)
        counter = browser.eval(COUNTER)
        top = browser.eval("document.getElementById('slide-%d').getBoundingClientRect().top"
                           % expected)
        check(counter == "%d / 3" % expected and abs(top) < 1,
              "after %s the page shows %r with slide %d at %.0f px, not slide %d on top"
              % (key, counter, expected, top, expected))


def check_selection(browser, pdf):
    """Selecting a word in the text layer covers the glyphs drawn for it:
    the word's box as the browser selects it against the box poppler finds
    around the same glyphs in the PDF, drawn from the same layout."""
    words = pdf_words(pdf, 1)
    check(len(words) >= 10, "the PDF's first page has %d words, not 10 or more" % len(words))
    # The bullets are drawn but not part of the text.
    words = [(w, box) for w, box in words if w != "•"]
    found = browser.eval("%s(1, %s)" % (WORD_BOXES, json.dumps([w for w, _ in words])))
    for (word, drawn), selected in zip(words, found):
        if not check(selected is not None, "the text layer lacks the word %r" % word):
            continue
        width, height = drawn[2] - drawn[0], drawn[3] - drawn[1]
        dx = abs((selected[0] + selected[2]) - (drawn[0] + drawn[2])) / 2
        dy = abs((selected[1] + selected[3]) - (drawn[1] + drawn[3])) / 2
        size = (selected[3] - selected[1]) / height
        check(dx < 0.1 * width + 1 and dy < 0.2 * height and 0.75 < size < 1.35,
              "the selection of %r (%s) does not cover its glyphs (%s)"
              % (word, ", ".join("%.1f" % v for v in selected),
                 ", ".join("%.1f" % v for v in drawn)))


def check_pictures(browser, work):
    """A picture is an image with a label, where the picture is drawn."""
    labels = browser.eval("Array.from(document.querySelectorAll('#slide-3 [role=img]'))"
                          ".map((e) => e.getAttribute('aria-label'))")
    check(labels == ["Picture 1, WMF"], "slide 3's labelled images are %r" % (labels,))
    check(browser.eval("document.querySelectorAll('#slide-1 [role=img], #slide-2 [role=img]')"
                       ".length") == 0, "slides 1 and 2 have images though they have no picture")
    box = browser.eval("""(() => {
      const page = document.querySelector('#slide-3 .page').getBoundingClientRect();
      const r = document.querySelector('#slide-3 [role=img]').getBoundingClientRect();
      const s = 480 / page.width;
      return [(r.left - page.left) * s, (r.top - page.top) * s,
              (r.right - page.left) * s, (r.bottom - page.top) * s]; })()""")
    # Slide 3 holds nothing but the picture: the PNG's ink is the picture.
    with open(os.path.join(work, "png", "PowerPoint_4-3.png"), "rb") as f:
        ink = ink_box(decode_png(f.read()))
    check(ink is not None and overlap(box, ink) > 0.9,
          "the labelled image (%s) is not where the picture is drawn (%s)" % (box, ink))


def check_find(browser):
    """The browser's find reaches text on every slide and brings its slide
    into view. window.find stands in for the find bar, which the protocol
    cannot reach: both search the rendered text only (neither finds text
    under display: none)."""
    browser.key("Home", "Home", 36)
    for n in (3, 2, 1):
        found = browser.eval("window.find('Slide %d', true, false, true)" % n)
        # The page answers the change of selection after the find returns.
        counter = browser.eval(WAIT_FOR_COUNTER % ("%d / 3" % n))
        where = browser.eval("(() => { const s = window.getSelection();"
                             " const e = s.anchorNode && s.anchorNode.parentElement;"
                             " const slide = e && e.closest('.slide');"
                             " return slide ? slide.id : null; })()")
        check(found and where == "slide-%d" % n and counter == "%d / 3" % n,
              "finding 'Slide %d' gave %r in %r with the counter at %r"
              % (n, found, where, counter))


def check_printing(browser, work):
    """Printing gives one page of the slide's size per slide, in order, each
    with its slide's text."""
    pdf = os.path.join(work, "printed.pdf")
    printed = browser.send("Page.printToPDF", {"preferCSSPageSize": True,
                                              "printBackground": True})
    with open(pdf, "wb") as f:
        f.write(base64.b64decode(printed["data"]))
    info = subprocess.run(["pdfinfo", "-f", "1", "-l", "3", pdf], check=True,
                          capture_output=True, text=True).stdout
    pages = [line.split(":", 1)[1].strip() for line in info.splitlines()
             if line.startswith("Pages:")]
    check(pages == ["3"], "printing gave %s pages, not 3" % pages)
    sizes = [line.split(":", 1)[1].split("pts")[0].strip() for line in info.splitlines()
             if line.startswith("Page") and "size:" in line]
    check(sizes and all(s == "720 x 540" for s in sizes),
          "printed pages are %s, not 720 x 540 points" % sizes)
    for n in (1, 2, 3):
        text = subprocess.run(["pdftotext", "-f", str(n), "-l", str(n), pdf, "-"], check=True,
                              capture_output=True, text=True).stdout
        check("Slide %d" % n in text, "printed page %d does not hold slide %d's text" % (n, n))


def check_languages(browser):
    """The page's language is that of most of its text; runs in other
    languages (told by their code pages) say so."""
    check(browser.eval("document.documentElement.lang") == "ja",
          "the East Asian deck's page is not marked Japanese")
    marked = browser.eval("Array.from(document.querySelectorAll('tspan[lang]'))"
                          ".map((e) => [e.getAttribute('lang'), e.textContent])")
    langs = {lang for lang, _ in marked}
    check({"ko", "zh-Hans", "zh-Hant"} <= langs,
          "the Korean and Chinese runs are not marked as such: %r" % (marked,))


if __name__ == "__main__":
    sys.exit(main())
