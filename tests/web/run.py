#!/usr/bin/env python3
"""The browser build's tests, in headless Chromium.

Same run as native: for a table of runs, the wasm build's trace and listed frames equal the
native veldrime's byte for byte, and its sound is within 1 LSB of the native WAV.
The real page: veldrime.html from disk and the separate files from a local server reach the
menu; the canvas shows the native frame of the same retrace (the menu, and the opening after
ENTER, ENTER as real key events); F12 downloads the native 4:3 picture; F3 and a hidden tab stop
virtual time; on a touch screen the buttons play the demo's keys; a bad URL parameter shows the
command line's own message instead of the demo.

  run.py --web BUILD/web --veldrime BUILD/veldrime [--work DIR] [--bench]
--bench instead measures: the whole run unpaced in the page against the native headless run,
and the live page's CPU over 60 s of the opening (the browser's whole process tree).
"""
import argparse
import base64
import functools
import hashlib
import http.server
import os
import pathlib
import re
import shutil
import subprocess
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from cdp import Browser  # noqa: E402

# name, options (value None: a flag), whether the sound is compared
RUNS = [
    ("default-to-scroller", [("until", "section:scroller+30f"), ("trace-rows", None),
                             ("frame-list", "200f,1000f,section:planes+100f,section:starfield+300f,section:scroller+20f")], False),
    ("sound-first-minute", [("until", "60000ms")], True),
    ("skip-to-jelly", [("skip-to", "jelly"), ("until", "section:jelly+400f"), ("trace-rows", None),
                       ("frame-list", "section:jelly+100f,section:jelly+390f")], False),
    ("vga", [("adapter", "vga"), ("until", "section:planes+200f"),
             ("frame-list", "300f,section:opening+900f,section:planes+150f")], False),
    ("slow-speaker", [("cpu", "at10"), ("stars", "100"), ("device", "speaker"), ("rate", "8"),
                      ("skip-to", "starfield"), ("until", "section:starfield+400f"), ("trace-rows", None),
                      ("frame-list", "section:starfield+50f,section:starfield+390f")], True),
]

READ_FILE = """(function (path) {
  var d = vdModule.FS.readFile(path), s = '';
  for (var i = 0; i < d.length; i += 32768) s += String.fromCharCode.apply(null, d.subarray(i, i + 32768));
  return btoa(s);
})(%r)"""

# Compares the canvas with a PNG of the frame at the frame's own size: each frame pixel against
# the middle of its block on the canvas. Returns the count of pixels that differ.
COMPARE_CANVAS = """new Promise(function (resolve) {
  var img = new Image();
  img.onload = function () {
    var c = document.createElement('canvas');
    c.width = img.width; c.height = img.height;
    var g = c.getContext('2d'); g.drawImage(img, 0, 0);
    var want = g.getImageData(0, 0, img.width, img.height).data;
    var screen = document.getElementById('screen');
    var got = screen.getContext('2d').getImageData(0, 0, screen.width, screen.height).data;
    var differ = 0;
    for (var y = 0; y < img.height; ++y) for (var x = 0; x < img.width; ++x) {
      var sx = Math.floor((x + 0.5) * screen.width / img.width), sy = Math.floor((y + 0.5) * screen.height / img.height);
      var a = (y * img.width + x) * 4, b = (sy * screen.width + sx) * 4;
      for (var k = 0; k < 3; ++k) if (Math.abs(want[a + k] - got[b + k]) > 2) { ++differ; break; }
    }
    resolve({differ: differ, width: img.width, height: img.height, canvas: [screen.width, screen.height]});
  };
  img.src = 'data:image/png;base64,%s';
})"""


class Failures:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, ok, detail=""):
        if ok:
            self.passed += 1
            print(f"ok      {name}")
        else:
            self.failed += 1
            print(f"FAILED  {name}: {detail}")


def query(options):
    return "&".join(urllib.parse.quote(n) + ("" if v is None else "=" + urllib.parse.quote(v, safe=":,"))
                    for n, v in options)


def has_frames(options):
    return any(n == "frame-list" for n, _ in options)


