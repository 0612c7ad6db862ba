#!/usr/bin/env python3
"""A small RFB 3.8 client for tests, standard library only.

It connects, authenticates with VNC authentication, reads the whole framebuffer in raw encoding and
prints a JSON summary on standard output: the offered security types, the authentication result,
the server's name, size and pixel format, and the colours of each full-screen update it read.

In its scripted mode (--script FILE, or run_script from another script) it sends raw messages and checks
the replies step by step instead: see Script below.

Exit codes: 0 success, 1 protocol or usage error, 2 authentication refused, 3 connection closed or
refused before the session was set up, 4 time-out.
"""

import argparse
import collections
import json
import socket
import struct
import sys

EXIT_OK = 0
EXIT_ERROR = 1
EXIT_AUTH_FAILED = 2
EXIT_CLOSED = 3
EXIT_TIMEOUT = 4

SECURITY_NONE = 1
SECURITY_VNC_AUTH = 2

ENCODING_RAW = 0
ENCODING_RICH_CURSOR = -239
ENCODING_X_CURSOR = -240
ENCODING_NEW_FB_SIZE = -223

MAX_REASON_LENGTH = 64 * 1024
MAX_NAME_LENGTH = 64 * 1024
MAX_CUT_TEXT_LENGTH = 16 * 1024 * 1024
MAX_PIXELS = 64 * 1024 * 1024
MAX_SECURITY_TYPES = 255


# --- DES (FIPS 46-3), encryption only: VNC authentication needs nothing else -------------------

_IP = [58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
       62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
       57, 49, 41, 33, 25, 17, 9, 1, 59, 51, 43, 35, 27, 19, 11, 3,
       61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7]
_FP = [_IP.index(i) + 1 for i in range(1, 65)]
_E = [32, 1, 2, 3, 4, 5, 4, 5, 6, 7, 8, 9, 8, 9, 10, 11,
      12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
      22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1]
_P = [16, 7, 20, 21, 29, 12, 28, 17, 1, 15, 23, 26, 5, 18, 31, 10,
      2, 8, 24, 14, 32, 27, 3, 9, 19, 13, 30, 6, 22, 11, 4, 25]
_PC1 = [57, 49, 41, 33, 25, 17, 9, 1, 58, 50, 42, 34, 26, 18,
        10, 2, 59, 51, 43, 35, 27, 19, 11, 3, 60, 52, 44, 36,
        63, 55, 47, 39, 31, 23, 15, 7, 62, 54, 46, 38, 30, 22,
        14, 6, 61, 53, 45, 37, 29, 21, 13, 5, 28, 20, 12, 4]
_PC2 = [14, 17, 11, 24, 1, 5, 3, 28, 15, 6, 21, 10,
        23, 19, 12, 4, 26, 8, 16, 7, 27, 20, 13, 2,
        41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
        44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32]
_SHIFTS = [1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1]
_S = [
    [14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7,
     0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8,
     4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0,
     15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13],
    [15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10,
     3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15,
     13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9],
    [10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8,
     13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1,
     13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7,
     1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12],
    [7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15,
     13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9,
     10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4,
     3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14],
    [2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9,
     14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6,
     4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14,
     11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3],
    [12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11,
     10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8,
     9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6,
     4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13],
    [4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1,
     13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6,
     1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2,
     6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12],
    [13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7,
     1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2,
     7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8,
     2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11],
]


def _permute(value, table, width):
    """Bit i of the result (counted from the most significant, 1-based) is bit table[i] of value."""
    result = 0
    for position in table:
        result = (result << 1) | ((value >> (width - position)) & 1)
    return result


def _subkeys(key):
    permuted = _permute(int.from_bytes(key, "big"), _PC1, 64)
    left, right = permuted >> 28, permuted & 0xFFFFFFF
    keys = []
    for shift in _SHIFTS:
        left = ((left << shift) | (left >> (28 - shift))) & 0xFFFFFFF
        right = ((right << shift) | (right >> (28 - shift))) & 0xFFFFFFF
        keys.append(_permute((left << 28) | right, _PC2, 56))
    return keys


def _feistel(half, subkey):
    mixed = _permute(half, _E, 32) ^ subkey
    output = 0
    for box in range(8):
        chunk = (mixed >> (42 - 6 * box)) & 0x3F
        row = ((chunk >> 4) & 2) | (chunk & 1)
        column = (chunk >> 1) & 0xF
        output = (output << 4) | _S[box][row * 16 + column]
    return _permute(output, _P, 32)


