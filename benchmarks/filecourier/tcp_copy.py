#!/usr/bin/env python3
"""The plain TCP copy beside the file distribution benchmark, with the standard library only.

receive PORT FILE: listens on PORT, prints "ready", takes one connection and writes what arrives to FILE;
closing the connection says that the last byte is on disk.
send FILE HOST:PORT...: sends FILE to every receiver at once, one thread each, and prints one line per
receiver with the seconds to its last byte, then the process's CPU seconds.
"""
import resource
import socket
import sys
import threading
import time

BLOCK = 1 << 20


def receive(port, path):
    with socket.create_server(("0.0.0.0", port)) as server:
        print("ready", flush=True)
        connection, _ = server.accept()
        with connection, open(path, "wb") as output:
            while True:
                data = connection.recv(BLOCK)
                if not data:
                    break
                output.write(data)
        # the sender waits for this close


def send(path, targets):
    results = {}
    start = time.monotonic()

    def one(target):
        host, port = target.rsplit(":", 1)
        with socket.create_connection((host, int(port))) as connection, open(path, "rb") as source:
            connection.sendfile(source)
            connection.shutdown(socket.SHUT_WR)
            while connection.recv(BLOCK):
                pass
        results[target] = time.monotonic() - start

    threads = [threading.Thread(target=one, args=(target,)) for target in targets]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    usage = resource.getrusage(resource.RUSAGE_SELF)
    for target in targets:
        print("%s %.3f" % (target, results.get(target, -1.0)))
    print("cpu %.3f" % (usage.ru_utime + usage.ru_stime), flush=True)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "receive":
        receive(int(sys.argv[2]), sys.argv[3])
    elif len(sys.argv) >= 4 and sys.argv[1] == "send":
        send(sys.argv[2], sys.argv[3:])
    else:
        sys.exit(__doc__)
