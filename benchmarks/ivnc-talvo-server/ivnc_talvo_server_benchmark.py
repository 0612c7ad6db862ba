#!/usr/bin/env python3
"""Frames per second of consoles through talvo-server.exe under Wine, which serves the integrated VNC
server's capture of a scene that keeps repainting, and the CPU time talvo-server.exe takes meanwhile; for
1 and 8 viewers (talvo-console-driver connections of the Linux build, as remote views). Prints one line per run.
Run by run.sh, which makes the display and the Wine prefix; not a test.

Usage: ivnc_talvo_server_benchmark.py --top DIR --seconds N -- EMULATOR...
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

COLOURS = ["20c040", "c04020", "4020c0", "c0c020"]


def process_cpu_seconds(name):
    """User and system time of each Linux process that runs the Windows program NAME, by pid."""
    ticks = os.sysconf("SC_CLK_TCK")
    times = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as file:
                if name.encode() not in file.read():
                    continue
            with open(f"/proc/{pid}/stat") as file:
                fields = file.read().rsplit(")", 1)[1].split()
            times[pid] = (int(fields[11]) + int(fields[12])) / ticks
        except OSError:
            continue
    return times


class Animation:
    """The scene repaints one of its blocks after the other, as fast as the screen takes it."""

    def __init__(self, scene):
        self.scene = scene
        self.steps = 0
        self.running = True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while self.running:
            self.scene.step(f"block {self.steps % 8} {COLOURS[self.steps % len(COLOURS)]}", r"^done block ")
            self.steps += 1

    def stop(self):
        self.running = False
        self.thread.join(timeout=60)


def measure(rig, computer, viewers, seconds):
    command = []
    for _ in range(viewers):
        command += ["--computer", computer]
    hold = str(seconds * 1000)
    before = process_cpu_seconds("talvo-server.exe")
    started = time.monotonic()
    code, output = rig.run_console(computer, *command[2:], "--realtime", "--frames", "--hold", hold)
    elapsed = time.monotonic() - started
    after = process_cpu_seconds("talvo-server.exe")
    # the processes that ran the whole time: Wine's short-lived helpers come and go
    used = sum(after[pid] - before[pid] for pid in after if pid in before)
    counts = [(int(found.group(1)), int(found.group(2)))
              for found in re.finditer(r"^frames \S+ (\d+) (\d+) ms$", output, re.MULTILINE)]
    if code != 0 or len(counts) != viewers:
        raise RuntimeError(f"the console failed ({code}):\n{output}")
    rates = [frames * 1000.0 / ms for frames, ms in counts]
    return rates, used / elapsed


def measure_direct(peer, options, viewers, seconds, encodings):
    """LibVNCClient viewers straight at the plugin's server (ivnc-plugin-runner), without talvo-server."""
    password = "pa55w0rd"
    port = peer.free_port()
    runner = peer.Program(options.emulator, [options.runner, "Z:" + options.plugin.replace("/", "\\"), str(port), password],
                          "ivnc-plugin-runner")
    probes = []
    try:
        peer.wait_listening(port, runner)
        for _ in range(viewers):
            probes.append(peer.Program([], [options.probe, str(port), password, encodings, "--format", "888"],
                                       "ivnc-viewer-probe"))
        for probe in probes:
            probe.expect(r"^connected ", peer.START_BOUND)

        def updates():
            counts = []
            for probe in probes:
                probe.say("counts")
                counts.append(int(probe.expect(r"^counts updates=(\d+) ").group(1)))
            return counts

        before_cpu = process_cpu_seconds("ivnc-plugin-runner.exe")
        before = updates()
        started = time.monotonic()
        time.sleep(seconds)
        after = updates()
        elapsed = time.monotonic() - started
        after_cpu = process_cpu_seconds("ivnc-plugin-runner.exe")
        used = sum(after_cpu[pid] - before_cpu[pid] for pid in after_cpu if pid in before_cpu)
        return [(b - a) / elapsed for a, b in zip(before, after)], used / elapsed
    finally:
        for probe in probes:
            probe.stop()
        runner.stop()


def main():
    split = sys.argv.index("--")
    parser = argparse.ArgumentParser()
    parser.add_argument("--top", required=True)
    parser.add_argument("--seconds", type=int, default=15)
    options = parser.parse_args(sys.argv[1:split])
    options.emulator = sys.argv[split + 1:]
    top = options.top
    options.server = os.path.join(top, "build-win64", "bin", "talvo-server.exe")
    options.scene = os.path.join(top, "build-win64", "tests", "ivnc-scene.exe")
    options.runner = os.path.join(top, "build-win64", "tests", "ivnc-plugin-runner.exe")
    options.plugin = os.path.join(top, "build-win64", "bin", "plugins", "integrated-vnc-server.dll")
    options.probe = os.path.join(os.environ.get("TALVO_LINUX_BUILD_DIR", ""), "tests", "bin", "ivnc-viewer-probe")
    sys.path.insert(0, os.path.join(top, "plugins", "integrated-vnc-server", "tests"))
    sys.path.insert(0, os.path.join(top, "tests", "win64"))
    import ivnc_server_peer as peer
    import ivnc_viewer_picture as picture
    import ivnc_talvo_server_end_to_end as rig_module
    rig_module.peer = peer
    rig_module.picture = picture

    with tempfile.TemporaryDirectory(prefix="ivnc-talvo-server-benchmark-") as work:
        rig = rig_module.Rig(options, work)
        rig.make_keys()
        port = peer.free_port()
        rig.configure(port)
        scene = server = animation = None
        try:
            scene = picture.Scene(options, work)
            scene.step(f"park {scene.width - 8} {scene.height - 8}", r"^done park ")
            server = rig_module.start_server(options, rig_module.FIRST_SESSION)
            computer = f"127.0.0.1:{port + rig_module.FIRST_SESSION}"
            peer.wait_listening(port + rig_module.FIRST_SESSION, server, rig_module.BOUND)
            animation = Animation(scene)
            print(f"screen {scene.width}x{scene.height}, scene 512x320 repainting a 64x64 block per step")
            for viewers in (1, 8):
                steps = animation.steps
                rates, cpu = measure(rig, computer, viewers, options.seconds)
                steps = animation.steps - steps
                print(f"integrated VNC server under Wine, {viewers} viewer(s): frames/s per viewer "
                      f"min {min(rates):.1f} mean {sum(rates) / len(rates):.1f} max {max(rates):.1f}; "
                      f"talvo-server.exe CPU {cpu * 100:.0f} % of one core; scene steps {steps}")
            server.stop()
            server = None
            for viewers in (1, 8):
                for name, encodings in (("Raw", "0"), ("Hextile", "5")):
                    steps = animation.steps
                    rates, cpu = measure_direct(peer, options, viewers, options.seconds, encodings)
                    steps = animation.steps - steps
                    print(f"integrated VNC server alone (plugin runner), {viewers} LibVNCClient viewer(s), {name}: "
                          f"updates/s per viewer min {min(rates):.1f} mean {sum(rates) / len(rates):.1f} "
                          f"max {max(rates):.1f}; runner CPU {cpu * 100:.0f} % of one core; scene steps {steps}")
        finally:
            if animation:
                animation.stop()
            if server:
                server.stop()
            if scene:
                scene.program.say("quit")
                scene.program.stop()
            rig.restore()
    return 0


if __name__ == "__main__":
    sys.exit(main())
