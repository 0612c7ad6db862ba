#!/usr/bin/env python3
"""talvo-server.exe under Wine with the Windows platform plugin and no VNC server plugin configured: it
takes the integrated VNC server, which serves the GDI desktop that ivnc-scene.exe paints. On Linux, in the
same run, the console side: talvo-console-driver of the Linux build reaches it through talvo-server's port
on 127.0.0.1 (key-file authentication, the proxy), its picture of the computer equals the scene's own grab,
and its click and typed word reach the scene's window. The VNC server listens on 127.0.0.1 alone, at the
VNC port plus the session id. With a second session's server beside it, WM_ENDSESSION sent to the first
one's window ends that one alone; the session event, set as the service sets it, ends the other without an
error of the plugin.

The run writes the prefix's system configuration (HKLM\\Software\\Quessa Ixo\\Lumeno) and puts back what
it found there.

Usage: ivnc_talvo_server_end_to_end.py --server EXE --scene EXE --event EXE --peer-dir DIR -- EMULATOR...
The console driver comes from TALVO_LINUX_BUILD_DIR/tests/bin. IVNC_E2E_BOUND (seconds) bounds each wait.
"""

import argparse
import base64
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

BOUND = int(os.environ.get("IVNC_E2E_BOUND", "90"))
KEY_NAME = "teachers"
CONFIGURATION_KEY = r"HKEY_LOCAL_MACHINE\Software\Quessa Ixo\Lumeno"
# the server's ports lie this far apart (its own, the VNC server's, the worker manager's, the demo's)
PORT_SPACING = 100
# the console's own thumbnails and remote view without loss (RemoteSettingTypes::Quality::Highest)
HIGHEST_QUALITY = 0
FIRST_SESSION = 1
SECOND_SESSION = 2
# a point inside the scene's window and a word, for the input from the console
CLICK_OFFSET = (50, 40)
# the master's thumbnail width, and the pixels of one colour that make a patch of the scene in it
MASTER_THUMBNAIL_WIDTH = 480
MASTER_PATCH_PIXELS = 16
TYPED = "talvo"


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


