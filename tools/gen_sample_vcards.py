#!/usr/bin/env python3
"""Generates resources/sample-contacts.vcf: the sample contacts as a vCard file of mixed versions.

The cards are written from the vCard rules (2.1, RFC 2426 for 3.0, RFC 6350 for 4.0) with the
forms that exports take: CRLF line breaks, long lines folded at 75 octets, escaped commas and
semicolons, 2.1's bare types and QUOTED-PRINTABLE values with a CHARSET and soft line breaks,
3.0's TYPE lists and empty N of company cards, 4.0's KIND:org, quoted TYPE lists and tel: URIs,
group prefixes, PREF. People have a home fax (sometimes behind a work fax), or only a work fax,
or a fax of no kind, or none; companies a work fax, or only a home fax, or none. The names and
numbers come from the regions of gen_sample_contacts.py; the output is the same on every run.

Usage: gen_sample_vcards.py [OUTPUT]   (default: resources/sample-contacts.vcf beside tools/)
"""

import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_sample_contacts as sample  # noqa: E402

PERSON_COUNT = 240
COMPANY_COUNT = 80
VERSIONS = ["3.0", "2.1", "4.0"]


def escape(text):
    """A text value with the characters that 3.0 and 4.0 escape."""
    return text.replace("\\", "\\\\").replace(",", "\\,").replace(";", "\\;").replace("\n", "\\n")


def fold(line):
    """A content line folded at 75 octets, never inside a UTF-8 sequence, continued by a space."""
    data = line.encode("utf-8")
    pieces = []
    limit = 75
    while len(data) > limit:
        cut = limit
        while cut > 0 and (data[cut] & 0xC0) == 0x80:
            cut -= 1
        pieces.append(data[:cut])
        data = data[cut:]
        limit = 74  # the space that opens a continuation line counts
    pieces.append(data)
    return b"\r\n ".join(pieces)


def quoted_printable(text):
    """UTF-8 text as 2.1's QUOTED-PRINTABLE, with soft line breaks ("=" at the end) at 76 octets."""
    encoded = ""
    for byte in text.encode("utf-8"):
        char = chr(byte)
        encoded += char if 33 <= byte <= 126 and char not in "=;" or char == " " else "=%02X" % byte
    lines = []
    while len(encoded) > 70:
        cut = 70
        while encoded[cut - 1] == "=" or encoded[cut - 2] == "=":
            cut -= 1
        lines.append(encoded[:cut] + "=")
        encoded = encoded[cut:]
    lines.append(encoded)
    return "\r\n".join(lines)


def text_property(version, name, value, components=None):
    """NAME:value in the version's form; components is a list of parts joined by ";" (N, ORG)."""
    parts = components if components is not None else [value]
    if version == "2.1":
        if all(32 <= ord(c) < 127 for part in parts for c in part):
            return [(name + ":" + ";".join(part.replace(";", "\\;") for part in parts)).encode()]
        # Each component encoded apart, so that the separators stay plain.
        encoded = ";".join(quoted_printable(part.replace(";", "\\;")) for part in parts)
        return [(name + ";CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:" + encoded).encode()]
    return [fold(name + ":" + ";".join(escape(part) for part in parts))]


def tel(version, rng, kinds, number, group=None):
    """A TEL line of the version with the given types (lower case: "fax", "work", "home", "cell")."""
    prefix = (group + ".") if group else ""
    if version == "2.1":
        return [(prefix + "TEL;" + ";".join(k.upper() for k in kinds) + ":" + number).encode()]
    if version == "3.0":
        style = rng.randrange(3)
        if style == 0:
            types = "TYPE=" + ",".join(k.upper() for k in kinds)
        elif style == 1:
            types = ";".join("TYPE=" + k.upper() for k in kinds)
        else:
            types = ";".join("type=" + k for k in kinds)
        return [(prefix + "TEL;" + types + ":" + number).encode()]
    uri = "tel:" + number.replace(" ", "-")
    return [(prefix + 'TEL;VALUE=uri;TYPE="' + ",".join(kinds) + '":' + uri).encode()]


def other_tels(version, rng, region):
    """Zero to two numbers that are no fax."""
    lines = []
    for kinds in rng.sample([["cell"], ["work", "voice"], ["home", "voice"]], rng.randrange(3)):
        lines += tel(version, rng, kinds, sample.number(rng, region))
    return lines


def card(version, lines):
    """One whole card."""
    body = [b"BEGIN:VCARD", ("VERSION:" + version).encode()] + [line for line in lines if line] + [b"END:VCARD"]
    return b"\r\n".join(body) + b"\r\n"


def person(rng, index):
    region = sample.REGIONS[index % len(sample.REGIONS)]
    version = VERSIONS[index % 3]
    first, last = rng.choice(region["first"]), rng.choice(region["last"])
    prefix = rng.choice(sample.TITLES) if rng.randrange(5) == 0 else ""
    suffix = rng.choice(sample.SUFFIXES) if rng.randrange(9) == 0 else ""
    if index % 37 == 5:
        first = ""
    full = " ".join(part for part in ([last, first] if region["last_first"] else [first, last]) if part)
    lines = text_property(version, "N", None, [last, first, "", prefix, suffix])
    lines += text_property(version, "FN", full)
    if rng.randrange(3) == 0:
        lines += text_property(version, "ORG", None, [rng.choice(region["companies"]), ""])
    if rng.randrange(2) == 0:
        lines += text_property(version, "TITLE", rng.choice(region["jobs"]))
    lines += other_tels(version, rng, region)
    kind = index % 10
    if kind < 6:
        if rng.randrange(3) == 0:
            lines += tel(version, rng, ["work", "fax"], sample.number(rng, region))
        lines += tel(version, rng, ["home", "fax"], sample.number(rng, region), "item1" if index % 7 == 0 else None)
    elif kind < 8:
        lines += tel(version, rng, ["work", "fax"], sample.number(rng, region))
    elif kind == 8:
        lines += tel(version, rng, ["fax"], sample.number(rng, region))
    if index % 11 == 0:
        lines += text_property(version, "NOTE", "Met at the trade fair; prefers faxes, not calls.\nAsk for " + full + ".")
    return card(version, lines)


def company(rng, index):
    region = sample.REGIONS[(index * 7) % len(sample.REGIONS)]
    version = VERSIONS[index % 3]
    name = rng.choice(region["companies"])
    if index % 9 == 4:
        name += ", " + rng.choice(["Ltd.", "Inc.", "S.A."])
    lines = []
    if version == "4.0":
        lines += [b"KIND:org"]
    elif version == "3.0":
        lines += [b"N:;;;;"]
    lines += text_property(version, "FN", name)
    lines += text_property(version, "ORG", None, [name, rng.choice(region["jobs"]) if rng.randrange(3) == 0 else ""])
    lines += other_tels(version, rng, region)
    kind = index % 8
    if kind < 5:
        if rng.randrange(3) == 0:
            lines += tel(version, rng, ["home", "fax"], sample.number(rng, region))
        lines += tel(version, rng, ["work", "fax"], sample.number(rng, region))
    elif kind < 7:
        lines += tel(version, rng, ["home", "fax"], sample.number(rng, region))
    return card(version, lines)


def cards():
    rng = random.Random(20261223)
    made = [person(rng, i) for i in range(PERSON_COUNT)] + [company(rng, i) for i in range(COMPANY_COUNT)]
    rng.shuffle(made)
    return b"".join(made)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "sample-contacts.vcf")
    with open(output, "wb") as out:
        out.write(cards())


if __name__ == "__main__":
    main()
