#!/usr/bin/env python3
"""Where a push's time went, from the console's --json events.

  phases.py LOG
      LOG holds a push's output, its --json event lines among other lines. Prints
      one line: each event's state (and file, where it names one; not the events
      of each file sent, nor the answers without a signature) with the seconds
      from the push's first event, e.g.
      "connecting 0.00, connected 0.61, site-version 1.52, ... outcome 8.40".
"""

import datetime
import json
import sys


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    start = None
    parts = []
    with open(sys.argv[1], encoding="utf-8", errors="replace") as log:
        for line in log:
            line = line.strip()
            if not line.startswith("{"):
                continue
            try:
                event = json.loads(line)
            except ValueError:
                continue
            if event.get("type") != "event" or "time" not in event:
                continue
            at = datetime.datetime.fromisoformat(event["time"].replace("Z", "+00:00")).timestamp()
            start = at if start is None else start
            state = event.get("state", "?")
            # A file's own events come all at once after an exchange: the exchange's
            # events and the totals say more.
            if state in ("file-transfer", "transfer-total", "file-begins", "file-sent"):
                continue
            if state == "file-answered" and event.get("answer") != "signature":
                continue
            what = state if "file" not in event else f"{state} {event['file']}"
            parts.append(f"{what} {at - start:.2f}")
    print(", ".join(parts) if parts else "no events")


if __name__ == "__main__":
    main()
