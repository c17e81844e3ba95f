"""What a search's SS pairs are worth, pair by pair.

pair_effects.py RESULT.csv [STEP] [RUNS]: for every STEP-th row (default 8)
of a result file of srcpsp-search, the row's policy, its list without pairs,
and the policy without each of its pairs in turn are evaluated together by
srcpsp-batch --evaluate-policy @FILE --evaluate sim --runs RUNS (default
10,000; common runs, so the differences are the pairs' own). Prints per file
the pairs, what all of them together take off the mean (% of the policy's
mean) and how many pairs cost more than 0.05 % when dropped alone, with what
they carry; then the means over the files. Environment: BATCH (default
build/srcpsp-batch), THREADS (2).
"""
import csv
import os
import re
import subprocess
import sys
import tempfile

PAIR = re.compile(r"\(\d+ - \d+\)")
CARRIER = 0.05  # % of the mean a pair costs when dropped alone


def rows_of(path):
    with open(path) as f:
        lines = [line for line in f if not line.startswith("#")]
    return [r for r in csv.DictReader(lines) if r["status"] == "ok" and r["policy_text"]]


def policies_of(text):
    """The policy, its list alone, and the policy without each pair."""
    listed, _, pairs_text = text.partition("|")
    listed = listed.strip()
    pairs = PAIR.findall(pairs_text)
    dropped = [listed + " | " + " ".join(p for k, p in enumerate(pairs) if k != d)
               for d in range(len(pairs))]
    return [text, listed] + [d if d.endswith(")") else listed for d in dropped]


def means_of(batch, project, policies, runs, threads):
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write("\n".join(policies) + "\n")
    try:
        out = subprocess.run(
            [batch, "--quiet", "--threads", threads, "--evaluate", "sim", "--runs", str(runs),
             "--evaluate-policy", "@" + f.name, project],
            check=True, capture_output=True, text=True).stdout
    finally:
        os.unlink(f.name)
    rows = csv.DictReader(line for line in out.splitlines() if not line.startswith("#"))
    means = {int(r["policy"]): float(r["sim_mean"]) for r in rows}
    return [means[k] for k in range(len(policies))]


def effects(row, batch, runs, threads):
    means = means_of(batch, row["file"], policies_of(row["policy_text"]), runs, threads)
    full = means[0]
    dropped = [100 * (m - full) / full for m in means[2:]]
    carriers = [d for d in dropped if d > CARRIER]
    return len(dropped), 100 * (means[1] - full) / full, len(carriers), sum(carriers)


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: pair_effects.py RESULT.csv [STEP] [RUNS]  (a result file of srcpsp-search)")
    path = sys.argv[1]
    step = int(sys.argv[2]) if len(sys.argv) > 2 else 8
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 10000
    batch = os.environ.get("BATCH", "build/srcpsp-batch")
    threads = os.environ.get("THREADS", "2")
    found = []
    for row in rows_of(path)[::step]:
        found.append(effects(row, batch, runs, threads))
        pairs, gain, count, carried = found[-1]
        print(f"{os.path.basename(row['file'])}: {pairs} pairs take {gain:.2f} % off the mean; "
              f"{count} cost more than {CARRIER} % alone, carrying {carried:.2f} %")
    if found:
        mean = lambda k: sum(f[k] for f in found) / len(found)
        print(f"{len(found)} files: {mean(0):.1f} pairs take {mean(1):.2f} % off the mean; "
              f"{mean(2):.1f} carry {mean(3):.2f} %")


if __name__ == "__main__":
    main()
