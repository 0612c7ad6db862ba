#!/usr/bin/env python3
"""The Linux peer of the integrated VNC server's tests under Wine.

Each case starts the Windows test programs (ivnc-socket-probe, ivnc-server-runner, ivnc-session-event)
through the emulator given after "--", talks to them over real sockets on 127.0.0.1 and checks what they
print and what arrives. Exits 0 when the case holds, 1 with the reason otherwise.

Usage: ivnc_server_peer.py CASE --probe EXE --runner EXE --event EXE -- EMULATOR...
"""

import argparse
import errno
import os
import queue
import re
import select
import socket
import struct
import subprocess
import sys
import threading
import time

# bounds (seconds): a Wine program takes a few seconds to start on a loaded machine
START_BOUND = 90
STEP_BOUND = 60
END_BOUND = 90
# the probe's stream: the byte at each offset
def stream_bytes(offset, count):
    return bytes(((offset + index) * 7 + 13) & 0xFF for index in range(count))


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Program:
    """A Windows program under the emulator, its output read line by line."""

    def __init__(self, emulator, arguments, name, environment=None):
        self.name = name
        self.lines = []
        self._queue = queue.Queue()
        self.process = subprocess.Popen(emulator + arguments, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, env=environment)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self._seen = 0

    def _read(self):
        for raw in self.process.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            self._queue.put(line)
        self._queue.put(None)

    def expect(self, pattern, bound=STEP_BOUND):
        """The next line matching the pattern (earlier lines are kept); fails after the bound."""
        expression = re.compile(pattern)
        for line in self.lines[self._seen:]:
            self._seen += 1
            found = expression.search(line)
            if found:
                return found
        deadline = time.monotonic() + bound
        while True:
            remaining = deadline - time.monotonic()
            check(remaining > 0, f"{self.name}: no line matching {pattern!r} within {bound} s; output:\n"
                  + "\n".join(self.lines))
            try:
                line = self._queue.get(timeout=remaining)
            except queue.Empty:
                continue
            check(line is not None, f"{self.name} ended without a line matching {pattern!r}; output:\n"
                  + "\n".join(self.lines))
            self.lines.append(line)
            self._seen = len(self.lines)
            found = expression.search(line)
            if found:
                return found

    def say(self, text):
        self.process.stdin.write((text + "\n").encode())
        self.process.stdin.flush()

    def finish(self, bound=END_BOUND):
        """Waits for the end; returns the exit code with all output read."""
        try:
            code = self.process.wait(timeout=bound)
        except subprocess.TimeoutExpired:
            self.stop()
            raise Failure(f"{self.name} did not end within {bound} s; output:\n" + "\n".join(self.lines))
        self._reader.join(timeout=STEP_BOUND)
        while True:
            try:
                line = self._queue.get_nowait()
            except queue.Empty:
                break
            if line is not None:
                self.lines.append(line)
        return code

    def stop(self):
        """Ends the program: its input closed first (the programs that read it end then), else a
        termination, which the emulator's runner passes on to the Windows process."""
        if self.process.poll() is not None:
            return
        try:
            self.process.stdin.close()
        except OSError:
            pass
        for signal_it, bound in ((None, 10), (self.process.terminate, 30), (self.process.kill, END_BOUND)):
            if signal_it:
                signal_it()
            try:
                self.process.wait(timeout=bound)
                return
            except subprocess.TimeoutExpired:
                continue

    def drain(self):
        """Takes in the lines that have arrived so far."""
        while True:
            try:
                line = self._queue.get_nowait()
            except queue.Empty:
                return
            if line is None:
                self._queue.put(None)
                return
            self.lines.append(line)

    def wait_log(self, text, bound=STEP_BOUND):
        """The log lines with the text, waiting up to the bound for the first; [] when none came."""
        deadline = time.monotonic() + bound
        while True:
            found = self.log_lines(text)
            if found or time.monotonic() > deadline:
                return found
            try:
                line = self._queue.get(timeout=0.2)
            except queue.Empty:
                continue
            if line is None:
                self._queue.put(None)
                return self.log_lines(text)
            self.lines.append(line)

    def log_lines(self, text):
        if self.process.poll() is None:
            self.drain()
        return [line for line in self.lines if line.startswith("log ") and text in line]


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def listening_sockets(port):
    output = subprocess.run(["ss", "-ltnH", f"sport = :{port}"], capture_output=True, text=True,
                            timeout=STEP_BOUND).stdout
    return [line.split()[3] for line in output.splitlines() if line.strip()]


def wait_listening(port, program, bound=START_BOUND):
    deadline = time.monotonic() + bound
    while time.monotonic() < deadline:
        sockets = listening_sockets(port)
        if sockets:
            return sockets
        check(program.process.poll() is None, f"{program.name} ended before it listened:\n" + "\n".join(program.lines))
        time.sleep(0.1)
    raise Failure(f"nothing listens on {port} within {bound} s:\n" + "\n".join(program.lines))


def receive_exactly(connection, count, bound=STEP_BOUND):
    data = bytearray()
    reads = 0
    deadline = time.monotonic() + bound
    while len(data) < count:
        check(time.monotonic() < deadline, f"only {len(data)} of {count} bytes arrived")
        ready, _, _ = select.select([connection], [], [], 0.5)
        if not ready:
            continue
        chunk = connection.recv(count - len(data))
        check(chunk, f"the connection closed after {len(data)} of {count} bytes")
        data += chunk
        reads += 1
    return bytes(data), reads


def nothing_waiting(connection):
    connection.setblocking(False)
    try:
        chunk = connection.recv(1)
    except BlockingIOError:
        return True
    finally:
        connection.setblocking(True)
    return False


class SocketCase:
    """A Linux listener the probe connects to."""

    def __init__(self, options, steps, receive_buffer=None, probe_options=()):
        self.listener = socket.socket()
        if receive_buffer:
            self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        port = self.listener.getsockname()[1]
        self.probe = Program(options.emulator, [options.probe, *probe_options, "connect", str(port), *steps],
                             "ivnc-socket-probe")
        self.listener.settimeout(START_BOUND)
        try:
            self.connection, _ = self.listener.accept()
        except socket.timeout:
            self.probe.stop()
            raise Failure("the probe did not connect:\n" + "\n".join(self.probe.lines))
        self.probe.expect(r"^connected$")

    def close(self):
        self.probe.stop()
        self.connection.close()
        self.listener.close()


def case_socket_chunks(options):
    length = 3 * 8192 + 100
    case = SocketCase(options, ["send", str(length), "wait", "close"], receive_buffer=4096)
    try:
        data, reads = receive_exactly(case.connection, length)
        result = case.probe.expect(r"^send (\d+) queued=(\d+) transmissions=(\d+)")
        check(result.group(1) == str(length), f"Send returned {result.group(1)}, not {length}")
        check(result.group(2) == "0", f"{result.group(2)} bytes stayed queued")
        check(result.group(3) == "4", f"{result.group(3)} transmissions, not three of 8192 and one of 100")
        check(data == stream_bytes(0, length), "the bytes that arrived are not the ones sent")
        check(reads >= 4, f"the peer read the data in {reads} reads")
        case.probe.expect(r"^waiting$")
        check(nothing_waiting(case.connection), "more bytes than sent arrived")
        case.probe.say("go")
        case.probe.expect(r"^close true")
        check(case.probe.finish() == 0, "the probe failed")
        print(f"3 x 8192 + 100 bytes: 4 transmissions, {reads} reads by the peer")
    finally:
        case.close()


def case_socket_queue(options):
    steps = ["queued", "100", "wait", "send", "50", "wait", "queued", "100", "queued", "8092", "wait",
             "queued", "10", "wait", "clear", "wait", "sendexact", "0", "sendexactqueue", "0", "close",
             "sendexact", "5", "sendexactqueue", "5", "clear"]
    case = SocketCase(options, steps)
    try:
        probe = case.probe
        offset = 0

        def pause_with(expected_bytes, what):
            nonlocal offset
            probe.expect(r"^waiting$")
            if expected_bytes:
                data, _ = receive_exactly(case.connection, expected_bytes)
                check(data == stream_bytes(offset, expected_bytes), f"{what}: other bytes or another order arrived")
                offset += expected_bytes
            check(nothing_waiting(case.connection), f"{what}: bytes arrived that should have stayed queued")
            probe.say("go")

        first = probe.expect(r"^queued (\d+) queued=(\d+) transmissions=(\d+)")
        check(first.groups() == ("100", "100", "0"), f"SendQueued below the room: {first.group(0)}")
        pause_with(0, "SendQueued below the room")
        sent = probe.expect(r"^send (\d+) queued=(\d+) transmissions=(\d+)")
        check(sent.groups() == ("50", "0", "1"), f"Send after SendQueued: {sent.group(0)}")
        pause_with(150, "Send after SendQueued")
        probe.expect(r"^queued 100 queued=100 ")
        full = probe.expect(r"^queued (\d+) queued=(\d+) transmissions=(\d+)")
        check(full.groups() == ("8092", "0", "2"), f"SendQueued of exactly the room: {full.group(0)}")
        pause_with(8192, "SendQueued of exactly the room")
        probe.expect(r"^queued 10 queued=10 transmissions=2")
        pause_with(0, "SendQueued after a full chunk")
        probe.expect(r"^clear true queued=0 transmissions=3")
        pause_with(10, "ClearQueue")
        probe.expect(r"^sendexact true queued=0 transmissions=3")
        probe.expect(r"^sendexactqueue true queued=0 transmissions=3")
        probe.expect(r"^close true queued=0 transmissions=3 open=0")
        probe.expect(r"^sendexact false ")
        probe.expect(r"^sendexactqueue false ")
        probe.expect(r"^clear false ")
        check(probe.finish() == 0, "the probe failed")
        case.connection.settimeout(STEP_BOUND)
        check(case.connection.recv(1) == b"", "bytes arrived after the close")
    finally:
        case.close()


