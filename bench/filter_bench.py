#!/usr/bin/env python3
"""Benchmarks of the whole filter in real use, each figure beside its target.

Run by scripts/bench.sh, which builds and stages everything and starts a private cupsd first.
Parts (--parts, all by default), printed as one Markdown table:

  codec   the Google Benchmark numbers of bench/codec_bench (bytes per second).
  direct  direct runs of random payloads beside `base64 -w CAPACITY | cat`, `cat` and fresh memory;
          peak RSS; write(2) calls (bench/direct_runs.py).
  stale   the stale-line pass: a state file listing N stale lines, the filter's run timed.
  e2e     books of N data lines, `lp` to job completed, into a fresh queue and into steady ones
          (the two previous books in the PPD), with the filter's CPU share; and the same books run
          directly into the fresh PPD and into the steady queue's PPD (bench/end_to_end.py).
  books   the sample contacts list and a generated one, prepared by `faxbook prepare` in payload
          Versions 1 and 2: data lines and `lp` to job completed (steady queues).
  prepare `faxbook prepare` of generated vCard 3.0 and CSV files of --prepare-contacts contacts
          beside Python's csv module and vobject parsing the same file; peak RSS of prepare
          (bench/prepare_runs.py).

Every figure is the median of --rounds samples (15 by default) with its interquartile range; the
cases of one comparison are sampled interleaved, the order rotated every round, so that a shared,
noisy machine weighs on them alike. Ratios are those of the medians, with the range of the ratios
of each round's pair. --quick runs a small subset for development.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import bench_support as bs  # noqa: E402
import direct_runs  # noqa: E402
import end_to_end  # noqa: E402
import prepare_runs  # noqa: E402

PARTS = ("codec", "direct", "stale", "e2e", "books", "prepare")
FULL = {"rounds": 15, "sizes": "1,16,64,256", "lines": "1000,10000,100000", "stale": "10000,100000,1000000",
        "contacts": 50000, "prepare_contacts": "50000,1000000", "prepare_vobject": "50000,1000000"}
QUICK = {"rounds": 5, "sizes": "16", "lines": "1000,10000", "stale": "10000,100000,1000000", "contacts": 5000,
         "prepare_contacts": "50000,1000000", "prepare_vobject": "50000"}
# Rounds of the prepare part at PREPARE_FEW_FROM contacts and more (each vobject parse of a million
# cards takes minutes).
PREPARE_FEW_ROUNDS = 3
PREPARE_FEW_FROM = 1000000

# The targets, each with the case it is judged at.
TARGET_SHARE = 0.03          # filter CPU / lp → completed, steady, at TARGET_SHARE_LINES
TARGET_SHARE_LINES = (10000, 100000)
TARGET_STEADY_RATIO = 1.5    # direct steady / fresh at TARGET_STEADY_LINES
TARGET_STEADY_LINES = 10000
TARGET_BASE64_RATIO = 1.0    # direct filter / base64 pipeline at TARGET_BASE64_MIB
TARGET_BASE64_MIB = 64
TARGET_STALE_SECONDS = {100000: 0.5, 1000000: 5.0}  # by listed lines
TARGET_BOOK_LINES = 6.0      # Version 1 / Version 2 data lines of the generated book
TARGET_BOOK_SYNC = 1 / 20    # Version 2 / Version 1 lp → completed of the generated book
TARGET_PREPARE_CONTACTS = 50000   # the prepare targets are judged at this many contacts
TARGET_PREPARE_CSV = 1.0     # python csv's parse / prepare of the same CSV file
TARGET_PREPARE_VCARD = 250000  # vCard 3.0 cards per second of prepare
TARGET_PREPARE_RSS = (2, 64)  # peak RSS ≤ 2 × input + 64 MiB


def run_codec(codec_bench):
    """Runs the codec benchmark; {(operation, size): bytes per second}."""
    result = subprocess.run([codec_bench, "--benchmark_format=json", "--benchmark_repetitions=3",
                             "--benchmark_report_aggregates_only=true"],
                            check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    numbers = {}
    for entry in json.loads(result.stdout)["benchmarks"]:
        if entry.get("aggregate_name") != "median":
            continue
        name, size = entry["run_name"].split("/")
        numbers[(name.replace("BM_", ""), int(size))] = entry["bytes_per_second"]
    return numbers


# ---- the table --------------------------------------------------------------------------------


def seconds(value):
    """A time in seconds with a precision that suits it."""
    if value < 0.01:
        return "%.4f s" % value
    if value < 10:
        return "%.3f s" % value
    return "%.1f s" % value


def spread(stats, form=seconds):
    """median [q1–q3] of a summary."""
    return "%s [%s–%s]" % (form(stats["median"]), form(stats["q1"]).split()[0], form(stats["q3"]))


def times(value):
    """A ratio as 1.23×."""
    return "%.2f×" % value


def ratio_cell(numerator, denominator, paired, digits=2):
    """The ratio of two medians with the range of the rounds' own ratios."""
    return "%.*f× [%.2f–%.2f]" % (digits, numerator["median"] / denominator["median"], paired["q1"], paired["q3"])


