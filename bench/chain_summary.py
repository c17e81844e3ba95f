#!/usr/bin/env python3
"""The tables of docs/exact-chain.md from bench/chain_coverage.sh's result files.

    bench/chain_summary.py OUT

Per result file found in OUT (j30-pairs0.5, j30-pairs0, j60-exact, j90-merged,
j90-exact, j120-merged, j120-exact): the rows, how many chains finished
(ok or stall), overflowed or were too large, the time of the finished ones
(median, largest), the largest chain finished (states in all, its largest
level, bytes) and its bytes per state of its largest level; then per file
that did not finish, the level it reached.
"""
import csv
import os
import statistics
import sys

SECTIONS = ["j30-pairs0.5", "j30-pairs0", "j60-exact", "j90-merged", "j90-exact",
            "j120-merged", "j120-exact"]


def rows_of(path):
    with open(path) as f:
        return [r for r in csv.DictReader(line for line in f if not line.startswith("#")) if r["status"] == "ok"]


def evaluator(section):
    return "merged" if section.endswith("merged") else "exact"


def name(row):
    return os.path.basename(row["file"]).rsplit(".", 1)[0]


def summary_line(section, rows):
    e = evaluator(section)
    finished = [r for r in rows if r[e + "_status"] in ("ok", "stall")]
    count = lambda status: sum(r[e + "_status"] == status for r in rows)
    seconds = [float(r[e + "_seconds"]) for r in finished]
    cells = [section, str(len(rows)), str(len(finished)), str(count("overflow")),
             str(count("too-large"))]
    if finished:
        cells += [f"{statistics.median(seconds):.3g}", f"{max(seconds):.4g}"]
    else:
        cells += ["—", "—"]
    if finished and e == "exact":
        big = max(finished, key=lambda r: int(r["exact_states"]))
        # Below a million states the fixed pages and indexes dominate.
        per_state = int(big["exact_bytes"]) / int(big["exact_largest_level"])
        per_state = f"{per_state:.0f}" if int(big["exact_largest_level"]) >= 1000000 else "—"
        cells += [f"{name(big)}: {int(big['exact_states']):,} states, largest level "
                  f"{int(big['exact_largest_level']):,}, {int(big['exact_bytes']) / 1e9:.2f} GB",
                  per_state]
    elif finished:
        big = max(finished, key=lambda r: int(r["merged_largest_level"]))
        cells += [f"{name(big)}: largest level {int(big['merged_largest_level']):,}", "—"]
    else:
        cells += ["—", "—"]
    print("| " + " | ".join(cells) + " |")


def unfinished(section, rows):
    e = evaluator(section)
    left = [r for r in rows if r[e + "_status"] not in ("ok", "stall")]
    if not left:
        return
    parts = [f"{name(r)} {r[e + '_status']} at level {r[e + '_levels']} "
             f"(largest {int(r[e + '_largest_level'] or 0):,})" for r in left]
    print(f"- {section}, not finished: " + "; ".join(parts) + ".")


def main():
    out = sys.argv[1]
    found = [(s, rows_of(os.path.join(out, s + ".csv"))) for s in SECTIONS
             if os.path.exists(os.path.join(out, s + ".csv"))]
    print("| result file | policies | finished | overflow | too-large | median s | largest s "
          "| largest chain finished | bytes per state of its largest level |")
    print("|---|---:|---:|---:|---:|---:|---:|---|---:|")
    for section, rows in found:
        summary_line(section, rows)
    print()
    for section, rows in found:
        unfinished(section, rows)


if __name__ == "__main__":
    main()
