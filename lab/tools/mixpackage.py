#!/usr/bin/env python3
"""A large package's data: a mix of text, structured binaries and already-compressed
bytes, and a new version of it with a share of its bytes changed in a few files.

  mixpackage.py make DIR BYTES [SEED]
      writes DIR/data/{text1.txt,text2.txt,records1.bin,records2.bin,packed.zst},
      about BYTES in all (text 40 %, binaries 35 %, compressed 25 %), and prints
      their names relative to DIR, one a line, for the package's file list. Another
      SEED (28 by default) gives every file other content of the same kind.

  mixpackage.py change DIR SHARE SEED
      changes SHARE (e.g. 0.02) of the bytes of DIR/data in three of its files:
      new text inserted at three places of text1.txt (its later lines move),
      records overwritten in place in records1.bin, and a run of packed.zst
      replaced. Prints the bytes changed.
"""

import os
import random
import struct
import sys

WORDS = ("site console package update install backup version setup rollout wave "
         "canary health signature delta piece resume cache manifest digest link").split()


def text(size, rng):
    out = []
    length = 0
    while length < size:
        line = " ".join(rng.choices(WORDS, k=rng.randint(4, 14))) + "\n"
        out.append(line)
        length += len(line)
    return "".join(out).encode()[:size]


def records(size, rng):
    # Fixed-size records: counters, a few flags and a random field each, as a
    # binary's tables or a database's pages would hold; compresses to about half.
    out = bytearray()
    n = 0
    while len(out) < size:
        out += struct.pack("<IIHH8s", n, n * 7 + 3, n % 17, 1 if n % 5 else 0, rng.randbytes(8))
        n += 1
    return bytes(out[:size])


def make(folder, total, seed):
    data = os.path.join(folder, "data")
    os.makedirs(data, exist_ok=True)
    rng = random.Random(seed)
    parts = [("text1.txt", 0.25, text), ("text2.txt", 0.15, text), ("records1.bin", 0.20, records),
             ("records2.bin", 0.15, records), ("packed.zst", 0.25, lambda size, r: os.urandom(size))]
    for name, share, fill in parts:
        with open(os.path.join(data, name), "wb") as out:
            out.write(fill(int(total * share), rng))
        print("data/" + name)


def change(folder, share, seed):
    data = os.path.join(folder, "data")
    total = sum(os.path.getsize(os.path.join(data, n)) for n in os.listdir(data))
    budget = int(total * share)
    rng = random.Random(seed)
    changed = 0

    path = os.path.join(data, "text1.txt")
    with open(path, "rb") as f:
        body = f.read()
    insert = budget * 2 // 5
    for k in range(3):
        at = body.find(b"\n", len(body) * (k + 1) // 4) + 1
        new = text(insert // 3, rng)
        body = body[:at] + new + body[at:]
        changed += len(new)
    with open(path, "wb") as f:
        f.write(body)

    path = os.path.join(data, "records1.bin")
    overwrite = budget * 3 // 10
    with open(path, "r+b") as f:
        size = os.path.getsize(path)
        for k in range(4):
            f.seek(size * (2 * k + 1) // 9)
            f.write(records(overwrite // 4, rng)[::-1])
            changed += overwrite // 4

    path = os.path.join(data, "packed.zst")
    run = budget - changed
    with open(path, "r+b") as f:
        f.seek(os.path.getsize(path) // 3)
        f.write(os.urandom(run))
        changed += run
    print(changed)


def main():
    if len(sys.argv) in (4, 5) and sys.argv[1] == "make":
        make(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]) if len(sys.argv) == 5 else 28)
    elif len(sys.argv) == 5 and sys.argv[1] == "change":
        change(sys.argv[2], float(sys.argv[3]), int(sys.argv[4]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
