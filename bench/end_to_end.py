"""End-to-end runs: `lp` to a private cupsd (started by scripts/bench.sh) until the scheduler reports
the job completed.

The scheduler runs the filter behind bench/filter_cpu_probe, which logs the filter's own CPU time
(wait4) when it ends. The clock starts before `lp` is started and stops when the job's state is
"completed" in the scheduler's answer to an IPP Get-Job-Attributes (bench/ipp_jobs.py); the PPD
changes well before that (the scheduler stores the keywords when the job ends and then finishes its
own bookkeeping). While the filter runs the benchmark only watches the probe's log, which costs the
scheduler nothing; from the filter's end on it asks the scheduler, with pauses of 1 % of the time so
far (1 to 50 ms), and stops the clock at the first answer "completed": the moment a client learns
that the job is done. (The scheduler answers only between its own work, so an answer may come well
after the question; the window between the last "not completed" and that answer is recorded as
"resolution".) A thread notes when the queue's PPD is replaced (every 2 ms a stat, which costs the
scheduler nothing), for the record. After the job the queue's PPD must hold the set that job
committed.

Two kinds of queue: a fresh one (its PPD replaced by the driver's before each job, `lpadmin -P`) and
steady ones, one per book, that keep every job's keywords, so from their third job on the PPD holds
the two previous books, as a queue does after every sync after the first.
"""

import os
import re
import subprocess
import threading
import time

import bench_support as bs
import ipp_jobs

FRESH_QUEUE = "fb_fresh"


class PpdWatch:
    """Notes, in a thread of its own, when the queue's PPD is first replaced: the scheduler does not
    answer while it stores the keywords, so the main loop cannot see that moment itself."""

    def __init__(self, scheduler, queue):
        self.scheduler = scheduler
        self.queue = queue
        self.before = scheduler.ppd_identity(queue)
        self.changed = None
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def watch(self):
        """Looks at the PPD every 2 ms until it changes or the job is over."""
        while not self.done.wait(0.002):
            if self.scheduler.ppd_identity(self.queue) != self.before:
                self.changed = time.perf_counter()
                return

    def stop(self):
        """Ends the watch; the time the PPD changed, or None."""
        self.done.set()
        self.thread.join()
        return self.changed


