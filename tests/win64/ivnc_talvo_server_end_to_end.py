#!/usr/bin/env python3
"""talvo-server.exe under Wine with the Windows platform plugin and no VNC server plugin configured: it
takes the integrated VNC server, which serves the GDI desktop that ivnc-scene.exe paints. On Linux, in the
same run, the console side: talvo-console-driver of the Linux build reaches it through talvo-server's port
on 127.0.0.1 (key-file authentication, the proxy), its picture of the computer equals the scene's own grab,
and its click and typed word reach the scene's window. The VNC server listens on 127.0.0.1 alone, at the
VNC port plus the session id. The session event, set as the service sets it, ends talvo-server without an
error of the plugin.

The run writes the prefix's system configuration (HKLM\\Software\\Quessa Ixo\\Lumeno) and puts back what
it found there.

Usage: ivnc_talvo_server_end_to_end.py --server EXE --scene EXE --event EXE --peer-dir DIR -- EMULATOR...
The console driver comes from TALVO_LINUX_BUILD_DIR/tests/bin. IVNC_E2E_BOUND (seconds) bounds each wait.
"""

import argparse
import os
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
# a point inside the scene's window and a word, for the input from the console
CLICK_OFFSET = (50, 40)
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
            "Service": {"HideTrayIcon": text("true"), "FailedAuthenticationNotifications": text("false"),
                        "RemoteConnectionNotifications": text("false")},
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
        vnc_port = port + PORT_SPACING
        computer = f"127.0.0.1:{port}"
        rig.configure(port)
        scene = server = viewer = None
        try:
            scene = picture.Scene(options, work)
            # the cursor away from the scene's window
            scene.step(f"park {scene.width - 8} {scene.height - 8}", r"^done park ")

            server = peer.Program(options.emulator, [options.server], "talvo-server")
            peer.wait_listening(port, server, BOUND)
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

            # the service's stop: the session event, from another process
            setter = peer.Program(options.emulator, [options.event, "set"], "ivnc-session-event set")
            setter.expect(r"^set 1 tick=\d+$", BOUND)
            setter.finish()
            code = server.finish(BOUND)
            log = rig.server_log()
            peer.check("An error occurred while running the VNC server plugin" not in log,
                       "the plugin's runServer failed:\n" + log)
            peer.check(not peer.listening_sockets(vnc_port), "the VNC port still listens after the stop")
            print(f"the session event ended talvo-server (exit code {code})")
        finally:
            if viewer:
                viewer.stop()
            if server:
                server.stop()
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
    parser.add_argument("--peer-dir", required=True)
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
