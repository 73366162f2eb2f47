#!/usr/bin/env python3
"""Runs talmero on a table of generated hubs with a JSON and a CSV export
and checks every field against figures worked out here from the
fixture's own transfers: counts and sums as plain integer (or exact
fraction) sums of the amounts written into the logs, shares by exact
rational arithmetic, dates by the calendar, rows against the lines of
TALMERO.txt. Also -o - with --format, --quiet, and an export that
cannot be written.

usage: exports_test.py <talmero> <example hub>
"""
import csv
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
from fractions import Fraction

PROGRAM, EXAMPLE = sys.argv[1], sys.argv[2]
T = "transfer"
failures = []

# The pictures of the control bytes in the PC character set, as the
# program shows them; the rest is Python's cp437.
CONTROL = ("\u0020\u263A\u263B\u2665\u2666\u2663\u2660\u2022\u25D8\u25CB"
           "\u25D9\u2642\u2640\u266A\u266B\u263C\u25BA\u25C4\u2195\u203C"
           "\u00B6\u00A7\u25AC\u21A8\u2191\u2193\u2192\u2190\u221F\u2194"
           "\u25B2\u25BC")


def glyphs(data: bytes) -> str:
    return "".join(CONTROL[b] if b < 32 else bytes([b]).decode("cp437")
                   for b in data)


def check(case, what, want, got):
    if want != got:
        failures.append(f"{case}: {what}: expected {want!r}, got {got!r}")


class Log:
    """A log built from events, with the figures it should give."""

    def __init__(self):
        self.lines = []
        self.date = "01-01-93"

    def link(self, date):
        self.date = date
        self.lines.append(f"{date} 10:00:00 LINK RUN with 1:1/1 started".encode())

    def done(self):
        self.lines.append(f"{self.date} 10:09:00 LINK DONE, 9 minutes".encode())

    def transfer(self, node: bytes, out: str, inn: str):
        self.lines += [self.date.encode() + b" 10:01:00   SITE (" + node +
                       b") password VERIFIED", out.encode(),
                       b"  Received 1 files", b"  Sent 1 files",
                       b"  Bytes in for " + inn.encode()]

    def failure(self, node: bytes):
        self.lines += [self.date.encode() + b" 10:01:00   SITE (" + node +
                       b") password VERIFIED", b"0 bytes - session aborted"]

    def bytes(self):
        return b"".join(line + b"\r\n" for line in self.lines)


def key(date):  # "MM-DD-YY" -> YYMMDD as a number
    return int(date[6:8] + date[0:2] + date[3:5])


def iso(k):
    if k <= 0:
        return None
    yy, mm, dd = k // 10000, k // 100 % 100, k % 100
    import datetime
    try:
        return datetime.date(1900 + yy if yy >= 80 else 2000 + yy, mm,
                             dd).isoformat()
    except ValueError:
        return None


def expected(logs_events):
    """The nodes in order of first appearance, with exact figures."""
    nodes, order, dates = {}, [], []
    # The scanner cuts identifiers from upper-cased lines (a to z only).
    logs_events = [[(e[0], e[1].upper(), *e[2:]) if e[0] in (T, "fail")
                    else e for e in events] for events in logs_events]
    for events in logs_events:
        current = 0
        for event in events:
            kind = event[0]
            if kind == "link":
                current = key(event[1])
                dates.append(current)
            elif kind == "done":
                dates.append(current)
            else:
                node = nodes.get(event[1])
                if node is None:
                    node = nodes[event[1]] = dict(
                        completed=0, failed=0, out=Fraction(0),
                        inn=Fraction(0), last=0)
                    order.append(event[1])
                if kind == "fail":
                    node["failed"] += 1
                else:
                    node["completed"] += 1
                    node["out"] += Fraction(event[2])
                    node["inn"] += Fraction(event[3])
                    node["last"] = max(node["last"], current)
    return nodes, order, (min(dates) if dates else 0, max(dates) if dates else 0)


def number(x: Fraction):
    return int(x) if x.denominator == 1 else float(x)


def share(part: Fraction, whole: Fraction):
    if whole == 0:
        return None
    q = part * 10000 / whole
    n = abs(q.numerator) * 2 + q.denominator  # half away from zero
    h = n // (2 * q.denominator)
    return (h if q >= 0 else -h) / 100


