#!/usr/bin/env python3
"""Direct syncs of a 10,000-line book into a fresh PPD and into one holding two previous 10,000-line
books (set 1 first, as the scheduler writes the newer set), for two filter builds, interleaved;
prints the medians of the wall times and the peak RSS. (The main benchmark, bench/filter_bench.py,
measures one build against the PPD the scheduler itself leaves; this compares two builds.)

  python3 bench/steady_ppd_direct.py SOURCE FILTER_ROOT WORK FILTER_A FILTER_B [ROUNDS]

SOURCE is this tree (for the bench/ modules and resources/fax.ppd), FILTER_ROOT the staged root
both filters were built with, WORK an empty scratch directory.
"""
import os, random, statistics, sys
sys.path.insert(0, sys.argv[1] + "/bench")
import bench_support as bs
import direct_runs as dr

source, root, work = sys.argv[1], sys.argv[2], sys.argv[3]
filters = {"before": sys.argv[4], "after": sys.argv[5]}
rounds = int(sys.argv[6]) if len(sys.argv) > 6 else 15
lines = 10000
fresh_ppd = os.path.join(source, "resources", "fax.ppd")

def steady_ppd(path):
    rng = random.Random(7)
    alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
    with open(fresh_ppd) as f:
        first, rest = f.read().split("\n", 1)
    out = [first]
    for set_number, sequence in ((1, 11), (0, 10)):  # the newer set first, as the scheduler writes it
        for key, value in (("SequenceTop", sequence), ("SequenceEnd", sequence), ("LineCount", lines),
                           ("LineMaxCnt", lines), ("Size", lines * 240), ("LineSize", 256)):
            out.append("*TK%dAB%s: %s" % (set_number, key, value))
        for index in range(lines):
            out.append("*TK%dDH%s: %s" % (set_number, bs.base36(index),
                                          "".join(rng.choice(alphabet) for _ in range(240))))
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n" + rest)

steady = os.path.join(work, "steady.ppd")
steady_ppd(steady)
payload = os.path.join(work, "payload.bin")
bs.write_random(payload, lines * 180)  # 240 Base64 characters per line
bs.build_data_file(bs.data_file_path(root), payload, 256)
ppds = {"fresh": fresh_ppd, "steady": steady}
runs = {(f, p): dr.Direct(path, root, os.path.join(work, f + "-" + p), ppds[p]) for f, path in filters.items()
        for p in ppds}

def run(key):
    dr.plain_state(root)
    return runs[key].shell(runs[key].piped())

times = bs.interleave({key: (lambda key=key: run(key)) for key in runs}, rounds)
rss = {}
for key in runs:
    dr.plain_state(root); rss[key] = runs[key].peak_rss_kib() / 1024
print("PPD sizes: fresh %d B, steady %d B" % (os.path.getsize(fresh_ppd), os.path.getsize(steady)))
for f in filters:
    fresh, st = statistics.median(times[(f, "fresh")]), statistics.median(times[(f, "steady")])
    print("%-6s fresh %.4f s  steady %.4f s  ratio %.2fx  peak RSS fresh %.1f MiB steady %.1f MiB" %
          (f, fresh, st, st / fresh, rss[(f, "fresh")], rss[(f, "steady")]))
