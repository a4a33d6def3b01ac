#!/usr/bin/env python3
"""Python's plistlib as an independent property-list oracle for the platform tests.

  plist_oracle.py canon FILE...      print the canonical form of each file's property list, one a line
                                     ("refused" for a file plistlib cannot read)
  plist_oracle.py fixture xml|binary OUT   write the edge-value fixture in that encoding
  plist_oracle.py redump FILE OUT    read FILE and write it again as XML, keys in file order
  plist_oracle.py reals OUT          write an XML array of many reals (edge values, random bit patterns)

The canonical form matches CanonicalForm() in plist_test_util.h: one line, reals and dates by exact
value, texts and keys in hex of their UTF-8.
"""
import datetime
import plistlib
import random
import struct
import sys

EPOCH = datetime.datetime(2001, 1, 1)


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


def main(argv):
    command = argv[1]
    if command == "canon":
        for path in argv[2:]:
            try:
                with open(path, "rb") as f:
                    print(canon(plistlib.load(f)))
            except Exception:  # plistlib refuses the file
                print("refused")
    elif command == "fixture":
        binary = argv[2] == "binary"
        with open(argv[3], "wb") as f:
            plistlib.dump(fixture(binary), f, fmt=plistlib.FMT_BINARY if binary else plistlib.FMT_XML,
                          sort_keys=False)
    elif command == "redump":
        with open(argv[2], "rb") as f:
            value = plistlib.load(f)
        with open(argv[3], "wb") as f:
            plistlib.dump(value, f, fmt=plistlib.FMT_XML, sort_keys=False)
    elif command == "reals":
        with open(argv[2], "wb") as f:
            plistlib.dump(reals(), f, fmt=plistlib.FMT_XML)
    else:
        raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv)
