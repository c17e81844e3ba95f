"""The protocol's table from its result files (bench/search_protocol.sh).

protocol_table.py OUT SET...: per set, every configuration's mean % above the
critical-path length over its ok rows; then the configurations side by side
on the files that all of them ran; then each configuration against the
genetic search of class ss at 25,000 schedules, file by file.
"""
import csv
import glob
import os
import sys


def rows_of(path):
    with open(path) as f:
        lines = [line for line in f if not line.startswith("#")]
    return {r["file"]: r for r in csv.DictReader(lines) if r["status"] == "ok" and r["gap_cp"]}


def configuration(set_name, path):
    name = os.path.basename(path)[len(set_name) + 1:-4]
    parts = name.split("-", 2)
    return parts if len(parts) == 3 else [name, "", ""]


def order(set_name):
    """Class, method, then the budgets by size (a time limit last)."""
    def key(path):
        cls, method, budget = configuration(set_name, path)
        return (cls, method, (0, int(budget)) if budget.isdigit() else (1, budget))
    return key


def line(set_name, path, rows):
    cls, method, budget = configuration(set_name, path)
    mean = lambda key: sum(float(r[key]) for r in rows) / len(rows)
    return (f"| {set_name} | {cls} | {method} | {budget} | {len(rows)} | "
            f"{mean('schedules'):.0f} | {mean('search_seconds'):.3f} | {mean('gap_cp'):.2f} |")


def main():
    out, sets = sys.argv[1], sys.argv[2:]
    header = ("| set | class | method | budget | projects | schedules/project | "
              "search s/project | % above CP |\n|---|---|---|---|---:|---:|---:|---:|")
    tables = {s: {p: rows_of(p) for p in sorted(glob.glob(f"{out}/{s}-*.csv"), key=order(s))}
              for s in sets}
    print(header)
    for s, files in tables.items():
        for path, rows in files.items():
            if rows:
                print(line(s, path, list(rows.values())))
    print("\nOn the files that every configuration of the set ran:\n")
    print(header)
    for s, files in tables.items():
        present = [set(rows) for rows in files.values() if rows]
        common = set.intersection(*present) if present else set()
        for path, rows in files.items():
            if rows and common:
                print(line(s, path, [rows[f] for f in sorted(common)]))
    print("\nAgainst ss-genetic-25000 on the files both ran (points above CP, the other minus it):\n")
    print("| set | configuration | projects | mean difference | genetic lower | equal | other lower |")
    print("|---|---|---:|---:|---:|---:|---:|")
    for s, files in tables.items():
        base = files.get(f"{out}/{s}-ss-genetic-25000.csv")
        if not base:
            continue
        for path, rows in files.items():
            common = sorted(set(rows) & set(base))
            if path.endswith("-ss-genetic-25000.csv") or not common:
                continue
            diffs = [float(rows[f]["gap_cp"]) - float(base[f]["gap_cp"]) for f in common]
            name = os.path.basename(path)[len(s) + 1:-4]
            print(f"| {s} | {name} | {len(common)} | {sum(diffs) / len(diffs):+.3f} | "
                  f"{sum(d > 0 for d in diffs)} | {sum(d == 0 for d in diffs)} | "
                  f"{sum(d < 0 for d in diffs)} |")


if __name__ == "__main__":
    main()
