"""Direct runs of the filter: started as the scheduler starts it, but with no scheduler.

The PPD comes from CUPS_SERVERROOT/ppd/QUEUE.ppd (cupsGetPPD only makes a symlink when CUPS_SERVER
is a socket path); standard error goes into a pipe read by `cat > /dev/null`, as the scheduler's
pipe would take it. Three parts:

  sizes   random payloads of some MiB, beside `base64 -w CAPACITY payload | cat` (the same Base64
          lines from coreutils), `cat` of the filter's output through the same kind of pipe, and
          a fresh process touching as much fresh memory as the filter must hold; peak RSS and the
          write(2) count.
  steady  a book into a fresh PPD beside the same book into the PPD as the scheduler leaves it after
          syncs of that book (the two previous books in it).
  stale   the stale-line pass: a state file that lists N stale lines of the set being written.
"""

import base64
import copy
import hashlib
import os
import re
import shlex
import shutil
import subprocess
import time

import bench_support as bs

QUEUE = "fax_bench"
JOB_ID = "42"


def parse_output(path):
    """Reads one run's standard error: {"set", "top", "data", "blanked", "commit", "digest"} with
    the set written, its SequenceTop, the data lines (checked to come in order and to hold no
    longer a line than the header's LineSize), the blanked lines, the last three lines and the
    SHA-256 of the Base64 text the data lines carry."""
    result = {"set": None, "top": None, "line_size": None, "data": 0, "blanked": 0, "commit": [], "longest": 0}
    carried = hashlib.sha256()
    last = []
    prefix = None
    with open(path, "rb") as output:
        for line in output:
            last = (last + [line])[-3:]
            if prefix is None:
                match = re.match(rb"PPD: TK([01])ABJobID=", line)
                if match:
                    result["set"] = int(match.group(1))
                    prefix = b"PPD: TK%dDH" % result["set"]
                continue
            if line.startswith(prefix):
                keyword, _, value = line[len(prefix):].partition(b"=")
                result["longest"] = max(result["longest"], len(line))
                if value == b"0\n":
                    result["blanked"] += 1
                    continue
                if keyword.decode() != bs.base36(result["data"]) or not value.endswith(b"\n"):
                    bs.fail("data line %d of %s is malformed: %r" % (result["data"], path, line[:40]))
                carried.update(value[:-1])
                result["data"] += 1
                continue
            match = re.match(rb"PPD: TK[01]AB(SequenceTop|LineSize)=(\d+)\n", line)
            if match and result[{"SequenceTop": "top", "LineSize": "line_size"}[match.group(1).decode()]] is None:
                result[{"SequenceTop": "top", "LineSize": "line_size"}[match.group(1).decode()]] = int(match.group(2))
    result["commit"] = last
    result["digest"] = carried.digest()
    return result


def base64_digest(path, offset=0):
    """SHA-256 of the Base64 text (Python's base64) of the file at path from offset on."""
    expected = hashlib.sha256()
    with open(path, "rb") as payload:
        payload.seek(offset)
        while True:
            chunk = payload.read(3 * bs.MIB)  # a multiple of 3: the chunks' texts join up exactly
            if not chunk:
                break
            expected.update(base64.b64encode(chunk))
    return expected.digest()


def check_output(output_path, data_path, line_size, blanked=0):
    """Checks one run's output against the data file it read: every data line in order, none longer
    than line_size, carrying the payload's Base64 byte for byte, `blanked` blanked lines, then the
    commit. Returns the number of data lines; stops the benchmark on any difference."""
    result = parse_output(output_path)
    if result["set"] is None or result["top"] is None:
        bs.fail("no set header in %s" % output_path)
    if result["digest"] != base64_digest(data_path, 256):
        bs.fail("the data lines of %s do not carry the payload's Base64" % output_path)
    if result["longest"] > line_size:
        bs.fail("a line of %s is %d bytes long, more than LineSize %d" % (output_path, result["longest"], line_size))
    if result["blanked"] != blanked:
        bs.fail("%s blanks %d lines, not %d" % (output_path, result["blanked"], blanked))
    s, n = result["set"], result["data"]
    commit = [b"PPD: TK%dABRaioCount=%d\n" % (s, n + blanked), b"PPD: TK%dABLineCount=%d\n" % (s, n),
              b"PPD: TK%dABSequenceEnd=%d\n" % (s, result["top"])]
    if result["commit"] != commit:
        bs.fail("%s does not end with the commit lines: %r" % (output_path, result["commit"]))
    return n


