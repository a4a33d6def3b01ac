"""The filter's start: the version directive, beside a program that only links libcups and reads one
line of standard input (bench/start_probe), and beside other builds of the filter.

Every program is started as the scheduler starts a filter that reads its command file from standard
input: argv[0] the queue name, then job ID, user, title, copies and options, the command file on
standard input, standard output and error to /dev/null. One sample is one start, from posix_spawn to
wait4: its wall time and the CPU time (user + system) that wait4 reports for the process. The
programs are sampled interleaved, one start of each per round, the order rotated by one every round,
after warm-up starts that are not kept. The table gives the medians with their interquartile ranges,
and each program's ratio to the reference (the first program named): the ratio of the medians, with
the interquartile range of the rounds' own ratios.

    python3 bench/start_time.py [--rounds N] [--command-file FILE] NAME=PROGRAM...

    python3 bench/start_time.py --rounds 400 probe=build/bench/start_probe \\
        before=OLD/usr/lib/cups/filter/commandFilter after=NEW/usr/lib/cups/filter/commandFilter

Each filter is first run once with its standard output read, which must be the version number.
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_support  # noqa: E402

QUEUE = "fax"
ARGUMENTS = ["1", "user", "title", "1", ""]
DEFAULT_COMMAND_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "samples",
                                    "version.command")


def start(program, command_file, stdout="/dev/null"):
    """Starts program as the scheduler starts the filter; returns (wall seconds, CPU seconds, status)."""
    actions = [(os.POSIX_SPAWN_OPEN, 0, command_file, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, stdout, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600),
               (os.POSIX_SPAWN_OPEN, 2, "/dev/null", os.O_WRONLY, 0)]
    started = time.perf_counter()
    pid = os.posix_spawn(program, [QUEUE] + ARGUMENTS, os.environ, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - started
    return wall, usage.ru_utime + usage.ru_stime, status


def check(name, program, command_file, work):
    """Runs program once and stops the benchmark unless it exits 0 (and a filter prints a number)."""
    output = os.path.join(work, name + ".out")
    _, _, status = start(program, command_file, output)
    with open(output) as f:
        text = f.read().strip()
    if status != 0:
        bench_support.fail("%s (%s) ended with status %d" % (name, program, status))
    if os.path.basename(program) == "commandFilter" and not text.isdigit():
        bench_support.fail("%s (%s) printed %r for the version directive" % (name, program, text))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=400, help="samples per program (default 400)")
    parser.add_argument("--warmups", type=int, default=10, help="starts of each program not kept (default 10)")
    parser.add_argument("--command-file", default=DEFAULT_COMMAND_FILE, help="the command file on standard input")
    parser.add_argument("programs", nargs="+", metavar="NAME=PROGRAM", help="the reference first")
    options = parser.parse_args()

    programs = {}
    for word in options.programs:
        name, _, program = word.partition("=")
        if not name or not program or not os.access(program, os.X_OK):
            bench_support.fail("not NAME=PROGRAM of an executable: %s" % word)
        programs[name] = os.path.abspath(program)
    work = os.path.join("/tmp", "cf-start-%d" % os.getpid())
    os.makedirs(work)
    try:
        for name, program in programs.items():
            check(name, program, options.command_file, work)
    finally:
        for entry in os.listdir(work):
            os.unlink(os.path.join(work, entry))
        os.rmdir(work)

    def case(program):
        def run():
            wall, cpu, status = start(program, options.command_file)
            if status != 0:
                bench_support.fail("%s ended with status %d" % (program, status))
            return wall, cpu
        return run

    bench_support.note("%d rounds of %d programs" % (options.rounds, len(programs)))
    samples = bench_support.interleave({name: case(program) for name, program in programs.items()},
                                       options.rounds, {name: options.warmups for name in programs})

    reference = next(iter(programs))
    print("| Program | wall: median [IQR] | CPU: median [IQR] | wall / %s [IQR of rounds] | CPU / %s [IQR of rounds] |"
          % (reference, reference))
    print("|---|---|---|---|---|")
    for name in programs:
        row = ["%s (`%s`)" % (name, programs[name])]
        for index in (0, 1):
            values = [sample[index] for sample in samples[name]]
            stats = bench_support.summary(values)
            row.append("%.2f ms [%.2f–%.2f]" % (stats["median"] * 1e3, stats["q1"] * 1e3, stats["q3"] * 1e3))
        for index in (0, 1):
            mine = [sample[index] for sample in samples[name]]
            theirs = [sample[index] for sample in samples[reference]]
            ratio = bench_support.median(mine) / bench_support.median(theirs)
            rounds = [a / b for a, b in zip(mine, theirs) if b > 0]
            q1, q3 = bench_support.quartiles(rounds)
            row.append("%.2f× [%.2f–%.2f]" % (ratio, q1, q3))
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
