#!/usr/bin/env python3
"""Serving the captured screen (not a test): the integrated VNC server under Wine serves its desktop while
the scene program paints, alternately, a 256x256 block and the whole 1024x768 screen in a new colour
with lines of text;
one and then four LibVNCClient probes on Linux follow with Hextile, Zlib and Tight. For each the table
gives frames/s per viewer (each frame is waited for at every viewer before the next is painted), the
bytes/s the viewers read together, the median latency from the scene's answer that the paint reached the
screen to the probe's answer that it shows it, and the server's CPU (user + system seconds per second of
wall-clock time).

Usage: ivnc_serve.py --runner EXE --scene EXE --viewer PROGRAM --peer-dir DIR --rfb-client FILE [--frames N]
       -- EMULATOR...
(run.sh sets up the display and the Wine prefix and calls it.)
"""

import argparse
import os
import statistics
import tempfile
import sys
import time

FRAMES = 30
WIDTH, HEIGHT = 1024, 768
BLOCK = (384, 256, 256, 256)
ENCODINGS = [("hextile", "5"), ("zlib", "6"), ("tight", "7,-254")]
VIEWER_COUNTS = [1, 4]
TICKS = os.sysconf("SC_CLK_TCK")
# a frame not shown after this long is counted as missed and painted once more
MISS_BOUND = 10


def descendants(pid):
    """The process and all of its descendants (the emulator's wrapper, wine and the Windows process)."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
                children.setdefault(int(fields[1]), []).append(int(entry))
            except OSError:
                pass
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    return found


def cpu_seconds(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total / TICKS


def read_bytes(pid):
    with open(f"/proc/{pid}/io") as io:
        for line in io:
            if line.startswith("rchar:"):
                return int(line.split()[1])
    return 0


def measure(peer, options, port, server_pid, paint, encoding, count, frames):
    """The rows of one encoding and viewer count; paint(x, y, w, h, colour) returns once the frame is on
    the served screen."""
    viewers = [peer.Program([], [options.viewer, str(port), peer.PASSWORD, encoding, "--format", "888"],
                            f"probe {i}") for i in range(count)]
    try:
        for viewer in viewers:
            viewer.expect(r"^connected ", peer.START_BOUND)
        rows = {}
        for mode, (x, y, w, h) in (("256x256 block", BLOCK), ("full screen", (0, 0, WIDTH, HEIGHT))):
            # a first frame of this size, not measured: the viewers' requests and encoders settle
            colour = 0x204060
            for warm in (0x102030, 0x203040):
                paint(x, y, w, h, warm)
                for viewer in viewers:
                    viewer.say(f"await {x + w // 2} {y + h // 2} {warm:06x}")
                    viewer.expect(r"^seen ", 60)
            pids = descendants(server_pid)
            cpu_before = cpu_seconds(pids)
            bytes_before = sum(read_bytes(v.process.pid) for v in viewers)
            latencies = []
            misses = 0
            started = time.monotonic()
            for frame in range(frames):
                colour = 0x400000 + frame * 0x030507 & 0xffffff
                paint(x, y, w, h, colour)
                drawn = time.monotonic()
                for viewer in viewers:
                    viewer.say(f"await {x + w // 2} {y + h // 2} {colour:06x}")
                for viewer in viewers:
                    try:
                        viewer.expect(r"^seen ", MISS_BOUND)
                    except peer.Failure:
                        # a frame the viewer did not get: counted, painted once more, waited for again
                        misses += 1
                        paint(x, y, w, h, colour)
                        viewer.expect(r"^seen ", 60)
                    latencies.append(time.monotonic() - drawn)
            elapsed = time.monotonic() - started
            cpu = cpu_seconds(pids) - cpu_before
            read = sum(read_bytes(v.process.pid) for v in viewers) - bytes_before
            rows[mode] = (frames / elapsed, read / elapsed, statistics.median(latencies) * 1000, cpu / elapsed, misses)
        return rows
    finally:
        for viewer in viewers:
            if viewer.process.poll() is None:
                viewer.say("quit")
                viewer.finish()


def print_rows(server, name, count, rows):
    for mode, (fps, rate, latency, cpu, misses) in rows.items():
        print(f"| {server} | {name} | {count} | {mode} | {fps:.1f} | {rate / 1e3:.0f} kB/s | {latency:.0f} | {cpu:.2f} | "
              f"{misses} |",
              flush=True)


def main():
    split = sys.argv.index("--")
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--scene", required=True)
    parser.add_argument("--viewer", required=True)
    parser.add_argument("--peer-dir", required=True, help="the folder of ivnc_server_peer.py")
    parser.add_argument("--rfb-client", required=True, help="tests/support/rfb_client.py")
    parser.add_argument("--peer-server", required=True, help="talvo-ivnc-serve-peer")
    parser.add_argument("--frames", type=int, default=FRAMES)
    options = parser.parse_args(sys.argv[1:split])
    options.emulator = sys.argv[split + 1:]
    sys.path.insert(0, options.peer_dir)
    import ivnc_server_peer as peer

    scene = peer.Program(options.emulator, [options.scene, "--steps"], "ivnc-scene")
    scene.expect(r"^ready (\d+) (\d+)$", peer.START_BOUND)
    scene.say(f"park {WIDTH - 4} {HEIGHT - 4}")
    scene.expect(r"^done park ")
    def scene_paint(x, y, w, h, colour):
        scene.say(f"fill {x} {y} {w} {h} {colour:06x}")
        scene.expect(r"^done fill ")

    print("| server | encoding | viewers | change | frames/s per viewer | bytes/s (all viewers) | median latency ms | "
          "server CPU s/s | frames missed |")
    print("|---|---|---|---|---|---|---|---|---|")
    server = peer.Serving(options, ["--desktop", "real"])
    try:
        for name, encoding in ENCODINGS:
            for count in VIEWER_COUNTS:
                rows = measure(peer, options, server.port, server.runner.process.pid, scene_paint, encoding, count,
                               options.frames)
                print_rows("integrated (Wine)", name, count, rows)
    except peer.Failure:
        # the server's log for the one who looks into a failed run
        if os.environ.get("IVNC_SERVE_RUNNER_LOG"):
            with open(os.environ["IVNC_SERVE_RUNNER_LOG"], "w") as log:
                while not server.runner._queue.empty():
                    line = server.runner._queue.get_nowait()
                    if line is not None:
                        server.runner.lines.append(line)
                log.write("\n".join(server.runner.lines))
        raise
    finally:
        server.stop()

    # the peer: the same frames, grabbed by the scene program, loaded into LibVNCServer on Linux
    port = peer.free_port()
    server = peer.Program([], [options.peer_server, str(port), peer.PASSWORD, str(WIDTH), str(HEIGHT)],
                          "talvo-ivnc-serve-peer")
    server.expect(r"^serving ", peer.START_BOUND)
    with tempfile.TemporaryDirectory(prefix="ivnc-serve-") as work:
        grab = os.path.join(work, "frame.ppm")

        def peer_paint(x, y, w, h, colour):
            scene_paint(x, y, w, h, colour)
            scene.say(f"grab {grab}")
            scene.expect(r"^grabbed \S+ written ")
            server.say(f"load {grab} {x} {y} {w} {h}")
            server.expect(r"^loaded$")

        try:
            for name, encoding in ENCODINGS:
                for count in VIEWER_COUNTS:
                    rows = measure(peer, options, port, server.process.pid, peer_paint, encoding, count, options.frames)
                    print_rows("LibVNCServer (Linux)", name, count, rows)
        finally:
            server.say("quit")
            server.finish()
            scene.say("quit")
            scene.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
