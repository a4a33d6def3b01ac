#!/usr/bin/env python3
"""Peak memory of the property-list readers on the worst documents at the 64 MiB cap, XML and binary.

Writes each document into a scratch directory, runs plist_memory_probe (one fresh process a file)
and prints a Markdown table of the peak resident size of one parse. With a second probe, built from
an earlier tree, its column comes first ("before"), so one run compares two versions.

Usage: bench/plist_memory.py PROBE [PROBE_BEFORE] [--dir DIR] [--only SUBSTRING]
"""
import argparse
import os
import plistlib
import struct
import subprocess
import tempfile

CAP = 64 << 20
MAX_NODES = 4 << 20
HEAD = b'<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><array>'
TAIL = b"</array></plist>\n"


def xml_array(element, count=None):
    """An XML document of an array holding element count times (as many as fit the cap by default)."""
    if count is None:
        count = (CAP - len(HEAD) - len(TAIL)) // len(element)
    return HEAD + element * count + TAIL


def xml_padded_to_cap(body):
    """An XML document of an array holding body and a string that fills the rest of the cap."""
    head = HEAD + body + b"<string>"
    tail = b"</string>" + TAIL
    return head + b"x" * (CAP - len(head) - len(tail)) + tail


def xml_string_at_cap(unit, encoding):
    """A document declared in encoding of one string of unit repeated to the cap (unit is text)."""
    head = '<?xml version="1.0" encoding="%s"?>\n<plist version="1.0"><string>' % encoding
    tail = "</string></plist>\n"
    width = len(unit.encode(encoding))
    prefix = b"\xff\xfe" if encoding == "UTF-16" else b""
    fixed = len(prefix) + len((head + tail).encode(encoding if encoding != "UTF-16" else "utf-16-le"))
    count = (CAP - fixed) // width
    text = head + unit * count + tail
    return prefix + text.encode(encoding if encoding != "UTF-16" else "utf-16-le")


def binary_plist(objects, top=0, ref_size=4, offset_size=4):
    """A binary property list of the given encoded objects."""
    out = bytearray(b"bplist00")
    offsets = []
    for data in objects:
        offsets.append(len(out))
        out += data
    table = len(out)
    for offset in offsets:
        out += offset.to_bytes(offset_size, "big")
    out += bytes(6) + bytes([offset_size, ref_size]) + struct.pack(">QQQ", len(objects), top, table)
    return bytes(out)


def binary_array_header(count):
    return bytes([0xAF, 0x12]) + struct.pack(">I", count)


def binary_shared_true(count):
    """An array of count references to one true, a data object filling the file to the cap."""
    array = binary_array_header(count) + struct.pack(">I", 1) * count
    head = len(array) + 1 + 8 + 6 + 3 * 4 + 32
    padding = CAP - head
    data = bytes([0x4F, 0x12]) + struct.pack(">I", padding) + b"\0" * padding
    return binary_plist([array, b"\x09", data])


def binary_distinct_arrays(count, fill=True):
    """An array of count references to distinct empty arrays, a data object filling to the cap."""
    refs = b"".join(struct.pack(">I", i + 1) for i in range(count))
    objects = [binary_array_header(count) + refs] + [b"\xa0"] * count
    if fill:
        used = 8 + sum(len(o) for o in objects) + 4 * (len(objects) + 1) + 32 + 6
        objects.append(bytes([0x4F, 0x12]) + struct.pack(">I", CAP - used) + b"\0" * (CAP - used))
    return binary_plist(objects)


def binary_shared_string(count):
    """An array of count references to one ASCII string of 15 characters."""
    array = binary_array_header(count) + struct.pack(">I", 1) * count
    return binary_plist([array, bytes([0x5F, 0x10, 15]) + b"x" * 15])


def state(queues, lines):
    """A state file of queues each listing lines stale lines, with the companion's keys."""
    entries = []
    for q in range(queues):
        entries.append({"QueueName": "fax%d" % q, "ABSetNumber": q, "LineMaxCount": 1679616,
                        "DeleteLineInfo": list(range(q, q + 16 * lines, 16)), "LastReply": "LastReply",
                        "SyncTime": "2024-05-01 10:00:00", "CompanionFlags": {"k": [1, 2.5, True]}})
    return {"QueueArray": entries, "Version": 3, "CompanionPreferences": {"Window": [0, 0, 800, 600]}}


