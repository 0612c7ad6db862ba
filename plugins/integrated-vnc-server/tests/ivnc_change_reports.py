#!/usr/bin/env python3
"""How the integrated VNC server learns what changed on the screen, under Wine: the server runner serves
the captured screen with companion libraries of the tests' choosing in its program folder, the scene
program (another process) draws, and LibVNCClient viewers of the Linux build (ivnc-viewer-probe) must
show what the scene's own GDI grab shows.

Cases:
  hooks-messages   the message hook library reports the scene's paints as DrawRect: with polling off the
                   viewers still converge, the block's area is grabbed exactly, and the steps grab fewer
                   pixels than the same steps under polling alone
  hooks-ring       the ring hook library reports them through the shared record, polling off
  engine           the duplication engine (Wine shown as Windows 10): start-up takes it, a window move
                   written as a copy record reaches a viewer as CopyRect
  engine-short     a change buffer shorter than the ring is refused; the start-up falls back to polling
  input-filters    with local input disabled, the hook library's filters swallow the keys and clicks of
                   the X display's own devices while a viewer's injected ones still reach the scene

Usage: ivnc_change_reports.py CASE --runner EXE --engine-runner EXE --scene EXE --companions DIR
                              --rfb-client PY [--viewer PROGRAM] -- EMULATOR...
"""

import copy
import os
import re
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ivnc_server_peer as peer  # noqa: E402
import ivnc_viewer_picture as picture  # noqa: E402

check = peer.check
Failure = peer.Failure

GRAB = re.compile(r"grab (\d+) pixels in (\d+) rects within (-?\d+),(-?\d+),(-?\d+),(-?\d+), (\d+) in all")
# what Wine tells the engine runner it runs on
ENGINE_VERSION_KEY = "HKCU\\Software\\Wine\\AppDefaults\\ivnc-engine-runner.exe"
COMMAND_BOUND = 120
# change detection without any polling
NO_POLLING = ["--poll-full-screen", "0", "--poll-foreground", "0", "--poll-under-cursor", "0"]
# block 2 of the scene's top row, on the screen (IvncScene.h: the window at 64, 48, blocks of 64)
BLOCK_2 = (64 + 2 * 64, 48, 64 + 3 * 64, 48 + 64)
# its colour as the scene starts (IvncScene.h: BlockColours)
BLOCK_2_COLOUR = "0000ff"


def companions(options, folder):
    path = os.path.join(options.companions, folder)
    check(os.path.isdir(path), f"no companion folder {path}")
    return ["--program-directory", "Z:" + path.replace("/", "\\")]


def grabs(server, since=0):
    """The grab trace lines of the runner's log from the index on, as tuples."""
    server.runner.drain()
    found = []
    for line in server.runner.lines[since:]:
        match = GRAB.search(line) if line.startswith("log ") else None
        if match:
            found.append(tuple(int(value) for value in match.groups()))
    return found


def grabbed_in_all(server):
    trace = grabs(server)
    return trace[-1][6] if trace else 0


def wait_log(server, text, what):
    check(server.runner.wait_log(text), f"{what}: no log line with {text!r}:\n" + "\n".join(server.runner.lines[-80:]))


class Session:
    """The scene, a serving runner with the given options, and viewers that have shown the first picture."""

    def __init__(self, options, work, extra, environment=None, runner=None, viewers=("raw", "copyrect hextile")):
        self.scene = picture.Scene(options, work)
        self.server = None
        self.viewers = []
        served = copy.copy(options)
        if runner:
            served.runner = runner
        self.server = peer.Serving(served, ["--desktop", "real", *extra], environment)
        self.scene.step(f"park {self.scene.width - 8} {self.scene.height - 8}", r"^done park ")
        for name, encodings, format_name in picture.VIEWERS:
            if name in viewers:
                self.viewers.append(picture.Viewer(options, self.server.port, name, encodings, format_name, work))
        self.by_name = {viewer.name: viewer for viewer in self.viewers}

    def converge(self, what):
        picture.converge(self.viewers, self.scene.grab(), what)

    def close(self):
        picture.stop_all(self.scene, self.server, [viewer.program for viewer in self.viewers])