def case_socket_large_sendbuffer(options):
    # a sendbuffer setting beyond the 9000-byte queue flushes at the queue's size instead of overflowing it
    case = SocketCase(options, ["queued", "8999", "queued", "1", "wait", "queued", "20000", "clear", "close"],
                      probe_options=["--sendbuffer", "20000"])
    try:
        case.probe.expect(r"^queued 8999 queued=8999 transmissions=0 ")
        case.probe.expect(r"^queued 1 queued=0 transmissions=1 ")
        case.probe.expect(r"^waiting$")
        data, _ = receive_exactly(case.connection, 9000)
        check(data == stream_bytes(0, 9000), "the first 9000 bytes are not the ones queued")
        case.probe.say("go")
        case.probe.expect(r"^queued 20000 queued=2000 transmissions=3 ")
        case.probe.expect(r"^clear true queued=0 transmissions=4 ")
        data, _ = receive_exactly(case.connection, 20000)
        check(data == stream_bytes(9000, 20000), "the next 20000 bytes are not the ones queued")
        check(case.probe.finish() == 0, "the probe failed")
    finally:
        case.close()


def case_socket_peer_close(options):
    case = SocketCase(options, ["read", "4", "read", "4"])
    try:
        case.connection.sendall(b"wxyz")
        case.probe.expect(r"^read true wxyz ")
        case.connection.sendall(b"ab")
        case.connection.close()
        case.probe.expect(r"^read false ")
        check(case.probe.finish() == 0, "the probe failed")
        lines = case.probe.log_lines("zero bytes read2")
        check(lines == ["log critical UltraVNC VBool VSocket::ReadExactIPV4(char*, VCard): zero bytes read2\\n"],
              f"the peer's close was logged as {lines}")
        ordered = [line for line in case.probe.lines if "zero bytes read2" in line or line.startswith("read false")]
        check(ordered[0].startswith("log "), "the read failed before its log line")
    finally:
        case.close()


def case_socket_timeout(options):
    case = SocketCase(options, ["timeout", "300", "read", "4", "read", "2"])
    try:
        case.probe.expect(r"^timeout true ")
        # nothing is sent: the read must end by its time-out, not wait or spin
        case.probe.expect(r"^read false queued=0 transmissions=0 open=1")
        case.connection.sendall(b"ok")
        case.probe.expect(r"^read true ok ")
        check(case.probe.finish() == 0, "the probe failed")
        check(not case.probe.log_lines("zero bytes read2"), "a time-out was logged as a close")
    finally:
        case.close()


def case_socket_stop(options):
    case = SocketCase(options, ["stop", "send", "10", "sendexact", "10", "queued", "9000"])
    try:
        case.probe.expect(r"^stop set ")
        # the failed transmission closes the socket: nothing more can go into a half-written stream
        case.probe.expect(r"^send 0 queued=0 transmissions=1 open=0")
        case.probe.expect(r"^sendexact false ")
        case.probe.expect(r"^queued 0 ")
        check(case.probe.finish() == 0, "the probe failed")
        case.connection.settimeout(STEP_BOUND)
        check(case.connection.recv(64) == b"", "bytes were sent with the stop flag set")
    finally:
        case.close()


def case_socket_close_twice(options):
    case = SocketCase(options, ["shutdown", "close", "close", "names"])
    try:
        case.probe.expect(r"^shutdown true ")
        case.probe.expect(r"^close true ")
        case.probe.expect(r"^close true ")
        # IPv4-only mode: a closed socket's names are the null address
        case.probe.expect(r"^names 0\.0\.0\.0 0\.0\.0\.0 ")
        check(case.probe.finish() == 0, "the probe failed")
        closing = case.probe.log_lines("closing socket")
        check(closing == ["log debug UltraVNC VBool VSocket::CloseIPV4(): closing socket\\n"],
              f"closing twice logged {closing}")
        shutting = case.probe.log_lines("shutdown socket")
        check(shutting == ["log debug UltraVNC VBool VSocket::ShutdownIPV4(): shutdown socket\\n"],
              f"the shut-down logged {shutting}")
        case.connection.settimeout(STEP_BOUND)
        check(case.connection.recv(1) == b"", "the peer did not see the close")
    finally:
        case.close()


def start_listening_server(options, busy_port=None, extra=()):
    """The runner's server object with connections enabled on a free port (or the given busy one)."""
    for _ in range(5):
        port = busy_port or free_port()
        runner = Program(options.emulator, [options.runner, "listen", str(port), *extra], "ivnc-server-runner")
        result = runner.expect(r"^enable (\d) again (\d) listening (\d)", START_BOUND)
        if busy_port or result.group(1) == "1":
            return runner, port, result
        # another program took the port in between
        runner.say("go")
        runner.finish()
    raise Failure("no free port could be listened on")


def case_listener_loopback(options):
    runner, port, result = start_listening_server(options)
    try:
        check(result.groups() == ("1", "1", "1"), f"EnableConnections: {result.group(0)}")
        sockets = listening_sockets(port)
        check(sockets == [f"127.0.0.1:{port}"], f"the listener is on {sockets}, not 127.0.0.1:{port} alone")
        # nobody else gets the port: a Linux program and another Windows one
        with socket.socket() as second:
            try:
                second.bind(("127.0.0.1", port))
                raise Failure("a second bind of the listening port succeeded")
            except OSError as error:
                check(error.errno == errno.EADDRINUSE, f"the second bind failed with {error}")
        probe = Program(options.emulator, [options.probe, "bind", str(port)], "ivnc-socket-probe")
        probe.expect(r"^bind failed exclusive=1$", START_BOUND)
        check(probe.finish() == 1, "the second Windows bind did not fail")
        # another address of this computer is another interface: refused
        for address in subprocess.run(["hostname", "-I"], capture_output=True, text=True).stdout.split():
            if ":" in address or address.startswith("127."):
                continue
            with socket.socket() as other:
                other.settimeout(STEP_BOUND)
                check(other.connect_ex((address, port)) != 0, f"a connection to {address}:{port} was accepted")
            break
        viewer = socket.create_connection(("127.0.0.1", port), timeout=STEP_BOUND)
        runner.expect(r"^log info UltraVNC virtual void\* vncSockConnectThread::run_undetached\(void\*\): "
                      r"accepted connection from 127\.0\.0\.1\\n$")
        runner.expect(r"AddClient\(\) done")
        viewer.settimeout(STEP_BOUND)
        version, _ = receive_exactly(viewer, 12)
        check(version == VERSION, f"the client greeted with {version!r}")
        # the shut-down asks the client to stop and waits for it
        runner.say("go")
        runner.expect(r"^deleted in \d+ ms$")
        check(viewer.recv(1) == b"", "the client's connection was not closed at the shut-down")
        viewer.close()
        check(runner.finish() == 0, "the runner failed")
        check(runner.log_lines("killing unauth client"), "the shut-down did not stop the unauthorised client")
        check(runner.log_lines("removing unauthorised client"), "the client did not remove itself")
    finally:
        runner.stop()


def case_listener_busy(options):
    with socket.socket() as holder:
        holder.bind(("127.0.0.1", 0))
        holder.listen(1)
        port = holder.getsockname()[1]
        runner, _, result = start_listening_server(options, busy_port=port)
        try:
            check(result.groups() == ("0", "0", "0"), f"EnableConnections on a busy port: {result.group(0)}")
            check(not runner.log_lines("quitting socket connection thread"), "an accept thread ran")
            runner.say("go")
            runner.expect(r"^deleted in \d+ ms$")
            check(runner.finish() == 0, "the runner failed")
        finally:
            runner.stop()


def case_listener_delete_idle(options):
    runner, port, result = start_listening_server(options)
    try:
        check(result.groups() == ("1", "1", "1"), f"EnableConnections: {result.group(0)}")
        runner.say("go")
        deleted = runner.expect(r"^deleted in (\d+) ms$")
        check(runner.finish() == 0, "the runner failed")
        # the closed socket fails the accept: the line carries that error's text
        quitting = runner.log_lines("quitting socket connection thread")
        check(len(quitting) == 1 and re.match(r"log (info|critical) UltraVNC virtual void\* vncSockConnectThread::"
                                              r"run_undetached\(void\*\): quitting socket connection thread\\n",
                                              quitting[0]), f"the accept thread ended with {quitting}")
        check(not listening_sockets(port), "the port still listens after the listener was deleted")
        print(f"an idle listener was deleted in {deleted.group(1)} ms")
    finally:
        runner.stop()