def write_hub(directory, logs_events, missing=()):
    cfg = b""
    for i, events in enumerate(logs_events):
        log = Log()
        for event in events:
            if event[0] == "link":
                log.link(event[1])
            elif event[0] == "done":
                log.done()
            elif event[0] == "fail":
                log.failure(event[1])
            else:
                log.transfer(event[1], event[2], event[3])
        with open(os.path.join(directory, f"l{i}.log"), "wb") as f:
            f.write(log.bytes())
        cfg += f"LOG l{i}.log\r\n".encode()
    for name in missing:
        cfg += b"LOG " + name.encode() + b"\r\n"
    with open(os.path.join(directory, "TALMERO.cfg"), "wb") as f:
        f.write(cfg)


def run(directory, *arguments, user=None):
    command = [PROGRAM, *arguments]
    if user:
        command = ["setpriv", f"--reuid={user}", f"--regid={user}",
                   "--clear-groups", *command]
    return subprocess.run(command, cwd=directory, capture_output=True,
                          stdin=subprocess.DEVNULL)


def check_case(name, logs_events, missing=(), status=0):
    with tempfile.TemporaryDirectory() as directory:
        write_hub(directory, logs_events, missing)
        done = run(directory, "-o", "r.json", "-o", "r.csv")
        check(name, "exit status", status, done.returncode)
        check(name, "standard error", b"", done.stderr)
        with open(os.path.join(directory, "r.json"), encoding="utf-8") as f:
            doc = json.load(f)
        with open(os.path.join(directory, "r.csv"), encoding="utf-8",
                  newline="") as f:
            raw = f.read()
        with open(os.path.join(directory, "TALMERO.txt"), "rb") as f:
            page = [glyphs(line) for line in f.read().split(b"\r\n")]
    nodes, order, (first, last) = expected(logs_events)
    check(name, "version", "1.01", doc["talmero"])
    check(name, "period", {"start": iso(first), "final": iso(last),
                           "startKey": first, "finalKey": last},
          doc["period"])
    names = [f"L{i}.LOG" for i in range(len(logs_events))] + \
        [m.upper() for m in missing]
    check(name, "log names", names, [log["name"] for log in doc["logs"]])
    for log in doc["logs"]:
        if log["name"] in [m.upper() for m in missing]:
            check(name, "a missing log", ("not found", "", 0, 0),
                  (log["status"], log["file"], log["lines"], log["bytes"]))
        else:
            check(name, "a read log", "read", log["status"])
            check(name, "its file", True, log["file"].endswith(log["name"].lower()))
    grand = sum((n["out"] + n["inn"] for n in nodes.values()), Fraction(0))
    check(name, "node count", len(order), len(doc["nodes"]))
    rows = page[7:7 + len(order)]
    for i, (node_id, got) in enumerate(zip(order, doc["nodes"])):
        n = nodes[node_id]
        want = {"id": glyphs(node_id), "label": glyphs(node_id[-5:]),
                "lastTransfer": iso(n["last"]), "lastTransferKey": n["last"],
                "completed": n["completed"], "failed": n["failed"],
                "out": number(n["out"]), "in": number(n["inn"]),
                "total": number(n["out"] + n["inn"]),
                "share": share(n["out"] + n["inn"], grand), "row": rows[i]}
        check(name, f"node {i + 1}", want, got)
    check(name, "total", {
        "nodes": len(order),
        "completed": sum(n["completed"] for n in nodes.values()),
        "failed": sum(n["failed"] for n in nodes.values()),
        "out": number(sum((n["out"] for n in nodes.values()), Fraction(0))),
        "in": number(sum((n["inn"] for n in nodes.values()), Fraction(0))),
        "total": number(grand), "row": page[8 + len(order)]}, doc["total"])
    # The CSV: RFC 4180 as Python's csv module reads (and writes) it.
    check(name, "CSV line ends", True,
          raw.endswith("\r\n") and "\n" not in raw.replace("\r\n", ""))
    records = list(csv.reader(io.StringIO(raw, newline=""), strict=True))
    check(name, "CSV header", ["node", "label", "last_transfer", "completed",
                               "failed", "out", "in", "total", "share"],
          records[0])
    for node, record in zip(doc["nodes"], records[1:]):
        s = node["share"]
        check(name, "CSV record", [
            node["id"], node["label"], node["lastTransfer"] or "",
            str(node["completed"]), str(node["failed"]),
            json.dumps(node["out"]), json.dumps(node["in"]),
            json.dumps(node["total"]), "" if s is None else f"{s:.2f}"],
            record)
    check(name, "CSV records", len(order) + 1, len(records))