class Rig:
    def __init__(self, options, work):
        self.options = options
        self.work = work
        self.emulator = options.emulator
        build = os.environ.get("TALVO_LINUX_BUILD_DIR", "")
        self.driver = os.path.join(build, "tests", "bin", "talvo-console-driver")
        self.platform = os.path.join(build, "tests", "bin", "plugins", "linux-platform.so")
        peer.check(os.access(self.driver, os.X_OK) and os.path.isfile(self.platform),
                   f"no Linux talvo-console-driver and linux-platform plugin in {build!r}/tests/bin: build the Linux "
                   "tree (scripts/build.sh talvo-console-driver linux-platform) and set TALVO_LINUX_BUILD_DIR")
        self.saved = os.path.join(work, "saved.reg")
        self.had_configuration = False

    # the prefix's registry, through Wine's own reg.exe
    def reg(self, *arguments, check=True):
        result = subprocess.run(self.emulator + ["reg", *arguments], capture_output=True, text=True, timeout=BOUND)
        if check:
            peer.check(result.returncode == 0, f"reg {' '.join(arguments)} failed: {result.stdout}{result.stderr}")
        return result.returncode == 0

    def configure(self, port):
        self.had_configuration = self.reg("export", CONFIGURATION_KEY, windows_path(self.saved), "/y", check=False)
        self.reg("delete", CONFIGURATION_KEY, "/f", check=False)
        public = os.path.join(self.work, "public")
        logs = os.path.join(self.work, "logs")
        self.logs = logs
        os.makedirs(logs, exist_ok=True)

        def text(value):
            return '"' + value.replace("\\", "\\\\") + '"'

        def dword(value):
            return f"dword:{value:08x}"

        groups = {
            "Authentication": {"Method": dword(1), "PublicKeyBaseDir": text(windows_path(public))},
            "Network": {"TalvoServerPort": dword(port), "VncServerPort": dword(port + PORT_SPACING),
                        "FeatureWorkerManagerPort": dword(port + 2 * PORT_SPACING),
                        "DemoServerPort": dword(port + 3 * PORT_SPACING),
                        "LocalConnectOnly": text("true"), "FirewallExceptionEnabled": text("false")},
            "Logging": {"LogFileDirectory": text(windows_path(logs)), "LogLevel": dword(4)},
            # the session ids from TALVO_SESSION_ID, as the service hands them out
            "Service": {"HideTrayIcon": text("true"), "FailedAuthenticationNotifications": text("false"),
                        "RemoteConnectionNotifications": text("false"), "MultiSession": text("true")},
        }
        lines = ["Windows Registry Editor Version 5.00", ""]
        for group, values in groups.items():
            lines.append(f"[{CONFIGURATION_KEY}\\{group}]")
            lines += [f'"{name}"={value}' for name, value in values.items()]
            lines.append("")
        path = os.path.join(self.work, "configuration.reg")
        with open(path, "w", encoding="utf-16") as file:
            file.write("\r\n".join(lines) + "\r\n")
        self.reg("import", windows_path(path))

    def restore(self):
        self.reg("delete", CONFIGURATION_KEY, "/f", check=False)
        if self.had_configuration:
            self.reg("import", windows_path(self.saved), check=False)

    def make_keys(self):
        private = os.path.join(self.work, "teachers.pem")
        subprocess.run(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", private],
                       check=True, capture_output=True, timeout=BOUND)
        os.makedirs(os.path.join(self.work, "public", KEY_NAME))
        subprocess.run(["openssl", "pkey", "-in", private, "-pubout", "-out",
                        os.path.join(self.work, "public", KEY_NAME, "key")], check=True, capture_output=True, timeout=BOUND)
        # the console's folders, as tests/win64/with-linux-console.sh makes them
        console = self.console = os.path.join(self.work, "console")
        for folder in ("etc/Quessa Ixo", "home", "tmp", "runtime", "logs", "programs/plugins", "keys/private/" + KEY_NAME):
            os.makedirs(os.path.join(console, folder), exist_ok=True)
        os.chmod(os.path.join(console, "runtime"), 0o700)
        os.chmod(os.path.join(console, "keys"), 0o700)
        shutil.copy(private, os.path.join(console, "keys", "private", KEY_NAME, "key"))
        os.chmod(os.path.join(console, "keys", "private", KEY_NAME, "key"), 0o600)
        shutil.copy(self.driver, os.path.join(console, "programs"))
        os.symlink(self.platform, os.path.join(console, "programs", "plugins", "linux-platform.so"))
        with open(os.path.join(console, "etc", "Quessa Ixo", "Lumeno.conf"), "w") as file:
            file.write(f"[Authentication]\nMethod=1\nPrivateKeyBaseDir={console}/keys/private\n"
                       f"[Logging]\nLogFileDirectory={console}/logs\n"
                       f"[Master]\nComputerMonitoringImageQuality={HIGHEST_QUALITY}\n")

    def console_command(self, computer, *arguments):
        environment = {key: value for key, value in os.environ.items()
                       if key not in ("TALVO_LOG_LEVEL", "TALVO_SESSION_ID", "DISPLAY", "WAYLAND_DISPLAY")}
        console = self.console
        environment.update(XDG_CONFIG_DIRS=f"{console}/etc", XDG_CONFIG_HOME=f"{console}/home/.config",
                           XDG_DATA_HOME=f"{console}/home/.local/share", HOME=f"{console}/home", TMPDIR=f"{console}/tmp",
                           XDG_RUNTIME_DIR=f"{console}/runtime", QT_QPA_PLATFORM="offscreen", TALVO_AUTH_KEY_NAME=KEY_NAME)
        command = [os.path.join(console, "programs", "talvo-console-driver"), "--timeout", str(BOUND * 1000),
                   "--computer", computer, *arguments]
        return command, environment

    def run_console(self, computer, *arguments):
        command, environment = self.console_command(computer, *arguments)
        result = subprocess.run(command, env=environment, cwd=self.console, capture_output=True, text=True,
                                timeout=3 * BOUND)
        return result.returncode, result.stdout + result.stderr

    def start_console(self, computer, *arguments):
        command, environment = self.console_command(computer, *arguments)
        return peer.Program([], command[:1] + command[1:], "talvo-console-driver", environment)

    def server_log(self):
        text = []
        for name in sorted(os.listdir(self.logs)) if os.path.isdir(self.logs) else []:
            with open(os.path.join(self.logs, name), "r", errors="replace") as file:
                text.append(f"--- {name}\n" + file.read())
        return "\n".join(text)


