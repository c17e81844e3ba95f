#!/usr/bin/env python3
"""The table of docs/optimal.md from bench/optimum_comparison.sh's files in OUT:
each method's mean percentage above the optimum over the J30 projects, and how
many projects it brings within 0.1 % of it.

  bench/optimum_comparison.py OUT
"""
import csv
import os
import sys


def rows_of(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def name(path):
    return os.path.basename(path)


def main(folder):
    optimum = {name(r["file"]): float(r["optimal_makespan"])
               for r in rows_of(os.path.join(folder, "j30.csv")) if r["optimal_status"] == "ok"}
    dialogue, random_best = {}, {}
    for r in rows_of(os.path.join(folder, "j30-policies.csv")):
        if r["exact_status"] != "ok":
            continue
        value, f = float(r["exact_makespan"]), name(r["file"])
        if r["policy"] == "0":
            dialogue[f] = value
        else:
            random_best[f] = min(value, random_best.get(f, value))
    methods = [("the dialogue's policy (policy 0, 0.5/0.5)", dialogue),
               ("best of 100 random policies", random_best)]
    for label, file in (("search, 1 s", "j30-search-1s.csv"),
                        ("search, 1,000 evaluations", "j30-search-1000.csv")):
        found = {}
        for r in rows_of(os.path.join(folder, file)):
            if r["exact_status"] == "ok":
                found[name(r["file"])] = float(r["exact_makespan"])
        methods.append((label, found))
    print("| policy | projects | mean % above the optimum | within 0.1 % |")
    print("|---|---:|---:|---:|")
    for label, values in methods:
        gaps = [100.0 * (values[f] - optimum[f]) / optimum[f] for f in values if f in optimum]
        within = sum(g <= 0.1 for g in gaps)
        print(f"| {label} | {len(gaps)} | {sum(gaps) / len(gaps):.2f} | {within} |")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
