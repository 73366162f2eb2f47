#!/usr/bin/env python3
"""Checks a year of months run one by one with --history against figures
worked out from the generated logs themselves (month_figures.py).

usage: check_year.py <year folder> <history folder> <december.json>
                     <december.csv>

The year folder holds <year>-MM/HUB.LOG for the twelve months. Checks that
the history folder holds exactly the twelve months, each kept file with
that month's figures; that December's export compares with November node
by node (the changes exact, the new and the gone nodes), holds the twelve
months for the hub and each node, and that its CSV says the same.
"""
import csv
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import month_figures  # noqa: E402

FIELDS = ("completed", "failed", "out", "in", "total")


def read_log(path):
    with open(path, "rb") as f:
        lines = f.read().decode("latin-1").split("\r\n")
    if lines and lines[-1] == "":
        lines.pop()
    return month_figures.figures(lines)


def check(year_dir, history_dir, december_json, december_csv):
    failures = []
    months = sorted(os.listdir(year_dir))
    truth = {m: read_log(os.path.join(year_dir, m, "HUB.LOG")) for m in months}
    kept = sorted(os.listdir(history_dir))
    expected = [m + ".json" for m in months]
    print(f"kept: {kept}")
    if kept != expected or len(kept) != 12:
        failures.append(f"the history holds {kept}, not {expected}")
    for month in months:
        with open(os.path.join(history_dir, month + ".json")) as f:
            document = json.load(f)
        if "previous" in document or "months" in document:
            failures.append(f"{month}: the kept month holds a comparison")
        figures = {n["id"]: n for n in document["nodes"]}
        if set(figures) != set(truth[month]["nodes"]):
            failures.append(f"{month}: nodes {sorted(figures)}, not "
                            f"{sorted(truth[month]['nodes'])}")
            continue
        for node, want in truth[month]["nodes"].items():
            for field in FIELDS:
                if figures[node][field] != want[field]:
                    failures.append(f"{month} {node} {field}: "
                                    f"{figures[node][field]}, not {want[field]}")

    with open(december_json) as f:
        december = json.load(f)
    now = truth[months[-1]]["nodes"]
    then = truth[months[-2]]["nodes"]
    if december["previous"]["file"] != months[-2] + ".json":
        failures.append(f"compared with {december['previous']['file']}")
    new = changed = 0
    for node in december["nodes"]:
        node_id = node["id"]
        if node_id not in then:
            new += 1
            if node["new"] is not True or node["change"] is not None:
                failures.append(f"{node_id} is new, not {node['change']}")
            continue
        changed += 1
        if node["new"] is not False:
            failures.append(f"{node_id} is marked new")
        for field in FIELDS:
            want = now[node_id][field] - then[node_id][field]
            if node["change"][field] != want:
                failures.append(f"{node_id} change of {field}: "
                                f"{node['change'][field]}, not {want}")
    gone = [g["id"] for g in december["gone"]]
    want_gone = sorted(set(then) - set(now))
    if sorted(gone) != want_gone:
        failures.append(f"gone {gone}, not {want_gone}")
    for g in december["gone"]:
        for field in FIELDS:
            if g[field] != then[g["id"]][field]:
                failures.append(f"gone {g['id']} {field}: {g[field]}")
    print(f"December: {changed} nodes compared, {new} new, "
          f"{len(gone)} gone {gone}")
    if new == 0 or not gone:
        failures.append("the year should have new and gone nodes in December")

    hub_months = december["months"]
    if [m["month"] for m in hub_months] != months:
        failures.append(f"months {[m['month'] for m in hub_months]}")
    for entry in hub_months:
        want = truth[entry["month"]]["total"]
        for field in FIELDS + ("nodes",):
            if entry[field] != want[field]:
                failures.append(f"month {entry['month']} {field}: "
                                f"{entry[field]}, not {want[field]}")
    for node in december["nodes"]:
        series = [None if n is None else n["total"] for n in node["months"]]
        want = [truth[m]["nodes"].get(node["id"], {}).get("total")
                for m in months]
        if series != want:
            failures.append(f"{node['id']} months {series}, not {want}")

    with open(december_csv, newline="", encoding="utf-8") as f:
        records = list(csv.DictReader(f))
    status = {r["node"]: r["status"] for r in records}
    for node in december["nodes"]:
        node_id = node["id"]
        if node_id not in then:
            want = "new"
        else:
            change = now[node_id]["total"] - then[node_id]["total"]
            want = "up" if change > 0 else "down" if change < 0 else "same"
            record = next(r for r in records if r["node"] == node_id)
            if int(record["change_total"]) != change or \
                    int(record["previous_total"]) != then[node_id]["total"]:
                failures.append(f"CSV {node_id}: {record}")
        if status.get(node_id) != want:
            failures.append(f"CSV {node_id} status {status.get(node_id)}")
    csv_gone = [r["node"] for r in records if r["status"] == "gone"]
    if sorted(csv_gone) != want_gone or records[-len(csv_gone):] != \
            [r for r in records if r["status"] == "gone"]:
        failures.append(f"CSV gone records {csv_gone}")
    return failures


def main(argv):
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    failures = check(*argv[1:])
    for failure in failures[:40]:
        print(f"FAIL: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