def case_listener_dual_stack(options):
    runner, port, result = start_listening_server(options, extra=["--ipv6", "1"])
    try:
        check(result.groups() == ("1", "1", "1"), f"EnableConnections: {result.group(0)}")
        sockets = sorted(listening_sockets(port))
        check(sockets == sorted([f"127.0.0.1:{port}", f"[::1]:{port}"]),
              f"the dual-stack listener is on {sockets}, not the two loopback addresses alone")
        for family, address, text in ((socket.AF_INET6, "::1", "::1"), (socket.AF_INET, "127.0.0.1", "127.0.0.1")):
            with socket.socket(family) as viewer:
                viewer.settimeout(STEP_BOUND)
                viewer.connect((address, port))
                runner.expect(r"accepted connection from " + re.escape(text) + r"\\n$")
                runner.expect(r"AddClient\(\) done")
        probe = Program(options.emulator, [options.probe, "--ipv6", "1", "connect", str(port), "names", "close", "names"],
                        "ivnc-socket-probe")
        probe.expect(r"^names 127\.0\.0\.1 127\.0\.0\.1 ", START_BOUND)
        # a closed dual-stack socket has no address
        probe.expect(r"^names <unavailable> <unavailable> ")
        check(probe.finish() == 0, "the dual-stack probe failed")
        runner.say("go")
        runner.expect(r"^deleted in \d+ ms$")
        check(runner.finish() == 0, "the runner failed")
        check(len(runner.log_lines("quitting socket connection thread")) == 1, "the accept thread did not end once")
        check(not listening_sockets(port), "the port still listens after the listener was deleted")
    finally:
        runner.stop()


def start_main(options, extra=()):
    for _ in range(5):
        port = free_port()
        runner = Program(options.emulator, [options.runner, "main", str(port), *extra], "ivnc-server-runner")
        try:
            wait_listening(port, runner)
            return runner, port
        except Failure:
            if runner.process.poll() is None and not runner.log_lines("Closing Imp Thread"):
                raise
            runner.stop()
    raise Failure("the server did not listen on a free port")


def session_holder(options):
    holder = Program(options.emulator, [options.event, "hold"], "ivnc-session-event")
    holder.expect(r"^created$", START_BOUND)
    return holder


def set_from_another_process(options):
    setter = Program(options.emulator, [options.event, "set"], "ivnc-session-event set")
    found = setter.expect(r"^set 1 tick=(\d+)$", START_BOUND)
    check(setter.finish() == 0, "setting the session event failed")
    return int(found.group(1))


def check_shutdown_order(runner):
    order = ["Closing Imp Thread", "SHUTING DOWN SERVER", "shutting down server object2",
             "KillUnauthClients() done"]
    positions = []
    for text in order:
        found = [index for index, line in enumerate(runner.lines) if text in line]
        check(len(found) == 1, f"{text!r} was logged {len(found)} times")
        positions.append(found[0])
    check(positions == sorted(positions), f"the shut-down ran in another order: {positions}")
    # the accept loop ends once, when the stop flag is set or at the latest when the listener goes
    quitting = runner.log_lines("quitting socket connection thread")
    check(len(quitting) == 1, f"the accept thread ended {len(quitting)} times")


def case_session_event(options):
    holder = session_holder(options)
    runner = None
    try:
        runner, port = start_main(options)
        check(listening_sockets(port) == [f"127.0.0.1:{port}"], "the server does not listen on the loopback alone")
        set_tick = set_from_another_process(options)
        ended = runner.expect(r"^result 1 tick=(\d+)")
        check(runner.finish() == 1, "WinVNCAppMain did not return 1")
        check_shutdown_order(runner)
        check(not listening_sockets(port), "the port still listens after the server stopped")
        print(f"the server ended {int(ended.group(1)) - set_tick} ms after the session event was set")
    finally:
        if runner:
            runner.stop()
        holder.stop()


def case_session_event_before_start(options):
    holder = session_holder(options)
    runner = None
    try:
        holder.say("set")
        holder.expect(r"^set 1 ")
        holder.say("state")
        holder.expect(r"^state 1$")
        runner, port = start_main(options)
        # the leftover signal was reset, not taken as a stop
        holder.say("state")
        holder.expect(r"^state 0$")
        with socket.create_connection(("127.0.0.1", port), timeout=STEP_BOUND):
            runner.expect(r"accepted connection from 127\.0\.0\.1")
        check(runner.process.poll() is None, "the server stopped on the signal set before its start")
        check(not runner.log_lines("Closing Imp Thread"), "the session thread ended on the old signal")
        holder.say("set")
        holder.expect(r"^set 1 ")
        runner.expect(r"^result 1 ")
        check(runner.finish() == 1, "WinVNCAppMain did not return 1")
        check_shutdown_order(runner)
    finally:
        if runner:
            runner.stop()
        holder.stop()


def case_session_event_twice(options):
    holder = session_holder(options)
    runner = None
    try:
        runner, port = start_main(options, ["--again", "1"])
        holder.say("set")
        holder.say("set")
        holder.expect(r"^set 1 ")
        holder.expect(r"^set 1 ")
        first = runner.expect(r"^result 1 tick=\d+ rounds=(\d+)")
        # a second WinVNCAppMain of the process starts no session thread and returns 1
        again = runner.expect(r"^again (\d+) rounds=(\d+)$")
        check(again.group(1) == "1", f"the second WinVNCAppMain returned {again.group(1)}")
        check(again.group(2) == first.group(1), "the second WinVNCAppMain ran a session thread")
        check(runner.finish() == 1, "WinVNCAppMain did not return 1")
        check(len(runner.log_lines("SelectHDESK to")) == 1, "a second session thread put the server on the air")
        check(len(runner.log_lines("SHUTING DOWN SERVER")) == 2, "the second WinVNCAppMain did not shut down")
        check(len(runner.log_lines("quitting socket connection thread")) == 1, "a second listener was made")
    finally:
        if runner:
            runner.stop()
        holder.stop()


def case_session_without_event(options):
    stop_after = 1500
    runner, port = start_main(options, ["--stop-after", str(stop_after)])
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=STEP_BOUND):
            runner.expect(r"accepted connection from 127\.0\.0\.1")
        stopping = runner.expect(r"^stopping rounds=(\d+)$", START_BOUND)
        rounds = int(stopping.group(1))
        # one round per poll period at most: a spinning loop makes thousands
        bound = stop_after // 100 + 2
        check(rounds <= bound, f"the session thread made {rounds} rounds in {stop_after} ms (at most {bound})")
        runner.expect(r"^result 1 ")
        check(runner.finish() == 1, "WinVNCAppMain did not return 1")
        check_shutdown_order(runner)
        directory = next((re.match(r"^programDirectory (.*)$", line) for line in runner.lines
                          if line.startswith("programDirectory ")), None)
        check(directory, "the runner printed no program directory")
        check(directory.group(1) and not directory.group(1).endswith("\\")
              and "\\" in directory.group(1), f"the program directory is {directory.group(1)!r}")
        print(f"without the session event: {rounds} rounds in {stop_after} ms")
    finally:
        runner.stop()


def case_screen_info(options):
    runner = Program(options.emulator, [options.runner, "screen"], "ivnc-server-runner")
    try:
        screen = runner.expect(r"^screen (\d+) (\d+) (\d+)$", START_BOUND)
        width, height, depth = (int(value) for value in screen.groups())
        check(depth == 32, f"a 24-bit screen was reported with {depth} bits per pixel")
        expected = None
        try:
            info = subprocess.run(["xdpyinfo"], capture_output=True, text=True, timeout=STEP_BOUND).stdout
            found = re.search(r"dimensions:\s+(\d+)x(\d+) pixels", info)
            expected = (int(found.group(1)), int(found.group(2))) if found else None
        except (OSError, subprocess.SubprocessError):
            pass
        if expected:
            check((width, height) == expected, f"the screen was reported as {width}x{height}, not {expected}")
        else:
            check(width > 0 and height > 0, f"the screen was reported as {width}x{height}")
        objects = runner.expect(r"^gdi objects (\d+) (\d+)$")
        before, after = int(objects.group(1)), int(objects.group(2))
        check(after <= before, f"GetScreenInfo kept GDI objects: {before} before, {after} after")
        check(runner.finish() == 0, "the runner failed")
        print(f"screen {width}x{height}, {depth} bits per pixel")
    finally:
        runner.stop()


# --- viewers of a serving server ------------------------------------------------------------------

PASSWORD = "pa55w0rd"
VERSION = b"RFB 003.008\n"


