#!/usr/bin/env python3
"""Raw-socket client of the Web API for the safety tests: each case sends what a hostile or careless
client would and checks the answer, then that the server still answers. Exits 0 when the case holds."""
import json
import socket
import sys
import threading
import time

TIMEOUT = 30


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def read_status(sock):
    """The status code of the first answer on the socket, or 0 when the server closed without one."""
    data = b""
    sock.settimeout(TIMEOUT)
    try:
        while b"\r\n" not in data:
            chunk = sock.recv(4096)
            if not chunk:
                break
            data += chunk
    except (ConnectionResetError, socket.timeout):
        pass
    if not data.startswith(b"HTTP/1.1 "):
        return 0
    return int(data.split(b" ")[1])


def request(port, method, path, headers=None, body=b"", source="127.0.0.1"):
    sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT, source_address=(source, 0))
    head = f"{method} {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
    for name, value in (headers or {}).items():
        head += f"{name}: {value}\r\n"
    if body:
        head += f"Content-Length: {len(body)}\r\n"
    sock.sendall(head.encode() + b"\r\n" + body)
    status = read_status(sock)
    sock.close()
    return status


def send_refused(port, head, body=b""):
    """Sends the request in pieces as long as the server reads; returns the status it answered."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
    try:
        sock.sendall(head)
        for offset in range(0, len(body), 65536):
            sock.sendall(body[offset:offset + 65536])
    except (BrokenPipeError, ConnectionResetError):
        pass
    status = read_status(sock)
    sock.close()
    return status


def recovered(port):
    return request(port, "GET", "/") == 404


def fail(message):
    print(message)
    sys.exit(1)


def case_body(port, pid):
    body = b"x" * (1024 * 1024)
    head = (f"POST /api/v1/authentication/127.0.0.1 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n").encode()
    statuses = [send_refused(port, head, body) for _ in range(3)]
    before = rss_kib(pid)
    statuses += [send_refused(port, head, body) for _ in range(20)]
    growth = rss_kib(pid) - before
    if any(status != 413 for status in statuses):
        fail(f"statuses {statuses}")
    # twenty bodies held in memory would be 20 MiB
    if growth > 8 * 1024:
        fail(f"memory grew by {growth} KiB")


def case_headers(port, pid):
    head = (b"GET /api/v1/user HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
            b"".join(b"X-Filler-%d: %s\r\n" % (i, b"y" * 1000) for i in range(20)) + b"\r\n")
    status = send_refused(port, head)
    if status != 431:
        fail(f"status {status}")


def case_chunked(port, pid):
    head = (b"PUT /api/v1/feature/x HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n")
    status = send_refused(port, head, b"10\r\n0123456789abcdef\r\n0\r\n\r\n")
    if status != 411:
        fail(f"status {status}")


def case_small_body(port, pid):
    body = json.dumps({"method": "nonsense", "pad": "z" * 60000}).encode()
    status = request(port, "POST", "/api/v1/authentication/127.0.0.1", {"Content-Type": "application/json"}, body)
    if status != 400:
        fail(f"status {status}")


def case_queries(port, pid):
    """Five method queries at once to a server that never speaks: four wait, the fifth is refused."""
    statuses = []
    lock = threading.Lock()

    def query():
        status = request(port, "GET", "/api/v1/authentication/127.0.0.1")
        with lock:
            statuses.append(status)

    threads = [threading.Thread(target=query) for _ in range(5)]
    for thread in threads:
        thread.start()
        time.sleep(0.05)
    for thread in threads:
        thread.join(TIMEOUT)
    if sorted(statuses) != [408, 408, 408, 408, 429]:
        fail(f"statuses {sorted(statuses)}")
    # the slots are free again
    status = request(port, "GET", "/api/v1/authentication/127.0.0.1")
    if status != 408:
        fail(f"after the queries: {status}")


def case_failed_logins(port, pid):
    """Five failed authentications as one key name within a minute: that name is refused from that address
    for a while, with an authentication error; other addresses and other names are not."""
    def body(keyname):
        return json.dumps({"method": "0c69b301-81b4-42d6-8fae-128cdd113314",
                           "credentials": {"keyname": keyname, "keydata": "no key"}}).encode()
    headers = {"Content-Type": "application/json"}
    path = "/api/v1/authentication/127.0.0.1"
    statuses = [request(port, "POST", path, headers, body("webgate")) for _ in range(5)]
    if statuses != [400] * 5:
        fail(f"failures {statuses}")
    blocked = request(port, "POST", path, headers, body("webgate"))
    if blocked != 401:
        fail(f"after five failures: {blocked}")
    other = request(port, "POST", path, headers, body("webgate"), source="127.0.0.3")
    if other != 400:
        fail(f"another peer: {other}")
    other_name = request(port, "POST", path, headers, body("other"))
    if other_name != 400:
        fail(f"another key name: {other_name}")
    deadline = time.monotonic() + 45
    while time.monotonic() < deadline:
        time.sleep(1)
        status = request(port, "POST", path, headers, body("webgate"))
        if status == 400:
            return
        if status != 401:
            fail(f"while blocked: {status}")
    fail("still blocked after 45 s")


CASES = {
    "body": case_body,
    "headers": case_headers,
    "chunked": case_chunked,
    "small-body": case_small_body,
    "queries": case_queries,
    "failed-logins": case_failed_logins,
}

if __name__ == "__main__":
    port, pid, case = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    CASES[case](port, pid)
    if not recovered(port):
        fail("the server does not answer afterwards")
    print("ok")
