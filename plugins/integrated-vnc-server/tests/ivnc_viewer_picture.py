#!/usr/bin/env python3
"""The integrated VNC server's picture reaching Linux viewers: the server runner under Wine serves the
captured screen while the scene program draws on it; LibVNCClient viewers of the Linux build
(ivnc-viewer-probe) connect with several encodings and pixel formats at once. After each scripted step of
the scene, every viewer's framebuffer must equal the scene program's own GDI grab of the screen over the
scene's window, within a bound (the capture loop and the update threads take their time).

Usage: ivnc_viewer_picture.py CASE --runner EXE --scene EXE [--viewer PROGRAM] -- EMULATOR...
The viewer defaults to TALVO_LINUX_BUILD_DIR/tests/bin/ivnc-viewer-probe.
"""

import collections
import os
import queue
import shutil
import struct
import subprocess
import sys
import threading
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
# how long a byte parser waits for the rest of a message
STREAM_BOUND = 30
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
    def __init__(self, options, work, environment=None):
        self.work = work
        self.program = Program(options.emulator, [options.scene, "--steps"], "ivnc-scene", environment)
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
                              f"{wrong if wrong is not None else 'another size'}; {viewer.counts()}")
            time.sleep(0.2)


def stop_all(scene, server, programs=()):
    """Ends what a case started, also after a failure: the viewers' programs, the server, the scene."""
    for program in programs:
        program.stop()
    if server is not None:
        server.runner.stop()
    if scene is not None:
        scene.program.say("quit")
        scene.program.stop()


def show_logs(server, viewers):
    """What the server and the viewers said, for the one who reads a failure (the whole server log into
    the file IVNC_PICTURE_RUNNER_LOG names, when set)."""
    if server is not None:
        lines = drained(server.runner)
        if os.environ.get("IVNC_PICTURE_RUNNER_LOG"):
            with open(os.environ["IVNC_PICTURE_RUNNER_LOG"], "w") as log:
                log.write("\n".join(lines))
        print("the server's last lines:\n" + "\n".join(lines[-LOG_TAIL:]), file=sys.stderr)
    for viewer in viewers:
        print(f"{viewer.name}'s last lines:\n" + "\n".join(drained(viewer.program)[-LOG_TAIL:]), file=sys.stderr)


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


def settled_encodings(server, ids):
    """Each client has taken its viewer's own encoding list, which names no cursor pseudo-encoding. The
    capture side follows the cursor-shape wish of the list the server took last, and the protocol threads
    take them in their own time: LibVNCClient's first list of every viewer asks for shapes, the viewer's
    own list (sent just after) may come later than a newer viewer's under load."""
    for client_id, encodings in ids:
        numbers = [int(number) for number in encodings.split(",")]
        # the first real encoding of the list, CopyRect being none
        encoding = next(number for number in numbers if number >= 0 and number != 1)
        expected = {"encoding": str(encoding), "xcursor": "0", "richcursor": "0", "pointerpos": "0"}
        state = server.wait_state(client_id, expected, CONVERGE_BOUND)
        check(all(state.get(key) == value for key, value in expected.items()),
              f"client {client_id} did not take the encodings {encodings}: {state}")


def serving(options, extra=(), environment=None):
    return peer.Serving(options, ["--desktop", "real", *extra], environment)


def case_viewer_picture(options):
    with tempfile.TemporaryDirectory(prefix="ivnc-picture-") as work:
        scene = Scene(options, work)
        server = None
        viewers = []
        ids = []
        try:
            server = serving(options)
            # the cursor away from the scene's window
            scene.step(f"park {scene.width - 8} {scene.height - 8}", r"^done park ")
            for index, (name, encodings, format_name) in enumerate(VIEWERS):
                if index == len(VIEWERS) - 1:
                    settled_encodings(server, ids)
                viewers.append(Viewer(options, server.port, name, encodings, format_name, work))
                # the viewers connect one after another: each one's line follows those before it
                found = server.runner.expect(r"client connected : 127\.\d+\.\d+\.\d+ \((\d+)\)")
                ids.append((int(found.group(1)), encodings))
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
            show_logs(server, viewers)
            raise
        finally:
            stop_all(scene, server, [viewer.program for viewer in viewers])