def native_args(options):
    args = []
    for n, v in options:
        args.append("--" + n)
        if v is not None:
            args.append(v)
    return args


def read_wav(data):
    """The samples of a 16-bit mono WAV file (the data chunk)."""
    import array
    at = 12
    while at + 8 <= len(data):
        kind, size = data[at:at + 4], int.from_bytes(data[at + 4:at + 8], "little")
        if kind == b"data":
            samples = array.array("h")
            samples.frombytes(data[at + 8:at + 8 + size])
            return samples
        at += 8 + size
    raise ValueError("no data chunk")


def page_run(browser, url, options, timeout=300):
    """A --headless run in the page; its files read back from the memory file system."""
    wanted = options + [("trace", "/trace.jsonl")] + ([("frames", "/frames")] if has_frames(options) else [])
    browser.open(url + "?headless&" + query(wanted))
    result = browser.wait_for("window.vdResult || window.vdProblem", timeout=timeout)
    if isinstance(result, str):
        raise RuntimeError("the page refused the run: " + result)
    files = {}
    names = browser.evaluate("vdModule.FS.readdir('/frames').filter(function (n) { return n[0] !== '.'; })") \
        if has_frames(options) else []
    for name in names:
        files["frames/" + name] = base64.b64decode(browser.evaluate(READ_FILE % ("/frames/" + name)))
    files["trace.jsonl"] = base64.b64decode(browser.evaluate(READ_FILE % "/trace.jsonl"))
    if any(n == "wav" for n, _ in options):
        files["sound.wav"] = base64.b64decode(browser.evaluate(READ_FILE % "/sound.wav"))
    return result, files


def native_run(veldrime, work, options):
    shutil.rmtree(work, ignore_errors=True)
    (work / "frames").mkdir(parents=True)
    native_opts = [(n, str(work / "sound.wav") if n == "wav" else v) for n, v in options]
    frames = ["--frames", str(work / "frames")] if has_frames(options) else []
    run = subprocess.run([veldrime, "--headless", *native_args(native_opts), "--trace", str(work / "trace.jsonl"),
                          *frames], capture_output=True, text=True, timeout=600)
    if run.returncode != 0:
        raise RuntimeError(f"native run {native_args(native_opts)}: {run.stderr.strip()}")
    files = {"trace.jsonl": (work / "trace.jsonl").read_bytes()}
    for f in sorted((work / "frames").iterdir()):
        files["frames/" + f.name] = f.read_bytes()
    if (work / "sound.wav").exists():
        files["sound.wav"] = (work / "sound.wav").read_bytes()
    return run, files


def same_runs(browser, args, url, f):
    for name, options, sound in RUNS:
        if sound:
            options = options + [("wav", "/sound.wav")]
        native, want = native_run(args.veldrime, args.work / "native" / name, options)
        result, got = page_run(browser, url, options)
        f.check(f"{name}: both runs end as asked", native.returncode == 0 and result["exit"] == 0 and result["stopped"],
                f"native {native.returncode} {native.stderr.strip()}; page {result}")
        f.check(f"{name}: the trace is the native one", got["trace.jsonl"] == want["trace.jsonl"],
                first_difference(got["trace.jsonl"], want["trace.jsonl"]))
        frames = sorted(k for k in want if k.startswith("frames/"))
        if has_frames(options):
            f.check(f"{name}: {len(frames)} frames equal the native ones",
                    frames and frames == sorted(k for k in got if k.startswith("frames/")) and
                    all(got[k] == want[k] for k in frames),
                    f"native {frames}, page {sorted(k for k in got if k.startswith('frames/'))}, differing "
                    f"{[k for k in frames if got.get(k) != want[k]]}")
        if sound:
            a, b = read_wav(got["sound.wav"]), read_wav(want["sound.wav"])
            worst = max((abs(x - y) for x, y in zip(a, b)), default=0)
            f.check(f"{name}: the sound is within 1 LSB of the native WAV ({len(b)} samples, largest difference {worst})",
                    len(a) == len(b) and len(b) > 0 and worst <= 1, f"{len(a)} and {len(b)} samples, largest {worst}")
        print(f"        ({name}: the page ran {result['end'] / 1e6:.1f} s of the run in {result['ms'] / 1000:.2f} s)")