def percent(value):
    """A share as 3.07 %."""
    return "%.2f %%" % (100 * value)


def mib(value):
    """A file's size in MB, or kB below 1 MB."""
    return "%.1f MB" % (value / 1e6) if value >= 1e6 else "%.0f kB" % (value / 1e3)


def verdict(ok):
    """The Met column."""
    return "yes" if ok else "**no**"


def human_rate(value):
    """Bytes per second as GiB/s or MiB/s."""
    if value >= 1024**3:
        return "%.2f GiB/s" % (value / 1024**3)
    return "%.0f MiB/s" % (value / bs.MIB)


def size_name(size):
    """1 KiB, 1 MiB, 64 MiB."""
    return "%d MiB" % (size // bs.MIB) if size >= bs.MIB else "%d KiB" % (size // 1024)


def codec_rows(codec):
    """Rows of the codec's throughput."""
    return [("codec " + name, size_name(size), human_rate(rate), "", "", "", "")
            for (name, size), rate in sorted(codec.items())]


def direct_rows(direct):
    """Rows of the direct runs beside base64, cat and fresh memory."""
    rows = []
    for r in direct:
        if "baseline_rss_kib" in r:
            rows.append(("peak RSS, version directive only", "no payload", "%.1f MiB" % (r["baseline_rss_kib"] / 1024),
                         "the process with its libraries", "", "", ""))
            continue
        case = "%d MiB, LS %d" % (r["size_mib"], r["line_size"])
        capacity = r["line_size"] - bs.DATA_LINE_HEADER
        on_target = r["size_mib"] == TARGET_BASE64_MIB
        ratio = r["filter"]["median"] / r["base64"]["median"]
        rows.append(("direct, stderr → cat", case, spread(r["filter"]),
                     "base64 -w %d | cat: %s" % (capacity, spread(r["base64"])),
                     ratio_cell(r["filter"], r["base64"], r["ratio_base64"], 3 if on_target else 2),
                     "≤ %.1f×" % TARGET_BASE64_RATIO if on_target else "",
                     verdict(ratio <= TARGET_BASE64_RATIO) if on_target else ""))
        rows.append(("direct, stderr → cat", case, seconds(r["filter"]["median"]),
                     "cat of %.0f MiB | cat: %s" % (r["output_bytes"] / bs.MIB, spread(r["cat"])),
                     times(r["filter"]["median"] / r["cat"]["median"]), "", ""))
        if r["fresh"] is not None:
            floor = r["cat"]["median"] + r["fresh"]["median"]
            rows.append(("direct, stderr → cat", case, seconds(r["filter"]["median"]),
                         "cat + touching %.0f MiB of fresh memory: %s" % (
                             direct_runs.fresh_bytes_of(r["size_mib"] * bs.MIB) / bs.MIB, seconds(floor)),
                         times(r["filter"]["median"] / floor), "", ""))
        rss = r["rss_kib"] / 1024
        limit = 2.4 * r["size_mib"] + 8
        rows.append(("peak RSS", case, "%.2f MiB" % rss, "payload %d MiB" % r["size_mib"],
                     "%.2f×" % (rss / r["size_mib"]), "≤ 2.4× + 8 MiB = %.2f MiB" % limit, verdict(rss <= limit)))
        # Blocks of at most 4096 bytes hold whole lines only: LineSize 256 fills one exactly, 259
        # leaves 211 bytes of it empty.
        block = 4096 // r["line_size"] * r["line_size"]
        blocks = -(-r["traced_bytes"] // block)
        write_limit = blocks + r["saves"] + 2  # + the flushes after the status line and the header
        rows.append(("write(2) calls", case, "%d" % r["write_calls"],
                     "⌈%d B / %d⌉ = %d, + %d saves + 2" % (r["traced_bytes"], block, blocks, r["saves"]),
                     "%+d" % (r["write_calls"] - write_limit), "≤ %d" % write_limit,
                     verdict(r["write_calls"] <= write_limit)))
    return rows


def stale_rows(stale):
    """Rows of the stale-line pass, with the earlier build's figure where it was sampled and the time
    per listed line (which stays flat when the pass grows linearly)."""
    rows = []
    for r in stale:
        target = TARGET_STALE_SECONDS.get(r["listed"])
        note = "state file %s, PPD %s; new book %d lines; %.2f µs a listed line" % (
            mib(r["state_bytes"]), mib(r.get("ppd_bytes", 0)), r["book_lines"], 1e6 * r["time"]["median"] / r["listed"])
        ratio = ""
        if "before" in r:
            note += "; before: %s (n = %d)" % (spread(r["before"]), r["before"]["n"])
            ratio = r["time"]["median"] / r["before"]["median"]
            ratio = times(ratio) if ratio >= 0.01 else "1/%.0f" % (1 / ratio)
        rows.append(("stale-line pass, direct", "{:,} listed lines".format(r["listed"]), spread(r["time"]), note, ratio,
                     "≤ %.1f s" % target if target else "",
                     verdict(r["time"]["median"] <= target) if target else ""))
    return rows


def steady_rows(steady):
    """Rows of the direct runs into a fresh PPD and into a steady one."""
    rows = []
    for r in steady:
        on_target = r["lines"] == TARGET_STEADY_LINES
        ratio = r["steady"]["median"] / r["fresh"]["median"]
        rows.append(("direct, two previous books in the PPD", "{:,} lines, LS {}".format(r["lines"], r["line_size"]),
                     spread(r["steady"]), "fresh PPD: %s; PPD %s; RSS %.1f / %.1f MiB" % (
                         spread(r["fresh"]), mib(r["steady_ppd_bytes"]), r["rss_kib"]["steady"] / 1024,
                         r["rss_kib"]["fresh"] / 1024),
                     ratio_cell(r["steady"], r["fresh"], r["ratio"], 3 if on_target else 2),
                     "≤ %.1f×" % TARGET_STEADY_RATIO if on_target else "",
                     verdict(ratio <= TARGET_STEADY_RATIO) if on_target else ""))
    return rows


def e2e_rows(e2e):
    """Rows of lp → completed, fresh and steady, with the filter's share."""
    rows = []
    for r in e2e:
        case = "{:,} lines, LS {}".format(r["lines"], r["line_size"])
        for kind in ("fresh", "steady"):
            s = r[kind]
            on_target = kind == "steady" and r["lines"] in TARGET_SHARE_LINES
            rows.append(("end to end, %s queue: filter CPU / lp → completed" % kind, case,
                         "CPU %s (wall %s)" % (spread(s["filter_cpu"]), seconds(s["filter_wall"]["median"])),
                         "lp → completed %s (PPD new at %s; cupsd CPU %s)" % (
                             spread(s["elapsed"]),
                             seconds(s["to_ppd_change"]["median"]) if s.get("to_ppd_change") else "?",
                             seconds(s["cupsd_cpu"]["median"])),
                         "%s [%s–%s]" % (percent(s["share"]["median"]), percent(s["share"]["q1"]).split()[0],
                                         percent(s["share"]["q3"])),
                         "≤ %.0f %%" % (100 * TARGET_SHARE) if on_target else "",
                         verdict(s["share"]["median"] <= TARGET_SHARE) if on_target else ""))
        rows.append(("end to end, steady / fresh queue", case, seconds(r["steady"]["elapsed"]["median"]),
                     "fresh %s; steady PPD %s" % (seconds(r["fresh"]["elapsed"]["median"]), mib(r["steady_ppd_bytes"])),
                     ratio_cell(r["steady"]["elapsed"], r["fresh"]["elapsed"], r["ratio"]), "", ""))
    return rows


def book_rows(books, generated):
    """Rows of the contacts lists in both payload Versions."""
    rows = []
    for r in books:
        on_target = r["book"] == generated
        case = "%s, LS %d" % (r["book"], r["line_size"])
        v1, v2 = r["v1"], r["v2"]
        lines_ratio = v1["lines"] / v2["lines"]
        rows.append(("book, data lines (V2 / V1)", case, "V2: {:,} lines ({})".format(v2["lines"], mib(v2["payload"])),
                     "V1: {:,} lines ({})".format(v1["lines"], mib(v1["payload"])), "÷ %.2f" % lines_ratio,
                     "÷ ≥ %.0f" % TARGET_BOOK_LINES if on_target else "",
                     verdict(lines_ratio >= TARGET_BOOK_LINES) if on_target else ""))
        sync_ratio = v2["sync"]["elapsed"]["median"] / v1["sync"]["elapsed"]["median"]
        rows.append(("book, lp → completed (V2 / V1)", case,
                     "V2: %s (filter %s, cupsd CPU %s)" % (spread(v2["sync"]["elapsed"]),
                                                          percent(v2["sync"]["share"]["median"]),
                                                          seconds(v2["sync"]["cupsd_cpu"]["median"])),
                     "V1: %s (filter %s, cupsd CPU %s)" % (spread(v1["sync"]["elapsed"]),
                                                          percent(v1["sync"]["share"]["median"]),
                                                          seconds(v1["sync"]["cupsd_cpu"]["median"])),
                     "1/%.1f [1/%.1f–1/%.1f]" % (1 / sync_ratio, 1 / r["ratio"]["q1"], 1 / r["ratio"]["q3"]),
                     "≤ 1/%.0f" % (1 / TARGET_BOOK_SYNC) if on_target else "",
                     verdict(sync_ratio <= TARGET_BOOK_SYNC) if on_target else ""))
    return rows


def prepare_rows(prepare):
    """Rows of `faxbook prepare` beside Python's parsers of the same file, and its peak RSS."""
    rows = []
    for r in prepare:
        case = "{}, {:,} contacts ({})".format(r["format"], r["contacts"], mib(r["bytes"]))
        on_target = r["contacts"] == TARGET_PREPARE_CONTACTS
        for name, stats in r["prepare"].items():
            rate = r["contacts"] / stats["median"]
            mine = "%s = %.0fk contacts/s" % (spread(stats), rate / 1e3)
            if len(r["prepare"]) > 1:
                mine = name + ": " + mine
            target, met = "", ""
            if on_target and r["format"] == "CSV":
                target = "≥ %.1f× python csv" % TARGET_PREPARE_CSV
                met = verdict(r["python"]["median"] / stats["median"] >= TARGET_PREPARE_CSV)
            elif on_target:
                target = "≥ %.0fk cards/s" % (TARGET_PREPARE_VCARD / 1e3)
                met = verdict(rate >= TARGET_PREPARE_VCARD)
            if r["reference"]:
                theirs = "%s parse alone: %s" % (r["reference"], spread(r["python"]))
                ratio = "%.2f× [%.2f–%.2f] (theirs / prepare)" % (
                    r["python"]["median"] / stats["median"], r["paired"][name]["q1"], r["paired"][name]["q3"])
            else:
                theirs, ratio = "(vobject not run)", ""
            rows.append(("prepare, whole process", case, mine, theirs, ratio, target, met))
            budget = TARGET_PREPARE_RSS[0] * r["bytes"] + TARGET_PREPARE_RSS[1] * bs.MIB
            peak = r["rss_kib"][name] * 1024
            rows.append(("peak RSS of prepare", case, ("%s: " % name if len(r["prepare"]) > 1 else "") +
                         "%.1f MiB" % (peak / bs.MIB), "input %s" % mib(r["bytes"]), "%.2f× input" % (peak / r["bytes"]),
                         "≤ 2 × input + 64 MiB = %.0f MiB" % (budget / bs.MIB), verdict(peak <= budget)))
    return rows


def markdown(rows):
    """The rows as a Markdown table, the first row its header."""
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
    lines = []
    for number, row in enumerate(rows):
        lines.append("| " + " | ".join(cell.ljust(widths[i]) for i, cell in enumerate(row)) + " |")
        if number == 0:
            lines.append("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    return "\n".join(lines)


# ---- the run ----------------------------------------------------------------------------------


def numbers(text):
    """A comma-separated list of integers."""
    return [int(s) for s in text.split(",") if s]


def parse_arguments():
    """The command line, with the --quick or full defaults filled in."""
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--filter", help="the built filter")
    parser.add_argument("--root", help="the staged FILTER_ROOT the filter was built with")
    parser.add_argument("--ppd", help="the fax queue's PPD")
    parser.add_argument("--faxbook", help="the built faxbook (for the books part)")
    parser.add_argument("--contacts-generator", help="tools/gen_sample_contacts.py (for the books part)")
    parser.add_argument("--sample-contacts", help="resources/sample-contacts.plist (for the books part)")
    parser.add_argument("--codec-bench", help="bench/codec_bench of the build")
    parser.add_argument("--fresh-memory-probe", help="bench/fresh_memory_probe of the build (omit to skip)")
    parser.add_argument("--cupsd-base", help="BASE of the running private cupsd (for e2e and books)")
    parser.add_argument("--probe-log", help="the log the CPU probe appends to")
    parser.add_argument("--json", help="also write the raw results here")
    parser.add_argument("--quick", action="store_true", help="a small subset for development")
    parser.add_argument("--table-from", help="print the table of an earlier run's --json file and stop")
    parser.add_argument("--parts", default=",".join(PARTS), help="parts to run, of " + ",".join(PARTS))
    parser.add_argument("--rounds", type=int, help="samples of each figure (15; quick 5)")
    parser.add_argument("--line-sizes", default="256,259", help="LineSizes of the direct and end-to-end runs")
    parser.add_argument("--sizes", help="payload sizes of the direct runs, MiB (1,16,64,256; quick 16)")
    parser.add_argument("--lines", help="data lines of the end-to-end books (1000,10000,100000; quick 1000,10000)")
    parser.add_argument("--stale", help="listed stale lines (10000,100000,1000000, quick too)")
    parser.add_argument("--stale-rounds", type=int, help="samples of the stale-line pass (default --rounds)")
    parser.add_argument("--stale-before", help="an earlier build of the filter (same FILTER_ROOT), sampled "
                        "interleaved with --filter in the stale-line pass")
    parser.add_argument("--stale-before-rounds",
                        help="samples of --stale-before, one number or one per --stale count (default "
                        "--stale-rounds; the rest --filter alone)")
    parser.add_argument("--contacts", type=int, help="records of the generated contacts list (50000; quick 5000)")
    parser.add_argument("--prepare-contacts", help="contacts of the prepare part's files (50000,1000000)")
    parser.add_argument("--prepare-vobject", help="of those, the files vobject parses too (50000,1000000; quick 50000)")
    args = parser.parse_args()
    if args.table_from:
        return args
    if not (args.filter and args.root and args.ppd):
        parser.error("--filter, --root and --ppd are needed")
    defaults = QUICK if args.quick else FULL
    for key, value in defaults.items():
        if getattr(args, key) is None:
            setattr(args, key, value)
    args.sizes, args.lines, args.stale = numbers(args.sizes), numbers(args.lines), numbers(args.stale)
    args.line_sizes = numbers(args.line_sizes)
    args.prepare_contacts, args.prepare_vobject = numbers(args.prepare_contacts), numbers(args.prepare_vobject)
    args.parts = [p for p in args.parts.split(",") if p]
    unknown = [p for p in args.parts if p not in PARTS]
    if unknown:
        parser.error("unknown part %s (parts: %s)" % (", ".join(unknown), ", ".join(PARTS)))
    if args.rounds < 1 or not args.line_sizes or any(not 20 <= size <= 259 for size in args.line_sizes):
        parser.error("--rounds must be at least 1 and --line-sizes lie from 20 to 259")
    if ("e2e" in args.parts or "books" in args.parts) and not (args.cupsd_base and args.probe_log):
        parser.error("the e2e and books parts need --cupsd-base and --probe-log")
    if "books" in args.parts and not (args.faxbook and args.contacts_generator and args.sample_contacts):
        parser.error("the books part needs --faxbook, --contacts-generator and --sample-contacts")
    if "prepare" in args.parts and not args.faxbook:
        parser.error("the prepare part needs --faxbook")
    if "codec" in args.parts and not args.codec_bench:
        parser.error("the codec part needs --codec-bench")
    return args


def print_table(results, rounds, contacts, duration, peak_disk):
    """Prints the table of every result and the line about the run."""
    generated = "{:,} contacts".format(contacts)
    rows = [("Measure", "Case", "Filter: median [IQR]", "Compared with: median [IQR]", "Ratio [IQR of rounds]",
             "Target", "Met")]
    rows += codec_rows(results["codec"]) + direct_rows(results["direct"]) + stale_rows(results["stale"])
    rows += steady_rows(results["steady"]) + e2e_rows(results["e2e"])
    # The book targets are set for 50,000 contacts; a smaller generated book gets its rows only.
    rows += book_rows(results["books"], generated if contacts == 50000 else None)
    rows += prepare_rows(results.get("prepare", []))
    rows = [tuple(cell.replace(" | ", " \\| ") for cell in row) for row in rows]
    print(markdown(rows))
    print()
    print("%d samples per figure; run took %.0f s; disk in use at most about %.0f MB (work files and the "
          "private scheduler's queues)." % (rounds, duration, peak_disk / 1e6))


def table_from(path):
    """Prints the table of the results an earlier run wrote with --json."""
    with open(path) as f:
        results = json.load(f)
    codec = {}
    for key, rate in results["codec"].items():
        name, size = key.split("/")
        codec[(name, int(size))] = rate
    results["codec"] = codec
    run = results["run"]
    contacts = run.get("contacts")
    if contacts is None:  # an older file: the option as given, else the full run's default
        command = run["command"]
        given = [command[i + 1] for i, word in enumerate(command[:-1]) if word == "--contacts"]
        contacts = int(given[-1]) if given else (QUICK if "--quick" in command else FULL)["contacts"]
    print_table(results, run["rounds"], contacts, run["seconds"], run["peak_disk_bytes"])


def main():
    """Runs the parts asked for and prints the table."""
    args = parse_arguments()
    if args.table_from:
        table_from(args.table_from)
        return
    started = time.time()
    work = tempfile.mkdtemp(prefix="filter-bench-", dir="/tmp")
    os.chmod(work, 0o755)
    results = {"codec": {}, "direct": [], "stale": [], "steady": [], "e2e": [], "books": [], "prepare": []}
    peak_disk = 0

    def track(extra=0):
        nonlocal peak_disk
        peak_disk = max(peak_disk, extra, bs.disk_use([work] + ([args.cupsd_base] if args.cupsd_base else [])))

    generated = "{:,} contacts".format(args.contacts)
    try:
        if "codec" in args.parts:
            results["codec"] = run_codec(args.codec_bench)
        if "direct" in args.parts:
            results["direct"] = direct_runs.run_sizes(args, work)
            track(max([r.get("disk", 0) for r in results["direct"]]))
        if "stale" in args.parts:
            results["stale"] = direct_runs.run_stale(args, work)
            track()
        if "e2e" in args.parts or "books" in args.parts:
            scheduler = end_to_end.Scheduler(args.cupsd_base, args.probe_log, args.root, args.ppd)
        if "e2e" in args.parts:
            for lines in args.lines:
                def direct_steady(books, lines=lines):
                    results["steady"].extend(direct_runs.run_steady(args, work, lines, books))
                rows, disk = end_to_end.run_books(args, scheduler, work, lines, direct_steady)
                results["e2e"].extend(rows)
                track(disk)
        if "books" in args.parts:
            big = os.path.join(work, "contacts-%d.plist" % args.contacts)
            subprocess.run([sys.executable, args.contacts_generator, "--count", str(args.contacts), big], check=True)
            lists = (("sample", "sample book", args.sample_contacts), ("generated", generated, big))
            for tag, name, path in lists:
                rows, disk = end_to_end.run_contacts(args, scheduler, work, tag, name, path)
                results["books"].extend(rows)
                track(disk)
        if "prepare" in args.parts:
            for count in args.prepare_contacts:
                rounds = min(args.rounds, PREPARE_FEW_ROUNDS) if count >= PREPARE_FEW_FROM else args.rounds
                results["prepare"] += prepare_runs.run([("faxbook", args.faxbook)], work, [count], rounds,
                                                       args.prepare_vobject)
                track()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    duration = time.time() - started

    print_table(results, args.rounds, args.contacts, duration, peak_disk)
    if args.json:
        results["codec"] = {"%s/%d" % k: v for k, v in results["codec"].items()}
        results["run"] = {"rounds": args.rounds, "seconds": duration, "peak_disk_bytes": peak_disk,
                          "contacts": args.contacts, "command": sys.argv[1:]}
        with open(args.json, "w") as out:
            json.dump(results, out, indent=1)


if __name__ == "__main__":
    main()
