#!/usr/bin/env python3
"""The Linux side of the key injection tests under Wine.

Each case starts ivnc-key-sink (a focused window that logs what reaches it) and then ivnc-input-driver
with the case's operations, both through the emulator given after "--", and compares what the sink's
low-level keyboard hook saw (virtual key, press or release, extended bit), the characters its window got
and what the driver printed with what the case expects. The keyboard of a Wine prefix is one for all its
programs: before each case a driver run lifts held modifiers and turns Caps Lock off.

The cases named rfb-CASE type the same keys from a viewer instead: the integrated VNC server runs in
ivnc-server-runner, and ivnc-rfb-keys of the Linux build (TALVO_LINUX_BUILD_DIR) sends them with
LibVNCClient's SendKeyEvent. The sink must then see what the driver's case expects.

Usage: ivnc_input_peer.py CASE --sink EXE --driver EXE --helper EXE [--runner EXE] -- EMULATOR...
       ivnc_input_peer.py --list | --list-rfb
"""

import argparse
import os
import queue
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

# bounds (seconds): a Wine program takes a few seconds to start on a loaded machine
START_BOUND = 90
RUN_BOUND = 90
POLL = 0.05

ALT, CTRL, SHIFT, LSHIFT, RSHIFT, LCTRL, RCTRL, PACKET = 0x12, 0x11, 0x10, 0xA0, 0xA1, 0xA2, 0xA3, 0xE7


def down(vk, ext=0):
    return ("down", vk, ext)


def up(vk, ext=0):
    return ("up", vk, ext)


def tap(vk, ext=0):
    return [down(vk, ext), up(vk, ext)]


def key(keysym):
    return [f"key:{keysym:X}:1", f"key:{keysym:X}:0"]


