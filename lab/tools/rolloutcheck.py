#!/usr/bin/env python3
"""The rollout scenario's arithmetic and its judge, from the operator's side.

  rolloutcheck.py faults SITES
      the fault each site gets, a line a site: "none", "setup" or "health". From
      the third wave on every third site fails, every third of those by its health
      check, so that the canary and the wave after it stay clean and the rollout
      reaches a wave that holds failures (of 50 sites: 10 setups, 5 health checks).

  rolloutcheck.py judge SITES JSON_LINES HOSTS SECONDS
      judges the console's --json output against the hosts as they are afterwards:
      HOSTS has a line a site, "NAME FAULT VERSION PRODUCT" (PRODUCT "same" when its
      files are those from before the rollout, file by file). Prints "ok: ..." or
      "FAILED: ..." a check, then the figures; exits 1 when a check failed.

The waves are worked out here from the options alone (--canary 2 --waves
10%,50%,100%, at most 0 % of the canary and 10 % of a later wave may fail), not
taken from the console, so that the console's own plan is checked too.
"""

import json
import sys

CANARY = 2
SHARES = (10, 50, 100)
CANARY_MAX, WAVE_MAX = 0, 10
NEW_VERSION, OLD_VERSION = "2.0.0.0002", "1.0.0.0001"


def waves_of(sites):
    waves = [(0, CANARY, CANARY_MAX)]
    for share in SHARES:
        end = (sites * share + 99) // 100
        if end > waves[-1][1]:
            waves.append((waves[-1][1], end, WAVE_MAX))
    return waves


def faults_of(sites):
    faults = ["none"] * sites
    for k, i in enumerate(range(waves_of(sites)[1][1], sites, 3)):
        faults[i] = "health" if k % 3 == 2 else "setup"
    return faults


def halting_wave(waves, faults):
    for w, (first, end, share) in enumerate(waves):
        failing = sum(1 for f in faults[first:end] if f != "none")
        if failing * 100 > (end - first) * share:
            return w
    return None


class Judge:
    def __init__(self):
        self.failed = 0

    def check(self, what, ok):
        print(("ok: " if ok else "FAILED: ") + what)
        self.failed += 0 if ok else 1


def judge(sites, lines_file, hosts_file, seconds):
    j = Judge()
    lines = []
    with open(lines_file, encoding="utf-8") as f:
        text = f.read().splitlines()
    for line in text:
        try:
            lines.append(json.loads(line))
        except ValueError:
            lines.append(None)
    j.check(f"each of the {len(text)} lines of standard output is one JSON object",
            all(isinstance(o, dict) for o in lines))
    lines = [o for o in lines if isinstance(o, dict)]
    hosts = []
    with open(hosts_file, encoding="utf-8") as f:
        for row in f:
            name, fault, version, product = row.split()
            hosts.append({"name": name, "fault": fault, "version": version, "product": product})
    waves = waves_of(sites)
    faults = [h["fault"] for h in hosts]
    halt = halting_wave(waves, faults)
    if halt is None:
        j.check("the faults make a wave fail more than its share", False)
        return 1
    summary = lines[-1] if lines else {}
    j.check("the last line is the summary, with status 19 (the rollout halted)",
            summary.get("type") == "summary" and summary.get("status") == 19)
    halted = summary.get("halted") or {}
    j.check(f"it halted at wave {halt + 1}, the first over its share", halted.get("wave") == halt + 1)
    planned = [[h["name"] for h in hosts[first:end]] for first, end, _ in waves]
    j.check("the summary's waves are those the options give",
            [w.get("sites") for w in summary.get("waves", [])] == planned)
    j.check("the summary's waves ended up to the halting one, which halted, and no later one began",
            [w.get("state") for w in summary.get("waves", [])]
            == ["ended"] * halt + ["halted"] + ["not-begun"] * (len(waves) - halt - 1))
    begun = [(o["wave"], o["state"]) for o in lines if o.get("type") == "wave"]
    j.check("each wave up to the halting one began and ended, no later one began",
            begun == [(w + 1, s) for w in range(halt + 1) for s in ("begins", "ended")])

    entries = {e.get("site"): e for e in summary.get("sites", [])}
    outcomes = {}
    for o in lines:
        if o.get("type") == "event" and o.get("state") == "outcome":
            outcomes.setdefault(o["site"], []).append(o["status"])
    reached = waves[halt][1]
    disagree, unrestored, wrong = [], [], []
    for i, h in enumerate(hosts):
        e = entries.get(h["name"], {})
        want = "not-touched" if i >= reached else ("installed" if h["fault"] == "none" else "failed")
        if e.get("result") != want:
            wrong.append(f"{h['name']} {e.get('result')} (expected {want})")
        version = NEW_VERSION if e.get("result") == "installed" else OLD_VERSION
        events = outcomes.get(h["name"], [])
        if h["version"] != version or events != ([] if want == "not-touched" else [e.get("status")]):
            disagree.append(f"{h['name']}: {e.get('result')}, version {h['version']}, outcomes {events}")
        if want != "installed" and h["product"] != "same":
            unrestored.append(h["name"])
    j.check("every site's result is what its fault and wave make it" + (": " + "; ".join(wrong) if wrong else ""),
            not wrong)
    j.check("the summary and the outcome events agree with each site's installed version"
            + (": " + "; ".join(disagree) if disagree else ""), not disagree)
    j.check("every failed and every untouched site has its product exactly as before, file by file"
            + (": " + ", ".join(unrestored) if unrestored else ""), not unrestored)
    failed = [h for h in hosts if entries.get(h["name"], {}).get("result") == "failed"]
    first, end, share = waves[halt]
    j.check(f"no more sites failed ({len(failed)}) than the halting wave holds ({end - first}), all of them in it",
            len(failed) <= end - first and all(first <= hosts.index(h) < end for h in failed))

    count = {r: sum(1 for e in entries.values() if e.get("result") == r) for r in ("installed", "failed", "not-touched")}
    print(f"figures: {sites} sites in {len(waves)} waves; halted at wave {halt + 1} of {len(waves)} "
          f"({end - first} sites, at most {share} % may fail): {len(failed)} failed "
          f"({sum(1 for h in failed if h['fault'] == 'setup')} setups, "
          f"{sum(1 for h in failed if h['fault'] == 'health')} health checks); "
          f"installed {count['installed']}, failed {count['failed']}, not touched {count['not-touched']}; "
          f"the rollout took {seconds} s")
    for w, (first, end, share) in enumerate(waves):
        ws = summary.get("waves", [{}] * len(waves))[w]
        print(f"figures: wave {w + 1}: sites {first + 1}-{end}, {ws.get('state')}, "
              f"installed {ws.get('installed', '-')}, failed {ws.get('failed', '-')}")
    return 1 if j.failed else 0


def main(argv):
    if len(argv) == 3 and argv[1] == "faults":
        print("\n".join(faults_of(int(argv[2]))))
        return 0
    if len(argv) == 6 and argv[1] == "judge":
        return judge(int(argv[2]), argv[3], argv[4], argv[5])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