def rfb_client(options):
    import importlib.util
    check(options.rfb_client, "the viewer cases need --rfb-client")
    spec = importlib.util.spec_from_file_location("rfb_client", options.rfb_client)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class Serving:
    """The runner's serving server on a free port, its screen size, computer name and addresses."""

    def __init__(self, options, extra=(), environment=None):
        self.client = rfb_client(options)
        # Each accepted connection's thread logs "client connected" with its id, and an id is the lowest
        # free one: a new connection's id is only known from its own line, which follows those of all
        # connections made before it (scripts' too, whose lines nobody reads).
        self._accepted = 0
        self._announced = 0
        self._accepted_lock = threading.Lock()
        env = dict(os.environ, **(environment or {}))
        for _ in range(5):
            self.port = free_port()
            self.runner = Program(options.emulator, [options.runner, "serve", str(self.port), "--password", PASSWORD,
                                                     *extra], "ivnc-server-runner", env)
            self.computer = self.runner.expect(r"^computer (.*)$", START_BOUND).group(1)
            self.addresses = self.runner.expect(r"^addresses (.*)$").group(1)
            served = self.runner.expect(r"^serving (\d) screen (\d+) (\d+)$")
            if served.group(1) == "1":
                self.width, self.height = int(served.group(2)), int(served.group(3))
                return
            self.runner.say("quit")
            self.runner.finish()
        raise Failure("the server could not serve on a free port")

    def _count_accepted(self):
        with self._accepted_lock:
            self._accepted += 1
            return self._accepted

    def script(self, steps, timeout=STEP_BOUND, source=None):
        """Runs the steps over a connection the server accepts (refused ones go through client.Script)."""
        self._count_accepted()
        return self.client.run_script("127.0.0.1", self.port, steps, timeout, source)

    def connect(self):
        viewer = self.client.Script("127.0.0.1", self.port, STEP_BOUND)
        accepted = self._count_accepted()
        while True:
            found = self.runner.expect(r"client connected : 127\.\d+\.\d+\.\d+ \((\d+)\)")
            self._announced += 1
            if self._announced >= accepted:
                return viewer, int(found.group(1))

    def caught_up(self):
        """Reads the lines of the connections made so far, so that a later look at the runner's output
        does not pass over them."""
        while self._announced < self._accepted:
            self.runner.expect(r"client connected : 127\.\d+\.\d+\.\d+ \((\d+)\)")
            self._announced += 1

    def session(self, init=b"\x01"):
        """An authenticated viewer after its ServerInit, and its client id."""
        viewer, client_id = self.connect()
        viewer.step(("handshake", PASSWORD, init))
        return viewer, client_id

    def state(self, client_id):
        self.runner.say(f"state {client_id}")
        line = self.runner.expect(rf"^state {client_id} ").string
        check(" none" not in line, f"client {client_id} is gone")
        return dict(item.split("=", 1) for item in line.split()[2:] if "=" in item)

    def wait_state(self, client_id, expected, bound=STEP_BOUND):
        """The client's state once it shows the expected values (the server handles a message after it
        arrived, and its gate is open again); the last state read when the bound passed."""
        expected = dict({"gate": "0"}, **expected)
        deadline = time.monotonic() + bound
        while True:
            state = self.state(client_id)
            if all(state.get(key) == value for key, value in expected.items()) or time.monotonic() > deadline:
                return state
            time.sleep(0.05)

    def stop(self):
        if self.runner.process.poll() is None:
            self.runner.say("quit")
            self.runner.expect(r"^deleted in \d+ ms$")
            check(self.runner.finish() == 0, "the runner failed")

    def pointer_state(self, client_id):
        self.state(client_id)
        found = self.runner.expect(rf"^pointer {client_id} control=(\d) simulator=(-?\d+) simulated=(-?\d+),(-?\d+)$")
        return {"control": int(found.group(1)), "simulator": int(found.group(2)),
                "simulated": (int(found.group(3)), int(found.group(4)))}

    def desktop(self, expected=None, bound=STEP_BOUND):
        """What the test desktops were told of the input lock, once it shows the expected values (the
        protocol thread acts after the message the case waited for); the last read after the bound."""
        deadline = time.monotonic() + bound
        while True:
            self.runner.say("desktop")
            found = self.runner.expect(r"^desktop updates=(\d+) records=(\d+) applies=(\d+) stranded=(\d+) "
                                       r"wakes=(\d+)$")
            record = dict(zip(("updates", "records", "applies", "stranded", "wakes"), map(int, found.groups())))
            if not expected or all(record[key] == value for key, value in expected.items()) \
                    or time.monotonic() > deadline:
                return record
            time.sleep(0.05)

    def wait_authorised(self, count, bound=STEP_BOUND):
        deadline = time.monotonic() + bound
        while True:
            self.runner.say("counts")
            found = self.runner.expect(r"^counts unauthorised=\d+ authorised=(\d+)$")
            if int(found.group(1)) == count or time.monotonic() > deadline:
                return int(found.group(1))
            time.sleep(0.05)


MOUSE_LINE = re.compile(r"^mouse (0x[0-9a-f]{4}) x=(-?\d+) y=(-?\d+) data=(-?\d+) flags=0x([0-9a-f]+) extra=0x([0-9a-f]+)$")
# the hook's mark of an injected event
INJECTED = 0x1


class Sink:
    """ivnc-key-sink, the input tests' focused window: its low-level hooks log every key and mouse event
    of the prefix to a file, which is read line by line; the end of its input ends it."""

    def __init__(self, options):
        import tempfile
        check(options.sink, "the case needs --sink")
        self.folder = tempfile.mkdtemp()
        self.log = os.path.join(self.folder, "sink.log")
        self.program = Program(options.emulator, [options.sink, windows_path(self.log), "--until-input-ends"],
                               "ivnc-key-sink")
        self.program.expect(r"^ready$", START_BOUND)
        self.lines = []
        self._seen = 0
        self._options = options

    def _read(self):
        try:
            with open(self.log, encoding="ascii", errors="replace") as file:
                text = file.read()
        except FileNotFoundError:
            return
        # a line still being written is taken once it is whole
        self.lines = text.split("\n")[:-1]

    def expect(self, pattern, bound=STEP_BOUND):
        """The next line matching the pattern, and the lines passed over on the way."""
        expression = re.compile(pattern)
        deadline = time.monotonic() + bound
        passed = []
        while True:
            self._read()
            while self._seen < len(self.lines):
                line = self.lines[self._seen]
                self._seen += 1
                found = expression.search(line)
                if found:
                    return found, passed
                passed.append(line)
            check(time.monotonic() < deadline, f"the sink logged no line matching {pattern!r} within {bound} s; "
                  "its log:\n" + "\n".join(self.lines))
            time.sleep(0.05)

    def mouse(self, what):
        """The next injected mouse event the sink's hook saw, which must carry the server's mark. Wine
        reports the X pointer's own moves over new windows too; they are not injected and passed over."""
        while True:
            found, _ = self.expect(MOUSE_LINE.pattern)
            event = {"message": found.group(1), "x": int(found.group(2)), "y": int(found.group(3)),
                     "data": int(found.group(4)), "flags": int(found.group(5), 16), "extra": int(found.group(6), 16)}
            if event["flags"] & INJECTED:
                break
        check(event["extra"] == 0x564E4300, f"{what}: extra information {event['extra']:#x}: {found.group(0)}")
        return event

    def stop(self):
        import shutil
        try:
            if self.program.process.poll() is None:
                try:
                    self.program.process.stdin.close()
                except OSError:
                    pass
                try:
                    self.program.process.wait(timeout=END_BOUND)
                except subprocess.TimeoutExpired:
                    # ending Wine's launcher leaves the Windows process running, holding ctest's pipe
                    subprocess.run(self._options.emulator + ["taskkill", "/f", "/im",
                                                             os.path.basename(self._options.sink)],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   timeout=END_BOUND, check=False)
                    self.program.stop()
        finally:
            shutil.rmtree(self.folder, ignore_errors=True)


def expect_closed(viewer, what):
    viewer.client.sock.settimeout(STEP_BOUND)
    try:
        data = viewer.client.sock.recv(64)
    except ConnectionResetError:
        data = b""
    check(data == b"", f"{what}: the server sent {data!r} instead of closing")