def alt_numpad(code):
    events = [down(ALT)] + tap(0x60)
    for digit in (code // 100, code // 10 % 10, code % 10):
        events += tap(0x60 + digit)
    return events + [up(ALT)]


# name: (operations, hook events, characters (a list, or a tuple of the lists allowed), driver output)
# Wine does not compose Alt and number pad digits into a character: where the translator types that way,
# the character may be missing. Wine keeps a right Shift press as the left Shift's state: the modifier
# cases hold the other keys.
CASES = {
    "dead-acute-e": (
        key(0xFE51) + key(0x65),
        alt_numpad(0xE9) + [up(0x45)],
        ([], ["00E9"]), []),
    "dead-grave-b": (
        key(0xFE50) + key(0x62) + key(0x65),
        tap(0x42) + tap(0x45),
        ["0062", "0065"], []),
    "dead-grave-return-keeps-it": (
        key(0xFE50) + key(0xFF0D) + key(0x61),
        tap(0x0D) + alt_numpad(0xE0) + [up(0x41)],
        (["000D"], ["000D", "00E0"]), []),
    "dead-key-alone": (
        key(0xFE51) + key(0xFE57),
        [], [], []),
    "caps-lock-a-and-1": (
        ["vk:14:0", "vk:14:2"] + key(0x61) + key(0x31) + key(0x41) + ["vk:14:0", "vk:14:2"],
        tap(0x14) + [down(SHIFT), down(0x41), up(SHIFT), up(0x41)] + tap(0x31) + tap(0x41) + tap(0x14),
        ["0061", "0031", "0041"], []),
    "shift-held-1-and-space": (
        ["key:FFE1:1"] + key(0x31) + key(0x20) + key(0x21) + ["key:FFE1:0"],
        [down(SHIFT), up(LSHIFT), down(0x31), down(LSHIFT), up(0x31)] + tap(0x20) + tap(0x31) + [up(SHIFT)],
        ["0031", "0020", "0021"], []),
    "right-control-and-shift": (
        key(0xFFE4) + key(0xFFE2) + key(0xFFE3),
        tap(CTRL, 1) + tap(RSHIFT) + tap(CTRL),
        [], []),
    "unicode-on": (
        ["options:0:1"] + key(0x010003B1) + key(0x07E1) + key(0x08A6) + key(0xFFE5) + key(0x0101F600),
        tap(PACKET) + tap(PACKET) + [down(PACKET), down(PACKET), up(PACKET), up(PACKET)],
        ["03B1", "03B1", "D83D", "DE00"], []),
    "unicode-off": (
        ["options:0:0"] + key(0x010003B1) + key(0x07E1) + key(0x0101F600),
        [], [], []),
    "release-modifiers": (
        ["vk:A3:1", "vk:A4:0", "vk:A0:0", "release-modifiers", "release-modifiers"],
        [down(RCTRL, 1), down(0xA4), down(LSHIFT), up(LSHIFT), up(0xA4), up(RCTRL, 1)],
        [], []),
    "release-modifiers-none-held": (
        ["release-modifiers"],
        [], [], []),
    "ctrl-alt-delete": (
        ["sas-create", "vk:11:0", "vk:12:0", "key:FFFF:1", "sas-check", "key:FFFF:0", "key:FF9F:1", "sas-check",
         "key:FF9F:0", "sas-check", "vk:12:2", "vk:11:2"],
        [down(CTRL), down(ALT), up(0x2E, 1), up(0x2E), up(ALT), up(CTRL)],
        [], ["sas set", "sas set", "sas clear"]),
    "ctrl-alt-delete-without-event": (
        ["vk:11:0", "vk:12:0", "key:FFFF:1", "key:FFFF:0", "vk:12:2", "vk:11:2", "sas-check"],
        [down(CTRL), down(ALT), up(0x2E, 1), up(ALT), up(CTRL)],
        [], ["sas clear"]),
    "delete-alone": (
        ["sas-create"] + key(0xFFFF) + ["sas-check"],
        tap(0x2E, 1),
        [], ["sas clear"]),
    "japanese-backslash": (
        ["options:1:0"] + key(0x5C),
        tap(0xE2),
        None, []),
    # Wine reports Windows 10 to the driver: the helper is never started, keys go to keybd_event
    "helper-on-windows-10": (
        ["helper-start:{helper_folder}", "helper-state", "vk:A2:0"] + key(0x61) + ["vk:A2:2"],
        [down(LCTRL), down(0x41), up(0x41), up(LCTRL)],
        None, ["helper connected 0"]),
}

# what the driver lifts and turns off before each case
NORMALISE = ["release-modifiers", "caps:0"]

# the keysym of F24, whose release ends the sink
END_KEYSYM = 0xFFD5
RFB_PASSWORD = "k3ys1nk"


def viewer_keys(operations):
    """The case's operations as ivnc-rfb-keys arguments and the runner's input options; None when the
    case needs what a viewer cannot send (virtual keys, the driver's own steps)."""
    # both flags off at the start, as for the driver
    keys, options = [], ["--japanese", "0", "--unicode", "0"]
    for operation in operations:
        kind, *values = operation.split(":")
        if kind == "key":
            keys.append(f"{values[0]}:{values[1]}")
        elif kind == "options":
            options += ["--japanese", values[0], "--unicode", values[1]]
        else:
            return None
    return keys, options


RFB_CASES = [name for name, (operations, *_) in CASES.items() if viewer_keys(operations)]


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def hook_events(lines):
    events = []
    for line in lines:
        found = re.match(r"ll (down|up) vk=([0-9A-F]+) scan=[0-9A-F]+ ext=(\d) injected=(\d)", line)
        if found:
            check(found.group(4) == "1", f"a key the sink saw was not injected: {line}")
            events.append((found.group(1), int(found.group(2), 16), int(found.group(3))))
    return events


def show(events):
    return " ".join(f"{kind}:{vk:02X}{'e' if ext else ''}" for kind, vk, ext in events)


def run_driver(emulator, driver, operations):
    result = subprocess.run(emulator + [driver] + operations, stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=RUN_BOUND)
    output = result.stdout.decode("utf-8", "replace").replace("\r", "")
    check(result.returncode == 0, f"the driver failed ({result.returncode}): {output}"
          + result.stderr.decode("utf-8", "replace"))
    return [line for line in output.split("\n") if line and not line.startswith("wine")]


class Runner:
    """ivnc-server-runner serving viewers on a free port; its output read line by line."""

    def __init__(self, arguments, options):
        self._lines = queue.Queue()
        for _ in range(5):
            with socket.socket() as probe:
                probe.bind(("127.0.0.1", 0))
                self.port = probe.getsockname()[1]
            self.process = subprocess.Popen(arguments.emulator + [arguments.runner, "serve", str(self.port), "--password",
                                                                  RFB_PASSWORD, *options],
                                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            threading.Thread(target=self._read, daemon=True).start()
            served = self.expect(r"^serving (\d) screen")
            if served.group(1) == "1":
                return
            self.stop()
        raise Failure("the server could not serve on a free port")

    def _read(self):
        for raw in self.process.stdout:
            self._lines.put(raw.decode("utf-8", "replace").rstrip("\r\n"))
        self._lines.put(None)

    def expect(self, pattern):
        deadline = time.monotonic() + START_BOUND
        seen = []
        while True:
            try:
                line = self._lines.get(timeout=max(deadline - time.monotonic(), 0.01))
            except queue.Empty:
                line = None
            check(line is not None, f"the runner gave no line matching {pattern!r}:\n" + "\n".join(seen))
            seen.append(line)
            found = re.search(pattern, line)
            if found:
                return found

    def stop(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.write(b"quit\n")
                self.process.stdin.close()
            except OSError:
                pass
            try:
                self.process.wait(timeout=RUN_BOUND)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def rfb_keys_program():
    program = os.path.join(os.environ.get("TALVO_LINUX_BUILD_DIR", ""), "tests", "bin", "ivnc-rfb-keys")
    check(os.environ.get("TALVO_LINUX_BUILD_DIR") and os.access(program, os.X_OK),
          f"no Linux ivnc-rfb-keys at {program!r}: build the Linux tree (scripts/build.sh ivnc-rfb-keys) and set "
          "TALVO_LINUX_BUILD_DIR")
    return program


def type_from_viewer(arguments, operations):
    """Types the case's keys, then the end key, from a LibVNCClient viewer; returns no driver output."""
    keys, options = viewer_keys(operations)
    program = rfb_keys_program()
    runner = Runner(arguments, options)
    try:
        end = [f"{END_KEYSYM:X}:1", f"{END_KEYSYM:X}:0"]
        result = subprocess.run([program, "127.0.0.1", str(runner.port), RFB_PASSWORD, *keys, *end],
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=RUN_BOUND)
        output = result.stdout.decode("utf-8", "replace")
        check(result.returncode == 0 and f"sent {len(keys) + 2}" in output,
              f"the viewer failed ({result.returncode}): {output}" + result.stderr.decode("utf-8", "replace"))
    finally:
        runner.stop()
    return []


def run_case(name, arguments):
    via_viewer = name.startswith("rfb-")
    operations, expected_events, expected_chars, expected_output = CASES[name[len("rfb-"):] if via_viewer else name]
    if via_viewer:
        # the driver's own output does not come from a viewer
        expected_output = []
    emulator = arguments.emulator
    run_driver(emulator, arguments.driver, NORMALISE)
    with tempfile.TemporaryDirectory() as folder:
        log = os.path.join(folder, "sink.log")
        helper_log = os.path.join(folder, "helper.log")
        shutil.copy(arguments.helper, os.path.join(folder, "uvnckeyboardhelper.exe"))
        os.environ["IVNC_HELPER_LOG"] = windows_path(helper_log)
        operations = [operation.replace("{helper_folder}", windows_path(folder)) for operation in operations]
        sink = subprocess.Popen(emulator + [arguments.sink, windows_path(log)], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        try:
            line = b""
            deadline = time.monotonic() + START_BOUND
            while b"ready" not in line:
                check(time.monotonic() < deadline, "the sink did not become the foreground window")
                line = sink.stdout.readline()
                check(line != b"" or sink.poll() is None, "the sink ended before it was ready")
            if via_viewer:
                output = type_from_viewer(arguments, operations)
            else:
                output = run_driver(emulator, arguments.driver, operations + ["end"])
            deadline = time.monotonic() + RUN_BOUND
            lines = []
            while True:
                with open(log, encoding="ascii") as file:
                    lines = file.read().splitlines()
                if "end" in lines:
                    break
                check(time.monotonic() < deadline, "the sink did not see the end key; its log:\n" + "\n".join(lines))
                time.sleep(POLL)
            sink.wait(timeout=RUN_BOUND)
        finally:
            if sink.poll() is None:
                # ending Wine's launcher leaves the Windows process running, holding ctest's output pipe
                subprocess.run(emulator + ["taskkill", "/f", "/im", os.path.basename(arguments.sink)],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               timeout=RUN_BOUND, check=False)
                sink.kill()
                sink.wait()
        check(not os.path.exists(helper_log), "a keyboard helper was started")
    events = hook_events(lines)
    check(events == expected_events, f"keys: expected {show(expected_events)}, got {show(events)}")
    chars = [line.split()[1] for line in lines if line.startswith("char ")]
    if expected_chars is not None:
        allowed = expected_chars if isinstance(expected_chars, tuple) else (expected_chars,)
        check(chars in list(allowed), f"characters: expected {' or '.join(map(str, allowed))}, got {chars}")
    check(output == expected_output, f"driver output: expected {expected_output}, got {output}")


def main():
    if sys.argv[1:] == ["--list"]:
        print("\n".join(CASES))
        return 0
    if sys.argv[1:] == ["--list-rfb"]:
        print("\n".join(RFB_CASES))
        return 0
    own, emulator = sys.argv[1:], []
    if "--" in own:
        emulator = own[own.index("--") + 1:]
        own = own[:own.index("--")]
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(list(CASES) + [f"rfb-{name}" for name in RFB_CASES]))
    parser.add_argument("--sink", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--helper", required=True)
    parser.add_argument("--runner", help="ivnc-server-runner, for the rfb- cases")
    arguments = parser.parse_args(own)
    arguments.emulator = emulator
    try:
        run_case(arguments.case, arguments)
    except (Failure, subprocess.TimeoutExpired) as failure:
        print(f"{arguments.case}: {failure}")
        return 1
    print(f"{arguments.case}: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
