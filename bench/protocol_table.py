"""The protocol's table from its result files (bench/search_protocol.sh).

protocol_table.py OUT SET...: per set, every configuration's mean % above the
critical-path length over its ok rows; then the configurations side by side
on the files that all of them ran.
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


def line(set_name, path, rows):
    cls, method, budget = configuration(set_name, path)
    mean = lambda key: sum(float(r[key]) for r in rows) / len(rows)
    return (f"| {set_name} | {cls} | {method} | {budget} | {len(rows)} | "
            f"{mean('schedules'):.0f} | {mean('search_seconds'):.3f} | {mean('gap_cp'):.2f} |")


def main():
    out, sets = sys.argv[1], sys.argv[2:]
    header = ("| set | class | method | budget | projects | schedules/project | "
              "search s/project | % above CP |\n|---|---|---|---|---:|---:|---:|---:|")
    tables = {s: {p: rows_of(p) for p in sorted(glob.glob(f"{out}/{s}-*.csv"))} for s in sets}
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


if __name__ == "__main__":
    main()