def wait_queued(server, client_id, condition, what):
    """The bounds of the changes queued for the client (left, top, right, bottom) once they meet the
    condition, within the bound."""
    deadline = time.monotonic() + CONVERGE_BOUND
    while True:
        queued = tuple(int(value) for value in server.state(client_id)["queued"].split(","))
        if condition(queued):
            return queued
        check(time.monotonic() < deadline, f"{what}: the changes queued for client {client_id} are {queued}")
        time.sleep(0.1)


def case_mode_announced(options):
    """A display change told while a change waits in a client's queue (its update thread held at the
    gate): the capture side drops every queued change then, so it must find the whole screen changed
    again, or the viewer never sees the change on the still screen that follows."""
    with tempfile.TemporaryDirectory(prefix="ivnc-announce-") as work:
        scene = Scene(options, work)
        server = None
        viewers = []
        try:
            server = serving(options)
            scene.step(f"park {scene.width - 8} {scene.height - 8}", r"^done park ")
            viewers.append(Viewer(options, server.port, "raw", "0", "888", work))
            client_id = int(server.runner.expect(r"client connected : 127\.\d+\.\d+\.\d+ \((\d+)\)").group(1))
            converge(viewers, scene.grab(), "the first picture")

            server.runner.say(f"gate {client_id} disable")
            server.runner.expect(rf"^gate {client_id} disable count=1$", CONVERGE_BOUND)
            scene.step("block 1 c0c0c0", r"^done block ")
            # block 1 of the scene's top row, on the screen (IvncScene.h)
            left, top = 64 + 64, 48
            block = wait_queued(server, client_id, lambda q: q[0] <= left and q[1] <= top and
                                q[2] >= left + 64 and q[3] >= top + 64, "the block's paint")
            server.runner.say("announce")
            server.runner.expect(r"^announced 1$", CONVERGE_BOUND)
            check(server.runner.wait_log("Resolution switch detected"), "the hook window did not take the mode")
            wait_queued(server, client_id, lambda q: q != block, "the display change")
            server.runner.say(f"gate {client_id} enable")
            server.runner.expect(rf"^gate {client_id} enable count=0$", CONVERGE_BOUND)
            converge(viewers, scene.grab(), "the change queued before the display change")
            server.stop()
            print("the change queued before the display change reached the viewer")
        except Failure:
            show_logs(server, viewers)
            raise
        finally:
            stop_all(scene, server, [viewer.program for viewer in viewers])


# the Wine virtual desktop of the resize case, and the size the scene changes it to
RESIZE_FROM = (1024, 768)
RESIZE_TO = (800, 600)


