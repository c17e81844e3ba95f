#!/usr/bin/env python3
"""Summaries of bench/optimum_coverage.sh's result files for docs/optimal.md.

  bench/optimum_summary.py OUT            the table of every section in OUT
  bench/optimum_summary.py --optima FILE  the J30 optima (project, optimum, SD, states) as CSV
"""
import csv
import os
import re
import sys


def rows_of(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(line for line in f if not line.startswith("#")))


def number(path):
    return int(re.search(r"_(\d+)\.", os.path.basename(path)).group(1))


def measured(path):
    figures = {}
    if not os.path.exists(path):
        return figures
    for line in open(path):
        key, _, value = line.strip().partition(": ")
        figures[key] = value
    return figures


def seconds_of(clock):
    parts = [float(p) for p in clock.split(":")]
    return sum(p * 60 ** i for i, p in enumerate(reversed(parts)))


def summary(folder, section):
    rows = rows_of(os.path.join(folder, section + ".csv"))
    time = measured(os.path.join(folder, section + ".time"))
    ok = [r for r in rows if r["optimal_status"] == "ok"]
    print(f"## {section}: {len(ok)} of {len(rows)} ok")
    if time:
        cpu = float(time["User time (seconds)"]) + float(time["System time (seconds)"])
        wall = seconds_of(time["Elapsed (wall clock) time (h:mm:ss or m:ss)"])
        rss = int(time["Maximum resident set size (kbytes)"]) / 1e6
        print(f"wall {wall:.1f} s, CPU {cpu:.1f} s, peak resident {rss:.2f} GB")
    statuses = {}
    for r in rows:
        statuses[r["optimal_status"]] = statuses.get(r["optimal_status"], 0) + 1
    print("statuses:", ", ".join(f"{k} {v}" for k, v in sorted(statuses.items())))
    if ok:
        secs = sorted(float(r["optimal_seconds"]) for r in ok)
        print(f"seconds per project: median {secs[len(secs) // 2]:.3f}, largest {secs[-1]:.2f}, "
              f"sum {sum(secs):.1f}")
        big = sorted(ok, key=lambda r: int(r["optimal_states"]))[-5:]
        for r in reversed(big):
            print(f"  {os.path.basename(r['file'])}: {int(r['optimal_states']):,} states, largest "
                  f"level {int(r['optimal_largest_level']):,}, {int(r['optimal_bytes']) / 1e9:.3f} "
                  f"GB, {float(r['optimal_seconds']):.2f} s")
    classes = {}
    for r in rows:
        c = (number(r["file"]) - 1) // 10 + 1
        done, total = classes.get(c, (0, 0))
        classes[c] = (done + (r["optimal_status"] == "ok"), total + 1)
    print("ok per parameter class (files 10 c - 9 to 10 c):",
          " ".join(f"{c}:{d}/{t}" for c, (d, t) in sorted(classes.items())))
    print()


def optima(path):
    rows = sorted(rows_of(path), key=lambda r: number(r["file"]))
    out = csv.writer(sys.stdout, lineterminator="\n")
    out.writerow(["project", "optimum", "sd", "states"])
    for r in rows:
        if r["optimal_status"] == "ok":
            out.writerow([os.path.basename(r["file"]).split(".")[0], r["optimal_makespan"],
                          r["optimal_sd"], r["optimal_states"]])


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--optima":
        optima(sys.argv[2])
    elif len(sys.argv) == 2:
        for section in ("j30", "j60"):
            if os.path.exists(os.path.join(sys.argv[1], section + ".csv")):
                summary(sys.argv[1], section)
    else:
        sys.exit(__doc__)
