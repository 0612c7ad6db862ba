#!/usr/bin/env python3
"""The plugin file integrated-vnc-server.dll run as talvo-server runs it (ivnc-plugin-runner under Wine),
with viewers on 127.0.0.1: the session event set as the service sets it ends runServer with true in
time, disconnects the viewer and leaves no thread or handle; WM_ENDSESSION stops this process's server
and no other; talvo-server's interruption of the thread stops it too; a password that is not 8 bytes long makes runServer return false and the program goes on.

Usage: ivnc_plugin_peer.py CASE --runner EXE --plugin DLL --event EXE --rfb-client PY -- EMULATOR...
IVNC_STOP_BOUND_MS shortens or widens the bound of a stop without viewers (default 1000 ms: 100 ms of
polling and a shut-down with nothing to close, on a loaded machine), IVNC_STOP_WITH_VIEWERS_BOUND_MS that of
a stop that closes a viewer and its desktop (default 10000 ms; about 1.2 s on an idle machine).
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ivnc_server_peer as peer  # noqa: E402

check = peer.check
Failure = peer.Failure
Program = peer.Program

PASSWORD = "pa55w0rd"
STOP_BOUND_MS = int(os.environ.get("IVNC_STOP_BOUND_MS", "1000"))
STOP_WITH_VIEWERS_BOUND_MS = int(os.environ.get("IVNC_STOP_WITH_VIEWERS_BOUND_MS", "10000"))


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


class PluginRun:
    """The runner serving on a free port; None-safe to stop."""

    def __init__(self, options, password=PASSWORD):
        self.client = peer.rfb_client(options)
        for _ in range(5):
            self.port = peer.free_port()
            self.runner = Program(options.emulator, [options.runner, windows_path(options.plugin), str(self.port),
                                                     password], "ivnc-plugin-runner")
            found = self.runner.expect(r"^before threads=(\d+) handles=(\d+)$", peer.START_BOUND)
            self.threads, self.handles = int(found.group(1)), int(found.group(2))
            if password != PASSWORD:
                return
            try:
                peer.wait_listening(self.port, self.runner)
                return
            except Failure:
                if self.runner.process.poll() is None:
                    raise
        raise Failure("the plugin's server did not listen on a free port")

    def viewer(self):
        viewer = self.client.Script("127.0.0.1", self.port, peer.STEP_BOUND)
        viewer.step(("handshake", PASSWORD, b"\x01"))
        return viewer

    def returned(self):
        found = self.runner.expect(r"^returned (\d) ms=(-?\d+)$", peer.END_BOUND)
        return int(found.group(1)), int(found.group(2))

    def after(self):
        found = self.runner.expect(r"^after threads=(\d+) handles=(\d+) left(.*)$")
        self.left = found.group(3).strip()
        check(self.runner.finish() == 0, "the runner failed:\n" + "\n".join(self.runner.lines))
        return int(found.group(1)), int(found.group(2))

    def stop(self):
        self.runner.stop()


def check_stopped_clean(run, what, serving="", with_viewers=False):
    result, ms = run.returned()
    check(result == 1, f"{what}: runServer returned false")
    bound = STOP_WITH_VIEWERS_BOUND_MS if with_viewers else STOP_BOUND_MS
    check(0 <= ms <= bound, f"{what}: runServer returned {ms} ms after the stop (bound {bound} ms)")
    threads, handles = run.after()
    # what the system starts for itself (its thread pool, in ntdll) is not the plugin's, and a thread that
    # has ended can stay in the system's thread list a moment longer, until Wine has torn it down
    left = [thread for thread in run.left.split()
            if not thread.startswith("handle:") and not thread.lower().endswith("ntdll.dll:running")
            and not thread.endswith(":ended")]
    check(not left, f"{what}: threads left after the run: {left} ({threads} after, {run.threads} before; {serving})")
    check(handles <= run.handles, f"{what}: {handles} handles after the run, {run.handles} before it; {run.left}")
    check(not peer.listening_sockets(run.port), f"{what}: the port still listens")
    print(f"{what}: returned after {ms} ms; threads {threads}, handles {run.handles} -> {handles}")


def case_plugin_stop_by_event(options):
    # the service's event, held by another process as the service holds it
    holder = peer.session_holder(options)
    try:
        for with_viewer in (False, True):
            what = "the session event " + ("with a viewer" if with_viewer else "without viewers")
            run = PluginRun(options)
            try:
                check(peer.listening_sockets(run.port) == [f"127.0.0.1:{run.port}"],
                      "the server listens beyond the loopback")
                viewer = run.viewer() if with_viewer else None
                run.runner.say("threads")
                serving = run.runner.expect(r"^threads now ").string
                run.runner.say("signal")
                run.runner.expect(r"^signalled 1$")
                check_stopped_clean(run, what, serving, with_viewers=with_viewer)
                if viewer:
                    viewer.step(("closed",))
                    viewer.close()
            finally:
                run.stop()
    finally:
        holder.stop()


def case_plugin_interruption(options):
    """talvo-server's own stop of its VNC server thread (QThread::requestInterruption) ends runServer."""
    holder = peer.session_holder(options)
    run = None
    try:
        run = PluginRun(options)
        viewer = run.viewer()
        run.runner.say("interrupt")
        run.runner.expect(r"^interrupted$")
        check_stopped_clean(run, "the thread's interruption", with_viewers=True)
        viewer.step(("closed",))
        viewer.close()
    finally:
        if run:
            run.stop()
        holder.stop()