def fresh_bytes_of(size):
    """The fresh memory the filter fills for a payload of size bytes: the data file's buffer and
    the Base64 text with its NUL."""
    return size + (size + 2) // 3 * 4 + 1


class Direct:
    """Direct runs of the filter on one PPD, in a directory of their own."""

    def __init__(self, filter_path, root, work, ppd_source):
        self.filter = filter_path
        self.root = root
        self.work = work
        os.makedirs(os.path.join(work, "cups", "ppd"), exist_ok=True)
        os.makedirs(os.path.join(work, "tmp"), exist_ok=True)
        # The filter only reads the PPD, so one copy serves every run.
        shutil.copyfile(ppd_source, os.path.join(work, "cups", "ppd", QUEUE + ".ppd"))
        self.command_file = os.path.join(work, "job.command")
        with open(self.command_file, "w") as out:
            out.write("#CUPS-COMMAND\nSyncContacts\n")
        self.env = dict(os.environ)
        self.env.update({"CUPS_SERVER": "/nonexistent/socket", "CUPS_SERVERROOT": os.path.join(work, "cups"),
                         "TMPDIR": os.path.join(work, "tmp"), "LANG": "en.UTF-8"})

    def filter_command(self, command_file=None):
        """The shell words that run the filter with the queue name as argv[0], on the sync command
        file unless another is given."""
        args = [self.filter, JOB_ID, "user", "title", "1", "", command_file or self.command_file]
        return "exec -a %s %s" % (QUEUE, " ".join(shlex.quote(a) for a in args))

    def piped(self):
        """The shell command of a run whose standard error goes into `cat > /dev/null`."""
        return "(%s) 2>&1 >/dev/null | cat >/dev/null" % self.filter_command()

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
            bs.fail("no peak RSS in the report of /usr/bin/time -v")
        return int(match.group(1))

    def baseline_rss_kib(self):
        """Peak RSS of the filter that only prints its version: the process with its libraries."""
        version_file = os.path.join(self.work, "version.command")
        with open(version_file, "w") as out:
            out.write("#CUPS-COMMAND\nDummyVersion_CommandFiler_Dummy\n")
        return self.peak_rss_kib(version_file)

    def write_calls(self, output):
        """write(2) calls of one run under strace -c -f with standard error into output, and the
        progress saves of that run (the RaioCount lines besides the header's and the commit's)."""
        summary = os.path.join(self.work, "strace.txt")
        self.shell("strace -c -f -e trace=write -o %s bash -c %s" % (
            shlex.quote(summary), shlex.quote(self.filter_command() + " 2>%s >/dev/null" % shlex.quote(output))))
        calls = None
        with open(summary) as f:
            for line in f:
                fields = line.split()
                if fields and fields[-1] == "write" and len(fields) >= 5:
                    calls = int(fields[3])
        if calls is None:
            bs.fail("no write row in the strace summary")
        with open(output, "rb") as f:
            saves = sum(1 for line in f if re.match(rb"PPD: TK[01]ABRaioCount=", line)) - 2
        return calls, saves, os.path.getsize(output)


def plain_state(root):
    """Gives the direct runs' queue a state file entry of its own, as registration needs."""
    bs.write_state_file(root, bs.state_file_xml([bs.state_entry_xml(QUEUE)]))


