#!/usr/bin/env python3
"""The figures of each node in a hub log, worked out here from the log's
lines by the scanner's rules, not by the program: for the test that runs a
year of generated months with a history and checks the December export.

usage: month_figures.py <log>
  prints one JSON object: {"nodes": {id: {"completed", "failed", "out",
  "in", "total"}}, "total": {...}}, each an exact integer sum

It knows the shapes of the generator's lines: whole numbers, a value line
that is 0, -1 or no number for a failure, an in-value after "FOR" or from
the line's third character.
"""
import json
import re
import sys

NUMBER = re.compile(r"\s*([+-]?\d+)")


def value_of(text):
    """The whole number a text begins with (after blanks), 0 for none."""
    match = NUMBER.match(text)
    return int(match.group(1)) if match else 0


def identifier(site):
    """The node identifier of an upper-cased site line."""
    if "UNLISTED" in site:
        rest = site[site.find("(") + 1:]
        rest = rest[rest.find("(") + 1:]
        return rest[:rest.find(")")]
    rest = site.lstrip(" ")[5:]
    rest = rest[rest.find("(") + 1:]
    return rest[:rest.find(")")]


def figures(lines):
    nodes = {}
    i = 0
    while i < len(lines):
        upper = lines[i].upper()
        i += 1
        if "SITE" not in upper or "VERIFIED" not in upper:
            continue
        node = nodes.setdefault(identifier(upper), {
            "completed": 0, "failed": 0, "out": 0, "in": 0})
        record = lines[i:i + 4]
        if len(record) < 1 or value_of(record[0]) <= 0:
            node["failed"] += 1
            i += 1
            continue
        if len(record) < 2 or "RECEIVED" not in record[1].upper():
            node["failed"] += 1
            i += 2
            continue
        if len(record) < 3 or "SENT" not in record[2].upper():
            node["failed"] += 1
            i += 3
            continue
        in_line = record[3].upper()
        at = in_line.find("FOR")
        in_text = in_line[at + 3:] if at >= 0 else in_line[2:]
        node["completed"] += 1
        node["out"] += value_of(record[0])
        node["in"] += value_of(in_text)
        i += 4
    total = {"nodes": len(nodes), "completed": 0, "failed": 0, "out": 0,
             "in": 0}
    for node in nodes.values():
        node["total"] = node["out"] + node["in"]
        for field in ("completed", "failed", "out", "in"):
            total[field] += node[field]
    total["total"] = total["out"] + total["in"]
    return {"nodes": nodes, "total": total}


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        text = f.read().decode("latin-1")
    lines = text.split("\r\n")
    if lines and lines[-1] == "":
        lines.pop()
    json.dump(figures(lines), sys.stdout, indent=1, sort_keys=True)
    print()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
