#!/usr/bin/env python3
"""Speed of two builds of the property-list readers on one file, in interleaved runs.

Runs plist_speed_probe of each build in turn (the earlier one first), ROUNDS times, each run a
fresh process that times RUNS parses; prints the median of the runs' medians for each and the
ratio. Without FILE, times a state file of about 10 MB that plistlib writes: four queues each
listing 90,000 stale lines, with the companion's keys.

Usage: bench/plist_speed.py PROBE PROBE_BEFORE [FILE] [--rounds 21] [--runs 5]
"""
import argparse
import os
import plistlib
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from plist_memory import state  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("probe")
    parser.add_argument("probe_before")
    parser.add_argument("file", nargs="?")
    parser.add_argument("--rounds", type=int, default=21)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    path = args.file
    scratch = None
    if path is None:
        scratch = tempfile.NamedTemporaryFile(prefix="plist-speed-", suffix=".plist", delete=False)
        scratch.write(plistlib.dumps(state(4, 90000)))
        scratch.close()
        path = scratch.name
    times = {"before": [], "after": []}
    results = set()
    for _ in range(args.rounds):
        for name, probe in (("before", args.probe_before), ("after", args.probe)):
            out = subprocess.run([probe, path, str(args.runs)], check=True, capture_output=True, text=True).stdout
            milliseconds, result = out.split()
            times[name].append(float(milliseconds))
            results.add(result)
    before = statistics.median(times["before"])
    after = statistics.median(times["after"])
    print("%s, %d bytes (%s), %d interleaved rounds of %d parses: before %.1f ms, after %.1f ms (medians), "
          "after/before %.2f" % (os.path.basename(path) if args.file else "state file", os.path.getsize(path),
                                 "/".join(sorted(results)), args.rounds, args.runs, before, after, after / before))
    if scratch:
        os.remove(path)


if __name__ == "__main__":
    main()
