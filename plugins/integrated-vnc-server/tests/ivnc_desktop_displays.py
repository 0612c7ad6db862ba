#!/usr/bin/env python3
"""Runs the desktop's capture test under Wine on X displays of several depths and sizes, the version
cases under several Windows versions that Wine is set to, and the desktop probe in Wine virtual desktops
(a mode change of one changes the screen of every program of the prefix, so none runs in the prefix the
other tests share).

Each display is an Xvfb of this run's own; all of them share one Wine prefix of this run's own (made
here, removed at the end), whose wineserver is restarted for each display so that Wine reads the new
display. The version cases change the prefix's Windows version with winecfg, which is why they cannot
run in the prefix that the other tests share. Exits 0 when every case passed.

Usage: ivnc_desktop_displays.py --capture EXE --format EXE --probe EXE --artefacts DIR -- EMULATOR...
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

# bounds (seconds)
DISPLAY_START_BOUND = 30
PREFIX_BOUND = 300
COMMAND_BOUND = 120
TEST_BOUND = 240
STOP_BOUND = 30

# name, Xvfb screens, expected bits per pixel, width, height, monitors
DISPLAYS = [
    ("24bit-1024", ["-screen", "0", "1024x768x24"], 32, 1024, 768, 1),
    ("24bit-1023", ["-screen", "0", "1023x767x24"], 32, 1023, 767, 1),
    ("16bit-1024", ["-screen", "0", "1024x768x16"], 16, 1024, 768, 1),
    ("16bit-1023", ["-screen", "0", "1023x767x16"], 16, 1023, 767, 1),
    # without RandR, which Wine would ask first and which sees one screen
    ("xinerama", ["+xinerama", "-extension", "RANDR", "-screen", "0", "800x600x24", "-screen", "1", "640x480x24"],
     32, 800, 600, 2),
]
# Wine's version setting (what winecfg -v writes); a 64-bit prefix names XP "winxp64"
VERSIONS = ["winxp64", "win7", "win81", "win10"]


# the desktop probe in a Wine virtual desktop: label, desktop, probe arguments, lines it must print, texts
# some line must hold, texts no line may hold
VIRTUAL_DESKTOPS = [
    # another desktop than "Default": no engine is tried, no hook window made, the start-up succeeds
    ("other-desktop", "IvncProbeDesk,640x480", ["startup", "--driver", "--application", "--no-scene"],
     ["round 1 result 0", "ready 1", "engine 0 notdefault 1 hookwindow 0",
      "settings driver=1 hook=1 pollfull=1 turbo=1 restore=0", "alive 0 disconnects 1"],
     ["no default desktop: IvncProbeDesk"], ["Try DDEngine", "Try Mirror Driver"]),
    # the mode change reaches the hook window: the bitmap is made again and the viewers get the new size;
    # the pixel format stayed, so neither the palette nor the local format is sent again. "Default" is a
    # virtual desktop only when the prefix starts as one (the registry's setting), not once it exists.
    ("resize", "Default,800x600", ["resize", "640", "480"],
     ["result 0", "before 800 600", "mode-change 0", "resized 1", "new-size 640 480 0", "after 640 480",
      "buffer 1228800", "palette 0 local-format 0"],
     ["++++Screensize changed", "bitmap dimensions are 640 x 480"], []),
]


class Failure(Exception):
    pass


def start_display(work, screens):
    """An Xvfb on a display it chooses itself; returns (process, display name)."""
    read_end, write_end = os.pipe()
    log = open(os.path.join(work, "xvfb.log"), "ab")
    process = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp"] + screens,
                               pass_fds=(write_end,), stdout=log, stderr=log)
    os.close(write_end)
    deadline = time.monotonic() + DISPLAY_START_BOUND
    number = b""
    with os.fdopen(read_end, "rb") as reader:
        while time.monotonic() < deadline:
            chunk = reader.read(16)
            if not chunk:
                break
            number += chunk
            if b"\n" in number:
                break
    if not number.strip():
        process.kill()
        raise Failure(f"Xvfb {' '.join(screens)} did not start")
    return process, ":" + number.decode().strip()


def stop_display(process):
    process.terminate()
    try:
        process.wait(STOP_BOUND)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def run_logged(command, env, bound, log_path):
    """Runs a command with its output in a file: the wineserver and the prefix's services that Wine starts
    in the background keep any pipe open, so a pipe would never end."""
    with open(log_path, "wb") as log:
        code = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                              timeout=bound).returncode
    with open(log_path, "rb") as log:
        return code, log.read().decode(errors="replace")


def run(command, env, bound, description):
    code, output = run_logged(command, env, bound, os.path.join(os.path.dirname(env["WINEPREFIX"]), "step.log"))
    if code != 0:
        raise Failure(f"{description} failed ({code}):\n{output}")


def stop_wineserver(env):
    for option in ("-k", "-w"):
        subprocess.run(["wineserver", option], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=STOP_BOUND)


def start_prefix(env, first):
    if first:
        run(["wineboot", "-i"], env, PREFIX_BOUND, "wineboot")
        run(["wine", "reg", "add", "HKCU\\Software\\Wine\\WineDbg", "/v", "ShowCrashDialog", "/t", "REG_DWORD",
             "/d", "0", "/f"], env, COMMAND_BOUND, "turning off the crash dialog")
        run(["wineserver", "-w"], env, PREFIX_BOUND, "waiting for the prefix set-up")
    run(["wineserver", "-p"], env, COMMAND_BOUND, "starting the wineserver")
    run(["wine", "cmd.exe", "/c", "exit"], env, COMMAND_BOUND, "starting the prefix's services")


def run_virtual_desktop(arguments, env, work, case):
    """Starts the probe in a Wine virtual desktop, waits for its report file to end, ends the wineserver
    (and with it the desktop, which stays while its window does) and checks the report."""
    label, desktop, probe_arguments, lines, texts, absent = case
    name, size = desktop.split(",")
    if name == "Default":
        stop_wineserver(env)
        run(["wine", "reg", "add", "HKCU\\Software\\Wine\\Explorer", "/v", "Desktop", "/d", name, "/f"], env,
            COMMAND_BOUND, "making the default desktop a virtual one")
        run(["wine", "reg", "add", "HKCU\\Software\\Wine\\Explorer\\Desktops", "/v", name, "/d", size, "/f"], env,
            COMMAND_BOUND, "setting the virtual desktop's size")
        stop_wineserver(env)
        start_prefix(env, False)
    report = os.path.join(work, label + ".txt")
    case_env = dict(env)
    case_env["IVNC_PROBE_OUT"] = "Z:" + report.replace("/", "\\")
    probe = "Z:" + os.path.abspath(arguments.probe).replace("/", "\\")
    # the probe is no Qt Test: it writes its report itself
    emulator = [part for part in arguments.emulator if part != "--qttest"]
    command = emulator + ["explorer.exe", "/desktop=" + desktop, probe] + probe_arguments
    with open(os.path.join(work, label + ".log"), "wb") as log:
        process = subprocess.Popen(command, env=case_env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        output = []
        deadline = time.monotonic() + TEST_BOUND
        while time.monotonic() < deadline:
            if os.path.exists(report):
                with open(report, "rb") as reader:
                    output = reader.read().decode(errors="replace").splitlines()
                if "end" in output:
                    break
            time.sleep(0.2)
        stop_wineserver(env)
        try:
            process.wait(STOP_BOUND)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    if name == "Default":
        run(["wine", "reg", "delete", "HKCU\\Software\\Wine\\Explorer", "/v", "Desktop", "/f"], env, COMMAND_BOUND,
            "making the default desktop a real one again")
        stop_wineserver(env)
    missing = [line for line in lines + ["end"] if line not in output]
    missing += [text for text in texts if not any(text in line for line in output)]
    present = [text for text in absent if any(text in line for line in output)]
    reports = [line for line in output if not line.startswith("log ")]
    print(f"ivnc-desktop-displays: probe {label}: " + " | ".join(reports), flush=True)
    if missing or present:
        print(f"ivnc-desktop-displays: probe {label}: missing {missing}, present {present}", flush=True)
        return False
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--capture", required=True)
    parser.add_argument("--format", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--artefacts", required=True)
    parser.add_argument("--cases", help="comma-separated labels: only these cases")
    parser.add_argument("emulator", nargs="+")
    arguments = parser.parse_args()

    work = tempfile.mkdtemp(prefix="ivnc-displays.")
    env = dict(os.environ)
    env.update({"WINEPREFIX": os.path.join(work, "prefix"), "WINEARCH": "win64", "WINEDEBUG": "-all",
                "WINEDLLOVERRIDES": "mscoree,mshtml=", "QT_QPA_PLATFORM": "offscreen"})
    env.pop("WINEPATH", None)
    artefacts = "Z:" + os.path.abspath(arguments.artefacts).replace("/", "\\")
    failures = []
    first = True
    display = None
    try:
        cases = ([("display", d) for d in DISPLAYS] + [("version", v) for v in VERSIONS] +
                 [("virtual", v) for v in VIRTUAL_DESKTOPS])
        if arguments.cases:
            wanted = arguments.cases.split(",")
            cases = [c for c in cases if (c[1] if c[0] == "version" else c[1][0]) in wanted]
        for kind, case in cases:
            if kind == "display" or display is None:
                if display is not None:
                    stop_wineserver(env)
                    stop_display(display)
                screens = case[1] if kind == "display" else DISPLAYS[0][1]
                display, name = start_display(work, screens)
                env["DISPLAY"] = name
                start_prefix(env, first)
                first = False
            if kind == "virtual":
                # a fresh wineserver: the case before may have changed the screen
                print(f"ivnc-desktop-displays: virtual desktop {case[0]}", flush=True)
                stop_wineserver(env)
                start_prefix(env, False)
                if not run_virtual_desktop(arguments, env, work, case):
                    failures.append(case[0])
                continue
            case_env = dict(env)
            if kind == "display":
                label, _, bits, width, height, monitors = case
                case_env.update({"IVNC_EXPECT_BITS": str(bits), "IVNC_EXPECT_WIDTH": str(width),
                                 "IVNC_EXPECT_HEIGHT": str(height), "IVNC_EXPECT_MONITORS": str(monitors),
                                 "IVNC_ARTEFACTS": artefacts + "\\" + label})
                command = arguments.emulator + [arguments.capture]
            else:
                label = case
                run(["wine", "reg", "add", "HKCU\\Software\\Wine", "/v", "Version", "/d", case, "/f"], env,
                    COMMAND_BOUND, f"setting Wine's version to {case}")
                case_env["IVNC_EXPECT_VERSION"] = case
                command = arguments.emulator + [arguments.format, "systemVersion", "libraryFunction"]
            print(f"ivnc-desktop-displays: {kind} {label}", flush=True)
            code, output = run_logged(command, case_env, TEST_BOUND, os.path.join(work, label + ".log"))
            sys.stdout.write(output)
            if code != 0:
                failures.append(label)
    except (Failure, subprocess.TimeoutExpired) as error:
        failures.append(str(error))
    finally:
        try:
            stop_wineserver(env)
        except subprocess.TimeoutExpired:
            pass
        if display is not None:
            stop_display(display)
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("ivnc-desktop-displays: failed: " + ", ".join(failures))
        return 1
    print("ivnc-desktop-displays: all cases passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
