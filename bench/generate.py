#!/usr/bin/env python3
"""Seeded generator of large realistic inputs for the three converters.

  generate.py export SIZE OUT [--seed N]   QUORMAX host export file (MIRFEED1, ORIFEED1)
  generate.py inet SIZE OUT [--seed N]     Internet-style mail file (INETFEED)
  generate.py config OUT_PATH CFG          a MIRFEED.CFG that writes to OUT_PATH

SIZE is a byte count with an optional k, M or G suffix (powers of 1024); the file ends at the
first message boundary at or past SIZE. The same seed and size give the same bytes.

Host export messages: "Msg:" and "Date:" lines, a first "From:", a header block of "To  :",
"BID :" and "Title:" lines in varying order (about one in six an unproto message whose BID
stands in a run of "R:" routing lines behind "$:" or 0xFE ":"), the second "From:", a body of
5 to 60 lines with "Path" lines, "End Of Message" lines and empty lines, and the end line
"/EX" or "/ex". Internet mail: Date, Message-ID, From, To, Subject, some other header lines,
an empty line, a body of 5 to 60 lines. Body text: in 7 of 10 messages paragraphs wrapped at
60 to 79 columns, in the others short lines of 2 to 13 words. All lines end with CR LF.
"""

import argparse
import random
import sys

CALLS = [
    "PA3QRS", "PE1ABC", "PD0XYZ", "PA0JAN", "PE2KLM", "PD5NOP", "PA7TUV", "PE9WXY",
    "ON4ABC", "DL1XYZ", "PA1ZZZ", "PD2QRP", "PE4MHZ", "PA5GHZ", "PD3BBS", "PE7RTY",
]
BBS = ["PI8HGL", "PI8DAZ", "PI1UTR", "PI8GRN", "ON0BEL", "DB0FFM", "PI8ZAA", "PI8WFL"]
REGIONS = [".#NBO.NLD.EU", ".#UTR.NLD.EU", ".#GRN.NLD.EU", ".#ZH.NLD.EU", ".BEL.EU", ".DEU.EU"]
AREAS = ["NLD", "EU", "WW", "ALL", "BEL"]
TOPICS = [
    "ALL", "AMSAT", "DX", "KEPS", "CONTEST", "TECH", "FORSALE", "WANTED", "PACKET", "LINUX",
]
WORDS = (
    "de het een en van in op is dat met voor niet zijn er aan ook als bij of maar om nog "
    "wel naar dan uit deze kan al zo was tot wat heeft door meer over worden geen veel "
    "digipeater packet radio antenne zender ontvanger frequentie vergadering clubhuis "
    "zaterdag zondag avond morgen kabel coax mast rotor versterker voeding satelliet "
    "contest verbinding station software modem baudrate node bbs forward bericht mail "
    "the and to of a in is for on that with this it be as at by from have are you "
    "73 QSL QSO QRV QRT QTH SWR CW SSB FM 144.800 430.675 1200 9600 TNC KISS AX.25"
).split()
DOMAINS = ["example.net", "radio.example.org", "mail.example.com", "club.example.nl"]
NAMES = ["jan", "piet", "kees", "marijke", "anna", "henk", "els", "bram", "sanne", "tom"]