def case_viewer_handshake(options):
    serving = Serving(options)
    try:
        rejected = b"\0\0\0\1\0\0\0\x17authentication rejected"
        rows = [
            ("REP gets the version again", [("expect", VERSION), ("send", b"REP" + b"\0" * 9), ("expect", VERSION),
                                            ("send", VERSION), ("expect", b"\x01\x02")]),
            ("003.889 counts as 3.8", [("expect", VERSION), ("send", b"RFB 003.889\n"), ("expect", b"\x01\x02"),
                                       ("send", b"\x02"), ("auth-wrong", PASSWORD), ("expect", rejected), ("closed",)]),
            ("004.000 dropped without a byte", [("expect", VERSION), ("send", b"RFB 004.000\n"), ("closed",)]),
            ("003.003 dropped without a byte", [("expect", VERSION), ("send", b"RFB 003.003\n"), ("closed",)]),
            ("not RFB dropped", [("expect", VERSION), ("send", b"HTTP/1.1 200"), ("closed",)]),
            ("security type 1 dropped without a result", [("expect", VERSION), ("send", VERSION),
                                                          ("expect", b"\x01\x02"), ("send", b"\x01"), ("closed",)]),
            ("wrong response rejected with the reason", [("expect", VERSION), ("send", VERSION),
                                                         ("expect", b"\x01\x02"), ("send", b"\x02"),
                                                         ("auth-wrong", PASSWORD), ("expect", rejected), ("closed",)]),
            ("3.7 viewer gets no reason", [("expect", VERSION), ("send", b"RFB 003.007\n"), ("expect", b"\x01\x02"),
                                           ("send", b"\x02"), ("auth-wrong", PASSWORD), ("expect", b"\0\0\0\1"),
                                           ("closed",)]),
            ("response in two parts a second apart", [("expect", VERSION), ("send", VERSION), ("expect", b"\x01\x02"),
                                                     ("send", b"\x02"), ("auth-split", PASSWORD, 1.0),
                                                     ("expect", b"\0\0\0\0"), ("send", b"\x01"),
                                                     ("server-init", "init")]),
            ("name length 255 dropped", [("expect", VERSION), ("send", VERSION), ("expect", b"\x01\x02"),
                                         ("send", b"\x02"), ("auth", PASSWORD), ("expect", b"\0\0\0\0"),
                                         ("send", b"\x02\xff" + b"x" * 255), ("closed",)]),
        ]
        for name, steps in rows:
            failure, results = serving.script(steps)
            check(failure is None, f"{name}: {failure}")
        check(serving.runner.wait_log("Keepalive received"), "the keepalive was not logged")
        check(serving.runner.wait_log("authentication failed"), "the failed authentication was not logged")

        # ServerInit: the desktop's size and format, the computer's name and addresses
        failure, results = serving.script([("handshake", PASSWORD, b"\x01")])
        check(failure is None, f"ServerInit: {failure}")
        init = results["serverInit"]
        check((init["width"], init["height"]) == (serving.width, serving.height),
              f"ServerInit size {init['width']}x{init['height']}, not {serving.width}x{serving.height}")
        check(init["format"] == [32, 24, 0, 1, 255, 255, 255, 16, 8, 0], f"ServerInit format {init['format']}")
        name = serving.computer.lower()
        if "." not in name and len(serving.addresses) >= 4 and serving.addresses[0] not in "HI":
            name += f" ( {serving.addresses} )"
        name += " - service mode"
        check(init["name"] == name, f"desktop name {init['name']!r}, not {name!r}")

        # a name block of four UTF-16 characters, kept as UTF-8
        viewer, client_id = serving.session(b"\x06\x08" + "Tés€".encode("utf-16-le"))
        state = serving.state(client_id)
        check(state["name"] == "Tés€", f"the client name was stored as {state['name']!r}")
        viewer.close()
        # 127 characters of three UTF-8 bytes each: the first 85 fit the name's 255 bytes
        viewer, client_id = serving.session(b"\x06\xfe" + ("€" * 127).encode("utf-16-le"))
        state = serving.state(client_id)
        check(state["name"] == "€" * 85, f"a long client name was stored as {len(state['name'])} characters "
              f"{state['name'][:8]!r}...")
        viewer.close()
        serving.stop()
        print(f"handshake table passed; desktop name {init['name']!r}")
    finally:
        serving.runner.stop()


def case_viewer_limits(options):
    limit_ms = 8000
    serving = Serving(options, environment={"TALVO_TEST_TIMEOUT_IVNC_HANDSHAKE": str(limit_ms)})
    try:
        # a keepalive flood: three are answered, the fourth ends the connection
        steps = [("expect", VERSION)]
        for _ in range(3):
            steps += [("send", b"REP" + b"\0" * 9), ("expect", VERSION)]
        steps += [("send", b"REP" + b"\0" * 9), ("closed",)]
        failure, _ = serving.script(steps)
        check(failure is None, f"keepalive flood: {failure}")

        # the cap: 16 connections authenticating, the 17th is refused at once
        held = []
        for _ in range(16):
            viewer, _ = serving.connect()
            viewer.step(("expect", VERSION))
            held.append(viewer)
        started = time.monotonic()
        refused = serving.client.Script("127.0.0.1", serving.port, STEP_BOUND)
        expect_closed(refused, "the 17th authenticating connection")
        refused.close()
        check(serving.runner.wait_log("connections are authenticating already"), "the refusal was not logged")
        # the silent ones are cut at the limit, though each read's own time-out is 30 s
        for viewer in held:
            expect_closed(viewer, "a silent connection")
            viewer.close()
        waited = time.monotonic() - started
        # cut by the limit, not by a read's own 30 s time-out: each cut says so
        deadline = time.monotonic() + STEP_BOUND
        while len(serving.runner.wait_log("did not authenticate in time", 1)) < 16 and time.monotonic() < deadline:
            time.sleep(0.1)
        cuts = len(serving.runner.log_lines("did not authenticate in time"))
        check(cuts == 16, f"{cuts} of the 16 silent connections were cut by the limit")
        # and a slot is free again
        failure, _ = serving.script([("handshake", PASSWORD, b"\x01")])
        check(failure is None, f"a viewer after the cut: {failure}")
        serving.stop()
        print(f"silent connections cut after {waited:.1f} s with a limit of {limit_ms} ms")
    finally:
        serving.runner.stop()


def set_encodings(encodings):
    return struct.pack(">BxH", 2, len(encodings)) + b"".join(struct.pack(">i", e) for e in encodings)


def case_viewer_messages(options):
    serving = Serving(options)
    try:
        viewer, client_id = serving.session()
        state = serving.wait_state(client_id, {"gate": "0"})
        check(state["gate"] == "0", f"the gate is {state['gate']} after the handshake")
        check(state["requested"] == f"0,0,0,0", f"something was requested before any request: {state['requested']}")
        rows = [
            ("16, 5: ZRLE refused, Hextile", [16, 5], {"encoding": "5", "encoder": "1"}),
            ("7, -27: Tight, quality 5", [7, -27], {"encoding": "7", "tight": "1", "quality": "5", "fine": "77",
                                                    "subsampling": "2"}),
            ("count 0: Raw", [], {"encoding": "0", "encoder": "1", "quality": "-1", "compression": "6"}),
            ("-240 without -232: no cursor shapes", [-240, 0], {"xcursor": "0", "pointerpos": "0"}),
            ("-240 with -232: cursor shapes", [-240, -232, 0], {"xcursor": "1", "pointerpos": "1"}),
            ("pseudo-encodings", [1, -224, -250, 5], {"copyrect": "1", "lastrect": "1", "compression": "6",
                                                      "encoding": "5"}),
            ("fine quality and subsampling", [7, -430, -765], {"fine": "82", "subsampling": "3"}),
            ("unknown encodings only: Raw", [99, 16], {"encoding": "0"}),
        ]
        for name, encodings, expected in rows:
            viewer.step(("send", set_encodings(encodings)))
            state = serving.wait_state(client_id, dict(expected, gate="0"))
            wrong = {key: state.get(key) for key, value in expected.items() if state.get(key) != value}
            check(not wrong, f"{name}: {wrong} instead of {expected}")
            check(state["gate"] == "0" and state["ready"] == "1", f"{name}: gate {state['gate']} ready {state['ready']}")
        check(serving.runner.wait_log("ZRLE found \\n"), "ZRLE was not logged")
        check(serving.runner.wait_log("unknown encoder requested: 16"), "the refused ZRLE was not logged")
        check(serving.runner.wait_log("defaulting to raw encoder"), "the Raw fallback was not logged")

        # update requests: the first incremental one is served whole, a later one records its rectangle,
        # one outside the view is dropped and the connection stays
        viewer.step(("send", struct.pack(">BBHHHH", 3, 1, 10, 10, 20, 20)))
        state = serving.wait_state(client_id, {"requested": f"0,0,{serving.width},{serving.height}"})
        check(state["requested"] == f"0,0,{serving.width},{serving.height}",
              f"the first incremental request recorded {state['requested']}")
        viewer.step(("send", struct.pack(">BBHHHH", 3, 1, serving.width + 10, 0, 50, 50)))
        viewer.step(("send", set_encodings([-223, 5])))
        state = serving.wait_state(client_id, {"encoding": "5"})
        check(state["encoding"] == "5", "the connection did not go on after a request outside the view")

        check(state["newsize"] == "0", "a size change is pending without the extended size support")
        # a full request from a viewer with the extended desktop size support marks its size report due
        viewer.step(("send", set_encodings([-308, 5]) + struct.pack(">BBHHHH", 3, 0, 0, 0, 10, 10)))
        state = serving.wait_state(client_id, {"newsize": "1"})
        check(state["newsize"] == "1", "the extended size report was not marked due")

        # SetScale: 0 and 10 ignored, 2 taken
        # each ignored scale is followed by an encoding change that shows it was handled
        for scale, expected, encoding in ((0, "1", 2), (10, "1", 4), (2, "2", 0)):
            viewer.step(("send", struct.pack(">BBxx", 8, scale) + set_encodings([encoding])))
            state = serving.wait_state(client_id, {"encoding": str(encoding), "scale": expected})
            check(state["scale"] == expected, f"SetScale {scale} gave scale {state['scale']}")
        check(state["scalechanged"] == "1", "the scale change was not marked")

        # the gate: nested disables need as many enables; one enable too many closes the connection
        for word, count in (("disable", "1"), ("disable", "2"), ("enable", "1"), ("enable", "0")):
            serving.runner.say(f"gate {client_id} {word}")
            found = serving.runner.expect(rf"^gate {client_id} {word} count=(\d+)$")
            check(found.group(1) == count, f"gate {word}: count {found.group(1)}, not {count}")
        serving.runner.say(f"gate {client_id} enable")
        serving.runner.expect(r"protocol enabled too many times!")
        expect_closed(viewer, "one enable too many")
        viewer.close()

        # messages that end the connection
        refused_format = struct.pack(">BxxxBBBBHHHBBBxxx", 0, 24, 24, 0, 1, 255, 255, 255, 16, 8, 0)
        for name, message in (("ClientCutText", struct.pack(">BxxxI", 6, 3) + b"abc"), ("type 7", b"\x07" * 8),
                              ("type 20", b"\x14" * 8), ("refused SetPixelFormat", refused_format)):
            viewer, _ = serving.session()
            viewer.step(("send", message))
            expect_closed(viewer, name)
            viewer.close()
        check(serving.runner.wait_log("remote pixel format invalid"), "the refused format was not logged")
        serving.stop()
        print("message table passed")
    finally:
        serving.runner.stop()