def documents():
    """(name, bytes) of every document measured."""
    every_line = {"QueueArray": [{"QueueName": "fax", "DeleteLineInfo": list(range(1679616))}], "Version": 3}
    yield "`<true/>` x 9.6 M", xml_array(b"<true/>")
    yield "`<integer>0</integer>` x 3.4 M (worst accepted before)", xml_array(b"<integer>0</integer>")
    yield "`<true/>` padded to 12 bytes", xml_array(b"<true/>     ")
    yield "`<true/>` padded to 16 bytes (the most values read)", xml_array(b"<true/>         ")
    yield "dict of 2 M distinct keys", HEAD.replace(b"<array>", b"<dict>") + b"".join(
        b"<key>k%07d</key><dict></dict>" % i for i in range((CAP - 200) // 32)) + TAIL.replace(b"array", b"dict")
    yield "one string of 64 MiB", xml_padded_to_cap(b"")
    yield "UTF-16: `<integer>0</integer>` x 1.7 M", ("\ufeff" + xml_array(
        b"<integer>0</integer>", (CAP // 2 - 200) // 20).decode().replace("UTF-8", "UTF-16")).encode("utf-16-le")
    for encoding, plain, referenced in (("UTF-8", "\u00e9", "&amp;\u00e9"), ("UTF-16", "\u20ac", "&amp;\u20ac"),
                                         ("ISO-8859-1", "\u00e9", "&amp;\u00e9")):
        yield "one %s string of %s" % (encoding, ascii(plain)), xml_string_at_cap(plain, encoding)
        yield "one %s string of %s" % (encoding, ascii(referenced)), xml_string_at_cap(referenced, encoding)
        yield "one %s string of `&#xe9;`" % encoding, xml_string_at_cap("&#xe9;", encoding)
    yield "every data line listed (plistlib's XML)", plistlib.dumps(every_line)
    yield "8 queues of 100,000 stale lines (plistlib's XML)", plistlib.dumps(state(8, 100000))
    yield "every data line listed (plistlib's binary)", plistlib.dumps(every_line, fmt=plistlib.FMT_BINARY)
    yield "4 M references to one string (binary)", binary_shared_string(MAX_NODES)
    yield "4 M references to one true, data to the cap (binary)", binary_shared_true(MAX_NODES - 1)
    yield "3.9 M distinct empty arrays, data to the cap (binary)", binary_distinct_arrays(MAX_NODES - 300000)
    yield "4 M distinct empty arrays (binary, too many values)", binary_distinct_arrays(MAX_NODES + 1, False)


def measure(probe, path):
    """The probe's cell for one file: peak MiB and whether it was read."""
    out = subprocess.run([probe, path], check=True, capture_output=True, text=True).stdout.split(None, 3)
    size, after_read, peak, result = int(out[0]), float(out[1]), float(out[2]), out[3].strip()
    return size, "%.0f MiB, %s" % (peak, result), peak - after_read


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("probe")
    parser.add_argument("probe_before", nargs="?")
    parser.add_argument("--dir")
    parser.add_argument("--only", default="")
    args = parser.parse_args()
    scratch = args.dir or tempfile.mkdtemp(prefix="plist-memory-")
    print("| Document | Size | " + ("Before | " if args.probe_before else "") + "After | After, less the file |")
    print("|---|---|" + ("---|" if args.probe_before else "") + "---|---|")
    for index, (name, data) in enumerate(documents()):
        if args.only not in name:
            continue
        assert len(data) <= CAP, name
        path = os.path.join(scratch, "document-%02d" % index)
        with open(path, "wb") as out:
            out.write(data)
        cells = []
        if args.probe_before:
            cells.append(measure(args.probe_before, path)[1])
        size, after, parse_only = measure(args.probe, path)
        cells += [after, "%.0f MiB" % parse_only]
        print("| %s | %.1f MiB | %s |" % (name, size / 2 ** 20, " | ".join(cells)))
        if not args.dir:
            os.remove(path)
    if not args.dir:
        os.rmdir(scratch)


if __name__ == "__main__":
    main()
