#!/usr/bin/env python3
"""Benchmarks of the whole filter beside its limits: codec throughput, direct syncs, end to end.

Run by scripts/bench.sh, which builds and stages everything first. Three parts, one table:

  codec   the Google Benchmark numbers of bench/codec_bench (bytes per second).
  direct  the filter run as the scheduler would start it, but with no scheduler: the PPD comes from
          CUPS_SERVERROOT/ppd/QUEUE.ppd (cupsGetPPD only makes a symlink when CUPS_SERVER is a socket
          path), its standard error goes into a pipe read by `cat > /dev/null`. Timed in the same
          rounds, alternating: `base64 -w 240 payload | cat > /dev/null` (the same Base64 lines from
          coreutils) and `cat` of a file as large as the filter's output through the same kind of
          pipe (the cost of merely moving that many bytes). Also peak RSS (/usr/bin/time -v) and the
          write(2) count (strace -c), and a check that the output carries the payload byte for byte.
  e2e     `lp` to a private cupsd until the queue's PPD holds the committed set, for books of a
          given number of data lines; the filter runs under bench/filter_cpu_probe, which logs the
          filter's own CPU time (wait4), so its share of the whole is known.

Timings are medians of alternating rounds measured side by side in one run; the machine may be
shared and noisy, so ratios matter more than absolute numbers.
"""

import argparse
import base64
import hashlib
import json
import math
import os
import re
import shlex
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

MIB = 1024 * 1024
QUEUE = "fax_bench"
JOB_ID = "42"
LINE_SIZE = 256
LINE_CAPACITY = LINE_SIZE - 16  # Base64 characters per data line
SYNC_TIME = "2024-05-01T10:20:30"
SYNC_SUFFIX = "Library/Caches/Tavik/Fax/SyncContacts"


def fail(message):
    """Stops the benchmark with a plain message."""
    print("bench: " + message, file=sys.stderr)
    sys.exit(1)


def median(values):
    """The median of a non-empty list."""
    return statistics.median(values)


def fresh_bytes_of(size_mib):
    """The fresh memory the filter fills for a payload of size_mib MiB: the data file's buffer and
    the Base64 text with its NUL."""
    return size_mib * MIB + (size_mib * MIB + 2) // 3 * 4 + 1


def write_payload(path, size):
    """Writes size random bytes to path (a fresh payload for every run of the benchmark)."""
    with open(path, "wb") as out:
        left = size
        while left > 0:
            chunk = min(left, 4 * MIB)
            out.write(os.urandom(chunk))
            left -= chunk


def data_file_header(line_size):
    """The 256-byte header of a data file: Version 3, Uncompress 0, LineSize, SyncTime."""
    header = bytearray(256)
    header[0:12] = struct.pack(">III", 3, 0, line_size)
    header[32 : 32 + len(SYNC_TIME)] = SYNC_TIME.encode()
    return bytes(header)


def write_data_file(root, payload_path):
    """Writes the staged data file: the header followed by the payload file's bytes."""
    path = os.path.join(root, SYNC_SUFFIX, "ABData.data")
    with open(path, "wb") as out, open(payload_path, "rb") as payload:
        out.write(data_file_header(LINE_SIZE))
        shutil.copyfileobj(payload, out, 4 * MIB)
    os.chmod(path, 0o644)


def write_state_file(root):
    """Writes the staged state file with one entry for the queue (mode 0666, as the companion leaves it)."""
    path = os.path.join(root, SYNC_SUFFIX, "commandFilter.xml")
    with open(path, "w") as out:
        out.write(
            '<?xml version="1.0" encoding="UTF-8"?>\n'
            '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" '
            '"http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n'
            '<plist version="1.0">\n<dict>\n\t<key>QueueArray</key>\n\t<array>\n\t\t<dict>\n'
            "\t\t\t<key>QueueName</key>\n\t\t\t<string>%s</string>\n"
            "\t\t</dict>\n\t</array>\n</dict>\n</plist>\n" % QUEUE
        )
    os.chmod(path, 0o666)