def case_viewer_handshake_limit(options):
    """The handshake's real limit of 30 s: a viewer that sends its version a byte every few seconds keeps
    every read within the socket's own time-out, and is cut by the limit all the same."""
    import select
    serving = Serving(options)
    try:
        # the limit starts once the server has the connection: after this
        started = time.monotonic()
        viewer, _ = serving.connect()
        viewer.step(("expect", VERSION))
        sock = viewer.client.sock
        closed = False
        for byte in VERSION:
            sock.sendall(bytes([byte]))
            ready, _, _ = select.select([sock], [], [], 5.0)
            if ready:
                try:
                    data = sock.recv(1)
                except ConnectionResetError:
                    data = b""
                check(data == b"", f"the server sent {data!r} to a viewer still sending its version")
                closed = True
                break
        waited = time.monotonic() - started
        check(closed, f"a viewer trickling its version was not cut within {waited:.0f} s")
        check(serving.runner.wait_log("did not authenticate in time"), "the cut was not the handshake's limit")
        check(waited >= 29.5, f"the trickling viewer was cut after {waited:.1f} s, before the limit of 30 s")
        viewer.close()
        serving.stop()
        print(f"a trickling viewer was cut by the handshake's limit after {waited:.1f} s")
    finally:
        serving.runner.stop()


MAX_VIEWERS = b"Max viewers reached"


def case_viewer_max_viewers(options):
    """The viewer limit of 128 authorised viewers, reached with viewers the server counts without having
    them: the refusal is the security result 1, and its reason goes to 3.8 viewers only."""
    serving = Serving(options, ["--phantom-viewers", "127"])
    try:
        # 127 counted: one more is admitted
        first, first_id = serving.session()
        check(serving.wait_authorised(128) == 128, "the admitted viewer was not counted")
        full = b"\0\0\0\1" + struct.pack(">I", len(MAX_VIEWERS)) + MAX_VIEWERS
        rejected = b"\0\0\0\1\0\0\0\x17authentication rejected"
        rows = [
            ("3.8 viewer at the limit: result 1 and the reason",
             [("expect", VERSION), ("send", VERSION), ("expect", b"\x01\x02"), ("send", b"\x02"),
              ("auth", PASSWORD), ("expect", full), ("closed",)]),
            ("3.7 viewer at the limit: result 1 alone",
             [("expect", VERSION), ("send", b"RFB 003.007\n"), ("expect", b"\x01\x02"), ("send", b"\x02"),
              ("auth", PASSWORD), ("expect", b"\0\0\0\1"), ("closed",)]),
            ("a wrong password at the limit is told as such",
             [("expect", VERSION), ("send", VERSION), ("expect", b"\x01\x02"), ("send", b"\x02"),
              ("auth-wrong", PASSWORD), ("expect", rejected), ("closed",)]),
        ]
        for name, steps in rows:
            failure, _ = serving.script(steps)
            check(failure is None, f"{name}: {failure}")
        # the admitted viewer goes on, and once it has left a viewer is admitted again
        serving.caught_up()
        state = serving.state(first_id)
        check(state["gate"] == "0", f"the admitted viewer's gate is {state['gate']}")
        first.close()
        check(serving.wait_authorised(127) == 127, "the admitted viewer did not leave")
        again, _ = serving.session()
        again.close()
        serving.stop()
        print("a viewer over the limit gets result 1, with the reason for 3.8 viewers")
    finally:
        serving.runner.stop()


def case_viewer_pointer(options):
    serving = Serving(options)
    runner = serving.runner
    sink = Sink(options)
    try:
        viewer, client_id = serving.session()
        serving.wait_state(client_id, {})

        def pointer(mask, x, y):
            viewer.step(("send", struct.pack(">BBHH", 5, mask, x, y)))

        def injected(message, what, **fields):
            event = sink.mouse(what)
            check(event["message"] == message, f"{what}: the sink saw message {event['message']}, not {message}")
            for key, value in fields.items():
                check(event[key] == value, f"{what}: {key} {event[key]}, not {value}")
            return event

        # a move (absolute and move), then buttons at the same place (absolute only): each step's first
        # event is its own, no move comes between
        pointer(0, 100, 100)
        injected("0x0200", "a move", x=100, y=100)
        for mask, message, what in ((1, "0x0201", "left down"), (0, "0x0202", "left up"),
                                    (2, "0x0207", "middle down"), (0, "0x0208", "middle up"),
                                    (4, "0x0204", "right down"), (0, "0x0205", "right up")):
            pointer(mask, 100, 100)
            injected(message, what, x=100, y=100)
        # without Tight every event carrying a wheel bit turns the wheel
        for mask, data in ((8, 120), (8, 120), (0, None), (16, -120), (0, None)):
            pointer(mask, 100, 100)
            if data is not None:
                injected("0x020a", f"wheel {data} without Tight", data=data)
        viewer.step(("send", set_encodings([7])))
        serving.wait_state(client_id, {"tight": "1"})
        pointer(8, 100, 100)
        injected("0x020a", "wheel up with Tight", data=120)
        pointer(8, 100, 100)
        pointer(0, 101, 100)
        injected("0x0200", "a held wheel bit with Tight turns nothing", x=101)
        pointer(16, 101, 100)
        injected("0x020a", "wheel down with Tight", data=-120)
        pointer(0, 101, 100)

        runner.say("swap 1")
        runner.expect(r"^swap 1$")
        try:
            pointer(1, 101, 100)
            swapped = injected("0x0204", "button 1 with swapped buttons")
            pointer(0, 101, 100)
            injected("0x0205", "button 1 released with swapped buttons")
        finally:
            runner.say("swap 0")
            runner.expect(r"^swap 0$")

        # scale 9 near the right edge: 7300 x 9 is beyond 16 bits, the pointer stays at the edge
        viewer.step(("send", struct.pack(">BBxx", 8, 9)))
        serving.wait_state(client_id, {"scale": "9"})
        pointer(0, 7300, 10)
        edge = injected("0x0200", "scale 9 at the right edge")
        check(serving.width - 2 <= edge["x"] < serving.width and edge["y"] == 90,
              f"scale 9 put the pointer at {edge['x']},{edge['y']} on a {serving.width} wide screen")
        viewer.close()
        serving.stop()
        print(f"pointer table passed; swapped button 1 arrived as {swapped['message']}")
    finally:
        sink.stop()
        runner.stop()


