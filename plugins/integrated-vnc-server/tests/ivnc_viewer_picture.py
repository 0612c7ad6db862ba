#!/usr/bin/env python3
"""The integrated VNC server's picture reaching Linux viewers: the server runner under Wine serves the
captured screen while the scene program draws on it; LibVNCClient viewers of the Linux build
(ivnc-viewer-probe) connect with several encodings and pixel formats at once. After each scripted step of
the scene, every viewer's framebuffer must equal the scene program's own GDI grab of the screen over the
scene's window, within a bound (the capture loop and the update threads take their time).

Usage: ivnc_viewer_picture.py CASE --runner EXE --scene EXE [--viewer PROGRAM] -- EMULATOR...
The viewer defaults to TALVO_LINUX_BUILD_DIR/tests/bin/ivnc-viewer-probe.
"""

import argparse
import os
import queue
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ivnc_server_peer as peer  # noqa: E402

check = peer.check
Failure = peer.Failure
Program = peer.Program

PASSWORD = peer.PASSWORD
# the scene's window (IvncScene.h)
SCENE_WIDTH = 512
SCENE_HEIGHT = 320
# how long a viewer may take to show what the scene drew
CONVERGE_BOUND = 60
# around the cursor, which the server draws into the framebuffer and a GDI grab leaves out
CURSOR_MARGIN = 40
# lines of each program's output shown when a case fails
LOG_TAIL = 60

# name, encodings (RFB numbers as the viewer sends them), pixel format
VIEWERS = [
    ("raw", "0", "888"),
    ("copyrect hextile", "1,5", "888"),
    ("zlib", "6,-250", "888"),
    # no quality level: Tight stays lossless
    ("tight", "7,-254,-224", "888"),
    ("ultra", "9", "888"),
    ("hextile 565", "1,5", "565"),
    ("extended desktop size", "5,-308", "888"),
    # last: the capture side takes the cursor out of the picture for shapes when the viewer that set its
    # encodings last takes them
    ("cursor shape and position", "5,-239,-232", "888"),
]


def read_ppm(path):
    with open(path, "rb") as file:
        data = file.read()
    parts = data.split(b"\n", 3)
    check(parts[0] == b"P6" and parts[2] == b"255", f"{path} is no PPM of 8-bit components")
    width, height = (int(value) for value in parts[1].split())
    pixels = parts[3]
    check(len(pixels) == width * height * 3, f"{path}: {len(pixels)} bytes for {width}x{height}")
    return width, height, pixels


# the viewer's component bits per channel; the server scales each 8-bit component to them
FORMAT_BITS = {"565": (5, 6, 5)}


def same_pixel(screen, shown, format_name):
    """A screen pixel and the viewer's: equal, or for a viewer of fewer bits the same to one step."""
    if format_name not in FORMAT_BITS:
        return screen == shown
    for channel, bits in enumerate(FORMAT_BITS[format_name]):
        maximum = (1 << bits) - 1
        if abs(screen[channel] * maximum / 255 - (shown[channel] >> (8 - bits))) > 1:
            return False
    return True


class Scene:
    def __init__(self, options, work):
        self.work = work
        self.program = Program(options.emulator, [options.scene, "--steps"], "ivnc-scene")
        found = self.program.expect(r"^ready (\d+) (\d+)$", peer.START_BOUND)
        self.width, self.height = int(found.group(1)), int(found.group(2))
        self.grabs = 0

    def step(self, text, answer):
        self.program.say(text)
        return self.program.expect(answer)

    def grab(self):
        self.grabs += 1
        path = os.path.join(self.work, f"grab-{self.grabs}.ppm")
        found = self.step(f"grab {path}", r"^grabbed (\S+) (\w+) (\d+) (\d+) window (-?\d+) (-?\d+) cursor (-?\d+) (-?\d+)$")
        check(found.group(2) == "written", f"the scene could not grab the screen: {found.string}")
        width, height, pixels = read_ppm(path)
        return {"width": width, "height": height, "pixels": pixels,
                "window": (int(found.group(5)), int(found.group(6))),
                "cursor": (int(found.group(7)), int(found.group(8)))}


