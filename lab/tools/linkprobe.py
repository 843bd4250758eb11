#!/usr/bin/env python3
"""Measures a link with plain TCP, as the lab sees it: the rate of one bulk
transfer, and the round trip when the link is idle and while the transfer loads it.

    linkprobe.py sink ADDRESS PORT
        serves on ADDRESS:PORT until it is ended: a connection that starts with
        b"P" has every byte echoed; one that starts with b"B" is read to its end and
        answered with one JSON line (bytes, first and last byte's time)
    linkprobe.py measure ADDRESS PORT [--seconds S] [--pings N] [--sndbuf BYTES]
        N round trips on an idle link, then S seconds of bulk transfer to the sink
        with a round trip every half second beside it; prints one JSON line.
        --sndbuf bounds what is still queued when the S seconds are up, which a
        slow link takes long to drain
"""
import json
import socket
import statistics
import struct
import sys
import threading
import time

CHUNK = 16384


def serve(address, port):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address, port))
    listener.listen(16)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=handle, args=(conn,), daemon=True).start()


def handle(conn):
    with conn:
        mode = conn.recv(1)
        if mode == b"P":
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            while True:
                data = conn.recv(64)
                if not data:
                    return
                conn.sendall(data)
        if mode == b"B":
            count = 0
            first = last = None
            while True:
                data = conn.recv(1 << 16)
                if not data:
                    break
                now = time.monotonic()
                if first is None:
                    first = now
                last = now
                count += len(data)
            conn.sendall(json.dumps({"bytes": count, "first": first, "last": last}).encode() + b"\n")


def pinger(address, port):
    conn = socket.create_connection((address, port), timeout=60)
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    conn.sendall(b"P")
    return conn


def ping(conn):
    start = time.monotonic()
    conn.sendall(b"x")
    if conn.recv(1) != b"x":
        raise ConnectionError("the sink's echo went wrong")
    return (time.monotonic() - start) * 1000


def tcp_rtt_ms(conn):
    # struct tcp_info: eight one-byte fields, then u32 fields; tcpi_rtt (µs) is the 16th.
    info = conn.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 104)
    return struct.unpack_from("I", info, 8 + 15 * 4)[0] / 1000


def measure(address, port, seconds, pings, sndbuf):
    echo = pinger(address, port)
    idle = [ping(echo) for _ in range(pings)]
    bulk = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if sndbuf:
        bulk.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, sndbuf)
    bulk.settimeout(120)
    bulk.connect((address, port))
    bulk.sendall(b"B")
    loaded, tcp_rtts = [], []
    stop = threading.Event()

    def beside():
        while not stop.wait(0.5):
            try:
                loaded.append(ping(echo))
            except OSError:
                return

    side = threading.Thread(target=beside, daemon=True)
    side.start()
    payload = b"\0" * CHUNK
    deadline = time.monotonic() + seconds
    next_sample = time.monotonic()
    while time.monotonic() < deadline:
        bulk.sendall(payload)
        if time.monotonic() >= next_sample:
            tcp_rtts.append(tcp_rtt_ms(bulk))
            next_sample += 0.25
    bulk.shutdown(socket.SHUT_WR)
    reply = b""
    while not reply.endswith(b"\n"):
        data = bulk.recv(4096)
        if not data:
            break
        reply += data
    stop.set()
    side.join()
    echo.close()
    result = json.loads(reply)
    span = result["last"] - result["first"]
    rate = result["bytes"] / span if span > 0 else 0
    print(json.dumps({
        "bytes": result["bytes"],
        "seconds": round(span, 3),
        "rate": round(rate),
        "idle_rtt_ms": round(statistics.median(idle), 1),
        "loaded_rtt_ms": round(statistics.median(loaded), 1) if loaded else None,
        "tcp_rtt_ms": round(statistics.median(tcp_rtts), 1) if tcp_rtts else None,
    }))


def main(argv):
    if len(argv) >= 3 and argv[0] == "sink":
        serve(argv[1], int(argv[2]))
        return 0
    if len(argv) >= 3 and argv[0] == "measure":
        seconds, pings, sndbuf = 5.0, 5, 0
        rest = argv[3:]
        while rest:
            if rest[0] == "--seconds":
                seconds = float(rest[1])
            elif rest[0] == "--pings":
                pings = int(rest[1])
            elif rest[0] == "--sndbuf":
                sndbuf = int(rest[1])
            else:
                break
            rest = rest[2:]
        else:
            measure(argv[1], int(argv[2]), seconds, pings, sndbuf)
            return 0
    print(__doc__.strip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
