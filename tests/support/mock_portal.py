#!/usr/bin/env python3
"""A stand-in for the XDG desktop portal on a private session bus, for the Wayland VNC server's tests.

It answers the RemoteDesktop and ScreenCast calls the way the portal does: every step that needs the
desktop's answer returns a request path at once and sends the Response signal on it afterwards. Start
answers with the PipeWire node id read from --node-file, OpenPipeWireRemote with a new connection to
the PipeWire socket given by --pipewire-socket. Every call is written to --log as one JSON line.

--script names what each portal session (one per CreateSession) does, as a comma-separated list whose
last entry stays in force; "+" joins behaviours of one session:
  ok            approve everything
  cancel        the user cancels the device selection (response 1)
  end           the portal ends the start request (response 2)
  error         CreateSession is refused with an error reply
  no-streams    Start answers without a stream
  handle-text   CreateSession's session_handle comes as a text instead of an object path
  no-handle     CreateSession answers without a session_handle
  token         Start answers with a restore token (--restore-token)
  remote-error  OpenPipeWireRemote is refused
  hold          as ok, but Start is answered only once the file --release-file exists
"""

import argparse
import json
import os
import socket
import sys
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

SERVICE = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
REMOTE_DESKTOP = "org.freedesktop.portal.RemoteDesktop"
SCREEN_CAST = "org.freedesktop.portal.ScreenCast"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"
RESPONSE_DELAY_MS = 5
RELEASE_DELAY_MS = 500


def plain(value):
    """D-Bus values as JSON values; object paths keep a marker so the tests can tell them apart."""
    if isinstance(value, dbus.ObjectPath):
        return {"objectPath": str(value)}
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32, dbus.UInt64, dbus.Byte)):
        return int(value)
    if isinstance(value, dbus.Double):
        return float(value)
    if isinstance(value, dbus.String):
        return str(value)
    if isinstance(value, dict):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    return value


def connect_elsewhere(path):
    """A connection to the socket made by a child process: PipeWire knows the portal's own
    connections by their process and would treat this one as the portal's."""
    parent, child = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
    pid = os.fork()
    if pid == 0:
        try:
            connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            connection.connect(path)
            socket.send_fds(child, [b"x"], [connection.fileno()])
        finally:
            os._exit(0)
    child.close()
    _, fds, _, _ = socket.recv_fds(parent, 1, 1)
    parent.close()
    os.waitpid(pid, 0)
    return socket.socket(fileno=fds[0])


def type_name(value):
    return type(value).__name__


class Log:
    def __init__(self, path):
        self.file = open(path, "a", buffering=1)

    def write(self, **entry):
        entry["time"] = time.monotonic()
        self.file.write(json.dumps(entry) + "\n")


class Request(dbus.service.Object):
    def __init__(self, bus, path, log):
        super().__init__(bus, path)
        self.log = log
        self.path = path

    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass

    @dbus.service.method(REQUEST, in_signature="", out_signature="")
    def Close(self):
        self.log.write(call="Request.Close", path=self.path)
        self.remove_from_connection()


class Session(dbus.service.Object):
    def __init__(self, bus, path, log, portal):
        super().__init__(bus, path)
        self.log = log
        self.path = path
        self.portal = portal

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        self.log.write(call="Session.Close", path=self.path)
        self.portal.sessions.pop(self.path, None)
        self.remove_from_connection()