def case_desktop_resize(options):
    """The Wine virtual desktop changes its size under two viewers: the one that takes DesktopSize gets a
    NewFBSize, the one that also takes ExtendedDesktopSize had its one ExtendedDesktopSize report at the
    start and now a NewFBSize too; both then show the new screen whole. A mode change reaches every
    program of a prefix, so the case runs in a prefix and on a display of its own, whose "Default"
    desktop is a virtual one."""
    import ivnc_desktop_displays as displays
    work = tempfile.mkdtemp(prefix="ivnc-resize-")
    env = dict(os.environ)
    env.update({"WINEPREFIX": os.path.join(work, "prefix"), "WINEARCH": "win64", "WINEDEBUG": "-all",
                "WINEDLLOVERRIDES": "mscoree,mshtml="})
    env.pop("WINEPATH", None)
    display = None
    scene = server = None
    viewers = []
    try:
        display, env["DISPLAY"] = displays.start_display(work, ["-screen", "0", "1280x1024x24"])
        displays.start_prefix(env, True)
        size = "%dx%d" % RESIZE_FROM
        for key, value, data in (("HKCU\\Software\\Wine\\Explorer", "Desktop", "Default"),
                                 ("HKCU\\Software\\Wine\\Explorer\\Desktops", "Default", size)):
            displays.run(["wine", "reg", "add", key, "/v", value, "/d", data, "/f"], env, displays.COMMAND_BOUND,
                         "making the default desktop a virtual one")
        displays.stop_wineserver(env)
        displays.start_prefix(env, False)
        scene = Scene(options, work, env)
        check((scene.width, scene.height) == RESIZE_FROM, f"the virtual desktop is {scene.width}x{scene.height}")
        server = serving(options, (), env)
        scene.step(f"park {scene.width - 8} {scene.height - 8}", r"^done park ")
        newsize = Viewer(options, server.port, "desktop size", "5,-223", "888", work)
        extended = Viewer(options, server.port, "extended desktop size", "5,-223,-308", "888", work)
        viewers = [newsize, extended]
        converge(viewers, scene.grab(), "the first picture")
        # LibVNCClient names -308 in the list it sends before the probe's own, and asks for a full update:
        # each viewer's one ExtendedDesktopSize report goes out then, of the same size (the server logs it)
        reports = lambda: sum("extended size report on desktop Default" in line for line in drained(server.runner))
        deadline = time.monotonic() + CONVERGE_BOUND
        while reports() < len(viewers):
            check(time.monotonic() < deadline, f"{reports()} ExtendedDesktopSize reports for {len(viewers)} viewers")
            time.sleep(0.2)
        check(newsize.counts()["resizes"] == "0", f"a size report to the DesktopSize viewer: {newsize.counts()}")

        target = "%dx%d" % RESIZE_TO
        found = scene.step("resize %d %d" % RESIZE_TO, r"^done resize ")
        check(found.string.endswith("result 0 screen %d %d" % RESIZE_TO), f"the desktop did not resize: {found.string}")
        for viewer in viewers:
            counts = wait_counts(viewer, lambda counts: counts["size"] == target, f"a new size {target}")
            # one resize each: a NewFBSize, the extended viewer's one ExtendedDesktopSize being spent
            check(counts["sizes"] == f"{size},{target}" and counts["resizes"] == "1",
                  f"{viewer.name}: the sizes {counts['sizes']}")
        converge(viewers, scene.grab(), "the picture after the resize")
        check(reports() == len(viewers), f"{reports()} ExtendedDesktopSize reports for {len(viewers)} viewers")
        for viewer in viewers:
            viewer.stop()
        viewers = []
        server.stop()
        print("the resize reached both viewers")
    except Failure:
        show_logs(server, viewers)
        raise
    finally:
        stop_all(scene, server, [viewer.program for viewer in viewers])
        try:
            displays.stop_wineserver(env)
        except subprocess.TimeoutExpired:
            pass
        if display is not None:
            displays.stop_display(display)
        shutil.rmtree(work, ignore_errors=True)