def des_encrypt_block(key, block):
    permuted = _permute(int.from_bytes(block, "big"), _IP, 64)
    left, right = permuted >> 32, permuted & 0xFFFFFFFF
    for subkey in _subkeys(key):
        left, right = right, left ^ _feistel(right, subkey)
    return _permute((right << 32) | left, _FP, 64).to_bytes(8, "big")


def vnc_auth_response(password, challenge):
    # VNC authentication takes the key bits of every byte least significant first
    key = bytes(int(f"{byte:08b}"[::-1], 2) for byte in password[:8].ljust(8, b"\0"))
    return des_encrypt_block(key, challenge[:8]) + des_encrypt_block(key, challenge[8:16])


def self_test():
    vectors = [
        ("133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"),
        ("0e329232ea6d0d73", "8787878787878787", "0000000000000000"),
        ("0000000000000000", "0000000000000000", "8ca64de9c1b123a7"),
        ("ffffffffffffffff", "ffffffffffffffff", "7359b2163e4edc58"),
    ]
    for key, plain, cipher in vectors:
        actual = des_encrypt_block(bytes.fromhex(key), bytes.fromhex(plain)).hex()
        if actual != cipher:
            print(f"DES self-test failed for key {key}: {actual} instead of {cipher}", file=sys.stderr)
            return EXIT_ERROR
    print("DES self-test passed")
    return EXIT_OK


# --- RFB ----------------------------------------------------------------------------------------

class Closed(Exception):
    pass


class ProtocolError(Exception):
    pass