def first_difference(a, b):
    la, lb = a.split(b"\n"), b.split(b"\n")
    for i, (x, y) in enumerate(zip(la, lb)):
        if x != y:
            return f"line {i + 1}: page {x[:160]!r}, native {y[:160]!r}"
    return f"{len(la)} and {len(lb)} lines"


def native_frame(args, name, frame_moment, keys=None, aspect=False):
    work = args.work / "native" / name
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    # Until the retrace after it: the frame of retrace N is written as retrace N + 1 begins.
    head, number = re.fullmatch(r"(.*?)(\d+)f", frame_moment).groups()
    command = [args.veldrime, "--headless", "--frames", str(work), "--frame-list", frame_moment,
               "--until", f"{head}{int(number) + 1}f"]
    if keys is not None:
        command += ["--keys", keys]
    if aspect:
        command += ["--aspect"]
    subprocess.run(command, check=True, capture_output=True, timeout=120)
    pngs = sorted(work.glob("frame-*-4x3.png" if aspect else "frame-*[0-9].png"))
    return pngs[0].read_bytes()


def eventually(browser, expression, timeout):
    try:
        return bool(browser.wait_for(expression, timeout=timeout))
    except TimeoutError:
        return False


def pause(browser):
    browser.key("F3", "F3", 114)
    browser.wait_for("vdModule._vd_paused() === 1", timeout=5)
    time.sleep(0.3)  # the worklet's fade, and the frames already due


def page_checks(browser, args, url, label, f, full=True):
    browser.open(url)
    browser.wait_for("window.vdReady && vdModule._vd_shown_number() >= 60", timeout=30)
    browser.screenshot(str(args.work / f"{label}-menu.png"))
    pause(browser)
    shown = int(browser.evaluate("vdModule._vd_shown_number()"))
    # The menu stands still; a key long after the frame keeps the run from ending at its wait.
    png = native_frame(args, f"{label}-menu", f"{shown}f", keys=f"ENTER@{shown + 600}f")
    cmp = browser.evaluate(COMPARE_CANVAS % base64.b64encode(png).decode())
    f.check(f"{label}: the menu on the canvas is the native frame {shown}", cmp["differ"] == 0, cmp)
    if not full:
        return
    # F12: the shown frame in 4:3 as a download, the native --aspect picture of that frame.
    downloads = args.work / f"{label}-downloads"
    shutil.rmtree(downloads, ignore_errors=True)
    downloads.mkdir()
    browser.call("Browser.setDownloadBehavior", session=False, behavior="allow", downloadPath=str(downloads))
    browser.key("F12", "F12", 123)
    end = time.monotonic() + 10
    while not list(downloads.glob("*.png")) and time.monotonic() < end:
        time.sleep(0.1)
    time.sleep(0.3)
    shots = list(downloads.glob("*.png"))
    want = native_frame(args, f"{label}-menu", f"{shown}f", keys=f"ENTER@{shown + 600}f", aspect=True)
    f.check(f"{label}: F12 downloads the native 4:3 picture of frame {shown}",
            [s.name for s in shots] == [f"veldrime-{shown:06d}.png"] and shots[0].read_bytes() == want,
            f"downloaded {[s.name for s in shots]}")
    t0 = browser.evaluate("vdModule._vd_now_ms()")
    time.sleep(1)
    t1 = browser.evaluate("vdModule._vd_now_ms()")
    f.check(f"{label}: F3 stops virtual time", t1 == t0, f"{t0} then {t1} ms")
    browser.key("F3", "F3", 114)
    f.check(f"{label}: F3 again lets it go on", eventually(browser, f"vdModule._vd_now_ms() > {t1 + 200}", 10))
    # Another tab in front: this one is hidden and its run stands still until it is seen again.
    other = browser.call("Target.createTarget", session=False, url="about:blank")["targetId"]
    browser.call("Target.activateTarget", session=False, targetId=other)
    hidden = eventually(browser, "document.hidden && vdModule._vd_paused() === 1", 5)
    time.sleep(0.3)
    t0 = browser.evaluate("vdModule._vd_now_ms()")
    time.sleep(1)
    t1 = browser.evaluate("vdModule._vd_now_ms()")
    f.check(f"{label}: a hidden tab stops virtual time", hidden and t0 == t1, f"hidden {hidden}, {t0} then {t1} ms")
    browser.call("Target.activateTarget", session=False, targetId=browser.target)
    browser.call("Target.closeTarget", session=False, targetId=other)
    f.check(f"{label}: seen again, it goes on", eventually(browser, f"vdModule._vd_now_ms() > {t1 + 200}", 10))
    browser.key("Enter", "Enter", 13)
    time.sleep(0.3)
    browser.key("Enter", "Enter", 13)
    entered = browser.wait_for("(/opening=(\\d+)/.exec(vdModule.UTF8ToString(vdModule._vd_sections_entered())) || "
                               "[0, 0])[1] | 0", timeout=30)
    browser.wait_for(f"vdModule._vd_shown_number() >= {entered + 400}", timeout=30)
    # The page's thread held for 300 ms: the worklet runs out of samples, and the overlay counts it.
    browser.evaluate("(function () { var t = performance.now(); while (performance.now() - t < 300) {} })()")
    counted = eventually(browser, "(/sound +48000 Hz, ([0-9]+) underruns/.exec(vdModule.UTF8ToString("
                                  "vdModule._vd_overlay(0))) || [0, 0])[1] > 0", 5)
    f.check(f"{label}: a sound underrun is counted and shown", counted,
            browser.evaluate("vdModule.UTF8ToString(vdModule._vd_overlay(0))"))
    pause(browser)
    shown = int(browser.evaluate("vdModule._vd_shown_number()"))
    browser.screenshot(str(args.work / f"{label}-opening.png"))
    png = native_frame(args, f"{label}-opening", f"section:opening+{shown - int(entered)}f")
    cmp = browser.evaluate(COMPARE_CANVAS % base64.b64encode(png).decode())
    f.check(f"{label}: the opening on the canvas is the native frame (opening+{shown - int(entered)}f)",
            cmp["differ"] == 0, cmp)
    console = [line for line in browser.console() if "error" in line.lower()]
    f.check(f"{label}: no errors on the console", not console, console[:3])


