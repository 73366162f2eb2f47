#!/usr/bin/env python3
"""Checks what headless Chromium made of an HTML page of a run.

usage: check_page.py dom <document.json> <dom.html>
         the rendered DOM holds one table row and one bar of each chart per
         node of the document, each row headed by the node's identifier as
         text, in the document's order, and nothing that would fetch or run
         anything; for a compared document also one change cell and one
         pair of bars per node and a row per gone node, and with months one
         sparkline per node
       check_page.py net <net-log.json> <least>
         the page itself asked for at least <least> resources over the
         network (0: for none); the browser's own background requests,
         which no page starts, are left aside

Prints what it found and exits 1 when a check fails.
"""
import html.parser
import json
import sys

# Attributes through which an element fetches, links or runs something.
FETCHING = {"src", "srcset", "href", "xlink:href", "action", "formaction",
            "data", "poster", "background", "ping", "manifest", "codebase"}

# The elements of HTML that have no end tag.
VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link",
        "meta", "source", "track", "wbr"}


class Dom(html.parser.HTMLParser):
    """The parts of the page the checks look at."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []          # (tag, id, classes) of the open elements
        self.node_rows = 0
        self.row_headers = []    # the text of each node row's header cell
        self.bars = {}           # figure id -> number of bars in it
        self.share_bars = 0
        self.headings = 0
        self.logs = []           # whether each log row is marked missing
        self.change_cells = 0    # change cells in the node rows
        self.sparklines = 0      # sparklines in the node rows
        self.gone_rows = []      # the header text of each gone node's row
        self.problems = []
        self.text_target = None

    def within(self, tag, element_id=None):
        return any(t == tag and (element_id is None or i == element_id)
                   for t, i, _ in self.stack)

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        classes = set((attrs.get("class") or "").split())
        for name, value in attrs.items():
            if name in FETCHING and not (value or "").startswith("#"):
                self.problems.append(f"<{tag} {name}={value!r}>")
            if name.startswith("on"):
                self.problems.append(f"<{tag} {name}> runs script")
        if tag in ("script", "iframe", "object", "embed", "link", "base"):
            self.problems.append(f"a <{tag}> element")
        if tag == "h1":
            self.headings += 1
        if tag == "tr" and "log" in classes and self.within("table", "logs"):
            self.logs.append("missing" in classes)
        if tag == "tr" and "node" in classes and self.within("table", "nodes"):
            self.node_rows += 1
        in_node_row = any(t == "tr" and "node" in c
                          for t, _, c in self.stack) and \
            self.within("table", "nodes")
        if tag == "td" and "change" in classes and in_node_row:
            self.change_cells += 1
        if tag == "svg" and "spark" in classes and in_node_row:
            self.sparklines += 1
        if tag == "tr" and "gone" in classes and self.within("table", "gone"):
            self.gone_rows.append(None)
        if tag == "th" and self.stack and ("node" in self.stack[-1][2] or
                                           "gone" in self.stack[-1][2]):
            self.text_target = []
        if tag == "svg" and ("bar" in classes or "pair" in classes):
            figure = next((i for t, i, _ in reversed(self.stack)
                           if t == "figure"), None)
            self.bars[figure] = self.bars.get(figure, 0) + 1
        if tag == "svg" and "share-bar" in classes:
            self.share_bars += 1
        if tag not in VOID:
            self.stack.append((tag, attrs.get("id"), classes))

    def handle_endtag(self, tag):
        if tag == "th" and self.text_target is not None:
            text = "".join(self.text_target)
            if self.gone_rows and self.gone_rows[-1] is None:
                self.gone_rows[-1] = text
            else:
                self.row_headers.append(text)
            self.text_target = None
        # An end tag closes its element and any left open inside it; one
        # without an open element is ignored, as a browser does.
        if all(t != tag for t, _, _ in self.stack):
            return
        while self.stack.pop()[0] != tag:
            pass

    def handle_data(self, data):
        if self.text_target is not None:
            self.text_target.append(data)


def shown(text):
    """`text` as the page shows it: control characters as their pictures
    (ESC as U+241B, DEL as U+2421), C1 controls as U+FFFD."""
    out = []
    for c in text:
        code = ord(c)
        if code < 0x20:
            out.append(chr(0x2400 + code))
        elif code == 0x7F:
            out.append("\u2421")
        elif 0x80 <= code < 0xA0:
            out.append("\ufffd")
        else:
            out.append(c)
    return "".join(out)


def check_dom(document_path, dom_path):
    with open(document_path, encoding="utf-8") as f:
        document = json.load(f)
    with open(dom_path, encoding="utf-8") as f:
        dom_text = f.read()
    dom = Dom()
    dom.feed(dom_text)
    dom.close()
    ids = [shown(node["id"]) for node in document["nodes"]]
    failures = list(dom.problems)
    found = {
        "node rows": dom.node_rows,
        "amount bars": dom.bars.get("amounts", 0),
        "transfer bars": dom.bars.get("transfers", 0),
        "share bars": dom.share_bars,
    }
    if "previous" in document:
        found["change cells"] = dom.change_cells
        found["pairs of bars"] = dom.bars.get("against", 0)
        gone = [shown(node["id"]) for node in document["gone"]]
        print(f"gone rows: {dom.gone_rows} (expected: {gone})")
        if dom.gone_rows != gone:
            failures.append(f"the gone rows name {dom.gone_rows}, not {gone}")
    if "months" in document:
        found["sparklines"] = dom.sparklines
    for what, count in found.items():
        print(f"{what}: {count} (nodes: {len(ids)})")
        if count != len(ids):
            failures.append(f"{count} {what} for {len(ids)} nodes")
    if dom.headings != 1:
        failures.append(f"{dom.headings} <h1> elements, not the banner's one")
    missing = [log["status"] != "read" for log in document["logs"]]
    print(f"logs marked missing: {dom.logs} (expected: {missing})")
    if dom.logs != missing:
        failures.append(f"logs marked missing {dom.logs}, not {missing}")
    if dom.row_headers != ids:
        failures.append(f"the rows name {dom.row_headers}, not {ids}")
    return failures


def check_net(log_path, least):
    with open(log_path, encoding="utf-8") as f:
        log = json.load(f)
    types = {number: name
             for name, number in log["constants"]["logEventTypes"].items()}
    asked = []
    for event in log["events"]:
        params = event.get("params") or {}
        if types.get(event["type"]) != "URL_REQUEST_START_JOB":
            continue
        if "url" not in params:
            continue
        # A page's request carries the page's origin ("null" for a file);
        # the browser's own ones carry none.
        if params.get("initiator", "not an origin") == "not an origin" and \
                "file://" not in params.get("network_isolation_key", ""):
            continue
        asked.append(params["url"])
    print(f"requests of the page: {len(asked)} {asked}")
    if least == 0:
        return [f"the page asked for {url}" for url in asked]
    if len(asked) < least:
        return [f"the page asked for {len(asked)} resources, not {least}"]
    return []


def main(argv):
    if len(argv) == 4 and argv[1] == "dom":
        failures = check_dom(argv[2], argv[3])
    elif len(argv) == 4 and argv[1] == "net":
        failures = check_net(argv[2], int(argv[3]))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for failure in failures:
        print(f"FAIL: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