def case_viewer_collaboration(options):
    """Collaboration mode: the first viewer controls the pointer, the second is only drawn; a click of the
    second takes the control over."""
    serving = Serving(options, ["--collabo", "1"])
    sink = Sink(options)
    try:
        first, first_id = serving.session()
        second, second_id = serving.session()
        check(serving.pointer_state(first_id)["control"] == 1, "the first viewer has no control")
        state = serving.pointer_state(second_id)
        check(state["control"] == 0 and state["simulator"] == 1,
              f"the second viewer: control {state['control']}, simulator slot {state['simulator']}")

        def pointer(viewer, mask, x, y):
            viewer.step(("send", struct.pack(">BBHH", 5, mask, x, y)))

        # the second viewer's pointer is drawn, not injected: the first's next move is the next event
        pointer(second, 0, 300, 200)
        deadline = time.monotonic() + STEP_BOUND
        while serving.pointer_state(second_id)["simulated"] != (300, 200) and time.monotonic() < deadline:
            time.sleep(0.05)
        check(serving.pointer_state(second_id)["simulated"] == (300, 200), "the second viewer's pointer was not drawn")
        pointer(first, 0, 120, 110)
        event = sink.mouse("the controlling viewer's move")
        check((event["message"], event["x"], event["y"]) == ("0x0200", 120, 110), f"the first move gave {event}")

        # a click of the second takes the control: the press injects nothing, the release only moves the
        # pointer to the new controller's position (no button of a click it never injected)
        pointer(second, 1, 310, 210)
        pointer(second, 0, 310, 210)
        deadline = time.monotonic() + STEP_BOUND
        while serving.pointer_state(second_id)["control"] != 1 and time.monotonic() < deadline:
            time.sleep(0.05)
        state = serving.pointer_state(second_id)
        check(state["control"] == 1 and state["simulator"] == -1, f"the second viewer after its click: {state}")
        state = serving.pointer_state(first_id)
        check(state["control"] == 0 and state["simulator"] >= 1, f"the first viewer after the hand-over: {state}")
        event = sink.mouse("the release after the hand-over")
        check((event["message"], event["x"], event["y"]) == ("0x0200", 310, 210),
              f"after the hand-over the release gave {event}, not a move to 310,210")
        pointer(first, 0, 130, 110)
        pointer(second, 0, 320, 220)
        event = sink.mouse("the new controller's move")
        check((event["message"], event["x"], event["y"]) == ("0x0200", 320, 220),
              f"after the hand-over the next injected event was {event}, not the second viewer's move")
        first.close()
        second.close()
        serving.stop()
        print("the pointer changes hands with a click; the other viewer is only drawn")
    finally:
        sink.stop()
        serving.runner.stop()


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def case_viewer_logging_library(options):
    import shutil
    import tempfile
    check(options.logging_library, "the case needs --logging-library")
    with tempfile.TemporaryDirectory() as beside, tempfile.TemporaryDirectory() as elsewhere:
        shutil.copy(options.logging_library, os.path.join(beside, "logging.dll"))
        # beside the program: loaded once, and given every viewer's name
        serving = Serving(options, ["--program-directory", windows_path(beside)])
        try:
            for name in (b"first", b"second"):
                viewer, _ = serving.session(b"\x03" + bytes([len(name)]) + name)
                serving.runner.expect(r"^extra info " + name.decode() + "$")
                viewer.close()
            serving.stop()
            loaded = [line for line in serving.runner.lines if line == "logging library loaded"]
            check(len(loaded) == 1, f"the library was loaded {len(loaded)} times")
        finally:
            serving.runner.stop()

        # only in the working directory, which is on the search path: never loaded
        saved = os.getcwd()
        os.chdir(beside)
        try:
            serving = Serving(options, ["--program-directory", windows_path(elsewhere)])
        finally:
            os.chdir(saved)
        try:
            viewer, client_id = serving.session(b"\x03\x05third")
            state = serving.wait_state(client_id, {"name": "third"})
            check(state["name"] == "third", f"the name was stored as {state['name']!r}")
            viewer.close()
            serving.stop()
            check(not [line for line in serving.runner.lines if "logging library" in line or "extra info" in line],
                  "the library was loaded from the search path")
        finally:
            serving.runner.stop()
    print("the logging library is loaded once, and only beside the program")


def case_viewer_keys_withdrawn(options):
    serving = Serving(options, ["--inputs", "0", "--key-hook", "1", "--mouse-hook", "1"])
    try:
        viewer, client_id = serving.session()
        state = serving.wait_state(client_id, {"keyboard": "0"})
        check(state["keyboard"] == "0", "inputs off left the keyboard on")
        wakes = serving.desktop()["wakes"]
        for down in (1, 0):
            viewer.step(("send", struct.pack(">BBxxI", 4, down, 0x61)))
        viewer.step(("send", struct.pack(">BBHH", 5, 1, 50, 50) + set_encodings([5])))
        serving.wait_state(client_id, {"encoding": "5"})
        # a key still wakes the capture loop, a withdrawn pointer does not
        woken = serving.desktop()["wakes"] - wakes
        check(woken == 2, f"two withdrawn key events woke the capture loop {woken} times")
        serving.runner.drain()
        injected = [line for line in serving.runner.lines if line.startswith(("key 0x", "mouse 0x"))]
        check(not injected, f"a viewer without input rights injected {injected}")
        check(not serving.runner.log_lines("key injection"), "the withdrawn keyboard reached the injection")
        viewer.close()
        serving.stop()
        print("a viewer without input rights injects nothing")
    finally:
        serving.runner.stop()


def case_viewer_keys(options):
    serving = Serving(options, ["--key-hook", "1"])
    try:
        viewer, client_id = serving.session()
        serving.wait_state(client_id, {"keyboard": "1"})
        # "a" down and up: one injected press and release of the A key
        for down in (1, 0):
            viewer.step(("send", struct.pack(">BBxxI", 4, down, 0x61)))
        serving.runner.expect(r"^key 0x0100 vk=0x41 ")
        released = serving.runner.expect(r"^key 0x0101 vk=0x41 ").string
        flags = int(re.search(r"flags=0x([0-9a-f]+)", released).group(1), 16)
        check(flags & 0x10, f"the release was not marked as injected: {released}")
        viewer.close()
        serving.stop()
        print("a viewer's key events are typed as injected keys")
    finally:
        serving.runner.stop()


