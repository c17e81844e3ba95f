"""The convergence of a search from its --trace file: per file its best
expected makespan so far as a percentage above the best it ended with, so
that any number of files share one axis; the median over the files and the
band between their quartiles where there are more than MOST_NAMED files,
else the line of each file, named."""

import bisect
import os
import statistics

from . import style
from .results import ResultError, line_of, number

MOST_NAMED = 8  # files named in the legend, at most
GRID = 200  # evaluation counts at which the median and the band are taken


def traces(path, rows):
    """Per file (in order of appearance): its (evaluations, best) points."""
    lines = {}
    for row in rows:
        line = line_of(row)
        for column in ("step", "evaluations", "schedules"):
            value = number(path, line, row, column)
            if value is None or value < 0 or value != int(value):
                raise ResultError("%s:%d: column %s: expected a whole number, found %r"
                                  % (path, line, column, row.get(column)))
        number(path, line, row, "seconds")
        best = number(path, line, row, "best")
        if best is not None:
            lines.setdefault(row["file"] or "", []).append(
                (number(path, line, row, "evaluations"), best))
    if not lines:
        raise ResultError("%s: no step with a best fitness" % path)
    return lines


def above_final(points):
    """The steps in order of evaluations, as % above the last best; None
    where the last best is not positive."""
    points = sorted(points)
    final = points[-1][1]
    if final <= 0:
        return None
    return [(x, 100.0 * (y - final) / final) for x, y in points]


def value_at(steps, at, x):
    """The step line's value at x (at: its evaluation counts): None before
    its first point or after its last."""
    if x < at[0] or x > at[-1]:
        return None
    return steps[bisect.bisect_right(at, x) - 1][1]


def spread(curves):
    """(xs, medians, lower quartiles, upper quartiles) over the files that
    have a value at each of GRID evaluation counts."""
    low = min(c[0][0] for c in curves)
    high = max(c[-1][0] for c in curves)
    xs = sorted({low + (high - low) * k / (GRID - 1) for k in range(GRID)} |
                {x for c in curves for x, _ in c if len(curves) <= MOST_NAMED})
    counts = [[x for x, _ in c] for c in curves]
    out = ([], [], [], [])
    for x in xs:
        at = [v for v in (value_at(c, n, x) for c, n in zip(curves, counts)) if v is not None]
        if not at:
            continue
        quartiles = statistics.quantiles(at, n=4, method="inclusive") if len(at) > 1 else at * 3
        for target, value in zip(out, (x, statistics.median(at), quartiles[0], quartiles[2])):
            target.append(value)
    return out


def draw(path, rows, stem, size, formats):
    lines = traces(path, rows)
    curves = {f: above_final(p) for f, p in lines.items()}
    skipped = [f for f, c in curves.items() if c is None]
    curves = {f: c for f, c in curves.items() if c is not None}
    if not curves:
        raise ResultError("%s: no file whose best fitness is above 0" % path)
    fig = style.figure(size)
    axes = fig.add_subplot(gid="convergence")
    named = len(curves) <= MOST_NAMED
    for index, (file, steps) in enumerate(curves.items()):
        xs, ys = zip(*steps)
        label = os.path.basename(file) if named else "each file" if index == 0 else None
        axes.step(xs, ys, where="post", linewidth=None if named else 0.4,
                  color=None if named else "#BBBBBB", label=label,
                  gid="trace-" + os.path.basename(file), zorder=1)
    if not named:
        xs, median, lower, upper = spread(list(curves.values()))
        axes.fill_between(xs, lower, upper, step="post", color=style.COLOURS["merged"],
                          alpha=0.2, linewidth=0, label="quartiles over the files", gid="band",
                          zorder=2)
        axes.plot(xs, median, drawstyle="steps-post", color=style.COLOURS["merged"],
                  label="median over the files", gid="median", zorder=3)
    axes.set_xlabel("evaluations")
    axes.set_ylabel("best expected makespan so far,\n% above the file's final best")
    axes.set_ylim(bottom=0)
    count = len(curves)
    title = "Convergence of the search: %d file%s" % (count, "" if count == 1 else "s")
    if skipped:
        title += " (%d with a final best of 0 or less left out)" % len(skipped)
    axes.set_title(title)
    axes.legend(frameon=False, fontsize=style.SIZES[size]["font"] * (0.8 if named else 0.9))
    return style.save(fig, stem + "-convergence-" + size, formats, size)