class Portal(dbus.service.Object):
    def __init__(self, bus, arguments, log):
        super().__init__(bus, PATH)
        self.bus = bus
        self.arguments = arguments
        self.log = log
        self.script = arguments.script.split(",")
        self.attempt = -1
        self.sessions = {}

    def behaviour(self):
        return set(self.script[min(self.attempt, len(self.script) - 1)].split("+"))

    def request_path(self, sender, options):
        token = str(options.get("handle_token", "t"))
        return "%s/request/%s/%s" % (PATH, sender[1:].replace(".", "_"), token)

    def respond(self, path, response, results, hold=False):
        request = Request(self.bus, path, self.log)

        def send():
            if hold and not os.path.exists(self.arguments.release_file):
                return True
            request.Response(dbus.UInt32(response), dbus.Dictionary(results, signature="sv"))
            request.remove_from_connection()
            return False

        GLib.timeout_add(RESPONSE_DELAY_MS, send)
        return dbus.ObjectPath(path)

    def record(self, call, sender, args, path=None):
        self.log.write(call=call, sender=str(sender), args=plain(args), types=[type_name(a) for a in args],
                       optionTypes={str(k): type_name(v) for a in args if isinstance(a, dict) for k, v in a.items()},
                       requestPath=path, attempt=self.attempt)

    @dbus.service.method(REMOTE_DESKTOP, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        self.attempt += 1
        path = self.request_path(sender, options)
        self.record("CreateSession", sender, [options], path)
        behaviour = self.behaviour()
        if "error" in behaviour:
            raise dbus.exceptions.DBusException("refused by the test", name="org.freedesktop.portal.Error.Failed")
        session_path = "%s/session/%s/%s" % (PATH, sender[1:].replace(".", "_"),
                                             str(options.get("session_handle_token", "s")))
        self.sessions[session_path] = Session(self.bus, session_path, self.log, self)
        results = {}
        if "handle-text" in behaviour:
            results["session_handle"] = dbus.String(session_path)
        elif "no-handle" not in behaviour:
            results["session_handle"] = dbus.ObjectPath(session_path)
        return self.respond(path, 0, results)

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def SelectDevices(self, session, options, sender=None):
        path = self.request_path(sender, options)
        self.record("SelectDevices", sender, [session, options], path)
        return self.respond(path, 1 if "cancel" in self.behaviour() else 0, {})

    @dbus.service.method(SCREEN_CAST, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def SelectSources(self, session, options, sender=None):
        path = self.request_path(sender, options)
        self.record("SelectSources", sender, [session, options], path)
        return self.respond(path, 0, {})

    @dbus.service.method(REMOTE_DESKTOP, in_signature="osa{sv}", out_signature="o", sender_keyword="sender")
    def Start(self, session, parent_window, options, sender=None):
        path = self.request_path(sender, options)
        self.record("Start", sender, [session, parent_window, options], path)
        behaviour = self.behaviour()
        if "end" in behaviour:
            return self.respond(path, 2, {})
        results = {"devices": dbus.UInt32(3)}
        if "no-streams" not in behaviour:
            node = int(open(self.arguments.node_file).read().strip())
            results["streams"] = dbus.Array(
                [dbus.Struct((dbus.UInt32(node), dbus.Dictionary({"size": dbus.Struct((1280, 720), signature="ii")},
                                                                signature="sv")))],
                signature="(ua{sv})")
        if "token" in behaviour:
            results["restore_token"] = dbus.String(self.arguments.restore_token)
        if "no-streams" not in behaviour:
            self.log.write(call="started", attempt=self.attempt)
        return self.respond(path, 0, results, hold="hold" in behaviour)

    @dbus.service.method(SCREEN_CAST, in_signature="oa{sv}", out_signature="h", sender_keyword="sender")
    def OpenPipeWireRemote(self, session, options, sender=None):
        self.record("OpenPipeWireRemote", sender, [session, options])
        if "remote-error" in self.behaviour():
            raise dbus.exceptions.DBusException("no remote for the test", name="org.freedesktop.portal.Error.Failed")
        connection = connect_elsewhere(self.arguments.pipewire_socket)
        descriptor = dbus.types.UnixFd(connection.fileno())
        connection.close()

        # the reply carries a copy: ours must go, or PipeWire never sees the caller hang up
        def release():
            os.close(descriptor.take())
            return False

        GLib.timeout_add(RELEASE_DELAY_MS, release)
        return descriptor

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oa{sv}udd", out_signature="", sender_keyword="sender")
    def NotifyPointerMotionAbsolute(self, session, options, stream, x, y, sender=None):
        self.record("NotifyPointerMotionAbsolute", sender, [session, options, stream, x, y])

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oa{sv}iu", out_signature="", sender_keyword="sender")
    def NotifyPointerButton(self, session, options, button, state, sender=None):
        self.record("NotifyPointerButton", sender, [session, options, button, state])

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oa{sv}ui", out_signature="", sender_keyword="sender")
    def NotifyPointerAxisDiscrete(self, session, options, axis, steps, sender=None):
        self.record("NotifyPointerAxisDiscrete", sender, [session, options, axis, steps])

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oa{sv}iu", out_signature="", sender_keyword="sender")
    def NotifyKeyboardKeysym(self, session, options, keysym, state, sender=None):
        self.record("NotifyKeyboardKeysym", sender, [session, options, keysym, state])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--log", required=True)
    parser.add_argument("--node-file", required=True)
    parser.add_argument("--pipewire-socket", required=True)
    parser.add_argument("--script", default="ok")
    parser.add_argument("--release-file", default="/nonexistent")
    parser.add_argument("--restore-token", default="7c1f8a52-3d4e-4b6a-9f10-2e5d8c7b9a31")
    arguments = parser.parse_args()

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    log = Log(arguments.log)
    portal = Portal(bus, arguments, log)
    name = dbus.service.BusName(SERVICE, bus, do_not_queue=True)
    print("ready", flush=True)

    loop = GLib.MainLoop()
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_HUP | GLib.IO_IN, lambda *a: loop.quit() or False)
    try:
        loop.run()
    finally:
        del name


if __name__ == "__main__":
    sys.exit(main())
