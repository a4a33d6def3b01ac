#!/usr/bin/env python3
"""Writes a large contacts file as vCard 3.0 or CSV, for measuring `faxbook prepare` on big books.

The records are those of tools/gen_sample_contacts.py --count N (three people for every company,
half of the names invented), each with the e-mail address and postal address that real exports
carry beside the names and numbers (so the files are about as large per contact as exports are:
about 200 bytes a CSV row, 260 a card), written by the formats' own rules: vCard 3.0 after RFC 2426 (CRLF
line breaks, lines folded at 75 octets, escaped commas and semicolons, TYPE lists, the empty N of
a company card), CSV after RFC 4180 (a header row, CRLF, a field quoted when it holds a comma, a
quote or a line break, its quotes doubled). The output is the same on every run.

Usage: gen_big_contacts.py --format vcard|csv --count N OUTPUT
"""

import argparse
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import gen_sample_contacts as sample  # noqa: E402

# The vCard types and the CSV column of each phone label.
LABELS = {
    sample.WORK_FAX: ("WORK,FAX", "Business Fax"),
    sample.HOME_FAX: ("HOME,FAX", "Home Fax"),
    sample.MOBILE: ("CELL", "Mobile Phone"),
    sample.WORK: ("WORK,VOICE", "Business Phone"),
    sample.HOME: ("HOME,VOICE", "Home Phone"),
    sample.MAIN: ("VOICE", "Primary Phone"),
}
CSV_COLUMNS = ["First Name", "Last Name", "Title", "Suffix", "Company", "Job Title", "Business Fax", "Home Fax",
               "Mobile Phone", "Business Phone", "Home Phone", "Primary Phone", "E-mail Address",
               "Business Street", "Business City", "Business Postal Code", "Business Country/Region"]
STREETS = ["Main Street", "Station Road", "Harbour Lane", "Market Square", "Mill Road", "Church Street"]
CITIES = ["Northbridge", "Eastwick", "Lakeside", "Westford", "Highmoor", "Southport", "Riverton"]
COUNTRIES = ["France", "Deutschland", "España", "Polska", "Česko", "Россия", "Việt Nam", "日本", "Ελλάδα"]


def address(index):
    """The e-mail address and (street, city, postal code, country) of record index, from its own seed."""
    rng = random.Random(index)
    email = "contact%d.%s@mail%d.example" % (index, rng.choice(["office", "info", "home", "fax"]), rng.randrange(90))
    street = "%d %s" % (rng.randrange(1, 300), rng.choice(STREETS))
    return email, (street, rng.choice(CITIES), "%05d" % rng.randrange(100000), rng.choice(COUNTRIES))


def escape(text):
    """A 3.0 text value with its backslashes, commas, semicolons and line breaks escaped."""
    return text.replace("\\", "\\\\").replace(",", "\\,").replace(";", "\\;").replace("\n", "\\n")


def fold(line):
    """A content line folded at 75 octets, never inside a UTF-8 sequence, continued by a space."""
    data = line.encode("utf-8")
    if len(data) <= 75:
        return data
    pieces = []
    limit = 75
    while len(data) > limit:
        cut = limit
        while cut > 0 and (data[cut] & 0xC0) == 0x80:
            cut -= 1
        pieces.append(data[:cut])
        data = data[cut:]
        limit = 74
    pieces.append(data)
    return b"\r\n ".join(pieces)


def is_company(record):
    return bool(record.get("personFlags", 0) & sample.COMPANY_FLAG)


def phones(record):
    """(label, number) pairs of the record, the primary phone last."""
    pairs = record.get("phone", [])
    found = [(pairs[i], pairs[i + 1]) for i in range(0, len(pairs) - 1, 2)]
    if "primaryPhone" in record:
        found.append((sample.MAIN, record["primaryPhone"]))
    return found


def vcard(index, record):
    first, last = record.get("firstName", ""), record.get("lastName", "")
    lines = [b"BEGIN:VCARD", b"VERSION:3.0"]
    if is_company(record) and not (first or last):
        name = record.get("organization", "")
        lines.append(b"N:;;;;")
    else:
        parts = [last, first, "", record.get("title", ""), record.get("suffix", "")]
        lines.append(fold("N:" + ";".join(escape(part) for part in parts)))
        name = " ".join(part for part in (first, last) if part)
    lines.append(fold("FN:" + escape(name)))
    if "organization" in record:
        lines.append(fold("ORG:" + escape(record["organization"])))
    if "jobTitle" in record:
        lines.append(fold("TITLE:" + escape(record["jobTitle"])))
    for label, number in phones(record):
        lines.append(("TEL;TYPE=" + LABELS[label][0] + ":" + number).encode())
    email, (street, city, code, country) = address(index)
    lines.append(("EMAIL;TYPE=INTERNET:" + email).encode())
    lines.append(fold("ADR;TYPE=WORK:;;" + ";".join(escape(part) for part in (street, city, "", code, country))))
    lines.append(b"END:VCARD")
    return b"\r\n".join(lines) + b"\r\n"


def csv_field(text):
    if any(c in text for c in ',"\r\n'):
        return '"' + text.replace('"', '""') + '"'
    return text


def csv_row(index, record):
    fields = dict.fromkeys(CSV_COLUMNS, "")
    fields["First Name"] = record.get("firstName", "")
    fields["Last Name"] = record.get("lastName", "")
    fields["Title"] = record.get("title", "")
    fields["Suffix"] = record.get("suffix", "")
    fields["Company"] = record.get("organization", "")
    fields["Job Title"] = record.get("jobTitle", "")
    for label, number in phones(record):
        column = LABELS[label][1]
        if not fields[column]:
            fields[column] = number
    email, (street, city, code, country) = address(index)
    fields["E-mail Address"] = email
    fields["Business Street"] = street
    fields["Business City"] = city
    fields["Business Postal Code"] = code
    fields["Business Country/Region"] = country
    return (",".join(csv_field(fields[c]) for c in CSV_COLUMNS) + "\r\n").encode("utf-8")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--format", choices=("vcard", "csv"), required=True)
    parser.add_argument("--count", type=int, required=True)
    parser.add_argument("output")
    args = parser.parse_args()
    if args.count < 1:
        parser.error("--count must be at least 1")
    records = sample.contacts(args.count)["contacts"]
    with open(args.output, "wb") as out:
        if args.format == "csv":
            out.write((",".join(CSV_COLUMNS) + "\r\n").encode())
            out.writelines(csv_row(index, record) for index, record in enumerate(records))
        else:
            out.writelines(vcard(index, record) for index, record in enumerate(records))


if __name__ == "__main__":
    main()