class Viewer:
    def __init__(self, options, port, name, encodings, format_name, work):
        self.name = name
        self.format = format_name
        self.work = work
        self.shots = 0
        self.program = Program([], [options.viewer, str(port), PASSWORD, encodings, "--format", format_name],
                               f"ivnc-viewer-probe ({name})")
        found = self.program.expect(r"^connected (\d+) (\d+) bpp=(\d+)$", peer.START_BOUND)
        self.width, self.height = int(found.group(1)), int(found.group(2))

    def shot(self):
        self.shots += 1
        path = os.path.join(self.work, f"{self.name.replace(' ', '-')}-{self.shots}.ppm")
        self.program.say(f"ppm {path}")
        found = self.program.expect(r"^ppm (\S+) (\d+) (\d+) (\w+)$")
        check(found.group(4) == "written", f"{self.name}: no picture written")
        return read_ppm(path)

    def counts(self):
        self.program.say("counts")
        line = self.program.expect(r"^counts ").string
        return dict(item.split("=", 1) for item in line.split()[1:])

    def stop(self):
        if self.program.process.poll() is None:
            self.program.say("quit")
            self.program.finish()


def differences(grab, shot, format_name):
    """The points of the scene's window where the viewer's picture differs from the grab, the cursor's
    surroundings left out; None when the sizes differ."""
    width, height, pixels = shot
    if (width, height) != (grab["width"], grab["height"]):
        return None
    left, top = grab["window"]
    right = min(left + SCENE_WIDTH, width)
    bottom = min(top + SCENE_HEIGHT, height)
    left, top = max(left, 0), max(top, 0)
    cx, cy = grab["cursor"]
    wrong = []
    for y in range(top, bottom):
        start = (y * width + left) * 3
        end = (y * width + right) * 3
        a = grab["pixels"][start:end]
        b = pixels[start:end]
        if a == b:
            continue
        for x in range(left, right):
            i = (x - left) * 3
            if not same_pixel(a[i:i + 3], b[i:i + 3], format_name) and not (
                    abs(x - cx) <= CURSOR_MARGIN and abs(y - cy) <= CURSOR_MARGIN):
                wrong.append((x, y, a[i:i + 3].hex(), b[i:i + 3].hex()))
                if len(wrong) >= 5:
                    return wrong
    return wrong


def converge(viewers, grab, what):
    """Each viewer shows the grab within the bound."""
    for viewer in viewers:
        deadline = time.monotonic() + CONVERGE_BOUND
        while True:
            shot = viewer.shot()
            wrong = differences(grab, shot, viewer.format)
            if wrong == []:
                break
            if time.monotonic() > deadline:
                size = f"{shot[0]}x{shot[1]}"
                raise Failure(f"{what}: {viewer.name} ({size}) still differs from the screen after {CONVERGE_BOUND} s: "
                              f"{wrong if wrong is not None else 'another size'}")
            time.sleep(0.2)


def drained(program):
    """All the program's lines so far, those nobody has read yet included."""
    while True:
        try:
            line = program._queue.get_nowait()
        except queue.Empty:
            return program.lines
        if line is None:
            return program.lines
        program.lines.append(line)


def wait_counts(viewer, condition, what):
    """The viewer's counts once they meet the condition, within the bound."""
    deadline = time.monotonic() + CONVERGE_BOUND
    while True:
        counts = viewer.counts()
        if condition(counts):
            return counts
        check(time.monotonic() < deadline, f"{viewer.name}: no {what} within {CONVERGE_BOUND} s: {counts}")
        time.sleep(0.2)


def serving(options, extra=()):
    return peer.Serving(options, ["--desktop", "real", *extra])


