#!/usr/bin/env python3
"""The table of docs/optimal.md from bench/optimum_comparison.sh's files in OUT:
each method's mean percentage above the optimum over the J30 projects, and how
many projects it brings within 0.1 % of it. The optima are OUT/j30.csv's (from
bench/optimum_coverage.sh j30) or, without it, docs/j30-optima.csv's; a
method whose file is missing is left out.

  bench/optimum_comparison.py OUT
"""
import csv
import os
import sys


def rows_of(path):
    if not os.path.exists(path):
        return []
    with open(path, newline="") as f:
        return list(csv.DictReader(line for line in f if not line.startswith("#")))


def name(path):
    return os.path.basename(path)


def optima(folder):
    coverage = os.path.join(folder, "j30.csv")
    if os.path.exists(coverage):
        return {name(r["file"]): float(r["optimal_makespan"])
                for r in rows_of(coverage) if r["optimal_status"] == "ok"}
    published = os.path.join(os.path.dirname(__file__), "..", "docs", "j30-optima.csv")
    return {r["project"] + ".RCP": float(r["optimum"]) for r in rows_of(published)}


def main(folder):
    optimum = optima(folder)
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
        if not values:
            continue
        gaps = [100.0 * (values[f] - optimum[f]) / optimum[f] for f in values if f in optimum]
        within = sum(g <= 0.1 for g in gaps)
        print(f"| {label} | {len(gaps)} | {sum(gaps) / len(gaps):.2f} | {within} |")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
