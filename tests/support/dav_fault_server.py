"""A CardDAV server on loopback that misbehaves on purpose, for the end-to-end tests of the pull.

usage: dav_fault_server.py PORT_FILE MODE [HREF]

It listens on a free loopback port, writes that port and a newline to PORT_FILE, and answers
requests (HTTP/1.1, connections kept) until it is killed, printing one line for each request it
reads on standard output: its method, its Depth header and, for a sync-collection REPORT, the
sync token it carries. Its one address book is /book/, which offers sync tokens; a look at it
(PROPFIND, Depth 0) shows so. The sync-collection REPORTs are answered by MODE:

  outside HREF  without a token: the member /book/anna.vcf, with the token "t1"; with a token:
                anna.vcf again and HREF, with the token "t2". An addressbook-multiget gets a card
                with a fax number for every href it asks for, whatever it is.
  large         the member /book/anna.vcf and 250,000 removals of members with long names, with
                the token "t1": more than 32 MiB, 200,000 responses and 2 Mi tags in one answer.
  truncate      every one is truncated (507 on the book itself) with a new token.
  stall         none is answered: the request is read, then the connection is held until the
                client closes it.
"""

import http.server
import os
import re
import sys

BOOK = "/book/"


def multistatus(inner):
    return (
        '<?xml version="1.0" encoding="utf-8"?>\n'
        '<d:multistatus xmlns:d="DAV:" xmlns:card="urn:ietf:params:xml:ns:carddav">'
        + inner
        + "</d:multistatus>"
    ).encode()


def member(href, etag):
    return (
        "<d:response><d:href>%s</d:href><d:propstat><d:prop><d:getetag>%s</d:getetag></d:prop>"
        "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>" % (href, etag)
    )


def card(href, number):
    vcard = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Card %d\r\nN:Card;%d;;;\r\nTEL;TYPE=FAX:+1 555 01%02d\r\nEND:VCARD\r\n" % (
        number,
        number,
        number,
    )
    return (
        "<d:response><d:href>%s</d:href><d:propstat><d:prop><d:getetag>\"e%d\"</d:getetag>"
        "<card:address-data>%s</card:address-data></d:prop><d:status>HTTP/1.1 200 OK</d:status>"
        "</d:propstat></d:response>" % (href, number, vcard)
    )


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True  # an answer's header and body go out without waiting for an ACK
    mode = ""
    href = ""
    rounds = 0

    def log_message(self, *args):
        pass

    def body(self):
        return self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode()

    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", 'application/xml; charset="utf-8"')
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def tell(self, line):
        print(line, flush=True)

    def do_PROPFIND(self):
        self.body()
        self.tell("PROPFIND %s" % self.headers.get("Depth", ""))
        self.answer(
            207,
            multistatus(
                "<d:response><d:href>%s</d:href><d:propstat><d:prop><d:resourcetype><d:collection/>"
                "<card:addressbook/></d:resourcetype><d:displayname>Faulty</d:displayname>"
                "<d:sync-token>t0</d:sync-token></d:prop><d:status>HTTP/1.1 200 OK</d:status>"
                "</d:propstat></d:response>" % BOOK
            ),
        )

    def do_REPORT(self):
        body = self.body()
        if "addressbook-multiget" in body:
            hrefs = [h.replace("&amp;", "&") for h in re.findall(r"<d:href>(.*?)</d:href>", body)]
            self.tell("REPORT multiget " + " ".join(hrefs))
            self.answer(207, multistatus("".join(card(h, n) for n, h in enumerate(hrefs, 1))))
            return
        token = re.search(r"<d:sync-token>(.*?)</d:sync-token>", body)
        token = token.group(1) if token else ""
        self.tell("REPORT sync-collection %s" % token)
        if Handler.mode == "outside":
            if not token:
                self.answer(207, multistatus(member(BOOK + "anna.vcf", '"1"') + "<d:sync-token>t1</d:sync-token>"))
            else:
                listed = member(BOOK + "anna.vcf", '"1"') + member(Handler.href, '"2"')
                self.answer(207, multistatus(listed + "<d:sync-token>t2</d:sync-token>"))
        elif Handler.mode == "large":
            removals = "".join(
                "<d:response><d:href>%sremoved-card-%06d-0123456789abcdef0123456789abcdef.vcf</d:href>"
                "<d:status>HTTP/1.1 404 Not Found</d:status></d:response>" % (BOOK, n)
                for n in range(250000)
            )
            listed = member(BOOK + "anna.vcf", '"1"') + removals
            self.answer(207, multistatus(listed + "<d:sync-token>t1</d:sync-token>"))
        elif Handler.mode == "truncate":
            Handler.rounds += 1
            self.answer(
                207,
                multistatus(
                    "<d:response><d:href>%s</d:href><d:status>HTTP/1.1 507 Insufficient Storage</d:status>"
                    "</d:response><d:sync-token>r%d</d:sync-token>" % (BOOK, Handler.rounds)
                ),
            )
        else:  # stall: read until the client closes the connection, answer nothing
            while self.rfile.read(1):
                pass
            self.close_connection = True


def main():
    port_file, Handler.mode = sys.argv[1], sys.argv[2]
    Handler.href = sys.argv[3] if len(sys.argv) > 3 else ""
    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    with open(port_file + ".new", "w") as out:
        out.write("%d\n" % server.server_address[1])
    os.rename(port_file + ".new", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
