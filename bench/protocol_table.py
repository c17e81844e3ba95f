"""The protocol's table from its result files (bench/search_protocol.sh).

protocol_table.py OUT SET...: per set, every configuration's mean % above the
critical-path length over its ok rows; then the configurations side by side
on the files that all of them ran; then each configuration against the
genetic search of class ss at 25,000 schedules under the same duration law,
file by file; where several laws ran, the laws side by side per set, class,
method and budget (the literature's table).
"""
import csv
import glob
import os
import sys


def rows_of(path):
    with open(path) as f:
        lines = [line for line in f if not line.startswith("#")]
    return {r["file"]: r for r in csv.DictReader(lines) if r["status"] == "ok" and r["gap_cp"]}


LAWS = ["u1", "u2", "exp", "b1", "b2"]


def configuration(set_name, path):
    """Class, method, budget and law of a result file SET-CLASS-METHOD-BUDGET[-LAW]; the
    budget may name its runs per evaluation (250000-m40) or a time limit (60s-m1000)."""
    name = os.path.basename(path)[len(set_name) + 1:-4]
    parts = name.split("-")
    if len(parts) < 3:
        return [name, "", "", "exp"]
    law = parts.pop() if len(parts) > 3 and is_law(parts[-1]) else "exp"
    return parts[:2] + ["-".join(parts[2:]), law]


def is_law(text):
    return text in LAWS or ":" in text


def law_order(law):
    return (LAWS.index(law), law) if law in LAWS else (len(LAWS), law)


def order(set_name):
    """Class, method, then the budgets by schedules (a time limit last)."""
    def key(path):
        cls, method, budget, law = configuration(set_name, path)
        schedules, _, count = budget.partition("-m")
        count = int(count) if count.isdigit() else 10
        return (law_order(law), cls, method,
                (0, int(schedules), count) if schedules.isdigit() else (1, 0, count, budget))
    return key


def line(set_name, path, rows):
    cls, method, budget, law = configuration(set_name, path)
    mean = lambda key: sum(float(r[key]) for r in rows) / len(rows)
    return (f"| {set_name} | {cls} | {method} | {budget} | {law} | {len(rows)} | "
            f"{mean('schedules'):.0f} | {mean('search_seconds'):.3f} | {mean('gap_cp'):.2f} |")


def main():
    out, sets = sys.argv[1], sys.argv[2:]
    header = ("| set | class | method | budget | durations | projects | schedules/project | "
              "search s/project | % above CP |\n|---|---|---|---|---|---:|---:|---:|---:|")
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
    print("\nAgainst ss-genetic-25000 under the same law on the files both ran "
          "(points above CP, the other minus it):\n")
    print("| set | configuration | projects | mean difference | genetic lower | equal | other lower |")
    print("|---|---|---:|---:|---:|---:|---:|")
    for s, files in tables.items():
        for path, rows in files.items():
            law = configuration(s, path)[3]
            suffix = "" if law == "exp" else f"-{law}"
            base_path = f"{out}/{s}-ss-genetic-25000{suffix}.csv"
            base = files.get(base_path)
            common = sorted(set(rows) & set(base)) if base else []
            if path == base_path or not common:
                continue
            diffs = [float(rows[f]["gap_cp"]) - float(base[f]["gap_cp"]) for f in common]
            name = os.path.basename(path)[len(s) + 1:-4]
            print(f"| {s} | {name} | {len(common)} | {sum(diffs) / len(diffs):+.3f} | "
                  f"{sum(d > 0 for d in diffs)} | {sum(d == 0 for d in diffs)} | "
                  f"{sum(d < 0 for d in diffs)} |")
    laws_side_by_side(tables)


def laws_side_by_side(tables):
    """Per set, class, method and budget: the mean % above CP under each law."""
    cells, laws = {}, set()
    for s, files in tables.items():
        for path, rows in files.items():
            if rows:
                cls, method, budget, law = configuration(s, path)
                mean = sum(float(r["gap_cp"]) for r in rows.values()) / len(rows)
                cells[(s, cls, method, budget), law] = f"{mean:.2f} ({len(rows)})"
                laws.add(law)
    if len(laws) < 2:
        return
    laws = sorted(laws, key=law_order)
    print("\nThe duration laws side by side (mean % above CP, the projects in brackets):\n")
    print("| set | class | method | budget | " + " | ".join(f"`{law}`" for law in laws) + " |")
    print("|---|---|---|---:|" + "---:|" * len(laws))
    for key in dict.fromkeys(k for k, _ in cells):
        print("| " + " | ".join(key) + " | " +
              " | ".join(cells.get((key, law), "") for law in laws) + " |")


if __name__ == "__main__":
    main()
