#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/seed-*.

Seeds are small, valid (or nearly valid) examples of each input; files named regression-* in the
same folders hold inputs that once broke a check and are kept as they are.
Run: python3 fuzz/make_seeds.py
"""
import datetime
import os
import plistlib
import random
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(folder, "seed-" + name), "wb") as out:
        out.write(data)


def state(extra_top=None, extra_entry=None):
    entry = {"QueueName": "fax", "ABSetNumber": 0, "LineMaxCount": 5, "DeleteLineInfo": [3, 4, 7],
             "LastReply": "LastReply", "Companion": {"k": [1, 2.5, True]}}
    entry.update(extra_entry or {})
    top = {"QueueArray": [{"QueueName": "other"}, entry, {"QueueName": "fax", "second": 1}], "Version": 3}
    top.update(extra_top or {})
    return top


every_kind = {
    "s": "text & <markup> \u00e9\u4e2d\U0001F600", "i": -(2 ** 63), "u": 2 ** 64 - 1, "r": -0.0,
    "f": 1.5e300, "t": True, "n": False, "d": datetime.datetime(1999, 12, 31, 23, 59, 59),
    "b": b"\x00\x01binary\xff", "a": [[], {}, [1, [2, [3]]]], "e": "", "uid": plistlib.UID(7),
}

# Property lists of both encodings.
put("plist", "every-kind.xml", plistlib.dumps({k: v for k, v in every_kind.items() if k != "uid"}))
put("plist", "every-kind.bin", plistlib.dumps(every_kind, fmt=plistlib.FMT_BINARY))
put("plist", "state.xml", plistlib.dumps(state(), fmt=plistlib.FMT_XML))
put("plist", "state.bin", plistlib.dumps(state(), fmt=plistlib.FMT_BINARY))
put("plist", "nested.bin", plistlib.dumps([[[[["deep"]]]]] * 3, fmt=plistlib.FMT_BINARY))
put("plist", "forms.xml",
    '<?xml version="1.0"?><plist version="1.0"><array><integer>0x1F</integer><real>nan</real>'
    '<real>-inf</real><data>\n  AAEC\n  Aw==\n</data><string>   </string><date>0001-01-01T00:00:00Z</date>'
    '<dict><key>CF$UID</key><integer>3</integer></dict><string>&#13;&amp;</string></array></plist>')

# The XML reader against the earlier one: plistlib's documents, the forms, and markup of every kind.
put("plist_xml", "state.xml", plistlib.dumps(state(), fmt=plistlib.FMT_XML))
put("plist_xml", "every-kind.xml", plistlib.dumps({k: v for k, v in every_kind.items() if k != "uid"}))
put("plist_xml", "markup.xml",
    '<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE plist [<!ENTITY x "y"> <!-- c --> <?pi ?>]>\n'
    '<plist version="1.0" a=\'&#65;\'><!-- before --><dict><key>a&amp;b</key><string>  </string>'
    '<key>c</key><string><![CDATA[<x>]]>&lt;&#x1F600;<?pi x?>\r\n</string><key>e</key><array>'
    '&#32;<true/> <false></false><integer> 1 </integer></array></dict></plist>\n')
put("plist_xml", "utf16.xml",
    ("\ufeff<?xml version=\"1.0\" encoding=\"UTF-16\"?><plist><array><string>\u00e9\U0001F600</string>"
     "<string>&#13;</string></array></plist>").encode("utf-16-le"))
put("plist_xml", "latin1.xml",
    b'<?xml version="1.0" encoding="ISO-8859-1"?><plist><dict><key>caf\xe9</key><string>\xff</string></dict></plist>')

# State files.
put("state_file", "entry.xml", plistlib.dumps(state(), fmt=plistlib.FMT_XML))
put("state_file", "entry.bin", plistlib.dumps(state(), fmt=plistlib.FMT_BINARY))
put("state_file", "cancel.xml", plistlib.dumps(state({"Cancel": "cAnCeL"}), fmt=plistlib.FMT_XML))
put("state_file", "no-entry.xml", plistlib.dumps({"QueueArray": [{"QueueName": "Fax"}], "Cancel": "Cancel"}))
put("state_file", "odd-types.xml", plistlib.dumps(state(extra_entry={
    "ABSetNumber": "1", "LineMaxCount": 2.9, "DeleteLineInfo": ["8", 9.5, True, {}], "JobID": "x"})))

# Base64 texts and bytes.
put("base64", "man", "TWFu")
put("base64", "padded", "TWE=")
put("base64", "unpadded", "TQ")
put("base64", "bytes", bytes(range(256)))

# Text values of the PPD text rule: quotes, braces, commas, backslashes and white space.
for name, value in (("plain", "2024-05-01 10:00:00"), ("comma-quote", ",'a b"), ("comma-brace", ",,{x y}"),
                    ("backslash", "C:\\dir\\"), ("quotes", "it's 'a' {b}"), ("utf-8", "M\u00fcller \u2013 ok")):
    put("ppd_text", name, value)

# ProductVersion texts and system version files.
for name in ("10.15.7", "10.9", "11.0.1", "10.15.", "99.99.99"):
    put("product_version", name, name)
version_file = {"ProductName": "Example System", "ProductVersion": "10.15.7", "ProductBuildVersion": "EX0042"}
put("product_version", "file.xml", plistlib.dumps(version_file, fmt=plistlib.FMT_XML))
put("product_version", "file.bin", plistlib.dumps(version_file, fmt=plistlib.FMT_BINARY))

# Command files.
put("command_file", "sync", "#CUPS-COMMAND\nSyncContacts\n")
put("command_file", "version", "#CUPS-COMMAND\n\n# comment\n   DummyVersion_CommandFiler_Dummy value\n")
put("command_file", "long", "#CUPS-COMMAND\n" + "S" * 1100 + "\n")
put("command_file", "escaped", "#CUPS-COMMAND\nSync\\#Contacts # trailing\r\n")
put("command_file", "escaped-hash", "#+Contact s# tr\r\n\\#Contact s#")


def data_file(line_size, payload, sync_time=b"2024-05-01 10:00:00", version=1, uncompress=0):
    header = struct.pack(">III", version, uncompress, line_size) + b"\x00" * 20 + sync_time
    header += b"\x00" * (256 - len(header))
    return header + payload


def sync_input(flags, payload_file, strings=b""):
    return bytes([flags]) + struct.pack(">H", len(strings)) + strings + payload_file


strings = plistlib.dumps({"Str_FaxSyncContacts_Sync": "%@ %@ \u540c\u671f\n%d", "Str_FaxContacts": "C\"t"})
put("sync_job", "small", sync_input(0, data_file(80, bytes(range(100)))))
put("sync_job", "one-byte", sync_input(0, data_file(17, b"\x7f")))
put("sync_job", "widest", sync_input(0, data_file(259, random.Random(3000).randbytes(3000), version=0x80000000)))
put("sync_job", "stale-lines", sync_input(2 | (9 << 2), data_file(40, bytes(300))))
put("sync_job", "cancel", sync_input(1 | 2 | (3 << 2), data_file(20, bytes(500))))
put("sync_job", "odd-sync-time", sync_input(0, data_file(64, b"abc", sync_time=b"{a b\\c'"), strings))
put("sync_job", "short", sync_input(0, data_file(80, b"")))

document = plistlib.dumps({"Version": 1, "Entries": [{"Name": "A", "Fax": "+1 555 0100", "IsCompany": False}]})
put("payload_codec", "plain", bytes([1]) + struct.pack(">I", len(document)) + document)
put("payload_codec", "compressed", bytes([2]) + struct.pack(">I", len(document)) + zlib.compress(document, 9))
put("payload_codec", "zeros-past-uncompress", bytes([2]) + struct.pack(">I", 1000) + zlib.compress(bytes(100000), 9))

# PPDs as the scheduler leaves them and as hand-made files hold them.
PPD_HEAD = '*PPD-Adobe: "4.3"\n*NickName: "Fuzz Fax"\n'


def ppd_set(set_number, sequence, lines, end=None):
    end = sequence if end is None else end
    text = "*TK%dABSequenceTop: %s\n*TK%dABSequenceEnd: %s\n" % (set_number, sequence, set_number, end)
    for index, value in enumerate(lines):
        text += "*TK%dDH%04d: %s\n" % (set_number, index, value)
    return text


put("ppd", "fresh", PPD_HEAD)
put("ppd", "two-sets", PPD_HEAD + ppd_set(1, 13, ["QUJD", "RUZH"]) + ppd_set(0, 12, ["SElK"]))
put("ppd", "set-0-first", PPD_HEAD + ppd_set(0, 20, ["QUJD"]) + ppd_set(1, 21, ["RUZH"], end=0))
put("ppd", "crlf", (PPD_HEAD + ppd_set(1, 13, ["QUJD"]) + ppd_set(0, 14, ["SElK"])).replace("\n", "\r\n"))
put("ppd", "quotes", PPD_HEAD + '*TK0ABSequenceTop: "15"\n*TK0DH0000: QU"JD\n*TK0ABSequenceEnd: 15\n*TK0DH0001: "\n')
put("ppd", "case", PPD_HEAD + "*tk0absequencetop: 15\n*TK0ABSEQUENCEEND: 15\n*tk0dh0000: QUJD\n")
put("ppd", "long-data-line", PPD_HEAD + ppd_set(0, 12, ["A" * 244]))
put("ppd", "longest-data-line", PPD_HEAD + ppd_set(0, 12, ["A" * 243]))
put("ppd", "odd-bytes", PPD_HEAD + ppd_set(0, 12, ["a\tb", "\x01\x7f\x1a", "caf\u00e9"]))

# vCard texts in the forms exports write them.
put("vcard", "v30-person", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lindqvist;Maren;;Dr.;PhD\r\nFN:Maren Lindqvist\r\n"
    "ORG:Lindqvist\\, Berg;Sales\r\nTITLE:Partner\\nTax\r\nTEL;TYPE=WORK,FAX:+46 8 555 0101\r\n"
    "item1.TEL;type=fax;type=home;type=pref:+46 8 555 0102\r\nNOTE:folded\r\n  across\r\n\tlines\r\nEND:VCARD\r\n")
put("vcard", "v21-quoted-printable", "BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller=\n"
    ";J=FCrgen\nFN;CHARSET=UTF-8;QUOTED-PRINTABLE:J=C3=BCrgen M=C3=BCller\nORG;CHARSET=WINDOWS-1252:\x93Q\x94\n"
    "TEL;WORK;FAX:+49 211 555 0177\nPHOTO;ENCODING=BASE64;TYPE=JPEG:\n/9j/4AAQSkZJRg\n  ABAQEA\n\n"
    "AGENT:\nBEGIN:VCARD\nVERSION:2.1\nN:Nowak;Anna\nEND:VCARD\nEND:VCARD\n")
put("vcard", "v40-org", "BEGIN:VCARD\nVERSION:4.0\nKIND:org\nFN:Harrowgate Freight\n"
    "TEL;VALUE=uri;TYPE=\"fax,work\";PREF=1:tel:+44-20-7946-0018;ext=12\nTEL;TYPE=fax:fax:+44 20 7946 0019\n"
    "END:VCARD\nBEGIN:VCARD\nVERSION:4.0\nFN:Jane Roe\nORG:Acorn\nTEL;TYPE=fax,home:+1 555 0142\nEND:VCARD\n")
put("vcard", "utf16", "\ufeffBEGIN:VCARD\nVERSION:3.0\nFN:\u015eahin\nTEL;TYPE=FAX;ENCODING=b:KzkwIDIxMg==\nEND:VCARD\n"
    .encode("utf-16-le"))

# CSV exports of the common forms.
put("csv", "mail-program", "First Name,Middle Name,Last Name,Title,Suffix,Company,Job Title,Business Fax,Home Fax,"
    "Other Fax,Notes\r\nMaren,,Lindqvist,Dr.,,\"Lindqvist, Berg\",Partner,+46 8 555 0101,+46 8 555 0102,,\"a \"\"b\"\"\r\n"
    "c\"\r\n,,,,,Quellbrunn GmbH,,+49 30 5550 1001,,,\r\n")
put("csv", "type-value", "Name,Given Name,Family Name,Organization 1 - Name,Phone 1 - Type,Phone 1 - Value\n"
    "Ilse Borg,Ilse,Borg,Borg AB,* Home Fax,+46 31 555 0199 ::: +46 31 555 0198\nAcme,,,Acme,Work Fax,1\n")
put("csv", "semicolons", "\ufeffVorname;Nachname;Firma;Fax privat\r\nJ\u00fcrgen;M\u00fcller;;+49 211 555 0177\r\n")
put("csv", "columns-first-line", "first=Vorname,home-fax=\"Fax, privat\"\nVorname,\"Fax, privat\"\nAnn,1\n")
put("csv", "utf16-tabs", "\ufeffFirst Name\tWork Fax\nZo\u00eb\t+1 555\n".encode("utf-16-le"))

# WebDAV answers of a CardDAV server: a collection, a sync-collection with a removal, a multiget.
DAV_HEAD = '<?xml version="1.0" encoding="utf-8"?>\n'
put("multistatus", "collection", DAV_HEAD +
    '<multistatus xmlns="DAV:" xmlns:CR="urn:ietf:params:xml:ns:carddav"><response><href>/u/book/</href>'
    '<propstat><prop><resourcetype><CR:addressbook/><collection/></resourcetype><displayname>Fax</displayname>'
    '<sync-token>http://radicale.org/ns/sync/1</sync-token><supported-report-set><supported-report><report>'
    '<sync-collection/></report></supported-report></supported-report-set></prop>'
    '<status>HTTP/1.1 200 OK</status></propstat></response></multistatus>')
put("multistatus", "sync", DAV_HEAD +
    '<d:multistatus xmlns:d="DAV:"><d:response><d:href>/u/book/a.vcf</d:href><d:propstat><d:prop>'
    '<d:getetag>"1"</d:getetag></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>'
    '<d:response><d:href>/u/book/b.vcf</d:href><d:status>HTTP/1.1 404 Not Found</d:status></d:response>'
    '<d:response><d:href>/u/book/</d:href><d:status>HTTP/1.1 507 Insufficient Storage</d:status></d:response>'
    '<d:sync-token>tok-2</d:sync-token></d:multistatus>')
put("multistatus", "multiget", DAV_HEAD +
    '<D:multistatus xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav"><D:response><D:href>/u/book/a.vcf'
    '</D:href><D:propstat><D:prop><D:getetag>"1"</D:getetag><C:address-data><![CDATA[BEGIN:VCARD\r\n'
    'VERSION:3.0\r\nFN:A &amp; B\r\nEND:VCARD\r\n]]></C:address-data></D:prop><D:status>HTTP/1.1 200 OK'
    '</D:status></D:propstat><D:propstat><D:prop><D:displayname/></D:prop><D:status>HTTP/1.1 404 Not Found'
    '</D:status></D:propstat></D:response></D:multistatus>')
put("multistatus", "error", DAV_HEAD + '<D:error xmlns:D="DAV:"><D:valid-sync-token/></D:error>')

# Directory entries: the DN, then DESCRIPTION:VALUE lines; a person, an organization, a unit and
# values with options, several faxes and fax parameters.
put("directory_entry", "person", "uid=anna,ou=people,dc=example,dc=test\nobjectClass:inetOrgPerson\n"
    "displayName:Anna Berglund\ncn:A. Berglund\ngivenName:Anna\nsn:Berglund\no:Acme Widgets\nou:Sales\n"
    "title:Buyer\nfacsimileTelephoneNumber:+1 415 555 1212$fineResolution$twoDimensional\n"
    "facsimileTelephoneNumber:+1 415 555 1213\n")
put("directory_entry", "organization", "o=Nordwind Handel,dc=example,dc=test\nobjectClass:top\n"
    "objectClass:organization\no:Nordwind Handel\nfacsimileTelephoneNumber:+49 40 555 0106\n")
put("directory_entry", "options", "cn=\u5c71\u7530,dc=example,dc=test\ncn;lang-ja:\u5c71\u7530\u592a\u90ce\n"
    "title;lang-ja:\u55b6\u696d\notherFacsimileTelephoneNumber: +81 3 5555 0104 \nFAX:$a4Length\n")
put("directory_entry", "unit", "ou=Purchasing,dc=example,dc=test\nobjectClass:organizationalUnit\n"
    "ou:Purchasing\ncompany:Contoso\nfax:+1 555 0107\n")