class MasterOnLinux:
    """talvo-master of the Linux build on an X display of its own (Xvfb), with one location holding the
    Windows computer, its thumbnails without loss."""

    def __init__(self, rig, computer, shots):
        build = os.environ.get("TALVO_LINUX_BUILD_DIR", "")
        self.program = os.path.join(build, "tests", "bin", "talvo-master")
        plugins = [os.path.join(build, "tests", "bin", "plugins", name + ".so") for name in ("linux-platform", "localdirectory")]
        peer.check(os.access(self.program, os.X_OK) and all(os.path.isfile(plugin) for plugin in plugins),
                   f"no Linux talvo-master with its plugins in {build!r}/tests/bin: build the Linux tree "
                   "(scripts/build.sh talvo-master localdirectory linux-platform)")
        self.shots = shots
        root = self.root = os.path.join(rig.work, "master")
        for folder in ("etc/Quessa Ixo", "home", "user", "logs", "runtime", "programs/plugins", "keys/private/" + KEY_NAME):
            os.makedirs(os.path.join(root, folder), exist_ok=True)
        os.chmod(os.path.join(root, "runtime"), 0o700)
        shutil.copy(self.program, os.path.join(root, "programs"))
        for plugin in plugins:
            os.symlink(plugin, os.path.join(root, "programs", "plugins", os.path.basename(plugin)))
        key = os.path.join(root, "keys", "private", KEY_NAME, "key")
        shutil.copy(os.path.join(rig.work, "teachers.pem"), key)
        os.chmod(key, 0o600)
        room, pc = "{0a000000-0000-0000-0000-000000000069}", "{0a000000-0000-0000-0000-000000000070}"
        objects = [{"Type": 2, "Name": "Room 69", "Uid": room},
                   {"Type": 3, "Name": "WINE-PC", "Uid": pc, "ParentUid": room, "HostAddress": computer}]
        wrapped = base64.b64encode(json.dumps({"a": objects}, separators=(",", ":")).encode()).decode()
        with open(os.path.join(root, "etc", "Quessa Ixo", "Lumeno.conf"), "w") as file:
            # QSettings writes a text that begins with @ with a second one
            file.write(f"[Authentication]\nMethod=1\nPrivateKeyBaseDir={root}/keys/private\n"
                       f"[Directories]\nUserConfiguration={root}/user\nConfigurationTemplates={root}/templates\n"
                       f"[Logging]\nLogFileDirectory={root}/logs\nLogToStdErr=false\nLogLevel=4\n"
                       f"[LocalDirectory]\nNetworkObjects=\"@@JsonValue({wrapped})\"\n"
                       f"[Master]\nComputerMonitoringImageQuality={HIGHEST_QUALITY}\n")
        with open(os.path.join(root, "user", "TalvoMaster.json"), "w") as file:
            json.dump({"UI": {"CheckedNetworkObjects": {"JsonStoreArray": [room, pc]},
                              "MonitoringScreenSize": MASTER_THUMBNAIL_WIDTH}}, file)
        # a free display, chosen by the X server itself
        reading, writing = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(writing), "-nolisten", "tcp", "-screen", "0",
                                      "1024x768x24"], pass_fds=(writing,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(writing)
        # the number and a line break, written once the server listens
        self.display = None
        text = b""
        deadline = time.monotonic() + BOUND
        while not text.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([reading], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(reading, 64) if ready else b""
            if ready and not chunk:
                break
            text += chunk
        os.close(reading)
        if text.strip().isdigit():
            self.display = ":" + text.strip().decode()
        peer.check(self.display is not None and self.xvfb.poll() is None,
                   f"the console's Xvfb did not start ({text!r}, {self.xvfb.poll()})")
        while subprocess.run(["xdpyinfo", "-display", self.display], capture_output=True, timeout=BOUND).returncode != 0:
            peer.check(time.monotonic() < deadline and self.xvfb.poll() is None,
                       f"the console's Xvfb on {self.display} takes no connections")
            time.sleep(0.1)
        environment = {key: value for key, value in os.environ.items()
                       if key not in ("TALVO_LOG_LEVEL", "TALVO_SESSION_ID", "TALVO_AUTH_KEY_NAME", "WAYLAND_DISPLAY",
                                      "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME")}
        environment.update(QT_QPA_PLATFORM="xcb", DISPLAY=self.display, XDG_CONFIG_DIRS=f"{root}/etc",
                           HOME=f"{root}/home", TMPDIR=f"{root}/home", XDG_RUNTIME_DIR=f"{root}/runtime")
        self.master = peer.Program([], [os.path.join(root, "programs", "talvo-master")], "talvo-master", environment)

    def screen(self):
        path = os.path.join(self.root, "screen.ppm")
        result = subprocess.run(["import", "-display", self.display, "-window", "root", "-depth", "8", "ppm:" + path],
                                capture_output=True, timeout=BOUND)
        if result.returncode != 0 or not os.path.exists(path):
            return None
        try:
            return picture.read_ppm(path)
        except peer.Failure:
            return None

    def shows(self, colours):
        """The screen once every colour is on it in a patch of a few pixels; fails after the bound."""
        deadline = time.monotonic() + BOUND
        missing = colours
        while time.monotonic() < deadline:
            screen = self.screen()
            if screen is not None:
                width, height, pixels = screen
                counts = {colour: 0 for colour in colours}
                wanted = {bytes.fromhex(colour): colour for colour in colours}
                for index in range(0, len(pixels), 3):
                    colour = wanted.get(pixels[index:index + 3])
                    if colour:
                        counts[colour] += 1
                missing = [colour for colour, count in counts.items() if count < MASTER_PATCH_PIXELS]
                if not missing:
                    return screen
            peer.check(self.master.process.poll() is None,
                       f"talvo-master ended with {self.master.process.poll()}:\n" + self.log())
            time.sleep(0.5)
        self.keep()
        raise peer.Failure(f"talvo-master's thumbnail lacks the colours {missing} after {BOUND} s "
                           f"(screen in {self.shots}):\n" + self.log())

    def keep(self):
        os.makedirs(self.shots, exist_ok=True)
        subprocess.run(["import", "-display", self.display, "-window", "root",
                        os.path.join(self.shots, "ivnc-talvo-master.png")], capture_output=True, timeout=BOUND)

    def log(self):
        self.master.drain()
        text = "\n".join(self.master.lines)
        logs = os.path.join(self.root, "logs")
        for name in sorted(os.listdir(logs)):
            with open(os.path.join(logs, name), errors="replace") as file:
                text += f"\n--- {name}\n" + file.read()[-3000:]
        return text

    def stop(self):
        self.master.stop()
        self.xvfb.terminate()
        try:
            self.xvfb.wait(timeout=BOUND)
        except subprocess.TimeoutExpired:
            self.xvfb.kill()


def start_server(options, session):
    environment = dict(os.environ, TALVO_SESSION_ID=str(session))
    return peer.Program(options.emulator, [options.server], f"talvo-server (session {session})", environment)


def wait_for_file_picture(path, grab, what):
    deadline = time.monotonic() + BOUND
    wrong = "no picture"
    while time.monotonic() < deadline:
        if os.path.exists(path):
            try:
                shot = picture.read_ppm(path)
            except (peer.Failure, ValueError, OSError):
                shot = None
            if shot is not None:
                wrong = picture.differences(grab, shot, "888")
                if wrong == []:
                    return
        time.sleep(0.2)
    raise peer.Failure(f"{what}: the console's picture still differs from the screen after {BOUND} s: "
                       f"{wrong if wrong is not None else 'another size'}")


def run(options):
    with tempfile.TemporaryDirectory(prefix="ivnc-talvo-server-") as work:
        rig = Rig(options, work)
        rig.make_keys()
        port = None
        for _ in range(20):
            candidate = peer.free_port()
            if candidate + 3 * PORT_SPACING < 65536 and all(
                    not peer.listening_sockets(candidate + k * PORT_SPACING) for k in range(4)):
                port = candidate
                break
        peer.check(port is not None, "no free ports")
        # the first server in session 1, the second in session 2
        vnc_port = port + PORT_SPACING + FIRST_SESSION
        computer = f"127.0.0.1:{port + FIRST_SESSION}"
        second_computer = f"127.0.0.1:{port + SECOND_SESSION}"
        rig.configure(port)
        scene = server = second = viewer = None
        try:
            scene = picture.Scene(options, work)
            # the cursor away from the scene's window
            scene.step(f"park {scene.width - 8} {scene.height - 8}", r"^done park ")

            server = start_server(options, FIRST_SESSION)
            peer.wait_listening(port + FIRST_SESSION, server, BOUND)
            sockets = peer.wait_listening(vnc_port, server, BOUND)
            peer.check(sockets == [f"127.0.0.1:{vnc_port}"],
                       f"the VNC server listens on {sockets}, not on 127.0.0.1:{vnc_port} alone")
            log = rig.server_log()
            peer.check("WinVNCAPPMain" in log or "server created ok" in log,
                       "talvo-server did not run the integrated VNC server:\n" + log)
            print(f"talvo-server took the integrated VNC server, on {sockets}")

            code, output = rig.run_console(computer)
            peer.check(code == 0 and f"computer {computer}: Connected" in output,
                       f"the console did not reach the computer ({code}):\n{output}\n{rig.server_log()}")
            print("the console reached the computer")

            # the picture through talvo-server's proxy, first and after a change
            frame = os.path.join(work, "console.ppm")
            viewer = rig.start_console(computer, "--framebuffer", frame, "--hold", str(BOUND * 2000))
            viewer.expect(rf"^computer {computer}: Connected$", BOUND)
            wait_for_file_picture(frame, scene.grab(), "the first picture")
            scene.step("block 2 20c040", r"^done block ")
            wait_for_file_picture(frame, scene.grab(), "a block redrawn")
            viewer.stop()
            viewer = None
            print("the console's picture equals the screen")

            # the teacher's console shows the computer's thumbnail in the scene's colours, exactly
            master = MasterOnLinux(rig, computer, options.shots)
            try:
                master.shows(["804000", "408040", "ff80ff", "20c040", "404080"])
                master.keep()
            finally:
                master.stop()
            print(f"talvo-master's thumbnail shows the scene's colours (screen kept in {options.shots})")

            # a click and a word from the console reach the scene's window
            grab = scene.grab()
            left, top = grab["window"]
            point = (left + CLICK_OFFSET[0], top + CLICK_OFFSET[1])
            code, output = rig.run_console(computer, "--click", f"{point[0]},{point[1]}", "--type", TYPED, "--hold", "2000")
            peer.check(code == 0 and "input sent" in output, f"the console did not send its input ({code}):\n{output}")
            scene.program.expect(rf"^input WM_LBUTTONDOWN {CLICK_OFFSET[0]} {CLICK_OFFSET[1]}$", BOUND)
            for character in TYPED:
                scene.program.expect(rf"^input WM_CHAR {ord(character)}$", BOUND)
            print("the click and the typed word reached the scene")

            # a second session's server; the end of the first session stops the first alone
            second = start_server(options, SECOND_SESSION)
            peer.wait_listening(port + SECOND_SESSION, second, BOUND)
            peer.wait_listening(vnc_port - FIRST_SESSION + SECOND_SESSION, second, BOUND)
            ender = peer.Program(options.emulator, [options.end_session, "talvo-server.exe"], "ivnc-end-session")
            found = ender.expect(r"^sent to (\d+) windows of process \d+, the first of (\d+)$", BOUND)
            peer.check(ender.finish() == 0 and found.group(2) == "2",
                       f"WM_ENDSESSION did not reach the first of the two servers: {found.string}")
            code = server.finish(BOUND)
            peer.check(not peer.listening_sockets(vnc_port), "the first server's VNC port still listens after its end")
            code2, output = rig.run_console(second_computer)
            peer.check(code2 == 0 and f"computer {second_computer}: Connected" in output,
                       f"the second session's server stopped with the first ({code2}):\n{output}\n{rig.server_log()}")
            print(f"WM_ENDSESSION ended the first session's talvo-server (exit code {code}), the second still serves")

            # the service's stop: the session event, from another process
            setter = peer.Program(options.emulator, [options.event, "set"], "ivnc-session-event set")
            setter.expect(r"^set 1 tick=\d+$", BOUND)
            setter.finish()
            code = second.finish(BOUND)
            log = rig.server_log()
            peer.check("An error occurred while running the VNC server plugin" not in log,
                       "the plugin's runServer failed:\n" + log)
            peer.check(not peer.listening_sockets(vnc_port - FIRST_SESSION + SECOND_SESSION),
                       "the VNC port still listens after the stop")
            print(f"the session event ended the second talvo-server (exit code {code})")
        finally:
            if viewer:
                viewer.stop()
            for program in (server, second):
                if program:
                    program.stop()
            if scene:
                scene.program.say("quit")
                scene.program.stop()
            rig.restore()


def main():
    global peer, picture
    if "--" not in sys.argv:
        print(__doc__, file=sys.stderr)
        return 2
    split = sys.argv.index("--")
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--scene", required=True)
    parser.add_argument("--event", required=True)
    parser.add_argument("--end-session", required=True)
    parser.add_argument("--peer-dir", required=True)
    parser.add_argument("--shots", required=True, help="where the PNG of the console's screen is kept")
    options = parser.parse_args(sys.argv[1:split])
    options.emulator = sys.argv[split + 1:]
    sys.path.insert(0, options.peer_dir)
    import ivnc_server_peer as peer  # noqa: E402
    import ivnc_viewer_picture as picture  # noqa: E402
    try:
        run(options)
    except peer.Failure as failure:
        print(f"ivnc-talvo-server-end-to-end: {failure}", file=sys.stderr)
        return 1
    print("ivnc-talvo-server-end-to-end: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