def case_plugin_end_session(options):
    """Two servers, as of two sessions, under one prefix: the first one's end of session stops it alone."""
    holder = peer.session_holder(options)
    first = second = None
    try:
        first = PluginRun(options)
        second = PluginRun(options)
        # any other message passes the filter
        first.runner.say("other")
        first.runner.expect(r"^sent \d+ to 1 windows; ")
        first.viewer().close()
        check(not [line for line in first.runner.lines if line.startswith("returned")], "another message stopped the server")

        first.runner.say("endsession")
        first.runner.expect(r"^sent \d+ to 1 windows; ")
        check(first.runner.wait_log("Got WM_ENDSESSION - initiating server shutdown"), "the filter did not see WM_ENDSESSION")
        check_stopped_clean(first, "WM_ENDSESSION", with_viewers=True)

        # the second server still serves, and stops when its own stop comes, not before
        second.viewer().close()
        second.runner.say("signal")
        second.runner.expect(r"^signalled 1$")
        result, _ = second.returned()
        check(result == 1, "the second server's runServer returned false")
        lines = second.runner.lines
        check(lines.index(next(line for line in lines if line.startswith("signalled"))) <
              lines.index(next(line for line in lines if line.startswith("returned"))),
              "the second server had stopped before its own session event")
        second.after()
    finally:
        for run in (first, second):
            if run:
                run.stop()
        holder.stop()


def case_plugin_wrong_password(options):
    for password in ("short", "ninechars"):
        run = PluginRun(options, password)
        try:
            result, _ = run.returned()
            check(result == 0, f"a password of {len(password)} bytes: runServer returned true")
            check(run.runner.wait_log("Requested password too short!"),
                  "no critical line about the password:\n" + "\n".join(run.runner.lines))
            # the program goes on to its own end
            run.after()
            check(not peer.listening_sockets(run.port), "a server listens without a password")
        finally:
            run.stop()
    print("wrong passwords refused")


CASES = peer.cases_in(globals())


def add_arguments(parser):
    parser.add_argument("--runner", required=True)
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--event", required=True)
    parser.add_argument("--rfb-client", required=True)


def main():
    return peer.run_case_program(__doc__, CASES, add_arguments)


if __name__ == "__main__":
    sys.exit(main())
