#!/usr/bin/env python3
"""The averages of bench/search_results.sh's result files of one set, as the
markdown tables of docs/search.md.

    bench/search_summary.py OUT SET

Per configuration: the rows, the mean evaluations and schedules of the search,
its mean time per project, and the mean percentage above the critical-path
length and above the ample-resources bound (over the rows where the bound
fits), of the exact mean where the chain fits, else of the simulated mean
(1,000,000 new runs). Policy 0 at 0.5/0.5 comes from the baseline columns.
Where some configurations ran on a subset, all of them again on its projects.
Then pairs of configurations project by project: the mean difference of the
percentages above the critical-path length and how often each is lower.
"""
import csv
import os
import sys

CONFIGURATIONS = [
    ("random", "best of 100 random policies"),
    ("sim5000", "search, simulated fitness, 5,000 schedules"),
    ("sim25000", "search, simulated fitness, 25,000 schedules"),
    ("exact-equal", "search, exact fitness, the time of the 25,000 schedules"),
    ("sim1s", "search, simulated fitness, 1 s"),
    ("sim1s-m1000", "search, simulated fitness, 1 s, 1,000 runs per evaluation"),
    ("exact1s", "search, exact fitness, 1 s"),
    ("exact1000", "search, exact fitness, 1,000 evaluations"),
    ("sim-equal1000", "search, simulated fitness, the time of the 1,000 evaluations"),
    ("sim-equal1000-m1000",
     "search, simulated fitness, the time of the 1,000 evaluations, 1,000 runs per evaluation"),
]
PAIRS = [
    ("sim25000", "random"),
    ("sim1s-m1000", "sim1s"),
    ("exact1000", "random"),
    ("exact1000", "sim25000"),
    ("exact-equal", "sim25000"),
    ("exact1s", "sim1s"),
    ("exact1s", "sim1s-m1000"),
    ("exact1000", "sim-equal1000"),
    ("exact1000", "sim-equal1000-m1000"),
]


def number(text):
    return float(text) if text not in ("", "nan", "inf", "-inf") else None


def rows_of(path):
    with open(path) as f:
        return {r["file"]: r for r in csv.DictReader(line for line in f if not line.startswith("#")) if r["status"] == "ok"}


def mean(values):
    values = [v for v in values if v is not None]
    return (sum(values) / len(values), len(values)) if values else (None, 0)


def cell(value, digits=2):
    return "—" if value is None else f"{value:.{digits}f}"


def line(name, rows, prefix=""):
    cp, n = mean(number(r[prefix + "gap_cp"]) for r in rows.values())
    bound, bounded = mean(number(r[prefix + "gap_pert"]) for r in rows.values())
    if prefix:
        evaluations = schedules = seconds = None
        fitness = "—"
    else:
        evaluations, _ = mean(number(r["evaluations"]) for r in rows.values())
        schedules, _ = mean(number(r["schedules"]) for r in rows.values())
        seconds, _ = mean(number(r["search_seconds"]) for r in rows.values())
        fitness = "/".join(sorted({r["fitness"] for r in rows.values()}))
    print(f"| {name} | {n} | {fitness} | {cell(evaluations, 0)} | {cell(schedules, 0)} | "
          f"{cell(seconds, 3)} | {cell(cp)} | {cell(bound)} ({bounded}) |")


def compare(first, second, a, b):
    common = sorted(set(a) & set(b))
    differences = []
    lower = higher = 0
    for file in common:
        x, y = number(a[file]["gap_cp"]), number(b[file]["gap_cp"])
        if x is None or y is None:
            continue
        differences.append(x - y)
        lower += x < y - 1e-9
        higher += x > y + 1e-9
    average, n = mean(differences)
    print(f"| {first} − {second} | {n} | {cell(average, 3)} | {lower} | {n - lower - higher} | "
          f"{higher} |")


def main():
    out, set_name = sys.argv[1], sys.argv[2]
    found = {}
    for key, _ in CONFIGURATIONS:
        path = os.path.join(out, f"{set_name}-{key}.csv")
        if os.path.exists(path):
            found[key] = rows_of(path)
    if not found:
        print(f"no result files of {set_name} in {out}")
        return
    print("| configuration | projects | fitness | evaluations | schedules | search s/project "
          "| % above CP | % above bound (projects) |")
    print("|---|---:|---|---:|---:|---:|---:|---:|")
    line("policy 0 at 0.5/0.5", next(iter(found.values())), "baseline_")
    for key, name in CONFIGURATIONS:
        if key in found:
            line(name, found[key])
    # Configurations run on a subset (STEP=k): every one again on its files.
    least = min(found.values(), key=len)
    if len(least) < max(len(rows) for rows in found.values()):
        print()
        print(f"On the {len(least)} projects that every configuration ran:")
        print()
        print("| configuration | projects | fitness | evaluations | schedules "
              "| search s/project | % above CP | % above bound (projects) |")
        print("|---|---:|---|---:|---:|---:|---:|---:|")
        only = lambda rows: {f: r for f, r in rows.items() if f in least}
        line("policy 0 at 0.5/0.5", only(next(iter(found.values()))), "baseline_")
        for key, name in CONFIGURATIONS:
            if key in found:
                line(name, only(found[key]))
    print()
    print("| pair (first − second) | projects | mean difference, points above CP "
          "| first lower | equal | second lower |")
    print("|---|---:|---:|---:|---:|---:|")
    for first, second in PAIRS:
        if first in found and second in found:
            compare(first, second, found[first], found[second])


if __name__ == "__main__":
    main()
