#!/usr/bin/env python3
"""Python's plistlib as the tests' independent property-list oracle: the one script they run it by.

  plist_oracle.py canon FILE...      print the canonical form of each file's property list, one a line
                                     ("refused" for a file plistlib cannot read)
  plist_oracle.py xml-canon FILE...  the same, each file read as XML whatever its first bytes (and
                                     Base64 data without its padding taken, as our reader does), a refusal
                                     printed as "xml-refused" when expat, as plistlib sets it up, does
                                     not read the document to its end (an entity declared, or not
                                     well-formed), else as "plist-refused"
  plist_oracle.py fixture xml|binary OUT   write the edge-value fixture in that encoding
  plist_oracle.py redump FILE OUT [xml|binary]   read FILE and write it again (XML unless told),
                                     keys in file order; OUT may be FILE
  plist_oracle.py reals OUT          write an XML array of many reals (edge values, random bit patterns)
  plist_oracle.py entry-keys FILE LOCK QUEUE [KEY...|--owned]
                                     print "KEY type:value" for the keys (all when none are named, the
                                     owned ones for --owned) of QUEUE's first entry under QueueArray,
                                     e.g. "LineIndex str:3";
                                     with a LOCK file (or ""), FILE is read while its lock is held
  plist_oracle.py state-check AFTER REFERENCE QUEUE yes|no|any
                                     AFTER must equal REFERENCE in every key but the ones the filter
                                     owns in QUEUE's first entry (OWNED); yes: LastReply must be set,
                                     no: no owned key may differ, any: either. Prints KEY=value of
                                     each owned key AFTER's entry has; exits 1 with the reason on a
                                     mismatch
  plist_oracle.py write OUT xml|binary EXPR
                                     write the value of the Python expression EXPR (keys in the order
                                     given; the names of the expression scope below, e.g. exotic())
  plist_oracle.py check FILE BEFORE EXPR
                                     exit 1 with the file's value unless the Python expression EXPR
                                     holds, with FILE's value as d (its bytes as raw) and, when BEFORE
                                     is not "-", BEFORE's value as b
  plist_oracle.py print FILE EXPR    print str() of the Python expression EXPR, with d and raw as above
  plist_oracle.py set-top FILE KEY TEXT
                                     set the top-level KEY of FILE to TEXT, writing FILE again in place
                                     as XML (keys sorted, as plistlib writes by default)
  plist_oracle.py companion LOCK FILE ROUNDS
                                     the companion application sharing FILE: ROUNDS rounds, each under
                                     LOCK's flock, that count the round in the top-level Counter and in
                                     every entry's Seen and write FILE back in place, XML and binary by
                                     turns

In the expressions, same(x, y) compares by kind and bits (so -0.0, 1 and True differ; a UID equals the
CF$UID dictionary the XML form carries); without(d, keys), first(d, queue) (index of queue's first
entry), others_same(b, d, index) (all but the owned keys of entry index as before), is_int(v),
nested(depth), exotic(with_uid), datetime and plistlib are there too.

The canonical form matches CanonicalForm() in tests/platform/plist_test_util.h: one line, reals and
dates by exact value, texts and keys in hex of their UTF-8.
"""
import datetime
import fcntl
import plistlib
import random
import struct
import sys
import time
import xml.parsers.expat

EPOCH = datetime.datetime(2001, 1, 1)

# The keys of a queue's entry in the state file that the filter writes; the companion owns the rest.
OWNED = ("JobID", "pid", "LineIndex", "RatioCount", "LastReply")