def touch_buttons(browser, args, url, f):
    """On a touch screen the demo's keys are buttons: two taps on ENTER start the opening, and
    the first tap starts the sound."""
    browser.open(url, touch=True)
    browser.wait_for("window.vdReady && vdModule._vd_shown_number() >= 60", timeout=30)
    shown = browser.evaluate("getComputedStyle(document.getElementById('touch')).display")
    for _ in range(2):
        browser.tap("#touch button[data-key=Enter]")
        time.sleep(0.5)
    opened = eventually(browser, "/opening=/.test(vdModule.UTF8ToString(vdModule._vd_sections_entered()))", 20)
    f.check("touch: the buttons are shown, and ENTER, ENTER starts the opening with sound",
            shown == "flex" and opened and browser.evaluate("vdModule._vd_audio()") == 1,
            f"buttons {shown}, opening {opened}, sound {browser.evaluate('vdModule._vd_audio()')}")


def bad_parameter(browser, args, url, f):
    for query_text, option in [("stars=801", ["--stars", "801"]), ("skip-to=nowhere", ["--skip-to", "nowhere"]),
                               ("cpu=386sx&frobnicate=1", ["--cpu", "386sx", "--frobnicate", "1"])]:
        native = subprocess.run([args.veldrime, *option], capture_output=True, text=True, timeout=30)
        browser.open(url + "?" + query_text)
        problem = browser.wait_for("window.vdProblem", timeout=30)
        shown = browser.evaluate("getComputedStyle(document.getElementById('message')).display === 'block' && "
                                 "document.getElementById('message').textContent")
        f.check(f"?{query_text}: the page shows the command line's message", native.returncode == 2 and
                native.stderr.strip() == "veldrime: " + problem and shown and problem in shown and
                browser.evaluate("getComputedStyle(document.getElementById('screen')).display") == "none",
                f"native {native.stderr.strip()!r}, page {problem!r}")