class Scheduler:
    """The private cupsd of scripts/bench.sh, with the filter behind the CPU probe."""

    def __init__(self, base, probe_log, root, fresh_ppd):
        self.base = base
        self.root = root
        self.probe_log = probe_log
        self.fresh_ppd = fresh_ppd
        self.env = dict(os.environ)
        self.env.update({"CUPS_SERVER": os.path.join(base, "cups.sock"), "CUPS_SERVERROOT": os.path.join(base, "etc"),
                         "LC_ALL": "C"})
        self.command_file = os.path.join(base, "sync.command")
        with open(self.command_file, "w") as out:
            out.write("#CUPS-COMMAND\nSyncContacts\n")
        os.chmod(self.command_file, 0o644)
        with open(os.path.join(base, "cupsd.pid")) as f:
            self.cupsd_pid = int(f.read().strip())
        self.watcher = ipp_jobs.JobWatcher(os.path.join(base, "cups.sock"))

    def client(self, *command):
        """Runs a client program against the private cupsd; its standard output."""
        result = subprocess.run(list(command), env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True, timeout=600)
        if result.returncode != 0:
            bs.fail("%s failed: %s%s" % (" ".join(command), result.stdout, result.stderr))
        return result.stdout

    def ppd_path(self, queue):
        """The queue's PPD as the scheduler keeps it."""
        return os.path.join(self.base, "etc", "ppd", queue + ".ppd")

    def add_queue(self, queue):
        """Creates the queue (or gives it the driver's PPD anew), enabled, printing to /dev/null."""
        self.client("lpadmin", "-p", queue, "-E", "-v", "file:/dev/null", "-P", self.fresh_ppd)

    def remove_queue(self, queue):
        """Deletes the queue and its PPD."""
        self.client("lpadmin", "-x", queue)

    def ppd_identity(self, queue):
        """What tells one version of the queue's PPD from the next (the scheduler writes a new file)."""
        try:
            info = os.stat(self.ppd_path(queue))
        except FileNotFoundError:
            return None
        return info.st_mtime_ns, info.st_size, info.st_ino

    def cupsd_cpu_seconds(self):
        """User plus system CPU of the scheduler so far (from /proc)."""
        with open("/proc/%d/stat" % self.cupsd_pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def probe_size(self):
        """The size of the probe's log so far."""
        try:
            return os.path.getsize(self.probe_log)
        except FileNotFoundError:
            return 0

    def check_job_alive(self, job_id):
        """Stops the benchmark when the job has ended without completing."""
        state = self.watcher.job_state(job_id)
        if state in (ipp_jobs.JOB_STOPPED, ipp_jobs.JOB_CANCELED, ipp_jobs.JOB_ABORTED, ipp_jobs.JOB_HELD):
            bs.fail("job %d is %s" % (job_id, ipp_jobs.JOB_STATE_NAMES[state]))
        return state

    def sync(self, queue, lines, timeout=900):
        """One job from lp to completed on queue, whose data file must give `lines` data lines; a
        dict of the times (seconds) and counts of that job."""
        logged = self.probe_size()
        ppd_watch = PpdWatch(self, queue)
        cupsd_before = self.cupsd_cpu_seconds()
        requests_before = self.watcher.requests
        start = time.perf_counter()
        answer = self.client("lp", "-d", queue, self.command_file)
        match = re.search(r"request id is \S+-(\d+)", answer)
        if not match:
            bs.fail("no job ID in lp's answer: " + answer)
        job_id = int(match.group(1))
        # While the filter runs: the probe's log, and every 5 s the scheduler, so a job that went
        # wrong does not keep the benchmark waiting.
        next_look = start + 5
        while self.probe_size() == logged:
            now = time.perf_counter()
            if now > next_look:
                self.check_job_alive(job_id)
                next_look = now + 5
            if now - start > timeout:
                bs.fail("the filter of job %d did not end within %d s" % (job_id, timeout))
            time.sleep(0.001)
        filter_ended = time.perf_counter()
        lower = filter_ended
        while True:
            state = self.check_job_alive(job_id)
            now = time.perf_counter()
            if state == ipp_jobs.JOB_COMPLETED:
                break
            lower = now
            if now - start > timeout:
                bs.fail("job %d did not complete within %d s" % (job_id, timeout))
            time.sleep(min(0.05, max(0.001, 0.01 * (now - start))))
        cupsd_cpu = self.cupsd_cpu_seconds() - cupsd_before
        ppd_changed = ppd_watch.stop()
        with open(self.probe_log) as f:
            f.seek(logged)
            probe = [line for line in f.read().splitlines() if line]
        if len(probe) != 1:
            bs.fail("the CPU probe logged %d lines for job %d" % (len(probe), job_id))
        fields = dict(item.split("=", 1) for item in probe[0].split())
        filter_cpu = (int(fields["user_us"]) + int(fields["sys_us"])) / 1e6
        # The keywords are in the PPD once the job has ended; allow the file system a moment.
        deadline = time.perf_counter() + 10
        while bs.committed_set(self.ppd_path(queue), job_id, lines) is None:
            if time.perf_counter() > deadline:
                bs.fail("job %d completed, but %s holds no set it committed with %d lines" %
                        (job_id, self.ppd_path(queue), lines))
            time.sleep(0.05)
        elapsed = now - start
        return {"elapsed": elapsed, "filter_cpu": filter_cpu, "filter_wall": int(fields["wall_us"]) / 1e6,
                "filter_rss_kib": int(fields["maxrss_kb"]), "cupsd_cpu": cupsd_cpu,
                "to_filter_end": filter_ended - start, "resolution": now - lower,
                "to_ppd_change": None if ppd_changed is None else ppd_changed - start,
                "polls": self.watcher.requests - requests_before, "share": filter_cpu / elapsed}


def summarise(runs):
    """Summaries of the interesting fields of a list of sync results."""
    result = {key: bs.summary([r[key] for r in runs])
              for key in ("elapsed", "filter_cpu", "filter_wall", "cupsd_cpu", "share", "polls", "filter_rss_kib")}
    changes = [r["to_ppd_change"] for r in runs if r["to_ppd_change"] is not None]
    result["to_ppd_change"] = bs.summary(changes) if changes else None
    return result


def run_books(args, scheduler, work, lines, on_steady_ppds):
    """Synthetic books of `lines` data lines (random payloads), per LineSize into the fresh queue and
    into a steady one, interleaved. on_steady_ppds(books) is called with {LineSize: (data file,
    snapshot of the steady queue's PPD)} while they exist, for the direct runs. A list of result dicts."""
    queues, data_files = {}, {}
    for line_size in args.line_sizes:
        payload = os.path.join(work, "e2e-payload.bin")
        bs.write_random(payload, bs.payload_bytes_for_lines(lines, line_size))
        data_files[line_size] = os.path.join(work, "e2e-%d-%d.data" % (lines, line_size))
        bs.build_data_file(data_files[line_size], payload, line_size)
        os.unlink(payload)
        queues[line_size] = "fb_s%d_%d" % (lines, line_size)
        scheduler.add_queue(queues[line_size])
    scheduler.add_queue(FRESH_QUEUE)
    bs.write_state_file(args.root, bs.state_file_xml([bs.state_entry_xml(q) for q in [FRESH_QUEUE] + list(queues.values())]))

    cases, warmups = {}, {}
    for line_size in args.line_sizes:
        def fresh(line_size=line_size):
            bs.install_data_file(args.root, data_files[line_size])
            scheduler.add_queue(FRESH_QUEUE)
            return scheduler.sync(FRESH_QUEUE, lines)

        def steady(line_size=line_size):
            bs.install_data_file(args.root, data_files[line_size])
            return scheduler.sync(queues[line_size], lines)
        cases["fresh-%d" % line_size], warmups["fresh-%d" % line_size] = fresh, 1
        cases["steady-%d" % line_size], warmups["steady-%d" % line_size] = steady, 2
    samples = bs.interleave(cases, args.rounds, warmups)

    results = []
    for line_size in args.line_sizes:
        fresh, steady = samples["fresh-%d" % line_size], samples["steady-%d" % line_size]
        results.append({
            "lines": lines, "line_size": line_size, "fresh": summarise(fresh), "steady": summarise(steady),
            "steady_ppd_bytes": os.path.getsize(scheduler.ppd_path(queues[line_size])),
            "ratio": bs.summary([s["elapsed"] / f["elapsed"] for s, f in zip(steady, fresh)]),
            "samples": {"fresh": fresh, "steady": steady},
        })
    snapshots = {}
    for line_size in args.line_sizes:
        snapshot = os.path.join(work, "steady-%d-%d.ppd" % (lines, line_size))
        with open(scheduler.ppd_path(queues[line_size]), "rb") as source, open(snapshot, "wb") as target:
            target.write(source.read())
        snapshots[line_size] = (data_files[line_size], snapshot)
    disk = bs.disk_use([work, args.cupsd_base])
    on_steady_ppds(snapshots)
    for line_size in args.line_sizes:
        scheduler.remove_queue(queues[line_size])
        os.unlink(snapshots[line_size][1])
        os.unlink(data_files[line_size])
    bs.note("end to end %d lines done" % lines)
    return results, disk


def prepare_book(args, contacts, version, line_size, target):
    """Builds the data file of the contacts list with faxbook prepare and keeps a copy at target;
    the tool's report."""
    command = [args.faxbook, "prepare", contacts, "--line-size", str(line_size), "--force"]
    if version == 1:
        command.append("--uncompressed")
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        bs.fail("%s failed: %s%s" % (" ".join(command), result.stdout, result.stderr))
    with open(bs.data_file_path(args.root), "rb") as source, open(target, "wb") as out:
        out.write(source.read())
    return result.stdout


def run_contacts(args, scheduler, work, tag, name, contacts):
    """A contacts list as `faxbook prepare` makes it, in payload Versions 1 and 2, per LineSize, each
    into a steady queue of its own, interleaved; tag (letters and digits) names its files and queues,
    name its rows. A list of result dicts."""
    books = {}
    for line_size in args.line_sizes:
        for version in (1, 2):
            data_file = os.path.join(work, "book-%s-v%d-%d.data" % (tag, version, line_size))
            report = prepare_book(args, contacts, version, line_size, data_file)
            payload = os.path.getsize(data_file) - 256
            queue = "fb_b%s_v%d_%d" % (tag, version, line_size)
            books[(version, line_size)] = {"data_file": data_file, "payload": payload, "queue": queue,
                                           "lines": bs.data_lines_of(payload, line_size), "report": report}
            scheduler.add_queue(queue)
    bs.write_state_file(args.root, bs.state_file_xml([bs.state_entry_xml(b["queue"]) for b in books.values()]))
    cases = {}
    for key, book in books.items():
        def run(book=book):
            bs.install_data_file(args.root, book["data_file"])
            return scheduler.sync(book["queue"], book["lines"])
        cases["v%d-%d" % key] = run
    samples = bs.interleave(cases, args.rounds, {name: 2 for name in cases})
    results = []
    for line_size in args.line_sizes:
        v1, v2 = books[(1, line_size)], books[(2, line_size)]
        s1, s2 = samples["v1-%d" % line_size], samples["v2-%d" % line_size]
        results.append({
            "book": name, "contacts": contacts, "line_size": line_size,
            "v1": {"payload": v1["payload"], "lines": v1["lines"], "sync": summarise(s1), "report": v1["report"]},
            "v2": {"payload": v2["payload"], "lines": v2["lines"], "sync": summarise(s2), "report": v2["report"]},
            "ratio": bs.summary([b["elapsed"] / a["elapsed"] for a, b in zip(s1, s2)]),
            "samples": {"v1": s1, "v2": s2},
        })
    disk = bs.disk_use([work, args.cupsd_base])
    for book in books.values():
        scheduler.remove_queue(book["queue"])
        os.unlink(book["data_file"])
    bs.note("book %s done" % name)
    return results, disk