def run_sizes(args, work):
    """The filter beside base64, cat and fresh memory, for each payload size and LineSize; a list
    of result dicts (the first one the baseline RSS)."""
    direct = Direct(args.filter, args.root, os.path.join(work, "sizes"), args.ppd)
    plain_state(args.root)
    results = [{"baseline_rss_kib": direct.baseline_rss_kib()}]
    data = bs.data_file_path(args.root)
    for size_mib in args.sizes:
        size = size_mib * bs.MIB
        payload = os.path.join(work, "payload.bin")
        bs.write_random(payload, size)
        bs.build_data_file(data, payload, args.line_sizes[0])
        outputs, lines = {}, {}
        for line_size in args.line_sizes:
            outputs[line_size] = os.path.join(work, "output-%d.txt" % line_size)
            bs.set_line_size(data, line_size)
            plain_state(args.root)
            direct.run_to_file(outputs[line_size])
            lines[line_size] = check_output(outputs[line_size], data, line_size)
        disk = bs.disk_use([work, os.path.dirname(data)])

        def filter_case(line_size):
            def run():
                bs.set_line_size(data, line_size)
                plain_state(args.root)
                return direct.shell(direct.piped())
            return run

        def shell_case(command):
            return lambda: direct.shell(command)

        cases = {}
        for line_size in args.line_sizes:
            cases["filter-%d" % line_size] = filter_case(line_size)
            cases["base64-%d" % line_size] = shell_case("base64 -w %d %s | cat >/dev/null" % (
                line_size - bs.DATA_LINE_HEADER, shlex.quote(payload)))
            cases["cat-%d" % line_size] = shell_case("cat %s | cat >/dev/null" % shlex.quote(outputs[line_size]))
        if args.fresh_memory_probe:
            cases["fresh"] = shell_case("%s %d >/dev/null" % (shlex.quote(args.fresh_memory_probe),
                                                             fresh_bytes_of(size)))
        samples = bs.interleave(cases, args.rounds)
        for line_size in args.line_sizes:
            bs.set_line_size(data, line_size)
            rss = []
            for _ in range(5):
                plain_state(args.root)
                rss.append(direct.peak_rss_kib())
            plain_state(args.root)
            calls, saves, traced_bytes = direct.write_calls(outputs[line_size])
            results.append({
                "size_mib": size_mib, "line_size": line_size, "lines": lines[line_size],
                "output_bytes": os.path.getsize(outputs[line_size]),
                "filter": bs.summary(samples["filter-%d" % line_size]),
                "base64": bs.summary(samples["base64-%d" % line_size]),
                "cat": bs.summary(samples["cat-%d" % line_size]),
                "fresh": bs.summary(samples["fresh"]) if "fresh" in samples else None,
                "ratio_base64": bs.summary([f / b for f, b in zip(samples["filter-%d" % line_size],
                                                                   samples["base64-%d" % line_size])]),
                "samples": {k: v for k, v in samples.items() if k.endswith("-%d" % line_size) or k == "fresh"},
                "rss_kib": bs.median(rss), "rss_kib_max": max(rss),
                "write_calls": calls, "saves": saves, "traced_bytes": traced_bytes, "disk": disk,
            })
        for output in outputs.values():
            os.unlink(output)
        os.unlink(payload)
        bs.note("direct %d MiB done" % size_mib)
    return results


def run_steady(args, work, lines, books):
    """A book of `lines` data lines into the fresh PPD and into the PPD with the two previous books,
    per LineSize; books maps a LineSize to (data file, steady PPD). A list of result dicts."""
    cases, directs, checks = {}, {}, {}
    for line_size, (data_file, steady_ppd) in books.items():
        for kind, ppd in (("fresh", args.ppd), ("steady", steady_ppd)):
            direct = Direct(args.filter, args.root, os.path.join(work, "steady-%s-%d" % (kind, line_size)), ppd)
            directs[(kind, line_size)] = direct

            def run(direct=direct, data_file=data_file):
                bs.install_data_file(args.root, data_file)
                plain_state(args.root)
                return direct.shell(direct.piped())
            cases["%s-%d" % (kind, line_size)] = run
            bs.install_data_file(args.root, data_file)
            plain_state(args.root)
            output = os.path.join(work, "steady-output.txt")
            direct.run_to_file(output)
            checks[(kind, line_size)] = check_output(output, data_file, line_size)
            os.unlink(output)
            if checks[(kind, line_size)] != lines:
                bs.fail("the %s direct run wrote %d data lines, not %d" % (kind, checks[(kind, line_size)], lines))
    samples = bs.interleave(cases, args.rounds)
    results = []
    for line_size, (data_file, steady_ppd) in books.items():
        rss = {}
        for kind in ("fresh", "steady"):
            bs.install_data_file(args.root, data_file)
            plain_state(args.root)
            rss[kind] = directs[(kind, line_size)].peak_rss_kib()
        fresh, steady = samples["fresh-%d" % line_size], samples["steady-%d" % line_size]
        results.append({
            "lines": lines, "line_size": line_size, "steady_ppd_bytes": os.path.getsize(steady_ppd),
            "fresh": bs.summary(fresh), "steady": bs.summary(steady),
            "ratio": bs.summary([s / f for s, f in zip(steady, fresh)]),
            "rss_kib": rss, "samples": {"fresh": fresh, "steady": steady},
        })
    for direct in directs.values():
        shutil.rmtree(direct.work, ignore_errors=True)
    bs.note("direct steady %d lines done" % lines)
    return results