def base36(index):
    """The four base-36 characters that name data line index."""
    digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    return "".join(digits[(index // 36**k) % 36] for k in (3, 2, 1, 0))


def check_output(output_path, payload_path):
    """Checks the filter's output against the payload: every data line in order, at most LineSize
    bytes, carrying the payload's Base64 (from Python's base64) byte for byte, then the commit.
    Returns the number of data lines; stops the benchmark on any difference."""
    expected = hashlib.sha256()
    with open(payload_path, "rb") as payload:
        while True:
            chunk = payload.read(3 * MIB)  # a multiple of 3: the chunks' texts join up exactly
            if not chunk:
                break
            expected.update(base64.b64encode(chunk))
    carried = hashlib.sha256()
    index = 0
    last = []
    with open(output_path, "rb") as output:
        for line in output:
            if line.startswith(b"PPD: TK0DH"):
                head = ("PPD: TK0DH%s=" % base36(index)).encode()
                if not line.startswith(head) or not line.endswith(b"\n") or len(line) > LINE_SIZE:
                    fail("data line %d is malformed: %r" % (index, line[:40]))
                carried.update(line[len(head) : -1])
                index += 1
            last = (last + [line])[-3:]
    if carried.digest() != expected.digest():
        fail("the data lines of %s do not carry the payload's Base64" % output_path)
    commit = [b"PPD: TK0ABRaioCount=%d\n" % index, b"PPD: TK0ABLineCount=%d\n" % index,
              b"PPD: TK0ABSequenceEnd=10\n"]
    if last != commit:
        fail("the output does not end with the commit lines: %r" % last)
    return index


class Direct:
    """Direct runs of the filter with a staged root and a PPD given through CUPS_SERVERROOT."""

    def __init__(self, filter_path, root, work):
        self.filter = filter_path
        self.root = root
        self.work = work
        os.makedirs(os.path.join(work, "cups", "ppd"), exist_ok=True)
        os.makedirs(os.path.join(work, "tmp"), exist_ok=True)
        self.command_file = os.path.join(work, "job.command")
        with open(self.command_file, "w") as out:
            out.write("#CUPS-COMMAND\nSyncContacts\n")
        self.env = dict(os.environ)
        self.env.update({"CUPS_SERVER": "/nonexistent/socket", "CUPS_SERVERROOT": os.path.join(work, "cups"),
                         "TMPDIR": os.path.join(work, "tmp"), "LANG": "en.UTF-8"})

    def reset(self, ppd_source):
        """Gives the queue a fresh PPD and a fresh state file, so every run writes set 0 anew."""
        shutil.copyfile(ppd_source, os.path.join(self.work, "cups", "ppd", QUEUE + ".ppd"))
        write_state_file(self.root)

    def filter_command(self, command_file=None):
        """The shell words that run the filter with the queue name as argv[0], on the sync command
        file unless another is given."""
        args = [self.filter, JOB_ID, "user", "title", "1", "", command_file or self.command_file]
        return "exec -a %s %s" % (QUEUE, " ".join(shlex.quote(a) for a in args))

    def shell(self, command):
        """Runs command with bash in the filter's environment; its wall time in seconds."""
        start = time.perf_counter()
        subprocess.run(["bash", "-c", command], env=self.env, check=True)
        return time.perf_counter() - start

    def run_to_file(self, output_path):
        """One run with standard error into output_path."""
        self.shell("%s 2>%s >/dev/null" % (self.filter_command(), shlex.quote(output_path)))

    def peak_rss_kib(self, command_file=None):
        """Peak RSS of one run in KiB, as /usr/bin/time -v reports it."""
        report = os.path.join(self.work, "time.txt")
        self.shell("/usr/bin/time -v -o %s bash -c %s" % (
            shlex.quote(report),
            shlex.quote(self.filter_command(command_file) + " 2>&1 >/dev/null | cat >/dev/null")))
        with open(report) as f:
            match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", f.read())
        if not match:
            fail("no peak RSS in the report of /usr/bin/time -v")
        return int(match.group(1))

    def baseline_rss_kib(self):
        """Peak RSS of the filter that only prints its version: the process with its libraries."""
        version_file = os.path.join(self.work, "version.command")
        with open(version_file, "w") as out:
            out.write("#CUPS-COMMAND\nDummyVersion_CommandFiler_Dummy\n")
        return self.peak_rss_kib(version_file)

    def write_calls(self):
        """write(2) calls of one run under strace -c -f, and the progress saves of that run (the
        RaioCount lines between the header's and the commit's)."""
        summary = os.path.join(self.work, "strace.txt")
        output = os.path.join(self.work, "strace-output.txt")
        self.shell("strace -c -f -e trace=write -o %s bash -c %s" % (
            shlex.quote(summary), shlex.quote(self.filter_command() + " 2>%s >/dev/null" % shlex.quote(output))))
        calls = None
        with open(summary) as f:
            for line in f:
                fields = line.split()
                if fields and fields[-1] == "write" and len(fields) >= 5:
                    calls = int(fields[3])
        if calls is None:
            fail("no write row in the strace summary")
        with open(output, "rb") as f:
            saves = sum(1 for line in f if line.startswith(b"PPD: TK0ABRaioCount=")) - 2
        size = os.path.getsize(output)
        os.unlink(output)
        return calls, saves, size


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


def run_direct(args, direct, work):
    """Times the filter, base64 and cat side by side for each payload size; a list of result dicts."""
    results = [{"baseline_rss_kib": direct.baseline_rss_kib()}]
    for size_mib in args.sizes:
        payload = os.path.join(work, "payload.bin")
        write_payload(payload, size_mib * MIB)
        write_data_file(args.root, payload)
        output = os.path.join(work, "output.txt")
        direct.reset(args.ppd)
        direct.run_to_file(output)
        lines = check_output(output, payload)
        output_bytes = os.path.getsize(output)

        commands = {
            "filter": direct.filter_command() + " 2>&1 >/dev/null | cat >/dev/null",
            "base64": "base64 -w %d %s | cat >/dev/null" % (LINE_CAPACITY, shlex.quote(payload)),
            "cat": "cat %s | cat >/dev/null" % shlex.quote(output),
        }
        if args.fresh_memory_probe:
            commands["fresh"] = "%s %d >/dev/null" % (shlex.quote(args.fresh_memory_probe),
                                                      fresh_bytes_of(size_mib))
        times = {name: [] for name in commands}
        order = list(commands)
        for name in order:  # one warm-up each: page cache, binaries, huge pages
            direct.reset(args.ppd)
            direct.shell(commands[name])
        for round_number in range(args.rounds):
            rotation = order[round_number % len(order):] + order[:round_number % len(order)]
            for name in rotation:
                direct.reset(args.ppd)
                times[name].append(direct.shell(commands[name]))

        direct.reset(args.ppd)
        rss = direct.peak_rss_kib()
        direct.reset(args.ppd)
        calls, saves, traced_bytes = direct.write_calls()
        results.append({
            "size_mib": size_mib, "lines": lines, "output_bytes": output_bytes,
            "filter": median(times["filter"]), "base64": median(times["base64"]), "cat": median(times["cat"]),
            "fresh": median(times["fresh"]) if "fresh" in times else None,
            "samples": times, "rss_kib": rss, "write_calls": calls, "saves": saves, "traced_bytes": traced_bytes,
        })
        os.unlink(output)
        os.unlink(payload)
        print("bench: direct %d MiB done" % size_mib, file=sys.stderr)
    return results


class EndToEnd:
    """A private cupsd (started by scripts/bench.sh) with the filter behind the CPU probe."""

    def __init__(self, base, probe_log, ppd, root):
        self.base = base
        self.root = root
        self.probe_log = probe_log
        self.ppd = ppd
        self.env = dict(os.environ)
        self.env.update({"CUPS_SERVER": os.path.join(base, "cups.sock"), "CUPS_SERVERROOT": os.path.join(base, "etc"),
                         "LC_ALL": "C"})
        self.ppd_path = os.path.join(base, "etc", "ppd", QUEUE + ".ppd")
        self.command_file = os.path.join(base, "sync.command")
        with open(self.command_file, "w") as out:
            out.write("#CUPS-COMMAND\nSyncContacts\n")
        os.chmod(self.command_file, 0o644)
        with open(os.path.join(base, "cupsd.pid")) as f:
            self.cupsd_pid = int(f.read().strip())

    def client(self, *command):
        """Runs a client program against the private cupsd; its standard output."""
        result = subprocess.run(list(command), env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True, timeout=120)
        if result.returncode != 0:
            fail("%s failed: %s%s" % (" ".join(command), result.stdout, result.stderr))
        return result.stdout

    def cupsd_cpu_seconds(self):
        """User plus system CPU of the scheduler so far (from /proc)."""
        with open("/proc/%d/stat" % self.cupsd_pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def probe_lines(self):
        """The lines the probe has logged so far."""
        if not os.path.exists(self.probe_log):
            return []
        with open(self.probe_log) as f:
            return [line for line in f.read().splitlines() if line]

    def committed(self, job_id, lines):
        """Whether the queue's PPD holds set 0 committed by job_id with lines data lines."""
        try:
            with open(self.ppd_path, "rb") as f:
                text = f.read()
        except OSError:
            return False
        return (b"\n*TK0ABJobID: %d\n" % job_id in text and b"\n*TK0ABSequenceEnd: 10\n" in text
                and b"\n*TK0ABLineCount: %d\n" % lines in text)

    def one_sync(self, lines, timeout=600):
        """One job from lp until the PPD holds its committed set; (seconds, filter CPU seconds,
        filter wall seconds, scheduler CPU seconds)."""
        self.client("lpadmin", "-p", QUEUE, "-E", "-v", "file:/dev/null", "-P", self.ppd)
        write_state_file(self.root)
        logged = len(self.probe_lines())
        before = os.stat(self.ppd_path)
        seen = (before.st_mtime_ns, before.st_size, before.st_ino)
        cupsd_before = self.cupsd_cpu_seconds()
        start = time.perf_counter()
        answer = self.client("lp", "-d", QUEUE, self.command_file)
        match = re.search(r"request id is \S+-(\d+)", answer)
        if not match:
            fail("no job ID in lp's answer: " + answer)
        job_id = int(match.group(1))
        while True:
            try:
                info = os.stat(self.ppd_path)
                now = (info.st_mtime_ns, info.st_size, info.st_ino)
            except OSError:
                now = seen
            if now != seen:
                seen = now
                if self.committed(job_id, lines):
                    break
            if time.perf_counter() - start > timeout:
                fail("job %d did not update the PPD within %d s" % (job_id, timeout))
            time.sleep(0.002)
        elapsed = time.perf_counter() - start
        cupsd_cpu = self.cupsd_cpu_seconds() - cupsd_before
        # The job has ended once the PPD is written; wait until the scheduler lists it as done.
        deadline = time.perf_counter() + 60
        while "-%d " % job_id in self.client("lpstat", "-W", "not-completed", "-o"):
            if time.perf_counter() > deadline:
                fail("job %d is still listed" % job_id)
            time.sleep(0.05)
        probe = self.probe_lines()[logged:]
        if len(probe) != 1:
            fail("the CPU probe logged %d lines for job %d" % (len(probe), job_id))
        fields = dict(item.split("=", 1) for item in probe[0].split())
        cpu = (int(fields["user_us"]) + int(fields["sys_us"])) / 1e6
        return elapsed, cpu, int(fields["wall_us"]) / 1e6, cupsd_cpu


def run_end_to_end(args, work):
    """Times lp to PPD updated for each book; a list of result dicts."""
    e2e = EndToEnd(args.cupsd_base, args.probe_log, args.ppd, args.root)
    results = []
    for lines in args.books:
        payload = os.path.join(work, "book.bin")
        write_payload(payload, lines * LINE_CAPACITY * 3 // 4)  # exactly `lines` data lines, no padding
        write_data_file(args.root, payload)
        os.unlink(payload)
        e2e.one_sync(lines)  # warm-up
        runs = [e2e.one_sync(lines) for _ in range(args.e2e_rounds)]
        results.append({
            "lines": lines,
            "elapsed": median([r[0] for r in runs]),
            "filter_cpu": median([r[1] for r in runs]),
            "filter_wall": median([r[2] for r in runs]),
            "cupsd_cpu": median([r[3] for r in runs]),
            "share": median([r[1] / r[0] for r in runs]),
            "samples": runs,
        })
        print("bench: end to end %d lines done" % lines, file=sys.stderr)
    return results


def human_rate(value):
    """Bytes per second as GiB/s or MiB/s."""
    if value >= 1024**3:
        return "%.2f GiB/s" % (value / 1024**3)
    return "%.0f MiB/s" % (value / MIB)


def size_name(size):
    """1 KiB, 1 MiB, 64 MiB."""
    return "%d MiB" % (size // MIB) if size >= MIB else "%d KiB" % (size // 1024)


def verdict(ok):
    """The Met column."""
    return "yes" if ok else "**no**"


def table(codec, direct, e2e):
    """The one table of every result, as Markdown."""
    rows = [("Measure", "Case", "Filter", "Compared with", "Ratio", "Target", "Met")]
    for (name, size), rate in sorted(codec.items(), key=lambda item: (item[0][0], item[0][1])):
        rows.append(("codec " + name, size_name(size), human_rate(rate), "", "", "", ""))
    for r in direct:
        if "baseline_rss_kib" in r:
            rows.append(("peak RSS, version directive only", "no payload", "%.1f MiB" % (r["baseline_rss_kib"] / 1024),
                         "the process with its libraries", "", "", ""))
            continue
        case = "%d MiB" % r["size_mib"]
        on_target = r["size_mib"] == 64
        ratio_base64 = r["filter"] / r["base64"]
        ratio_cat = r["filter"] / r["cat"]
        rows.append(("wall time, stderr → cat", case, "%.3f s" % r["filter"],
                     "base64 -w 240 | cat: %.3f s" % r["base64"], "%.2f×" % ratio_base64,
                     "≤ 1.0×" if on_target else "", verdict(ratio_base64 <= 1.0) if on_target else ""))
        rows.append(("wall time, stderr → cat", case, "%.3f s" % r["filter"],
                     "cat of %.0f MiB | cat: %.3f s" % (r["output_bytes"] / MIB, r["cat"]), "%.2f×" % ratio_cat,
                     "≤ 1.5×" if on_target else "", verdict(ratio_cat <= 1.5) if on_target else ""))
        if r["fresh"] is not None:
            floor = r["cat"] + r["fresh"]
            rows.append(("wall time, stderr → cat", case, "%.3f s" % r["filter"],
                         "cat + touching %.0f MiB of fresh memory: %.3f s" % (fresh_bytes_of(r["size_mib"]) / MIB, floor),
                         "%.2f×" % (r["filter"] / floor), "", ""))
        rss_mib = r["rss_kib"] / 1024
        limit = 2.4 * r["size_mib"] + 8
        rows.append(("peak RSS", case, "%.2f MiB" % rss_mib, "payload %d MiB" % r["size_mib"],
                     "%.2f×" % (rss_mib / r["size_mib"]), "≤ 2.4× + 8 MiB = %.2f MiB" % limit,
                     verdict(rss_mib <= limit)))
        blocks = math.ceil(r["traced_bytes"] / 4096)
        write_limit = blocks + r["saves"] + 2  # + the flushes after the status line and the header
        rows.append(("write(2) calls", case, "%d" % r["write_calls"],
                     "⌈%d B / 4096⌉ = %d, + %d saves + 2" % (r["traced_bytes"], blocks, r["saves"]),
                     "%+d" % (r["write_calls"] - write_limit), "≤ %d" % write_limit,
                     verdict(r["write_calls"] <= write_limit)))
    for r in e2e:
        rows.append(("end to end, lp → PPD", "%d lines" % r["lines"], "CPU %.4f s (wall %.3f s)" %
                     (r["filter_cpu"], r["filter_wall"]), "lp → PPD %.3f s (cupsd CPU %.3f s)" %
                     (r["elapsed"], r["cupsd_cpu"]), "%.2f %%" % (100 * r["share"]), "≤ 2 %",
                     verdict(r["share"] <= 0.02)))
    rows = [tuple(cell.replace("|", "\\|") for cell in row) for row in rows]  # a "|" inside a cell
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
    lines = []
    for number, row in enumerate(rows):
        lines.append("| " + " | ".join(cell.ljust(widths[i]) for i, cell in enumerate(row)) + " |")
        if number == 0:
            lines.append("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    return "\n".join(lines)


def main():
    """Parses the arguments, runs the parts asked for and prints the table."""
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--filter", required=True, help="the built filter")
    parser.add_argument("--root", required=True, help="the staged FILTER_ROOT the filter was built with")
    parser.add_argument("--ppd", required=True, help="the fax queue's PPD")
    parser.add_argument("--codec-bench", help="bench/codec_bench of the build (omit to skip)")
    parser.add_argument("--fresh-memory-probe", help="bench/fresh_memory_probe of the build (omit to skip)")
    parser.add_argument("--sizes", default="1,16,64,256", help="payload sizes of the direct runs, MiB")
    parser.add_argument("--rounds", type=int, default=5, help="rounds of the direct runs")
    parser.add_argument("--books", default="1000,10000,100000", help="data lines of the end-to-end books")
    parser.add_argument("--e2e-rounds", type=int, default=3, help="rounds of each end-to-end book")
    parser.add_argument("--cupsd-base", help="BASE of the running private cupsd (omit to skip end to end)")
    parser.add_argument("--probe-log", help="the log the CPU probe appends to")
    parser.add_argument("--json", help="also write the raw results here")
    args = parser.parse_args()
    args.sizes = [int(s) for s in args.sizes.split(",") if s]
    args.books = [int(s) for s in args.books.split(",") if s]

    work = tempfile.mkdtemp(prefix="filter-bench-", dir="/tmp")
    try:
        codec = run_codec(args.codec_bench) if args.codec_bench else {}
        direct = run_direct(args, Direct(args.filter, args.root, work), work) if args.sizes else []
        e2e = run_end_to_end(args, work) if args.cupsd_base and args.books else []
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if args.json:
        with open(args.json, "w") as out:
            json.dump({"codec": {"%s/%d" % k: v for k, v in codec.items()}, "direct": direct, "e2e": e2e}, out,
                      indent=1)
    print(table(codec, direct, e2e))


if __name__ == "__main__":
    main()
