#!/usr/bin/env python3
"""Holds slow and idle connections open against a server on 127.0.0.1 for a while.

    hostile.py PORT SLOW IDLE SECONDS

Each slow connection starts a request and sends one more header line every 2 s; each idle connection
sends nothing. A connection the server closes is opened again at once, so the counts hold for the whole
run. Prints how many connections the server closed and how many were open at the end.
"""
import selectors
import socket
import sys
import time

port, slow_count, idle_count, seconds = (int(a) for a in sys.argv[1:5])
selector = selectors.DefaultSelector()
reopened = 0


def open_one(kind):
    s = socket.create_connection(("127.0.0.1", port))
    s.setblocking(False)
    if kind == "slow":
        s.send(b"POST /ancrx_service/upgrade.php HTTP/1.1\r\nHost: game\r\n")
    selector.register(s, selectors.EVENT_READ, kind)
    return s


slow = [open_one("slow") for _ in range(slow_count)]
idle = [open_one("idle") for _ in range(idle_count)]
end = time.monotonic() + seconds
next_line = time.monotonic() + 2
while time.monotonic() < end:
    for key, _ in selector.select(timeout=0.2):
        try:
            data = key.fileobj.recv(4096)
        except OSError:
            data = b""
        if data:
            continue  # a refusal on its way; the close follows
        selector.unregister(key.fileobj)
        key.fileobj.close()
        group = slow if key.data == "slow" else idle
        group.remove(key.fileobj)
        group.append(open_one(key.data))
        reopened += 1
    if time.monotonic() >= next_line:
        next_line += 2
        for s in slow:
            try:
                s.send(b"X-Slow: 1\r\n")
            except OSError:
                pass
print(f"hostile: {len(slow)} slow and {len(idle)} idle held for {seconds} s; the server closed {reopened}")