STALE_BOOK_LINES = 100  # the new book's data lines; the listed stale lines lie above them


def write_stale_ppd(source, path, lines, line_size):
    """Writes the PPD at source to path with data lines 0 .. lines - 1 of an earlier book in set 0,
    whole lines at line_size after the first line, as the scheduler keeps them: the lines the
    stale-line pass finds there to blank."""
    capacity = line_size - bs.DATA_LINE_HEADER
    value = ("QUJD" * (capacity // 4 + 1))[:capacity]
    with open(source) as f:
        text = f.read()
    first_end = text.index("\n") + 1
    with open(path, "w") as out:
        out.write(text[:first_end])
        for start in range(0, lines, 10000):
            out.write("".join("*TK0DH%s: %s\n" % (bs.base36(i), value)
                              for i in range(start, min(lines, start + 10000))))
        out.write(text[first_end:])


def stale_before_rounds(args, count, rounds):
    """The rounds of the earlier build at count listed lines: --stale-before-rounds, one number for
    every count or one per count of --stale; all rounds when it is not given."""
    if args.stale_before_rounds is None:
        return rounds
    numbers = [int(n) for n in str(args.stale_before_rounds).split(",")]
    if len(numbers) == 1:
        return numbers[0]
    return numbers[args.stale.index(count)]


def run_stale(args, work):
    """The stale-line pass: for each N, a PPD whose set 0 (the set a sync overwrites when neither set
    is whole) holds an earlier book of 100 + N data lines, and a state file whose queue entry names
    that set (ABSetNumber 0, LineMaxCount 100 + N) and lists the N lines above a new book of 100
    lines. With args.stale_before, that filter (an earlier build) is sampled interleaved with the
    one measured, for args.stale_before_rounds rounds (the measured one alone for the rest).
    A list of result dicts."""
    direct = Direct(args.filter, args.root, os.path.join(work, "stale"), args.ppd)
    before = None
    if args.stale_before:
        before = copy.copy(direct)
        before.filter = args.stale_before
    line_size = args.line_sizes[0]
    payload = os.path.join(work, "stale-payload.bin")
    bs.write_random(payload, bs.payload_bytes_for_lines(STALE_BOOK_LINES, line_size))
    data_file = os.path.join(work, "stale.data")
    bs.build_data_file(data_file, payload, line_size)
    os.unlink(payload)
    ppd = os.path.join(direct.work, "cups", "ppd", QUEUE + ".ppd")
    results = []
    for count in args.stale:
        first = STALE_BOOK_LINES
        write_stale_ppd(args.ppd, ppd, first + count, line_size)
        state = bs.state_file_xml([bs.state_entry_xml(QUEUE, 0, first + count, range(first, first + count))])

        def runner(filter_run):
            def run():
                bs.install_data_file(args.root, data_file)
                bs.write_state_file(args.root, state)
                return filter_run.shell(filter_run.piped())
            return run

        bs.install_data_file(args.root, data_file)
        bs.write_state_file(args.root, state)
        output = os.path.join(work, "stale-output.txt")
        started = time.perf_counter()
        direct.run_to_file(output)
        check_seconds = time.perf_counter() - started
        check_output(output, data_file, line_size, blanked=count)
        os.unlink(output)
        rounds = args.stale_rounds if args.stale_rounds is not None else args.rounds
        cases = {"after": runner(direct)}
        before_rounds = 0
        if before is not None:
            before_rounds = min(rounds, stale_before_rounds(args, count, rounds))
            cases["before"] = runner(before)
        samples = bs.interleave(cases, before_rounds, {name: 0 for name in cases}) if before_rounds else {"after": []}
        samples["after"] += bs.interleave({"after": runner(direct)}, rounds - before_rounds, {"after": 0})["after"]
        result = {"listed": count, "book_lines": first, "state_bytes": len(state.encode()),
                  "ppd_bytes": os.path.getsize(ppd), "time": bs.summary(samples["after"]),
                  "samples": samples["after"], "check_run": check_seconds}
        if before_rounds:
            result["before"] = bs.summary(samples["before"])
            result["before_samples"] = samples["before"]
        results.append(result)
        bs.note("stale-line pass %d lines done" % count)
    plain_state(args.root)
    shutil.rmtree(direct.work, ignore_errors=True)
    return results