class StreamParser(threading.Thread):
    """A viewer of its own socket: after the handshake it asks for the encodings, reads every server
    message byte by byte as the protocol lays it out (Raw, CopyRect, Hextile, cursor shapes and position,
    LastRect, colour maps, bells, cut texts), asks for the next incremental update after each one and
    ends at the end of the stream, which must fall between two messages."""

    ENCODINGS = {"raw": 0, "copyrect": 1, "hextile": 5, "rich": -239, "x": -240, "position": -232,
                 "lastrect": -224, "desktopsize": -223}

    def __init__(self, rfb, port, encodings, name):
        super().__init__(daemon=True)
        self.name = name
        self.client = rfb.Client("127.0.0.1", port, STREAM_BOUND, None)
        check(self.client.handshake(PASSWORD.encode(), True), f"{name}: the handshake failed")
        self.client.set_encodings([self.ENCODINGS[e] for e in encodings])
        self.bpp = self.client.format["bitsPerPixel"] // 8
        self.updates = 0
        self.rects = collections.Counter()
        self.error = None
        self.ended_cleanly = False
        self.received = 0

    def read(self, count):
        data = self.client.read(count)
        self.received += count
        return data

    def request(self, incremental):
        self.client.sock.sendall(struct.pack(">BBHHHH", 3, incremental, 0, 0, self.client.width, self.client.height))

    def hextile(self, w, h):
        background_known = foreground_known = False
        for ty in range(0, h, 16):
            for tx in range(0, w, 16):
                tw, th = min(16, w - tx), min(16, h - ty)
                mask = self.read(1)[0]
                if mask & 1:
                    self.read(tw * th * self.bpp)
                    continue
                if mask & 2:
                    self.read(self.bpp)
                    background_known = True
                check(background_known, f"{self.name}: a hextile tile without a background")
                if mask & 4:
                    self.read(self.bpp)
                    foreground_known = True
                if mask & 8:
                    count = self.read(1)[0]
                    check(mask & 16 or foreground_known, f"{self.name}: hextile subrectangles without a colour")
                    for _ in range(count):
                        self.read(self.bpp + 2 if mask & 16 else 2)

    def update(self):
        self.read(1)
        (count,) = struct.unpack(">H", self.read(2))
        index = 0
        while count == 0xFFFF or index < count:
            index += 1
            x, y, w, h, encoding = struct.unpack(">HHHHi", self.read(12))
            if encoding == -224:
                check(count == 0xFFFF, f"{self.name}: LastRect in an update of {count} rectangles")
                self.rects["lastrect"] += 1
                break
            if encoding in (0, 1, 5):
                check(x + w <= self.client.width and y + h <= self.client.height,
                      f"{self.name}: rectangle {x},{y} {w}x{h} off the {self.client.width}x{self.client.height} screen")
            if encoding == 0:
                self.read(w * h * self.bpp)
            elif encoding == 1:
                sx, sy = struct.unpack(">HH", self.read(4))
                check(sx + w <= self.client.width and sy + h <= self.client.height, f"{self.name}: copy from off the screen")
            elif encoding == 5:
                self.hextile(w, h)
            elif encoding == -239:
                self.read(w * h * self.bpp + (w + 7) // 8 * h)
            elif encoding == -240:
                if w * h > 0:
                    self.read(6 + 2 * ((w + 7) // 8) * h)
            elif encoding == -232:
                pass
            elif encoding == -223:
                self.client.width, self.client.height = w, h
            else:
                raise Failure(f"{self.name}: rectangle of encoding {encoding}")
            self.rects[encoding] += 1
        self.updates += 1

    def run(self):
        try:
            self.request(0)
            while True:
                try:
                    first = self.client.sock.recv(1)
                except TimeoutError:
                    # a quiet screen: nothing to read yet
                    continue
                except OSError:
                    first = b""
                if not first:
                    # the end of the stream between two messages
                    self.ended_cleanly = True
                    return
                self.received += 1
                kind = first[0]
                if kind == 0:
                    self.update()
                    self.request(1)
                elif kind == 1:
                    self.read(1)
                    _, colours = struct.unpack(">HH", self.read(4))
                    self.read(6 * colours)
                elif kind == 2:
                    pass
                elif kind == 3:
                    self.read(3)
                    (length,) = struct.unpack(">I", self.read(4))
                    check(length <= 1 << 20, f"{self.name}: a cut text of {length} bytes")
                    self.read(length)
                else:
                    raise Failure(f"{self.name}: server message type {kind} after {self.received} bytes")
        except Exception as error:  # noqa: BLE001 - reported by the case
            self.error = f"{type(error).__name__}: {error} after {self.received} bytes, {self.updates} updates"


def case_two_viewers_byte_streams(options):
    """Two viewers at once, while the scene changes the screen: each stream read to its end by a byte
    parser, with no byte out of place, and both ends at a message boundary when the server goes."""
    rfb = peer.rfb_client(options)
    with tempfile.TemporaryDirectory(prefix="ivnc-streams-") as work:
        scene = Scene(options, work)
        server = None
        parsers = []
        try:
            server = serving(options)
            scene.step(f"park {scene.width - 8} {scene.height - 8}", r"^done park ")
            ids = []
            for encodings, name in ((["copyrect", "hextile", "position", "rich", "x"], "hextile"),
                                    (["raw", "copyrect", "lastrect", "desktopsize"], "raw")):
                parsers.append(StreamParser(rfb, server.port, encodings, name))
                # one connection after the other: each one's line follows those before it
                found = server.runner.expect(r"client connected : 127\.\d+\.\d+\.\d+ \((\d+)\)")
                ids.append(int(found.group(1)))
            for parser in parsers:
                parser.start()
            for step, answer in (("block 1 c0c0c0", "block"), ("move 100 90", "move"), ("scroll 16", "scroll"),
                                 ("block 5 102030", "block"), ("cursor cross", "cursor"), ("move 64 48", "move"),
                                 ("scroll -16", "scroll"), ("cursor arrow", "cursor")):
                counts = [parser.updates for parser in parsers]
                scene.step(step, rf"^done {answer} ")
                deadline = time.monotonic() + CONVERGE_BOUND
                if answer == "cursor":
                    # a cursor of another process: Wine lets the server read neither its shape nor, where
                    # it stays put, anything new on the screen
                    continue
                # each viewer keeps receiving: an update after every step
                while any(parser.updates <= count and parser.error is None and parser.is_alive()
                          for parser, count in zip(parsers, counts)):
                    check(time.monotonic() < deadline, f"{step}: no update within {CONVERGE_BOUND} s")
                    time.sleep(0.1)
                for parser in parsers:
                    check(parser.error is None, f"after {step}: {parser.error}")
            # the server's stop cuts a send under way (a slow reader may still be inside a full-screen Raw
            # update): each update thread is parked between two updates first, its last one read to its end
            for client_id in ids:
                server.runner.say(f"gate {client_id} disable")
                server.runner.expect(rf"^gate {client_id} disable count=1$", CONVERGE_BOUND)
            server.stop()
            for parser in parsers:
                parser.join(STREAM_BOUND)
                check(not parser.is_alive(), f"{parser.name}: the stream did not end with the server")
                check(parser.error is None, parser.error or "")
                check(parser.ended_cleanly, f"{parser.name}: the stream did not end between two messages")
                print(f"{parser.name}: {parser.updates} updates, {parser.received} bytes, rectangles {dict(parser.rects)}")
            check(parsers[0].rects[1] > 0, f"the copy viewer got no CopyRect: {dict(parsers[0].rects)}")
        finally:
            for parser in parsers:
                parser.client.close()
            stop_all(scene, server)


CASES = peer.cases_in(globals())


def find_viewer_probe(options):
    """Where --viewer is not given, the probe of the Linux build in TALVO_LINUX_BUILD_DIR; a problem
    when it is not there."""
    if options.viewer is None:
        build = os.environ.get("TALVO_LINUX_BUILD_DIR", "")
        options.viewer = os.path.join(build, "tests", "bin", "ivnc-viewer-probe")
    if not os.access(options.viewer, os.X_OK):
        return (f"no Linux ivnc-viewer-probe at {options.viewer!r}: build the Linux tree "
                "(scripts/build.sh ivnc-viewer-probe) and set TALVO_LINUX_BUILD_DIR")
    return None


def add_arguments(parser):
    parser.add_argument("--runner", required=True)
    parser.add_argument("--scene", required=True)
    parser.add_argument("--rfb-client", help="tests/support/rfb_client.py, for the raw-byte cases")
    parser.add_argument("--viewer")


def main():
    return peer.run_case_program(__doc__, CASES, add_arguments, find_viewer_probe)


if __name__ == "__main__":
    sys.exit(main())
