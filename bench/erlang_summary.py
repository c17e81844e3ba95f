#!/usr/bin/env python3
"""The Erlang table of docs/durations.md from bench/erlang_coverage.sh's result files.

    bench/erlang_summary.py OUT

Per result file found in OUT (j30-exp, j30-erlang2, j30-erlang3, j60-...): the
rows, how many exact chains finished (ok or stall), overflowed or were too
large, the time of the finished ones (total, median, largest) and the
largest chain finished (states in all, its largest level, bytes).
"""
import csv
import os
import statistics
import sys

SECTIONS = [f"{s}-{law}" for s in ("j30", "j60") for law in ("exp", "erlang2", "erlang3")]


def rows_of(path):
    with open(path) as f:
        lines = (line for line in f if not line.startswith("#"))
        return [r for r in csv.DictReader(lines) if r["status"] == "ok"]


def name(row):
    return os.path.basename(row["file"]).rsplit(".", 1)[0]


def summary_line(section, rows):
    finished = [r for r in rows if r["exact_status"] in ("ok", "stall")]
    count = lambda status: sum(r["exact_status"] == status for r in rows)
    seconds = [float(r["exact_seconds"]) for r in finished]
    cells = [section, str(len(rows)), str(len(finished)), str(count("overflow")),
             str(count("too-large"))]
    if finished:
        big = max(finished, key=lambda r: int(r["exact_states"]))
        cells += [f"{sum(seconds):.4g}", f"{statistics.median(seconds):.3g}", f"{max(seconds):.4g}",
                  f"{name(big)}: {int(big['exact_states']):,} states, largest level "
                  f"{int(big['exact_largest_level']):,}, {int(big['exact_bytes']) / 1e9:.2f} GB"]
    else:
        cells += ["—"] * 4
    print("| " + " | ".join(cells) + " |")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "build/erlang-coverage"
    print("| result file | policies | finished | overflow | too-large | total s | median s | "
          "largest s | largest chain finished |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---|")
    for section in SECTIONS:
        path = os.path.join(out, section + ".csv")
        if os.path.exists(path):
            summary_line(section, rows_of(path))


if __name__ == "__main__":
    main()