many = [("link", "08-01-93")] + \
    [(T, b"BIG", "4000", "16777216") for _ in range(300)] + \
    [(T, b"BIG", "5000000000", "3000000000") for _ in range(3)]
CASES = [
    ("a node with a 20-character identifier",
     [[("link", "08-01-93"), (T, b"1:100/200.1234567890", "1200", "800"),
       ("done",)]], ()),
    ("two identifiers alike in their last five characters",
     [[("link", "08-01-93"), (T, b"1:100/200", "10", "20"),
       (T, b"2:100/200", "30", "40"), ("fail", b"2:100/200"), ("done",)]],
     ()),
    ("amounts past 2^24 and 2^32", [many + [("done",)]], ()),
    ("a fraction", [[("link", "08-01-93"), (T, b"FRAC", "0.5", "0.25"),
                     (T, b"FRAC", "3", "1.5"), ("done",)]], ()),
    ("years 00 to 09", [[("link", "01-02-00"), (T, b"A", "5", "5"),
                         ("link", "12-31-09"), (T, b"B", "7", "1"),
                         ("done",)]], ()),
    ("a 99-to-00 wrap", [[("link", "12-31-99"), (T, b"A", "1", "1"),
                          ("done",)], [("link", "01-01-00"),
                                       (T, b"A", "2", "2"), ("done",)]], ()),
    ("a run with no node", [[("link", "08-01-93"), ("done",)]], ()),
    ("only failures", [[("link", "08-01-93"), ("fail", b"LOST"),
                        ("done",)]], ()),
    ("a missing log", [[("link", "08-01-93"), (T, b"A", "1", "2"),
                        ("done",)]], ("nope.log",), 3),
    ("bytes 80h-FFh and control bytes",
     [[("link", "08-01-93"), (T, b"CAF\x82 \x81\xe1\xff", "9", "1"),
       (T, b"\x01\x07\x1b[31m", "1", "1"), (T, b"<SCRIPT>\"Q\",", "2", "2"),
       ("done",)]], ()),
]
for name, logs, missing, *status in CASES:
    check_case(name, logs, missing, *(status or [0]))

# The example hub: its JSON against its page, its CSV read back.
with tempfile.TemporaryDirectory() as directory:
    shutil.copytree(EXAMPLE, directory, dirs_exist_ok=True)
    done = run(directory, "-o", "x.JSON", "--output=x.htm")
    check("example", "status", 0, done.returncode)
    with open(os.path.join(directory, "x.JSON"), encoding="utf-8") as f:
        doc = json.load(f)
    with open(os.path.join(directory, "TALMERO.txt"), "rb") as f:
        page = f.read().decode("cp437").split("\r\n")
    check("example", "rows", page[7:28], [n["row"] for n in doc["nodes"]])
    check("example", "total row", page[29], doc["total"]["row"])
    check("example", "total", 16084069, doc["total"]["total"])
    check("example", "html", True,
          os.path.getsize(os.path.join(directory, "x.htm")) > 0)
    # -o - gives on standard output what the file holds, and no console.
    for form, name in (("json", "x.JSON"), ("html", "x.htm")):
        done = run(directory, "-o", "-", "--format", form)
        with open(os.path.join(directory, name), "rb") as f:
            check("example", f"-o - --format {form}", f.read(), done.stdout)
        check("example", "-o -: no word on standard error", b"", done.stderr)
    done = run(directory, "--format=csv", "-q", "-o", "-")
    check("example", "-o - csv", True,
          done.stdout.startswith(b"node,label,") and done.returncode == 0)
    # Nothing beside the exports is left in the directory.
    check("example", "no file left behind", [],
          [n for n in os.listdir(directory) if n.startswith(".talmero-")])