def scene_steps(session):
    """The steps both change-detection runs take (hooks_case takes them too, with a look at the first
    block's grab): a block, a move along x, another block; the pixels the server grabbed for them."""
    start = grabbed_in_all(session.server)
    session.scene.step("block 2 20c040", r"^done block ")
    session.converge("a block redrawn")
    session.scene.step("move 200 48", r"^done move ")
    session.converge("the window moved")
    session.scene.step("block 5 c02040", r"^done block ")
    session.converge("another block redrawn")
    return grabbed_in_all(session.server) - start


def log_index(server, text, after, what):
    """The index of the first runner line after the index that holds the text, waiting for it."""
    deadline = time.monotonic() + peer.STEP_BOUND
    while True:
        server.runner.drain()
        for index in range(after + 1, len(server.runner.lines)):
            if text in server.runner.lines[index]:
                return index
        check(time.monotonic() < deadline, f"{what}: no log line with {text!r} after line {after}:\n"
              + "\n".join(server.runner.lines[after + 1:][-80:]))
        time.sleep(0.1)


def settle(session):
    """Waits until what the viewers' set-up asked of the server is done, so that the next step's grabs
    are that step's alone: a viewer's change of encodings repaints every window and asks for the whole
    screen, and both can land late on a loaded machine. Each viewer sends a non-incremental request of a
    pixel of its own, which the server reads after the viewer's set-up and logs; the capture loop takes
    the later of the two requests and grabs; the scene then repaints a block as it is, which paints
    whatever the windows' repaint left."""
    server = session.server
    server.runner.drain()
    start = len(server.runner.lines) - 1
    requested = start
    for index, viewer in enumerate(session.viewers):
        viewer.program.say(f"request {index} 0 1 1")
        viewer.program.expect(r"^request sent$")
    for index, _ in enumerate(session.viewers):
        requested = max(requested, log_index(server, f"full screen update requested for {index},0 1x1", start,
                                             "the viewers' requests"))
    taken = log_index(server, "full screen update taken", requested, "the capture loop")
    log_index(server, "grab ", taken, "the whole screen's grab")
    server.runner.drain()
    painted = len(server.runner.lines) - 1
    session.scene.step(f"block 2 {BLOCK_2_COLOUR}", r"^done block ")
    log_index(server, "grab ", painted, "the grab of the block repainted as it was")


def hooks_case(options, folder, installed):
    with tempfile.TemporaryDirectory(prefix="ivnc-hooks-") as work:
        session = Session(options, work, companions(options, folder) + NO_POLLING)
        try:
            wait_log(session.server, installed, "the hooks")
            session.converge("the first picture")
            settle(session)
            start = grabbed_in_all(session.server)
            before = len(session.server.runner.lines)
            session.scene.step("block 2 20c040", r"^done block ")
            session.converge("a block redrawn")
            # the block's paint is grabbed as it is, and nothing of the whole screen is
            trace = grabs(session.server, before)
            screen = session.scene.width * session.scene.height
            said = "\n".join(session.server.runner.lines[before:])
            check(any(entry[0] == 64 * 64 and entry[2:6] == BLOCK_2 for entry in trace),
                  f"no grab of the block {BLOCK_2} alone: {trace}; the server said:\n{said}")
            check(all(entry[0] < screen for entry in trace),
                  f"the whole screen was grabbed: {trace}; the server said:\n{said}")
            session.scene.step("move 200 48", r"^done move ")
            session.converge("the window moved")
            session.scene.step("block 5 c02040", r"^done block ")
            session.converge("another block redrawn")
            hooked = grabbed_in_all(session.server) - start
        finally:
            session.close()
    return hooked


def case_hooks_messages(options):
    with tempfile.TemporaryDirectory(prefix="ivnc-polling-") as work:
        session = Session(options, work, [])
        try:
            session.converge("the first picture under polling")
            polled = scene_steps(session)
        finally:
            session.close()
    hooked = hooks_case(options, "messages", "set hooks OK")
    print(f"grabbed pixels: {hooked} with the hook library, {polled} under polling")
    check(hooked < polled, f"the hook library grabbed {hooked} pixels, polling alone {polled}")


def case_hooks_ring(options):
    hooks_case(options, "ring", "set SC hooks OK")


def engine_session(options, work, environment=None):
    subprocess.run(["wine", "reg", "add", ENGINE_VERSION_KEY, "/v", "Version", "/d", "win10", "/f"],
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=COMMAND_BOUND, check=True)
    return Session(options, work, companions(options, "engine") + ["--enable-driver", "1"],
                   dict(os.environ, **(environment or {})), options.engine_runner)


