#!/usr/bin/env python3
"""The projection of docs/exact-chain.md from bench/chain_growth.sh's rows.

    bench/chain_growth.py OUT [BYTES_PER_STATE]

For each file, each cap of the ladder gives a point: the level that first
held more states than the cap, and the width of the level before it (the
largest the chain stored). With the first level (the initial state) and the
last (every activity finished) both of one state, the logarithm of a level's
width is fitted as l (n - l) (a + b l) over the level l of n, least squares
on the points; its maximum is the projected widest level. The memory a
chain needs is that width times the bytes a state takes at the peak
(default 71, as J90_380 and J120_360 measured), and it fits on M machines of 16 GB
when that is at most M * 16 GB (the ranks share a level's states evenly).
Files that finished under a cap have their measured widest level instead.
"""
import csv
import glob
import math
import os
import re
import sys

GB = 1 << 30
MACHINES = (1, 4, 16)


def rows(path):
    with open(path) as f:
        return list(csv.DictReader(line for line in f if not line.startswith("#")))


def number(path):
    return int(re.findall(r"\d+", os.path.basename(path))[-1])


def points_of(out, section):
    files = {}
    for path in glob.glob(os.path.join(out, f"{section}-exact-*.csv")):
        cap = number(path)
        for r in rows(path):
            entry = files.setdefault(r["file"], {"n": int(r["activities"]) - 2, "points": [], "done": None})
            if r["exact_status"] in ("ok", "stall"):
                entry["done"] = int(r["exact_largest_level"])
            elif r["exact_status"] == "overflow":
                entry["points"].append((cap, int(r["exact_levels"]) - 1, int(r["exact_largest_level"])))
    return files


def fit(n, points):
    """Least squares of ln w = l (n - l) (a + b l): returns (a, b)."""
    sxx = sxy = syy = sx = sy = 0.0
    for _, level, width in points:
        base = level * (n - level)
        u, v, t = base, base * level, math.log(width)
        sxx += u * u; sxy += u * v; syy += v * v; sx += u * t; sy += v * t
    det = sxx * syy - sxy * sxy
    if len(points) < 2 or abs(det) < 1e-300:
        return (sx / sxx, 0.0) if sxx else (0.0, 0.0)
    return (sx * syy - sy * sxy) / det, (sy * sxx - sx * sxy) / det


def peak(n, a, b):
    best = max(range(n + 1), key=lambda l: l * (n - l) * (a + b * l))
    return best, math.exp(best * (n - best) * (a + b * best))


def main():
    out = sys.argv[1]
    per_state = float(sys.argv[2]) if len(sys.argv) > 2 else 71.0
    for section in ("j60", "j90", "j120"):
        files = points_of(out, section)
        if not files:
            continue
        print(f"\n{section.upper()}: {len(files)} files, {per_state} bytes a state at the peak\n")
        print("| file | levels | ladder: level (width) | projected widest level | GB | fits on |")
        print("|---|---:|---|---|---:|---|")
        fits = {m: 0 for m in MACHINES}
        for name in sorted(files, key=number):
            e = files[name]
            pts = sorted({(level, width): (cap, level, width)
                          for cap, level, width in e["points"]}.values())
            ladder = ", ".join(f"{lv} ({w / 1e6:.2f}M)" for _, lv, w in pts)
            if e["done"] is not None:
                widest, where = e["done"], "measured"
            else:
                a, b = fit(e["n"], pts)
                level, widest = peak(e["n"], a, b)
                where = f"level {level}"
            need = widest * per_state / GB
            on = [m for m in MACHINES if need <= m * 16]
            for m in on:
                fits[m] += 1
            label = f"{min(on)}" if on else f"more than {MACHINES[-1]}"
            print(f"| {os.path.basename(name)} | {e['n']} | {ladder} | {widest:.3g} ({where}) "
                  f"| {need:.3g} | {label} |")
        total = len(files)
        print("\n" + ", ".join(f"{m} machine{'s' if m > 1 else ''}: {fits[m]} of {total}"
                               for m in MACHINES))


if __name__ == "__main__":
    main()