def canon(value):
    """Canonical text of a plistlib value."""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return "int:%d" % value
    if isinstance(value, float):
        return "real:%016x" % struct.unpack(">Q", struct.pack(">d", value))[0]
    if isinstance(value, datetime.datetime):
        return "date:%d" % ((value - EPOCH) // datetime.timedelta(microseconds=1))
    if isinstance(value, str):
        return "str:" + value.encode("utf-8").hex()
    if isinstance(value, bytes):
        return "data:" + value.hex()
    if isinstance(value, plistlib.UID):
        return "uid:%d" % value.data
    if isinstance(value, list):
        return "[" + ",".join(canon(item) for item in value) + "]"
    if isinstance(value, dict):
        return "{" + ",".join(key.encode("utf-8").hex() + "=" + canon(item) for key, item in value.items()) + "}"
    raise TypeError("unexpected value %r" % (value,))


def fixture(binary):
    """The edge values; UIDs and fractional seconds only where the encoding holds them."""
    nan = float("nan")
    inf = float("inf")
    deep = "leaf"
    for _ in range(40):
        deep = [deep]
    value = {
        "integers": [0, 1, -1, 127, 128, 255, 256, 65535, 65536, 2**31 - 1, -2**31, 2**32 - 1, 2**32,
                     2**63 - 1, -2**63, 2**63, 2**64 - 1],
        "reals": [0.0, -0.0, nan, inf, -inf, 0.1, -2.5, 5e-324, 2.2250738585072014e-308,
                  1.7976931348623157e308, 1e16, 1e15, 1e-05, 0.0001, 123456789.125, 3.141592653589793],
        "dates": [EPOCH, datetime.datetime(1970, 1, 1), datetime.datetime(2000, 12, 31, 23, 59, 59, 500000),
                  datetime.datetime(1, 1, 1), datetime.datetime(999, 12, 31, 23, 59, 59),
                  datetime.datetime(9999, 12, 31, 23, 59, 59), datetime.datetime(1900, 2, 28, 12, 0, 0, 250000),
                  datetime.datetime(2024, 2, 29, 1, 2, 3, 750000)],
        "strings": ["", "   ", "plain", "a&b<c>d]]>", "tab\tand\nnewline", "\u00e9\u65e5\u672c\u8a9e",
                    "\U0001F600\U0001D11E astral", "\x7f\x85", "\ufeffmark inside", "plain"],
        "data": [b"", b"\x00", b"\x00\xff\x10", bytes(range(256)) * 3],
        "empty array": [],
        "empty dict": {},
        "order": {"zeta": 1, "alpha": 2, "mid": {"b": True, "a": False}, "": "empty key"},
        "\u00fcnicode key \U0001F511": "value",
        "deep": deep,
        "bools": [True, False],
    }
    if binary:
        value["uids"] = [plistlib.UID(0), plistlib.UID(255), plistlib.UID(256), plistlib.UID(2**32 - 1),
                         plistlib.UID(2**32), plistlib.UID(2**64 - 1)]
    return value


def reals():
    """Reals whose written form exercises every layout rule, plus random bit patterns."""
    values = [0.0, -0.0, 1.0, -1.0, 0.5, 1e15, 1e16, 9999999999999998.0, 1e-4, 1e-5, 0.00011, 123.456,
              1e22, 1e23, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 0.1, 0.3, 2.0**53, 2.0**-1074,
              float("nan"), float("inf"), float("-inf")]
    rng = random.Random(1234)
    while len(values) < 2000:
        value = struct.unpack(">d", struct.pack(">Q", rng.getrandbits(64)))[0]
        if value == value:  # NaN payloads are not kept by the XML form
            values.append(value)
    for exponent in range(-30, 30):
        values.append(rng.random() * 10.0**exponent)
    return values


def load(path):
    with open(path, "rb") as f:
        return plistlib.load(f)


def queue_index(top, queue):
    """Index of queue's first entry under QueueArray, or -1."""
    for i, entry in enumerate(top.get("QueueArray", [])):
        if isinstance(entry, dict) and entry.get("QueueName") == queue:
            return i
    return -1


def entry_keys(path, lock_path, queue, keys):
    """The entry's keys as "KEY type:value" lines; the bytes are read under the lock, parsed after."""
    lock = open(lock_path, "rb") if lock_path else None
    if lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
    with open(path, "rb") as f:
        data = f.read()
    if lock:
        lock.close()
    top = plistlib.loads(data)
    i = queue_index(top, queue)
    if i < 0:
        return
    entry = top["QueueArray"][i]
    if keys == ["--owned"]:
        keys = list(OWNED)
    for key in keys or list(entry):
        if key in entry:
            print(key, type(entry[key]).__name__ + ":" + str(entry[key]))


def without_owned(top, i):
    """top with the owned keys of entry i left out."""
    top = dict(top)
    if i >= 0:
        queues = list(top["QueueArray"])
        queues[i] = {k: v for k, v in queues[i].items() if k not in OWNED}
        top["QueueArray"] = queues
    return top


def state_check(after_path, reference_path, queue, last):
    """The verdict on AFTER against REFERENCE (see state-check above)."""
    try:
        after = load(after_path)
    except Exception as e:  # plistlib refuses the file
        sys.exit("not a property list: %r" % e)
    reference = load(reference_path)
    i = queue_index(reference, queue)
    if queue_index(after, queue) != i:
        sys.exit("the queue entry moved")
    if without_owned(after, i) != without_owned(reference, i):
        sys.exit("keys of the companion changed:\n%r\n%r" % (without_owned(after, i), without_owned(reference, i)))
    entry = after["QueueArray"][i] if i >= 0 else {}
    if last == "yes" and entry.get("LastReply") != "LastReply":
        sys.exit("no end mark: %r" % entry)
    if last == "no" and any(entry.get(k) != reference["QueueArray"][i].get(k) for k in OWNED):
        sys.exit("owned keys changed: %r" % entry)
    for k in OWNED:
        if k in entry:
            print("%s=%s" % (k, entry[k]))


def comparable(v):
    """v as a Python value that compares by kind and bits (see same() above)."""
    if isinstance(v, bool):
        return ("bool", v)
    if isinstance(v, int):
        return ("int", v)
    if isinstance(v, float):
        return ("real", struct.pack(">d", v))
    if isinstance(v, str):
        return ("str", v)
    if isinstance(v, (bytes, bytearray)):
        return ("data", bytes(v))
    if isinstance(v, datetime.datetime):
        return ("date", v.isoformat())
    if isinstance(v, plistlib.UID):
        return comparable({"CF$UID": v.data})
    if isinstance(v, list):
        return ("array", tuple(comparable(x) for x in v))
    if isinstance(v, dict):
        return ("dict", tuple(sorted((k, comparable(x)) for k, x in v.items())))
    raise TypeError(type(v))


def same(x, y):
    return comparable(x) == comparable(y)


def without(d, keys):
    return {k: v for k, v in d.items() if k not in keys}


def first(d, name):
    i = queue_index(d, name)
    if i < 0:
        raise KeyError(name)
    return i


def others_same(b, d, index):
    """Everything but the owned keys of QueueArray[index] is as before."""
    if not same(without(b, ["QueueArray"]), without(d, ["QueueArray"])):
        return False
    qb, qd = b["QueueArray"], d["QueueArray"]
    if len(qb) != len(qd):
        return False
    for i, (x, y) in enumerate(zip(qb, qd)):
        if i == index:
            if not same(without(x, OWNED), without(y, OWNED)):
                return False
        elif not same(x, y):
            return False
    return True


def is_int(v):
    return isinstance(v, int) and not isinstance(v, bool)


def nested(depth):
    v = "bottom"
    for i in range(depth):
        v = [v] if i % 2 else {"level%d" % i: v}
    return v


def exotic(with_uid):
    """Values of every kind and edge, under keys of every kind."""
    x = {
        "date": datetime.datetime(1999, 12, 31, 23, 59, 59),
        "early": datetime.datetime(999, 5, 6, 7, 8, 9),
        "late": datetime.datetime(2100, 2, 28, 0, 0, 1),
        "data": bytes(range(256)), "nodata": b"",
        "pi": 3.141592653589793, "tiny": 5e-324, "negzero": -0.0, "huge": 1.7976931348623157e308,
        "third": 1 / 3, "whole": 2.0, "inf": float("inf"), "ninf": float("-inf"),
        "u64max": 2**64 - 1, "above_i64": 2**63, "i64min": -2**63, "i64max": 2**63 - 1, "minus1": -1, "zero": 0,
        "yes": True, "no": False,
        "unicode": "Gr\u00fc\u00dfe \u65e5\u672c\u8a9e \U0001F600 \u00e9",
        "markup": "tab\there\nline\r\nCR\r & <amp> \"q\" 'a' ]]> &amp;",
        "spaces": "   ", "padded": "  x  ", "empty": "",
        "nested": [[[{"deep": [1, {"x": [b"\x00\xff", -0.0, "y"]}]}]]],
        "noarray": [], "nodict": {},
        "tower": nested(60),
        "\u952e": "unicode key", "": "empty key", "k&<>": "markup key",
    }
    x["uid"] = plistlib.UID(2**40 + 3) if with_uid else {"CF$UID": 2**40 + 3}
    return x


def scope(path=None, before="-"):
    """The names an expression sees: the helpers, and FILE's value (d), bytes (raw) and BEFORE's (b)."""
    names = {"datetime": datetime, "plistlib": plistlib, "same": same, "without": without, "first": first,
             "others_same": others_same, "is_int": is_int, "nested": nested, "exotic": exotic, "OWNED": OWNED}
    if path is not None:
        with open(path, "rb") as f:
            names["raw"] = f.read()
        names["d"] = plistlib.loads(names["raw"])
    if before != "-":
        names["b"] = load(before)
    return names


def set_top(path, key, text):
    """FILE with its top-level KEY set to TEXT, rewritten in place."""
    top = load(path)
    top[key] = text
    with open(path, "r+b") as f:
        f.truncate(0)
        plistlib.dump(top, f)


def companion(lock_path, path, rounds):
    """The companion's rounds of read, count and write under the lock (see companion above)."""
    for r in range(rounds):
        with open(lock_path, "rb") as lf:
            fcntl.flock(lf, fcntl.LOCK_EX)
            with open(path, "r+b") as f:
                d = plistlib.load(f)
                d["Counter"] += 1
                for e in d["QueueArray"]:
                    e["Seen"] = e.get("Seen", 0) + 1
                f.seek(0)
                f.truncate()
                plistlib.dump(d, f, fmt=plistlib.FMT_BINARY if r % 2 else plistlib.FMT_XML)
        time.sleep(0.003)


def padded_base64(text):
    """plistlib's Base64 decoding with the padding supplied when it is left out, as our reader takes it."""
    letters = sum(1 for c in text if c.isascii() and (c.isalnum() or c in "+/"))
    if "=" not in text and letters % 4:
        text += "=" * (-letters % 4)
    return decode_base64(text)


decode_base64 = plistlib._decode_base64


def well_formed(data):
    """Whether expat, as plistlib sets it up, reads data to its end (with no entity declared)."""
    parser = xml.parsers.expat.ParserCreate()

    def refuse(*args):
        raise ValueError("entity declaration")

    parser.EntityDeclHandler = refuse
    try:
        parser.Parse(data, True)
    except Exception:
        return False
    return True


def main(argv):
    sys.setrecursionlimit(10000)  # canon() of a property list nested as deep as ours may be
    command = argv[1]
    if command == "canon":
        for path in argv[2:]:
            try:
                with open(path, "rb") as f:
                    print(canon(plistlib.load(f)))
            except Exception:  # plistlib refuses the file
                print("refused")
    elif command == "xml-canon":
        for path in argv[2:]:
            with open(path, "rb") as f:
                data = f.read()
            plistlib._decode_base64 = padded_base64
            try:
                print(canon(plistlib.loads(data, fmt=plistlib.FMT_XML)))
            except Exception:  # plistlib refuses: the XML, or the property list in it
                print("plist-refused" if well_formed(data) else "xml-refused")
            finally:
                plistlib._decode_base64 = decode_base64
    elif command == "fixture":
        binary = argv[2] == "binary"
        with open(argv[3], "wb") as f:
            plistlib.dump(fixture(binary), f, fmt=plistlib.FMT_BINARY if binary else plistlib.FMT_XML,
                          sort_keys=False)
    elif command == "redump":
        value = load(argv[2])
        binary = len(argv) > 4 and argv[4] == "binary"
        with open(argv[3], "wb") as f:
            plistlib.dump(value, f, fmt=plistlib.FMT_BINARY if binary else plistlib.FMT_XML, sort_keys=False)
    elif command == "reals":
        with open(argv[2], "wb") as f:
            plistlib.dump(reals(), f, fmt=plistlib.FMT_XML)
    elif command == "entry-keys":
        entry_keys(argv[2], argv[3], argv[4], argv[5:])
    elif command == "state-check":
        state_check(argv[2], argv[3], argv[4], argv[5])
    elif command == "write":
        binary = argv[3] == "binary"
        with open(argv[2], "wb") as f:
            plistlib.dump(eval(argv[4], scope()), f, fmt=plistlib.FMT_BINARY if binary else plistlib.FMT_XML,
                          sort_keys=False)
    elif command == "check":
        names = scope(argv[2], argv[3])
        if not eval(argv[4], names):
            sys.exit("check failed: %s\nfile: %r" % (argv[4], names["d"]))
    elif command == "print":
        print(eval(argv[3], scope(argv[2])))
    elif command == "set-top":
        set_top(argv[2], argv[3], argv[4])
    elif command == "companion":
        companion(argv[2], argv[3], int(argv[4]))
    else:
        raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv)