def case_engine(options):
    with tempfile.TemporaryDirectory(prefix="ivnc-engine-") as work:
        session = engine_session(options, work)
        try:
            wait_log(session.server, "Driver Used", "the engine's start")
            session.converge("the first picture")
            session.scene.step("block 2 20c040", r"^done block ")
            session.converge("a block redrawn")
            viewer = session.by_name["copyrect hextile"]
            before = int(viewer.counts()["copyrect"])
            session.scene.step("move 200 48", r"^done move ")
            session.server.runner.expect(r"^engine copy ")
            session.converge("the window moved")
            after = int(viewer.counts()["copyrect"])
            check(after > before, f"the move reached the viewer without a CopyRect: {before} then {after}")
            check(session.by_name["raw"].counts()["copyrect"] == "0", "a viewer without CopyRect got one")
        finally:
            session.close()


def case_engine_short(options):
    with tempfile.TemporaryDirectory(prefix="ivnc-engine-short-") as work:
        session = engine_session(options, work, {"IVNC_TEST_ENGINE_CHANGE_BYTES": "4096"})
        try:
            wait_log(session.server, "change buffer of 4096 bytes refused", "the short change buffer")
            wait_log(session.server, "Using non driver mode", "the fall-back")
            check(not session.server.runner.log_lines("Driver Used"), "the short change buffer was used")
            session.converge("the first picture without the engine")
            session.scene.step("block 2 20c040", r"^done block ")
            session.converge("a block redrawn without the engine")
        finally:
            session.close()


def xdotool(*arguments):
    subprocess.run(["xdotool", *arguments], stdin=subprocess.DEVNULL, timeout=COMMAND_BOUND, check=True)


def inputs(scene):
    found = scene.step("inputs", r"^inputs keys=(\d+) clicks=(\d+)$")
    return int(found.group(1)), int(found.group(2))


def wait_inputs(scene, wanted, what):
    deadline = time.monotonic() + peer.STEP_BOUND
    while True:
        seen = inputs(scene)
        if seen == wanted:
            return
        check(time.monotonic() < deadline and seen[0] <= wanted[0] and seen[1] <= wanted[1],
              f"{what}: the scene counted (keys, clicks) {seen}, not {wanted}")
        time.sleep(0.1)


def case_input_filters(options):
    with tempfile.TemporaryDirectory(prefix="ivnc-filters-") as work:
        scene = picture.Scene(options, work)
        server = None
        try:
            x, y = 64 + 100, 48 + 200
            # the display's own devices reach the scene while no filter is set
            xdotool("mousemove", str(x), str(y), "click", "1")
            xdotool("key", "a")
            wait_inputs(scene, (1, 1), "local input without filters")

            server = peer.Serving(options, ["--desktop", "real", "--inputs", "1", "--local-inputs-disabled", "1",
                                            *companions(options, "messages")])
            viewer, client_id = server.session()
            server.wait_state(client_id, {})
            wait_log(server, "set hooks OK", "the hooks")
            expected = (1, 1)
            for round_number in range(2):
                xdotool("mousemove", str(x), str(y), "click", "1")
                xdotool("key", "a")
                # the viewer's click and key, injected: they must arrive, the local ones before them not
                for mask in (1, 0):
                    viewer.step(("send", struct.pack(">BBHH", 5, mask, x, y)))
                for down in (1, 0):
                    viewer.step(("send", struct.pack(">BBxxI", 4, down, ord("b"))))
                expected = (expected[0] + 1, expected[1] + 1)
                wait_inputs(scene, expected, f"round {round_number + 1} with the filters on")
            viewer.close()
            server.stop()
            server = None
            print("input filters passed")
        finally:
            picture.stop_all(scene, server)


CASES = peer.cases_in(globals())


def add_arguments(parser):
    parser.add_argument("--runner", required=True)
    parser.add_argument("--engine-runner", required=True)
    parser.add_argument("--scene", required=True)
    parser.add_argument("--companions", required=True)
    parser.add_argument("--rfb-client", required=True)
    parser.add_argument("--viewer")


def main():
    return peer.run_case_program(__doc__, CASES, add_arguments, picture.find_viewer_probe)


if __name__ == "__main__":
    sys.exit(main())