# A pattern of every file leaves out the exports the run writes, whether
# they are there from the last run or not, and the run's own files.
with tempfile.TemporaryDirectory() as directory:
    write_hub(directory, [[("link", "08-01-93"), (T, b"A", "1", "1"),
                           ("done",)]])
    with open(os.path.join(directory, "TALMERO.cfg"), "wb") as f:
        f.write(b"LOG *\r\n")
    for attempt in ("first", "second"):
        done = run(directory, "-o", "r.json", "-o", "./r.csv")
        check(f"pattern, {attempt} run", "status", 0, done.returncode)
        with open(os.path.join(directory, "r.json"), encoding="utf-8") as f:
            doc = json.load(f)
        check(f"pattern, {attempt} run", "logs", ["L0.LOG"],
              [log["name"] for log in doc["logs"]])

# --quiet: no console, the missed logs and the failure on standard error.
with tempfile.TemporaryDirectory() as directory:
    write_hub(directory, [[("link", "08-01-93"), (T, b"A", "1", "1")]],
              ("week2.log",))
    done = run(directory, "--quiet")
    check("quiet", "console", b"", done.stdout)
    check("quiet", "standard error", b"talmero: WEEK2.LOG: not found\n",
          done.stderr)
    check("quiet", "status", 3, done.returncode)
    os.remove(os.path.join(directory, "TALMERO.cfg"))
    done = run(directory, "-q", "-o", "gone.json")
    check("quiet failure", "console", b"", done.stdout)
    check("quiet failure", "standard error", b"talmero: File not found\n",
          done.stderr)
    check("quiet failure", "status", 1, done.returncode)
    check("quiet failure", "no export", False,
          os.path.exists(os.path.join(directory, "gone.json")))

# An export that cannot be written: the page is whole, status 4, the old
# file as it was, and the others written all the same.
with tempfile.TemporaryDirectory() as directory:
    write_hub(directory, [[("link", "08-01-93"), (T, b"A", "1", "1")]])
    os.mkdir(os.path.join(directory, "ro"))
    with open(os.path.join(directory, "ro", "old.json"), "w") as f:
        f.write("old")
    # Root writes anywhere: the run is made as nobody, who may write in
    # the hub but not in ro/.
    os.chmod(os.path.join(directory, "ro"), 0o555)
    os.chmod(directory, 0o777)
    for entry in ("TALMERO.cfg", "l0.log"):
        os.chmod(os.path.join(directory, entry), 0o644)
    if shutil.which("setpriv"):
        done = run(directory, "-o", "ro/old.json", "-o", "ok.csv",
                   user="65534")
        check("unwritable", "status", 4, done.returncode)
        check("unwritable", "standard error", True, done.stderr.startswith(
            b"talmero: cannot write the export to 'ro/old.json': "))
        with open(os.path.join(directory, "ro", "old.json")) as f:
            check("unwritable", "old file", "old", f.read())
        check("unwritable", "the other export", True,
              os.path.exists(os.path.join(directory, "ok.csv")))

# A log the run may not read (as nobody): "not found" among the logs.
with tempfile.TemporaryDirectory() as directory:
    write_hub(directory, [[("link", "08-01-93"), (T, b"A", "1", "1")],
                          [("link", "08-02-93"), (T, b"B", "2", "2")]])
    os.chmod(directory, 0o777)
    os.chmod(os.path.join(directory, "TALMERO.cfg"), 0o644)
    os.chmod(os.path.join(directory, "l0.log"), 0o644)
    os.chmod(os.path.join(directory, "l1.log"), 0o000)
    if shutil.which("setpriv"):
        done = run(directory, "-q", "-o", "u.json", user="65534")
        check("unreadable", "status", 3, done.returncode)
        check("unreadable", "standard error",
              b"talmero: L1.LOG: not found\n", done.stderr)
        with open(os.path.join(directory, "u.json"), encoding="utf-8") as f:
            doc = json.load(f)
        check("unreadable", "statuses", ["read", "not found"],
              [log["status"] for log in doc["logs"]])
        check("unreadable", "nodes", ["A"], [n["id"] for n in doc["nodes"]])

if failures:
    print("\n".join(failures))
    sys.exit(1)
print(f"ok: {len(CASES)} cases and the option runs")