def case_viewer_table(options):
    serving = Serving(options)
    try:
        first, first_id = serving.session()
        second, second_id = serving.session()
        third, third_id = serving.session()
        check((first_id, second_id, third_id) == (1, 2, 3), f"ids {first_id}, {second_id}, {third_id}")
        second.close()
        # its id is free once the server has removed it, which follows the disconnect's line
        check(serving.wait_authorised(2) == 2, "the second viewer did not leave")
        again, again_id = serving.session()
        check(again_id == 2, f"with 1 and 3 taken the next id is {again_id}")

        # two viewers authenticating at the same time
        results = []
        threads = [threading.Thread(target=lambda: results.append(serving.script([("handshake", PASSWORD, b"\x01"),
                                                                                 ("open", 0.2)])))
                   for _ in range(2)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        check([failure for failure, _ in results] == [None, None], f"concurrent handshakes: {results}")

        # fill the table: 127 ids, the 128th connection is refused at once
        viewers = [first, third, again]
        while len(viewers) < 127:
            viewer, _ = serving.session()
            viewers.append(viewer)
        refused = serving.client.Script("127.0.0.1", serving.port, STEP_BOUND)
        expect_closed(refused, "the 128th connection")
        refused.close()
        for viewer in viewers[3:]:
            viewer.close()

        # the shut-down waits for an authorised and an authenticating viewer
        pending, _ = serving.connect()
        pending.step(("expect", VERSION))
        serving.runner.say("quit")
        serving.runner.expect(r"^deleted in \d+ ms$")
        for viewer in (first, pending):
            expect_closed(viewer, "a viewer at the shut-down")
        check(serving.runner.finish() == 0, "the runner failed")
        check(serving.runner.wait_log("killing auth client"), "the authorised viewer was not stopped")
        check(serving.runner.wait_log("killing unauth client"), "the authenticating viewer was not stopped")
        # the server was deleted once both had been removed
        lines = serving.runner.lines
        deleted = next(index for index, line in enumerate(lines) if re.match(r"^deleted in \d+ ms$", line))
        for what, text in (("authorised", f"client disconnected : 127.0.0.1 ({first_id})"),
                           ("authenticating", "removing unauthorised client")):
            removed = [index for index, line in enumerate(lines) if line.startswith("log ") and text in line]
            check(removed and removed[-1] < deleted, f"the {what} viewer's removal came after the server's deletion")
        print("client table passed")
    finally:
        serving.runner.stop()


def case_viewer_scale_beside_another(options):
    serving = Serving(options)
    try:
        first, first_id = serving.session()
        second, second_id = serving.session()
        # each SetScale is followed by an encoding change that shows it was handled
        for viewer, client_id, encoding in ((first, first_id, 5), (second, second_id, 2)):
            viewer.step(("send", struct.pack(">BBxx", 8, 2) + set_encodings([encoding])))
            state = serving.wait_state(client_id, {"encoding": str(encoding)})
            check(state["scale"] == "1" and state["scalechanged"] == "0",
                  f"beside another viewer SetScale 2 gave scale {state['scale']}, changed {state['scalechanged']}")
        # the palm form too, and it marks nothing of its own beside another viewer
        first.step(("send", struct.pack(">BBxx", 15, 3) + set_encodings([0])))
        state = serving.wait_state(first_id, {"encoding": "0"})
        check(state["scale"] == "1" and state["palm"] == "0", f"the palm SetScale beside another viewer: {state}")
        # alone again, the same request is taken
        second.close()
        check(serving.wait_authorised(1) == 1, "the second viewer did not leave")
        first.step(("send", struct.pack(">BBxx", 8, 2) + set_encodings([5])))
        state = serving.wait_state(first_id, {"encoding": "5", "scale": "2"})
        check(state["scale"] == "2" and state["scalechanged"] == "1", f"SetScale 2 alone: {state}")
        # a viewer joining now leaves the desktop's scale alone: its ServerInit has the scaled size
        joined, joined_id = serving.session()
        init = joined.results["serverInit"]
        check((init["width"], init["height"]) == (serving.width // 2, serving.height // 2),
              f"a viewer joining at scale 2 got {init['width']}x{init['height']} of {serving.width}x{serving.height}")
        check(serving.state(joined_id)["scale"] == "2", "the joining viewer does not know the scale")
        joined.close()
        first.close()
        serving.stop()
        print("SetScale is ignored while another viewer is connected")
    finally:
        serving.runner.stop()


REJECTED_HOST = b"Your connection has been rejected to many attempts."
LOOPBACK_REFUSED = b"Local loop-back connections are disabled."


def connection_failed(reason):
    """The 3.8 form of the connection-failed message: no security types, the reason's length, the reason."""
    return b"\0" + struct.pack(">I", len(reason)) + reason


def case_viewer_host_refusals(options):
    # another loopback address: 127.0.0.1 itself is never counted
    other = "127.0.0.2"
    serving = Serving(options)
    try:
        # each connection that sends no version stays counted for its host; past 50 the host is refused
        attempts = 52
        for attempt in range(attempts):
            failure, _ = serving.script([("expect", VERSION), ("send", b"GET / HTTP/1"), ("closed",)], source=other)
            check(failure is None, f"attempt {attempt + 1}: {failure}")
        check(serving.runner.wait_log("Blacklisten failed passwords"), "the host was not blocked")
        failure, _ = serving.script([("expect", VERSION), ("send", VERSION), ("expect", connection_failed(REJECTED_HOST)),
                                     ("closed",)], source=other)
        check(failure is None, f"the blocked host: {failure}")
        check(serving.runner.wait_log(f"client {other} rejected due to blacklist entry"), "the refusal was not logged")
        # the refusal does not lift the block; and the 3.7 layout is the same
        failure, _ = serving.script([("expect", VERSION), ("send", b"RFB 003.007\n"),
                                     ("expect", connection_failed(REJECTED_HOST)), ("closed",)], source=other)
        check(failure is None, f"the blocked host again, with 3.7: {failure}")
        # 127.0.0.1 is never blocked
        failure, _ = serving.script([("handshake", PASSWORD, b"\x01")])
        check(failure is None, f"127.0.0.1 beside a blocked host: {failure}")
        serving.stop()
    finally:
        serving.runner.stop()

    serving = Serving(options, ["--allow-loopback", "0"])
    try:
        # the socket's own address is the peer's: a loop-back connection, refused with the reason
        failure, _ = serving.script([("expect", VERSION), ("send", VERSION), ("expect", connection_failed(LOOPBACK_REFUSED)),
                                     ("closed",)])
        check(failure is None, f"a loop-back connection: {failure}")
        # from another address of the loopback network the addresses differ: admitted
        failure, results = serving.script([("handshake", PASSWORD, b"\x01")], source=other)
        check(failure is None, f"a connection from {other}: {failure}")
        serving.stop()
    finally:
        serving.runner.stop()
    print("a blocked host and a loop-back connection are refused with their reasons")


def case_viewer_kill_keeping(options):
    serving = Serving(options)
    try:
        viewer, client_id = serving.session()
        serving.wait_state(client_id, {})
        serving.runner.say(f"kill {client_id} keep")
        removed = serving.runner.expect(rf"^kill {client_id} (removed, kept .*|still there|none)$")
        check(removed.group(1) == "removed, kept 127.0.0.1", f"Kill(true): {removed.group(0)}")
        serving.runner.expect(rf"^kill {client_id} deleted$")
        expect_closed(viewer, "a viewer killed with Kill(true)")
        viewer.close()
        lines = serving.runner.lines
        kept = lines.index(removed.group(0))
        deleted = lines.index(f"kill {client_id} deleted")
        destroyed = [index for index, line in enumerate(lines) if "~vncClient() executing" in line]
        check(destroyed and all(kept < index < deleted for index in destroyed),
              "the client was destroyed before its keeper deleted it: lines "
              f"{destroyed} outside {kept}..{deleted}")
        check(serving.runner.wait_log("client Kill() called"), "Kill was not logged")
        # the server goes on: another viewer gets the freed id
        again, again_id = serving.session()
        check(again_id == client_id, f"the next viewer got id {again_id}, not the freed {client_id}")
        again.close()
        serving.stop()
        print("Kill(true) leaves the deletion to its caller")
    finally:
        serving.runner.stop()


SWITCH_LINE = r"SelectHDESK to (\S+) \(([0-9a-f]+)\) from ([0-9a-f]+)"


def case_viewer_desktop_switch(options):
    """A protocol thread moved off the input desktop between two messages goes back to it after the
    next, applies the local input lock, and at its end returns to its first desktop and closes the one
    it opened."""
    serving = Serving(options, ["--local-inputs-disabled", "1"])
    runner = serving.runner
    try:
        viewer, client_id = serving.session()
        serving.wait_state(client_id, {})
        start = serving.desktop({"applies": 1, "records": 1})
        check(start["applies"] == 1 and start["records"] == 1,
              f"on the input desktop with local input disabled: {start} (one lock applied, one recorded)")
        check(not runner.log_lines("vncClientThread \\n"), "a thread on the input desktop switched")

        runner.say("strand IvncStrandDesk")
        stranded = int(runner.expect(r"^strand IvncStrandDesk 1 handle=([0-9a-f]+)$").group(1), 16)
        # the thread waits for a message: the next pass moves it, the message after that finds it moved
        viewer.step(("send", set_encodings([5])))
        serving.wait_state(client_id, {"encoding": "5"})
        viewer.step(("send", set_encodings([2])))
        serving.wait_state(client_id, {"encoding": "2"})
        check(runner.wait_log("vncClientThread \\n"), "the thread did not notice it was off the input desktop")
        switched = re.search(SWITCH_LINE, runner.wait_log("SelectHDESK to")[-1])
        check(switched.group(1) == "Default" and int(switched.group(3), 16) == stranded,
              f"the switch went {switched.group(0)}, not from the test's desktop {stranded:x} to Default")
        opened = switched.group(2)
        after = serving.desktop({"stranded": 1, "applies": start["applies"] + 1})
        check(after["stranded"] == 1 and after["applies"] == start["applies"] + 1,
              f"after the switch: {after} (the lock is applied again)")
        # and it stays there: more messages, no more switches
        viewer.step(("send", set_encodings([5])))
        serving.wait_state(client_id, {"encoding": "5"})
        check(len(runner.log_lines("vncClientThread \\n")) == 1, "the thread switched more than once")

        viewer.close()
        runner.expect(rf"client disconnected : 127\.0\.0\.1 \({client_id}\)")
        back = re.search(SWITCH_LINE, runner.log_lines("SelectHDESK to")[-1])
        check(back.group(1) == "Default" and back.group(3) == opened and back.group(2) != opened,
              f"at the end the thread went {back.group(0)}, not from {opened} back to its first desktop")
        check(not runner.log_lines("failed to close desktop"), "the opened desktop could not be closed")
        runner.say(f"handle {opened}")
        check(runner.expect(rf"^handle {opened} (open|closed)$").group(1) == "closed",
              f"the desktop the switch opened ({opened}) is still open")
        runner.say(f"handle {back.group(2)}")
        check(runner.expect(rf"^handle {back.group(2)} (open|closed)$").group(1) == "open",
              "the thread's first desktop was closed")
        serving.stop()
        print("the thread follows the input desktop and returns to its first one at the end")
    finally:
        runner.stop()


def case_viewer_desktop_switch_at_start(options):
    """A protocol thread that is off the input desktop when its loop starts switches before the first
    message; without local input disabled no lock is applied."""
    serving = Serving(options)
    runner = serving.runner
    try:
        runner.say("strand IvncStrandDesk")
        stranded = int(runner.expect(r"^strand IvncStrandDesk 1 handle=([0-9a-f]+)$").group(1), 16)
        # the first viewer's ServerInit sets the scale: that moves its thread
        viewer, client_id = serving.session()
        check(runner.wait_log("vncClientThread \\n"), "the loop started off the input desktop without a switch")
        switched = re.search(SWITCH_LINE, runner.wait_log("SelectHDESK to")[-1])
        check(switched.group(1) == "Default" and int(switched.group(3), 16) == stranded,
              f"the switch at the start went {switched.group(0)}")
        viewer.step(("send", set_encodings([5])))
        state = serving.wait_state(client_id, {"encoding": "5"})
        check(state["encoding"] == "5", "the viewer was not served after the switch")
        desktop = serving.desktop({"stranded": 1})
        check(desktop["stranded"] == 1 and desktop["applies"] == 0, f"{desktop}: no lock is applied with local input on")
        viewer.close()
        runner.expect(rf"client disconnected : 127\.0\.0\.1 \({client_id}\)")
        check(not runner.log_lines("failed to close desktop"), "the opened desktop could not be closed")
        serving.stop()
        print("a loop that starts off the input desktop switches first")
    finally:
        runner.stop()


CASES = {name[len("case_"):].replace("_", "-"): function for name, function in globals().items()
         if name.startswith("case_")}


def main():
    if "--" not in sys.argv:
        print(__doc__, file=sys.stderr)
        return 2
    split = sys.argv.index("--")
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--probe", required=True)
    parser.add_argument("--runner", required=True)
    parser.add_argument("--event", required=True)
    parser.add_argument("--logging-library", help="the stand-in of the companion logging library")
    parser.add_argument("--rfb-client", help="tests/support/rfb_client.py, for the viewer cases")
    parser.add_argument("--sink", help="ivnc-key-sink, whose hooks log the injected input")
    options = parser.parse_args(sys.argv[1:split])
    options.emulator = sys.argv[split + 1:]
    try:
        CASES[options.case](options)
    except Failure as failure:
        print(f"{options.case}: {failure}", file=sys.stderr)
        return 1
    print(f"{options.case}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
