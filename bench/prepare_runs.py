#!/usr/bin/env python3
"""`faxbook prepare` of large vCard 3.0 and CSV files beside Python's own parsers of the same file.

For each format and size (--prepare-contacts, 50,000 and 1,000,000 by default) a file is written by
bench/gen_big_contacts.py, then, interleaved round by round (bench_support.interleave):
  - `faxbook prepare FILE --force` as a process, wall time from its start to its end (every stage:
    the process's start, reading, the entries, the compression, writing the data file);
  - Python's parse alone of the same file, timed inside the interpreter after its start: the csv
    module's reader (every row into a list) for CSV, vobject's readComponents (every card) for
    vCard, by Debian's python3 with python3-vobject (that row is left out when vobject is missing).
Peak RSS of prepare comes from /usr/bin/time (median of the rounds), with the input's size for the
target memory ≤ 2 × input + 64 MiB. With several faxbooks (NAME=PATH, as --faxbook-runs gives
them), each is a case of the same rounds, so that builds can be compared side by side.

Run by bench/filter_bench.py (part "prepare"); on its own:
  prepare_runs.py --faxbook-runs before=OLD/faxbook,after=NEW/faxbook --counts 50000 --rounds 9
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import bench_support as bs  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "gen_big_contacts.py")
SYSTEM_PYTHON = "/usr/bin/python3"  # Debian's, which python3-vobject installs into
FORMATS = (("csv", "CSV", ".csv"), ("vcard", "vCard 3.0", ".vcf"))

CSV_PARSE = r"""
import csv, sys, time
start = time.perf_counter()
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    rows = list(csv.reader(f))
print(time.perf_counter() - start, len(rows) - 1)
"""

VOBJECT_PARSE = r"""
import sys, time
import vobject
start = time.perf_counter()
with open(sys.argv[1], encoding="utf-8") as f:
    cards = sum(1 for _ in vobject.readComponents(f))
print(time.perf_counter() - start, cards)
"""


def has_vobject():
    """Whether Debian's python3 imports vobject."""
    if not os.access(SYSTEM_PYTHON, os.X_OK):
        return False
    return subprocess.run([SYSTEM_PYTHON, "-c", "import vobject"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def run_prepare(faxbook, path, work):
    """One `faxbook prepare PATH --force` under /usr/bin/time (a small process, so that the peak RSS
    is faxbook's own and not that of a copy of this interpreter): (wall seconds, peak RSS in KiB)."""
    report = os.path.join(work, "time.out")
    started = time.perf_counter()
    result = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report, faxbook, "prepare", path, "--force"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - started
    if result.returncode != 0:
        bs.fail("faxbook prepare %s failed (%d): %s" % (path, result.returncode,
                                                       result.stderr.decode(errors="replace").strip()))
    with open(report) as f:
        return elapsed, int(f.read().split()[-1])


def run_python(python, script, path, expected):
    """Python's parse alone of path, timed inside the interpreter; checks the count it read."""
    result = subprocess.run([python, "-c", script, path], check=True, stdout=subprocess.PIPE, text=True)
    seconds, count = result.stdout.split()
    if int(count) != expected:
        bs.fail("%s read %s records of %s, not %d" % (python, count, path, expected))
    return float(seconds)


def run(faxbooks, work, counts, rounds, vobject_counts=None):
    """Measures every format and count; a list of result dictionaries. faxbooks is a list of
    (name, path); vobject_counts, when given, limits the vobject rows to those counts."""
    vobject = has_vobject()
    if not vobject:
        bs.note("python3-vobject is not installed: the vCard files are timed without vobject's parse")
    results = []
    for count in counts:
        for fmt, label, suffix in FORMATS:
            path = os.path.join(work, "contacts-%d%s" % (count, suffix))
            bs.note("writing %s of %d contacts" % (label, count))
            subprocess.run([sys.executable, GENERATOR, "--format", fmt, "--count", str(count), path], check=True)
            size = os.path.getsize(path)
            cases = {}
            rss = {name: [] for name, _ in faxbooks}
            for name, faxbook in faxbooks:
                def prepare(name=name, faxbook=faxbook):
                    elapsed, peak = run_prepare(faxbook, path, work)
                    rss[name].append(peak)
                    return elapsed
                cases["prepare " + name] = prepare
            reference = None
            if fmt == "csv":
                reference = "python csv"
                cases[reference] = lambda: run_python(sys.executable, CSV_PARSE, path, count)
            elif vobject and (vobject_counts is None or count in vobject_counts):
                reference = "vobject"
                cases[reference] = lambda: run_python(SYSTEM_PYTHON, VOBJECT_PARSE, path, count)
            bs.note("timing %s of %d contacts, %d rounds" % (label, count, rounds))
            samples = bs.interleave(cases, rounds)
            result = {"format": label, "contacts": count, "bytes": size, "reference": reference,
                      "prepare": {}, "rss_kib": {}}
            for name, _ in faxbooks:
                result["prepare"][name] = bs.summary(samples["prepare " + name])
                result["rss_kib"][name] = bs.median(rss[name])
                if reference:
                    result.setdefault("paired", {})[name] = bs.summary(
                        [r / p for r, p in zip(samples[reference], samples["prepare " + name])])
            if reference:
                result["python"] = bs.summary(samples[reference])
            results.append(result)
            os.remove(path)
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--faxbook-runs", required=True, help="NAME=PATH of each faxbook, apart by commas")
    parser.add_argument("--counts", default="50000", help="contacts of each file, apart by commas")
    parser.add_argument("--rounds", type=int, default=9)
    args = parser.parse_args()
    faxbooks = [tuple(item.split("=", 1)) for item in args.faxbook_runs.split(",") if item]
    work = tempfile.mkdtemp(prefix="prepare-bench-", dir="/tmp")
    try:
        results = run(faxbooks, work, [int(c) for c in args.counts.split(",") if c], args.rounds)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for r in results:
        line = "%s, %d contacts (%.1f MB):" % (r["format"], r["contacts"], r["bytes"] / 1e6)
        for name, stats in r["prepare"].items():
            line += " %s %.3f s [%.3f–%.3f] = %.0fk/s, RSS %.1f MiB;" % (
                name, stats["median"], stats["q1"], stats["q3"], r["contacts"] / stats["median"] / 1e3,
                r["rss_kib"][name] / 1024)
        if r["reference"]:
            line += " %s %.3f s [%.3f–%.3f]" % (r["reference"], r["python"]["median"], r["python"]["q1"],
                                                r["python"]["q3"])
        print(line)


if __name__ == "__main__":
    main()
