"""What every part of the benchmark shares: the files the filter reads, statistics of samples, the
interleaved sampling, and reading a set's header from a PPD.
"""

import mmap
import os
import re
import shutil
import statistics
import struct
import sys

MIB = 1024 * 1024
SYNC_TIME = "2024-05-01T10:20:30"
SYNC_SUFFIX = "Library/Caches/Tavik/Fax/SyncContacts"
DATA_LINE_HEADER = 16  # "PPD: TK0DH0000=" and the newline: a data line carries LineSize - 16 characters


def fail(message):
    """Stops the benchmark with a plain message."""
    print("bench: " + message, file=sys.stderr)
    sys.exit(1)


def note(message):
    """A progress note on standard error (the table goes to standard output)."""
    print("bench: " + message, file=sys.stderr, flush=True)


# ---- statistics -------------------------------------------------------------------------------


def median(values):
    """The median of a non-empty list."""
    return statistics.median(values)


def quartiles(values):
    """The first and third quartile (inclusive method; both the value itself for one sample)."""
    if len(values) < 2:
        return values[0], values[0]
    q1, _, q3 = statistics.quantiles(values, n=4, method="inclusive")
    return q1, q3


def summary(values):
    """{"median", "q1", "q3", "n"} of a non-empty list."""
    q1, q3 = quartiles(values)
    return {"median": median(values), "q1": q1, "q3": q3, "n": len(values)}


def interleave(cases, rounds, warmups=None):
    """Runs every case once per round, the order rotated by one from round to round, so that the
    machine's drift falls on all cases alike. cases maps a name to a function of no arguments that
    returns one sample; warmups maps a name to the number of runs made first and not kept (default
    one each). Returns {name: [samples]}."""
    order = list(cases)
    for name in order:
        for _ in range((warmups or {}).get(name, 1)):
            cases[name]()
    samples = {name: [] for name in order}
    for number in range(rounds):
        shift = number % len(order)
        for name in order[shift:] + order[:shift]:
            samples[name].append(cases[name]())
    return samples


# ---- the files the filter reads ---------------------------------------------------------------


def write_random(path, size):
    """Writes size random bytes to path."""
    with open(path, "wb") as out:
        left = size
        while left > 0:
            chunk = min(left, 4 * MIB)
            out.write(os.urandom(chunk))
            left -= chunk


def payload_bytes_for_lines(lines, line_size):
    """The payload size whose Base64 fills exactly `lines` data lines at line_size: the text is a
    multiple of 4 characters, at most lines * capacity and more than (lines - 1) * capacity (which
    needs a capacity of at least 4: LineSize 20 or more)."""
    capacity = line_size - DATA_LINE_HEADER
    return (lines * capacity // 4) * 3


def data_lines_of(payload_size, line_size):
    """The data lines that a payload of payload_size bytes takes at line_size."""
    capacity = line_size - DATA_LINE_HEADER
    text = (payload_size + 2) // 3 * 4
    return (text + capacity - 1) // capacity


def data_file_header(line_size, version=3, uncompress=0):
    """The 256-byte header of a data file: Version, Uncompress, LineSize, SyncTime."""
    header = bytearray(256)
    header[0:12] = struct.pack(">III", version, uncompress, line_size)
    header[32 : 32 + len(SYNC_TIME)] = SYNC_TIME.encode()
    return bytes(header)


def data_file_path(root):
    """The staged data file that the filter reads."""
    return os.path.join(root, SYNC_SUFFIX, "ABData.data")


def state_file_path(root):
    """The staged state file."""
    return os.path.join(root, SYNC_SUFFIX, "commandFilter.xml")


def build_data_file(path, payload_path, line_size):
    """Writes a data file at path: the header (Version 3, Uncompress 0) and the payload file's bytes."""
    with open(path, "wb") as out, open(payload_path, "rb") as payload:
        out.write(data_file_header(line_size))
        shutil.copyfileobj(payload, out, 4 * MIB)
    os.chmod(path, 0o644)


def install_data_file(root, source):
    """Puts the prepared data file source in the staged place, whole (a copy renamed over it), as
    the companion does, readable by the scheduler's user."""
    target = data_file_path(root)
    temporary = target + ".bench-new"
    shutil.copyfile(source, temporary)
    os.chmod(temporary, 0o644)
    os.replace(temporary, target)


def set_line_size(path, line_size):
    """Rewrites the LineSize field of the data file at path in place."""
    with open(path, "r+b") as f:
        f.seek(8)
        f.write(struct.pack(">I", line_size))


def state_entry_xml(queue, set_number=None, line_max=None, stale=None):
    """One queue entry of the state file; the companion's stale-line fields when given."""
    xml = "\t\t<dict>\n\t\t\t<key>QueueName</key>\n\t\t\t<string>%s</string>\n" % queue
    if set_number is not None:
        xml += "\t\t\t<key>ABSetNumber</key>\n\t\t\t<integer>%d</integer>\n" % set_number
    if line_max is not None:
        xml += "\t\t\t<key>LineMaxCount</key>\n\t\t\t<integer>%d</integer>\n" % line_max
    if stale is not None:
        xml += "\t\t\t<key>DeleteLineInfo</key>\n\t\t\t<array>\n"
        xml += "".join("\t\t\t\t<integer>%d</integer>\n" % index for index in stale)
        xml += "\t\t\t</array>\n"
    return xml + "\t\t</dict>\n"


def state_file_xml(entries):
    """The whole state file with the given entries (from state_entry_xml)."""
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" '
            '"http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n'
            '<plist version="1.0">\n<dict>\n\t<key>QueueArray</key>\n\t<array>\n'
            + "".join(entries) + "\t</array>\n</dict>\n</plist>\n")


def write_state_file(root, text):
    """Writes the staged state file (mode 0666, as the companion leaves it)."""
    path = state_file_path(root)
    with open(path, "w") as out:
        out.write(text)
    os.chmod(path, 0o666)


# ---- data-line names and the PPD --------------------------------------------------------------


def base36(index):
    """The four base-36 characters that name data line index."""
    digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    return "".join(digits[(index // 36**k) % 36] for k in (3, 2, 1, 0))


_HEADER_LINE = re.compile(rb"^\*TK([01])AB(JobID|SequenceTop|SequenceEnd|LineCount): *([^\r\n]*)", re.M)


def ppd_sets(path):
    """The header values of both sets in the PPD at path: {set: {key: text}}, the last line of a
    key standing (as the PPD reader takes it)."""
    sets = {0: {}, 1: {}}
    with open(path, "rb") as f:
        if os.fstat(f.fileno()).st_size == 0:
            return sets
        with mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as text:
            for match in _HEADER_LINE.finditer(text):
                sets[int(match.group(1))][match.group(2).decode()] = match.group(3).decode().strip()
    return sets


def committed_set(path, job_id, lines):
    """The set of the PPD that job_id committed with `lines` data lines, or None."""
    for number, keys in ppd_sets(path).items():
        if (keys.get("JobID") == str(job_id) and keys.get("LineCount") == str(lines)
                and keys.get("SequenceEnd") not in (None, "0") and keys.get("SequenceEnd") == keys.get("SequenceTop")):
            return number
    return None


def disk_use(paths):
    """Bytes that the files under paths take on disk (allocated blocks)."""
    total = 0
    for top in paths:
        for directory, _, files in os.walk(top):
            for name in files:
                try:
                    total += os.lstat(os.path.join(directory, name)).st_blocks * 512
                except OSError:
                    pass
    return total
