#!/usr/bin/env python3
"""Sends commands to a wirefilter's management socket, one a line from standard
input (or the arguments), and fails on the first one wirefilter refuses.

    wfctl.py SOCKET [COMMAND ...]
"""
import re
import socket
import sys

STATUS = re.compile(r"(?:^|\s)(\d{4}) .*$")


def read_reply(conn, buffer):
    """Reads until wirefilter's status line: a four-digit code other than 0000
    (which opens a data block), then its text."""
    while True:
        while b"\n" in buffer:
            line, buffer = buffer.split(b"\n", 1)
            # The status may follow the prompt on its line ("VDEwf$ 1000 Success").
            found = STATUS.search(line.decode(errors="replace").strip())
            if found and found.group(1) != "0000":
                return found.group(0).strip(), buffer
        data = conn.recv(4096)
        if not data:
            raise ConnectionError("wirefilter closed its management socket")
        buffer += data


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    commands = sys.argv[2:] or [line.strip() for line in sys.stdin if line.strip()]
    conn = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    conn.settimeout(5)
    conn.connect(sys.argv[1])
    buffer = b""
    # The banner ends with the prompt; commands may follow at once.
    for command in commands:
        conn.sendall(command.encode() + b"\n")
        status, buffer = read_reply(conn, buffer)
        if not status.startswith("1000"):
            print(f"wfctl: {command!r}: {status}", file=sys.stderr)
            return 1
    conn.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