def live_file_options(browser, url, f):
    """Options that write files from the live window are refused by the page, not ignored."""
    for query_text in ["trace=run.jsonl", "captures=shots", "stats"]:
        browser.open(url + "?" + query_text)
        problem = browser.wait_for("window.vdProblem", timeout=30)
        f.check(f"?{query_text}: the live page refuses it", problem.startswith("--" + query_text.split("=")[0] + ":"),
                problem)


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(directory):
    handler = functools.partial(QuietHandler, directory=str(directory))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def process_tree_cpu(root):
    """CPU seconds of a process and all its descendants, from /proc."""
    ticks = os.sysconf("SC_CLK_TCK")
    children, cpu = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = open(f"/proc/{entry}/stat").read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        children.setdefault(int(fields[1]), []).append(int(entry))
        cpu[int(entry)] = (int(fields[11]) + int(fields[12])) / ticks
    total, todo = 0.0, [root]
    while todo:
        p = todo.pop()
        total += cpu.get(p, 0)
        todo += children.get(p, [])
    return total


def bench(browser, args, url):
    start = time.monotonic()
    native = subprocess.run([args.veldrime, "--headless", "--until", "exit"], capture_output=True, timeout=900)
    native_s = time.monotonic() - start
    browser.open(url + "?headless&until=exit")
    result = browser.wait_for("window.vdResult", timeout=1800, interval=1)
    print(f"whole run unpaced: native {native_s:.2f} s (exit {native.returncode}), page {result['ms'] / 1000:.2f} s "
          f"(exit {result['exit']}): {result['ms'] / 1000 / native_s:.2f} times the native time")
    browser.open(url)
    browser.wait_for("window.vdReady && vdModule._vd_shown_number() >= 60", timeout=30)
    print(f"first picture {browser.evaluate('window.vdFirstPicture'):.0f} ms after the page began to load")
    browser.key("Enter", "Enter", 13)
    time.sleep(0.3)
    browser.key("Enter", "Enter", 13)
    time.sleep(2)
    c0, t0, v0 = process_tree_cpu(browser.process.pid), time.monotonic(), browser.evaluate("vdModule._vd_now_ms()")
    time.sleep(60)
    c1, t1, v1 = process_tree_cpu(browser.process.pid), time.monotonic(), browser.evaluate("vdModule._vd_now_ms()")
    overlay = browser.evaluate("vdModule.UTF8ToString(vdModule._vd_overlay(0))")
    print(f"live page, 60 s of the opening: the browser's processes used {c1 - c0:.1f} s of CPU in {t1 - t0:.1f} s "
          f"({100 * (c1 - c0) / (t1 - t0):.0f}% of one core); virtual time went {(v1 - v0) / 1000:.1f} s")
    print(overlay)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--web", type=pathlib.Path, required=True)
    parser.add_argument("--veldrime", required=True)
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--work", type=pathlib.Path, default=pathlib.Path("web-test"))
    parser.add_argument("--bench", action="store_true")
    args = parser.parse_args()
    args.work.mkdir(parents=True, exist_ok=True)
    single = (args.web / "veldrime.html").resolve().as_uri()
    server = serve(args.web)
    served = f"http://127.0.0.1:{server.server_address[1]}/"
    browser = Browser(args.chromium)
    f = Failures()
    try:
        if args.bench:
            bench(browser, args, single)
            return 0
        same_runs(browser, args, single, f)
        page_checks(browser, args, single, "file", f)
        page_checks(browser, args, served + "index.html", "served-files", f, full=False)
        page_checks(browser, args, served + "veldrime.html", "served-single", f, full=False)
        touch_buttons(browser, args, single, f)
        bad_parameter(browser, args, single, f)
        live_file_options(browser, single, f)
    finally:
        browser.close()
        server.shutdown()
    print(f"{f.passed} passed, {f.failed} failed")
    return 1 if f.failed else 0


if __name__ == "__main__":
    sys.exit(main())