def parse_size(text):
    units = {"k": 1 << 10, "K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    if text and text[-1] in units:
        return int(float(text[:-1]) * units[text[-1]])
    return int(text)


def sentence(rng, low, high):
    return " ".join(rng.choice(WORDS) for _ in range(rng.randint(low, high)))


class BodyText:
    """Body lines as people type them: most messages in paragraphs wrapped at a width of 60 to
    79 columns with an empty line between them, the others in short lines of a few words."""

    def __init__(self, rng):
        self.rng = rng
        self.wrapped = rng.random() < 0.7
        self.width = rng.randint(60, 79)
        self.pending = []

    def line(self):
        rng = self.rng
        if not self.wrapped:
            roll = rng.random()
            if roll < 0.06:
                return b""
            if roll < 0.09:
                return b"> " + sentence(rng, 3, 10).encode()
            return sentence(rng, 2, 13).encode()
        if not self.pending:
            self.pending = self.paragraph()
        return self.pending.pop(0)

    def paragraph(self):
        rng = self.rng
        lines, current = [], ""
        for _ in range(rng.randint(8, 60)):
            word = rng.choice(WORDS)
            if current and len(current) + 1 + len(word) > self.width:
                lines.append(current.encode())
                current = word
            else:
                current = word if not current else current + " " + word
        lines.append(current.encode())
        lines.append(b"")
        return lines


class Export:
    """Host export messages, one after the other."""

    def __init__(self, rng):
        self.rng = rng
        self.number = 1000

    def message(self):
        rng = self.rng
        self.number += 1
        sender = rng.choice(CALLS)
        home = rng.choice(BBS) + rng.choice(REGIONS)
        day = rng.randint(1, 28)
        hour, minute = rng.randint(0, 23), rng.randint(0, 59)
        unproto = rng.random() < 1 / 6
        if rng.random() < 0.6:
            to = "%s @ %s%s" % (rng.choice(CALLS), rng.choice(BBS), rng.choice(REGIONS))
        else:
            to = "%s @ %s" % (rng.choice(TOPICS), rng.choice(AREAS))
        lines = [
            b"Msg: %d" % self.number,
            b"Date: %02d-12-26 %02d:%02d" % (day, hour, minute),
            b"From: " + sender.encode(),
        ]
        header = [b"To  : " + to.encode()]
        if unproto:
            header.append(b"BID : UNPROTO_MSG")
        else:
            header.append(b"BID : %d_%s" % (self.number, sender.encode()))
        header.append(b"Title: " + sentence(rng, 2, 7).encode())
        if rng.random() < 0.15:
            header.append(b"")
        rng.shuffle(header)
        if unproto:
            # The routing lines stand right behind the unproto BID line.
            at = header.index(b"BID : UNPROTO_MSG")
            routes = []
            for hop in range(rng.randint(1, 4)):
                routes.append(b"R:2612%02d/%02d%02dZ @:%s%s" % (
                    day, hour, (minute + hop) % 60,
                    rng.choice(BBS).encode(), rng.choice(REGIONS).encode()))
            marker = b"\xfe:" if rng.random() < 0.2 else b"$:"
            routes[-1] += b" " + marker + b"%d_%s" % (rng.randint(100, 99999),
                                                     rng.choice(BBS).encode())
            if rng.random() < 0.5:
                routes[-1] += b" [" + sentence(rng, 1, 3).encode() + b"]"
            header[at + 1:at + 1] = routes
        lines += header
        lines.append(b"From: %s@%s" % (sender.encode(), home.encode()))
        body = []
        text = BodyText(rng)
        for _ in range(rng.randint(5, 60)):
            roll = rng.random()
            if roll < 0.03:
                body.append(b"Path: !%s!%s!" % (rng.choice(BBS).encode(), rng.choice(BBS).encode()))
            elif roll < 0.04:
                body.append(b"R:2612%02d/%02d%02dZ @:%s" % (day, hour, minute,
                                                            rng.choice(BBS).encode()))
            else:
                body.append(text.line())
        body.append(b"73, " + sender.encode())
        if rng.random() < 0.5:
            body.append(b"End Of Message")
        lines += body
        lines.append(b"/ex" if rng.random() < 0.1 else b"/EX")
        lines.append(b"")
        return b"".join(line + b"\r\n" for line in lines)


class Internet:
    """Internet-style mail messages, one after the other."""

    def __init__(self, rng):
        self.rng = rng
        self.number = 0

    def address(self):
        rng = self.rng
        return "%s%d@%s" % (rng.choice(NAMES), rng.randint(1, 99), rng.choice(DOMAINS))

    def message(self):
        rng = self.rng
        self.number += 1
        sender, receiver = self.address(), self.address()
        lines = [
            b"Date: Tue, %d Dec 2026 %02d:%02d:%02d +0100" % (
                rng.randint(1, 28), rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59)),
            b"Message-ID: <%d.%08x@%s>" % (self.number, rng.getrandbits(32),
                                          rng.choice(DOMAINS).encode()),
            b"From: " + sender.encode(),
            b"To: " + receiver.encode(),
            b"Subject: " + sentence(rng, 2, 8).encode(),
        ]
        extra = [b"MIME-Version: 1.0", b"Content-Type: text/plain; charset=us-ascii",
                 b"X-Mailer: packet-gateway 2.1", b"Bid: %d_GW" % self.number]
        lines[2:2] = rng.sample(extra, rng.randint(0, len(extra)))
        lines.append(b"")
        text = BodyText(rng)
        for _ in range(rng.randint(5, 60)):
            lines.append(text.line())
        lines.append(b"-- ")
        lines.append(b"XQ4ZRV gateway" if rng.random() < 0.1 else b"73 de " + sender.encode())
        lines.append(b"")
        return b"".join(line + b"\r\n" for line in lines)


def write_input(kind, size, out, seed):
    rng = random.Random(seed)
    messages = Export(rng) if kind == "export" else Internet(rng)
    written = 0
    chunk = []
    with open(out, "wb") as f:
        while written < size:
            m = messages.message()
            chunk.append(m)
            written += len(m)
            if len(chunk) >= 4096:
                f.write(b"".join(chunk))
                chunk.clear()
        f.write(b"".join(chunk))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("kind", choices=["export", "inet", "config"])
    parser.add_argument("size_or_output", help="SIZE for export and inet, OUT_PATH for config")
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    if args.kind == "config":
        with open(args.out, "wb") as f:
            f.write(b"#CB-CALL\r\nXQ4ZRV\r\n#OUTPUT\r\n" + args.size_or_output.encode() +
                    b"\r\n#ROUTE\r\nPI8CBN.#ZH.NLD.EU\r\n#TEXTHEADER\r\n"
                    b"Via de CB-gateway XQ4ZRV\r\nVragen: sysop@example.net\r\n")
        return 0
    write_input(args.kind, parse_size(args.size_or_output), args.out, args.seed)
    return 0


if __name__ == "__main__":
    sys.exit(main())