def case_viewer_picture(options):
    with tempfile.TemporaryDirectory(prefix="ivnc-picture-") as work:
        scene = Scene(options, work)
        server = None
        viewers = []
        try:
            server = serving(options)
            # the cursor away from the scene's window
            scene.step(f"park {scene.width - 8} {scene.height - 8}", r"^done park ")
            for name, encodings, format_name in VIEWERS:
                viewers.append(Viewer(options, server.port, name, encodings, format_name, work))
            by_name = {viewer.name: viewer for viewer in viewers}
            converge(viewers, scene.grab(), "the first picture")

            scene.step("block 2 20c040", r"^done block ")
            converge(viewers, scene.grab(), "a block redrawn")

            before = by_name["copyrect hextile"].counts()
            scene.step("move 160 120", r"^done move ")
            converge(viewers, scene.grab(), "the window moved")
            after = by_name["copyrect hextile"].counts()
            check(int(after["copyrect"]) > int(before["copyrect"]),
                  f"the window's move arrived without a CopyRect: {before} then {after}")
            check(by_name["raw"].counts()["copyrect"] == "0", "a viewer without CopyRect got one")

            scene.step("scroll 24", r"^done scroll ")
            converge(viewers, scene.grab(), "the contents scrolled")

            # the shape of the server's own cursor arrives at the start; the scene's cross is a cursor of
            # another process, which Wine does not let the server read (it keeps cursor objects per
            # process): the server then sends the empty shape, which LibVNCClient takes without a word
            cursor = by_name["cursor shape and position"]
            wait_counts(cursor, lambda counts: int(counts["cursorshapes"]) > 0, "cursor shape")
            scene.step("cursor cross", r"^done cursor ")
            grab = scene.grab()
            converge(viewers, grab, "the cursor changed")
            wait_counts(cursor, lambda counts: counts["cursor"] == "%d,%d" % grab["cursor"],
                        f"cursor position {grab['cursor']}")
            check(by_name["raw"].counts()["cursorpos"] == "0", "a viewer without PointerPos got a position")

            extended = by_name["extended desktop size"].counts()
            print(f"extended desktop size viewer: {extended}")
            for viewer in viewers:
                viewer.stop()
            viewers = []

            # a viewer alone may scale: SetScale answers with type 4, the palm form with type 15 and both
            # sizes; the half-size framebuffer then fills with updates
            for request, message, colour in (("scale", "resize4", "4080c0"), ("palm", "resize15", "c08040")):
                viewer = Viewer(options, server.port, request, "1,5", "888", work)
                viewers.append(viewer)
                wait_counts(viewer, lambda counts: int(counts["updates"]) > 0, "a first update")
                viewer.program.say(f"{request} 2")
                viewer.program.expect(rf"^{request} 2 sent$")
                half = f"{scene.width // 2}x{scene.height // 2}"
                resized = wait_counts(viewer, lambda counts: counts[message] == "1" and counts["size"] == half,
                                      f"{request} 2: a {message} to {half}")
                check(resized["resize4" if message == "resize15" else "resize15"] == "0", f"{request} 2: {resized}")
                if request == "palm":
                    check(resized["palmsizes"] == f"{scene.width}x{scene.height}/{half}",
                          f"the palm resize names the desktop's and the framebuffer's sizes: {resized}")
                updates = int(resized["updates"])
                # a change after the resize: it reaches the half-size framebuffer
                scene.step(f"block 3 {colour}", r"^done block ")
                wait_counts(viewer, lambda counts: int(counts["updates"]) > updates and counts["size"] == half,
                            f"{request} 2: updates of the half-size framebuffer")
                viewer.stop()
                viewers.remove(viewer)
            server.stop()
            print("viewer picture passed")
        except Failure:
            # what the server and the viewers said, for the one who reads the failure
            if server is not None:
                lines = drained(server.runner)
                if os.environ.get("IVNC_PICTURE_RUNNER_LOG"):
                    with open(os.environ["IVNC_PICTURE_RUNNER_LOG"], "w") as log:
                        log.write("\n".join(lines))
                print("the server's last lines:\n" + "\n".join(lines[-LOG_TAIL:]), file=sys.stderr)
            for viewer in viewers:
                print(f"{viewer.name}'s last lines:\n" + "\n".join(viewer.program.lines[-LOG_TAIL:]), file=sys.stderr)
            raise
        finally:
            for viewer in viewers:
                viewer.program.stop()
            if server is not None:
                server.runner.stop()
            scene.program.say("quit")
            scene.program.stop()


CASES = {name[len("case_"):].replace("_", "-"): function for name, function in globals().items()
         if name.startswith("case_")}


def main():
    if "--" not in sys.argv:
        print(__doc__, file=sys.stderr)
        return 2
    split = sys.argv.index("--")
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--runner", required=True)
    parser.add_argument("--scene", required=True)
    parser.add_argument("--rfb-client", help="tests/support/rfb_client.py, for the raw-byte cases")
    parser.add_argument("--viewer")
    options = parser.parse_args(sys.argv[1:split])
    options.emulator = sys.argv[split + 1:]
    if options.viewer is None:
        build = os.environ.get("TALVO_LINUX_BUILD_DIR", "")
        options.viewer = os.path.join(build, "tests", "bin", "ivnc-viewer-probe")
    if not os.access(options.viewer, os.X_OK):
        print(f"{options.case}: no Linux ivnc-viewer-probe at {options.viewer!r}: build the Linux tree "
              "(scripts/build.sh ivnc-viewer-probe) and set TALVO_LINUX_BUILD_DIR", file=sys.stderr)
        return 1
    try:
        CASES[options.case](options)
    except Failure as failure:
        print(f"{options.case}: {failure}", file=sys.stderr)
        return 1
    print(f"{options.case}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