class Client:
    def __init__(self, host, port, timeout, source_address):
        source = (source_address, 0) if source_address else None
        self.sock = socket.create_connection((host, port), timeout=timeout, source_address=source)
        self.sock.settimeout(timeout)
        self.stage = "version"
        self.summary = {}

    def close(self):
        self.sock.close()

    def read(self, count):
        data = bytearray()
        while len(data) < count:
            chunk = self.sock.recv(min(count - len(data), 1 << 20))
            if not chunk:
                raise Closed(f"connection closed during {self.stage}")
            data += chunk
        return bytes(data)

    def read_u8(self):
        return self.read(1)[0]

    def read_u32(self):
        return struct.unpack(">I", self.read(4))[0]

    def read_text(self, limit):
        length = self.read_u32()
        if length > limit:
            raise ProtocolError(f"text of {length} bytes during {self.stage}")
        return self.read(length).decode("utf-8", "replace")

    def handshake(self, password, shared):
        version = self.read(12)
        self.summary["serverVersion"] = version.decode("latin-1").strip()
        if version[:4] != b"RFB " or version[11:12] != b"\n":
            raise ProtocolError(f"no RFB version: {version!r}")
        major, minor = int(version[4:7]), int(version[8:11])
        if (major, minor) < (3, 7):
            raise ProtocolError(f"version {major}.{minor} is not supported")
        self.sock.sendall(b"RFB 003.008\n")

        self.stage = "security"
        count = self.read_u8()
        if count == 0:
            raise Closed("server refused: " + self.read_text(MAX_REASON_LENGTH))
        types = list(self.read(count))
        self.summary["securityTypes"] = types
        if SECURITY_VNC_AUTH not in types:
            raise ProtocolError(f"no VNC authentication among {types}")
        self.sock.sendall(bytes([SECURITY_VNC_AUTH]))

        self.stage = "authentication"
        challenge = self.read(16)
        self.sock.sendall(vnc_auth_response(password, challenge))
        result = self.read_u32()
        self.summary["authResult"] = result
        if result != 0:
            try:
                self.summary["reason"] = self.read_text(MAX_REASON_LENGTH)
            except (Closed, OSError):
                pass
            return False

        self.stage = "initialisation"
        self.sock.sendall(bytes([1 if shared else 0]))
        width, height = struct.unpack(">HH", self.read(4))
        (bpp, depth, big_endian, true_colour, red_max, green_max, blue_max,
         red_shift, green_shift, blue_shift) = struct.unpack(">BBBBHHHBBB3x", self.read(16))
        self.width, self.height = width, height
        self.format = {
            "bitsPerPixel": bpp, "depth": depth, "bigEndian": bool(big_endian), "trueColour": bool(true_colour),
            "redMax": red_max, "greenMax": green_max, "blueMax": blue_max,
            "redShift": red_shift, "greenShift": green_shift, "blueShift": blue_shift,
        }
        self.summary.update(width=width, height=height, pixelFormat=self.format,
                            name=self.read_text(MAX_NAME_LENGTH))
        if width * height > MAX_PIXELS:
            raise ProtocolError(f"framebuffer of {width}x{height} pixels")
        if bpp not in (8, 16, 32) or not true_colour:
            raise ProtocolError(f"unsupported pixel format {self.format}")
        self.stage = "session"
        return True

    def set_encodings(self, encodings):
        self.sock.sendall(struct.pack(">BxH", 2, len(encodings)) +
                          b"".join(struct.pack(">i", e) for e in encodings))

    def send_input(self):
        for down in (1, 0):
            self.sock.sendall(struct.pack(">BBxxI", 4, down, 0x61))
        for mask in (1, 0):
            self.sock.sendall(struct.pack(">BBHH", 5, mask, 10, 10))

    def colour_name(self, raw):
        value = int.from_bytes(raw, "big" if self.format["bigEndian"] else "little")
        channels = []
        for name in ("red", "green", "blue"):
            maximum = self.format[name + "Max"]
            channel = (value >> self.format[name + "Shift"]) & maximum
            channels.append(channel * 255 // maximum if maximum else 0)
        return "#%02x%02x%02x" % tuple(channels)

    def read_full_update(self):
        """Requests the whole screen and reads updates until every pixel arrived once.

        A new framebuffer size starts the count again: what follows it covers the new screen."""
        self.sock.sendall(struct.pack(">BBHHHH", 3, 0, 0, 0, self.width, self.height))
        bytes_per_pixel = self.format["bitsPerPixel"] // 8
        covered = bytearray(self.width * self.height)
        remaining = len(covered)
        colours = collections.Counter()
        other_rects = []
        sizes = []
        while remaining > 0:
            message_type = self.read_u8()
            if message_type == 2:
                continue
            if message_type == 3:
                self.read(3)
                length = self.read_u32()
                if length > MAX_CUT_TEXT_LENGTH:
                    raise ProtocolError(f"cut text of {length} bytes")
                self.read(length)
                continue
            if message_type != 0:
                raise ProtocolError(f"unexpected server message {message_type}")
            self.read(1)
            (rects,) = struct.unpack(">H", self.read(2))
            for _ in range(rects):
                x, y, w, h, encoding = struct.unpack(">HHHHi", self.read(12))
                if encoding == ENCODING_RAW:
                    if x + w > self.width or y + h > self.height:
                        raise ProtocolError(f"rectangle {x},{y} {w}x{h} outside the framebuffer")
                    data = self.read(w * h * bytes_per_pixel)
                    if data and data == data[:bytes_per_pixel] * (w * h):
                        counts = {data[:bytes_per_pixel]: w * h}
                    else:
                        counts = collections.Counter(data[i:i + bytes_per_pixel]
                                                     for i in range(0, len(data), bytes_per_pixel))
                    for raw, count in counts.items():
                        colours[self.colour_name(raw)] += count
                    for row in range(y, y + h):
                        start = row * self.width + x
                        remaining -= w - covered[start:start + w].count(1)
                        covered[start:start + w] = b"\1" * w
                elif encoding == ENCODING_NEW_FB_SIZE:
                    if w * h > MAX_PIXELS or w == 0 or h == 0:
                        raise ProtocolError(f"new framebuffer size {w}x{h}")
                    self.width, self.height = w, h
                    sizes.append(f"{w}x{h}")
                    covered = bytearray(w * h)
                    remaining = len(covered)
                    colours = collections.Counter()
                    # the request was for the old size: ask for all of the new one
                    self.sock.sendall(struct.pack(">BBHHHH", 3, 0, 0, 0, w, h))
                elif encoding == ENCODING_RICH_CURSOR:
                    other_rects.append(f"RichCursor {w}x{h}")
                    self.read(w * h * bytes_per_pixel + (w + 7) // 8 * h)
                elif encoding == ENCODING_X_CURSOR:
                    other_rects.append(f"XCursor {w}x{h}")
                    if w * h > 0:
                        self.read(6 + 2 * ((w + 7) // 8) * h)
                else:
                    raise ProtocolError(f"unexpected encoding {encoding}")
        result = {"colours": dict(colours), "otherRects": other_rects, "width": self.width, "height": self.height}
        if sizes:
            result["sizes"] = sizes
        return result

    def wait_for(self, specs, timeout):
        """Reads whole updates until one shows each "WxH #colour" of specs in turn, the screen all of
        that colour; says so on standard error, so a test can go on."""
        import time
        seen = []
        deadline = time.monotonic() + timeout
        for spec in specs:
            size, colour = spec.split()
            while True:
                if time.monotonic() > deadline:
                    raise socket.timeout(f"no update of {spec}, saw {seen[-3:]}")
                update = self.read_full_update()
                current = f"{update['width']}x{update['height']}"
                seen.append(f"{current} {sorted(update['colours'])}")
                if current == size and update["colours"] == {colour: update["width"] * update["height"]}:
                    print(f"seen {spec}", file=sys.stderr, flush=True)
                    break
        return seen


# --- scripted mode ---------------------------------------------------------------------------------

class ScriptFailure(Exception):
    pass


def script_bytes(value):
    """bytes as they stand, or a JSON script's "hex:..." / "text:..." form"""
    if isinstance(value, (bytes, bytearray)):
        return bytes(value)
    if value.startswith("hex:"):
        return bytes.fromhex(value[4:])
    if value.startswith("text:"):
        return value[5:].encode("latin-1")
    raise ScriptFailure(f"no bytes in {value!r}")


class Script:
    """Runs steps against a server over one connection. Steps:
    ("send", bytes)                 writes the bytes
    ("expect", bytes)               reads as many bytes and requires these
    ("read", count, name)           reads count bytes into results[name]
    ("closed",)                     the server closes without sending another byte
    ("open", seconds)               nothing arrives and the connection stays open for that long
    ("auth", password)              reads the 16-byte challenge and answers it
    ("auth-split", password, s)     answers in two halves, s seconds apart
    ("auth-wrong", password)        answers with the last byte of the right response flipped
    ("server-init", name)           reads a ServerInit into results[name] (width, height, format, name)
    ("pause", seconds)
    ("handshake", password, init)   version 3.8, VNC authentication, result 0, the ClientInit bytes and
                                    the ServerInit (into results["serverInit"])
    """

    def __init__(self, host, port, timeout, source_address=None):
        self.client = Client(host, port, timeout, source_address)
        self.results = {}
        self.trace = []

    def close(self):
        self.client.close()

    def _read(self, count):
        try:
            return self.client.read(count)
        except Closed:
            raise ScriptFailure(f"the connection closed while {count} bytes were expected")

    def _answer(self, password, challenge):
        return vnc_auth_response(password.encode("latin-1") if isinstance(password, str) else bytes(password),
                                 challenge)

    def step(self, step):
        kind, arguments = step[0], step[1:]
        self.trace.append(kind)
        sock = self.client.sock
        if kind == "send":
            sock.sendall(script_bytes(arguments[0]))
        elif kind == "expect":
            wanted = script_bytes(arguments[0])
            got = self._read(len(wanted))
            if got != wanted:
                raise ScriptFailure(f"expected {wanted!r}, got {got!r}")
        elif kind == "read":
            self.results[arguments[1]] = self._read(int(arguments[0]))
        elif kind == "closed":
            try:
                data = sock.recv(1)
            except ConnectionResetError:
                data = b""
            if data:
                raise ScriptFailure(f"the server sent {data!r} where it should have closed")
        elif kind == "open":
            import select
            ready, _, _ = select.select([sock], [], [], float(arguments[0]))
            if ready:
                data = sock.recv(1)
                raise ScriptFailure("the connection closed" if not data else f"the server sent {data!r}")
        elif kind in ("auth", "auth-split", "auth-wrong"):
            response = self._answer(arguments[0], self._read(16))
            if kind == "auth-wrong":
                response = response[:15] + bytes([response[15] ^ 1])
            if kind == "auth-split":
                import time
                sock.sendall(response[:8])
                time.sleep(float(arguments[1]))
                sock.sendall(response[8:])
            else:
                sock.sendall(response)
        elif kind == "server-init":
            width, height = struct.unpack(">HH", self._read(4))
            pixel_format = struct.unpack(">BBBBHHHBBB3x", self._read(16))
            (length,) = struct.unpack(">I", self._read(4))
            if length > MAX_NAME_LENGTH:
                raise ScriptFailure(f"a desktop name of {length} bytes")
            self.results[arguments[0]] = {"width": width, "height": height, "format": list(pixel_format),
                                          "name": self._read(length).decode("latin-1")}
        elif kind == "pause":
            import time
            time.sleep(float(arguments[0]))
        elif kind == "handshake":
            for sub in (("expect", b"RFB 003.008\n"), ("send", b"RFB 003.008\n"), ("expect", b"\x01\x02"),
                        ("send", b"\x02"), ("auth", arguments[0]), ("expect", b"\0\0\0\0"),
                        ("send", script_bytes(arguments[1])), ("server-init", "serverInit")):
                self.step(sub)
        else:
            raise ScriptFailure(f"unknown step {kind!r}")


def run_script(host, port, steps, timeout=10.0, source_address=None):
    """Runs the steps; returns (None, results) when all held, else (the failure's text, results)."""
    script = Script(host, port, timeout, source_address)
    try:
        for index, step in enumerate(steps):
            try:
                script.step(step)
            except socket.timeout:
                return f"step {index} {step[0]}: time-out", script.results
            except (ScriptFailure, OSError) as error:
                return f"step {index} {step[0]}: {error}", script.results
        return None, script.results
    finally:
        script.close()


def run(arguments):
    password = open(arguments.password_file, "rb").read().rstrip(b"\r\n") if arguments.password_file else b""
    encodings = [ENCODING_RAW]
    if arguments.cursor:
        encodings += [ENCODING_RICH_CURSOR, ENCODING_X_CURSOR]
    if arguments.new_fb_size or arguments.wait_for:
        encodings += [ENCODING_NEW_FB_SIZE]

    client = Client(arguments.host, arguments.port, arguments.timeout, arguments.source_address)
    summary = client.summary
    try:
        if not client.handshake(password, not arguments.not_shared):
            return EXIT_AUTH_FAILED, summary
        if arguments.hold_after_init:
            print(f"init {client.width}x{client.height}", file=sys.stderr, flush=True)
            sys.stdin.readline()
        client.set_encodings(encodings)
        summary["updates"] = [client.read_full_update()]
        if arguments.wait_for:
            print(f"first update {client.width}x{client.height}", file=sys.stderr, flush=True)
            client.stage = "waiting"
            summary["waited"] = client.wait_for(arguments.wait_for, arguments.wait_timeout)
        if arguments.input:
            client.send_input()
            summary["updates"].append(client.read_full_update())
        if arguments.second_client:
            second = Client(arguments.host, arguments.port, arguments.timeout, arguments.source_address)
            try:
                if not second.handshake(password, not arguments.not_shared):
                    summary["secondClient"] = second.summary
                    return EXIT_AUTH_FAILED, summary
                second.set_encodings(encodings)
                second.summary["updates"] = [second.read_full_update()]
                summary["secondClient"] = second.summary
                # the first client is still served while the second is connected
                summary["updates"].append(client.read_full_update())
            finally:
                second.close()
        return EXIT_OK, summary
    except socket.timeout as error:
        summary.update(error=f"time-out: {error}", stage=client.stage)
        return EXIT_TIMEOUT, summary
    except (Closed, ConnectionError) as error:
        summary.update(error=str(error), stage=client.stage)
        return EXIT_CLOSED, summary
    except (ProtocolError, OSError) as error:
        summary.update(error=str(error), stage=client.stage)
        return EXIT_ERROR, summary
    finally:
        client.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int)
    parser.add_argument("--password-file", help="file holding the password (one line)")
    parser.add_argument("--source-address", help="local address to connect from")
    parser.add_argument("--not-shared", action="store_true", help="ask for exclusive access")
    parser.add_argument("--cursor", action="store_true", help="also offer the cursor shape encodings")
    parser.add_argument("--input", action="store_true", help="send key and pointer events, then read again")
    parser.add_argument("--second-client", action="store_true", help="connect a second client, then read again")
    parser.add_argument("--new-fb-size", action="store_true", help="offer the NewFBSize pseudo-encoding")
    parser.add_argument("--hold-after-init", action="store_true",
                        help="after the ServerInit, say its size and wait for a line on standard input")
    parser.add_argument("--wait-for", action="append", metavar="'WxH #rrggbb'",
                        help="after the first update, read until the screen has this size and colour (repeatable)")
    parser.add_argument("--wait-timeout", type=float, default=60.0)
    parser.add_argument("--timeout", type=float, default=10.0)
    parser.add_argument("--self-test", action="store_true", help="check the DES implementation and exit")
    parser.add_argument("--script", help="a JSON list of scripted steps (see Script) instead of a session")
    arguments = parser.parse_args()

    if arguments.self_test:
        return self_test()
    if arguments.port is None:
        parser.error("--port is required")
    if arguments.script:
        with open(arguments.script) as file:
            steps = json.load(file)
        failure, results = run_script(arguments.host, arguments.port, steps, arguments.timeout)
        print(json.dumps({"failure": failure, "results": {key: value if isinstance(value, dict) else value.hex()
                                                          for key, value in results.items()}}))
        return EXIT_OK if failure is None else EXIT_ERROR

    try:
        code, summary = run(arguments)
    except socket.timeout as error:
        code, summary = EXIT_TIMEOUT, {"error": f"time-out: {error}"}
    except (Closed, ConnectionError) as error:
        code, summary = EXIT_CLOSED, {"error": str(error)}
    except (ProtocolError, OSError, ValueError) as error:
        code, summary = EXIT_ERROR, {"error": str(error)}
    summary["exitCode"] = code
    print(json.dumps(summary))
    return code


if __name__ == "__main__":
    sys.exit(main())
