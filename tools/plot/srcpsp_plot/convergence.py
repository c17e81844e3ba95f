"""The convergence of a search from its --trace file: the best fitness so
far against the evaluations, one line per file."""

import os

from . import style
from .results import ResultError, number

MOST_NAMED = 8  # files named in the legend, at most


def traces(path, rows):
    """Per file (in order of appearance): its (evaluations, best) points."""
    lines = {}
    for index, row in enumerate(rows):
        line = index + 2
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


def draw(path, rows, stem, size, formats):
    lines = traces(path, rows)
    fig = style.figure(size)
    axes = fig.add_subplot(gid="convergence")
    named = len(lines) <= MOST_NAMED
    for file, points in lines.items():
        xs, ys = zip(*sorted(points))
        axes.step(xs, ys, where="post", linewidth=None if named else 0.6,
                  label=os.path.basename(file) if named else None,
                  gid="trace-" + os.path.basename(file))
    axes.set_xlabel("evaluations")
    axes.set_ylabel("best fitness so far")
    count = len(lines)
    axes.set_title("%s: %d file%s" % (os.path.basename(path), count, "" if count == 1 else "s"))
    if named:
        axes.legend(frameon=False)
    return style.save(fig, stem + "-convergence", formats, size)
