"""Plots of a whole experiment from the rows of srcpsp-batch: the merged
chain against the chain without merging (or the simulation), the distance
above the critical path against the answers, and the merge error against
the projects' parameters."""

import os

from . import style
from .results import ResultError, number

# The most distinct x values drawn as box plots; beyond, points.
MOST_BOXES = 12


def values(path, rows, column):
    """Per row (in order) the column's number where the row is ok, else None."""
    found = []
    for index, row in enumerate(rows):
        ok = row.get("status") == "ok"
        found.append(number(path, index + 2, row, column) if ok else None)
    return found


def present(path, columns, rows, column):
    return column in columns and any(v is not None for v in values(path, rows, column))


def reference(path, columns, rows):
    """The column the merged chain is measured against, and its label."""
    if present(path, columns, rows, "exact_makespan"):
        return "exact_makespan", "expected makespan, chain without merging"
    if present(path, columns, rows, "sim_mean"):
        return "sim_mean", "simulated mean makespan"
    return None, None


def merged_against_reference(path, columns, rows, stem, size, formats):
    column, label = reference(path, columns, rows)
    if column is None or not present(path, columns, rows, "merged_makespan"):
        return None, "needs merged_makespan and exact_makespan or sim_mean"
    pairs = _paired(values(path, rows, column), values(path, rows, "merged_makespan"))
    fig = style.figure(size, style.SIZES[size]["width"] * (0.9 if size == "column" else 0.75))
    axes = fig.add_subplot(gid="merged-vs-reference")
    xs, ys = zip(*pairs)
    low, high = min(xs + ys), max(xs + ys)
    pad = 0.04 * (high - low) if high > low else 1.0
    axes.plot([low - pad, high + pad], [low - pad, high + pad], color="black", linewidth=0.8,
              gid="diagonal", label="equal")
    axes.scatter(xs, ys, s=_marker(size, len(xs)), color=style.COLOURS["merged"], alpha=0.6,
                 linewidth=0, gid="rows")
    axes.set_xlim(low - pad, high + pad)
    axes.set_ylim(low - pad, high + pad)
    axes.set_aspect("equal", adjustable="box")
    axes.set_xlabel(label)
    axes.set_ylabel("merged chain's expected makespan")
    axes.set_title("%s: %d rows" % (os.path.basename(path), len(xs)))
    return style.save(fig, stem + "-merged-vs-" + _short(column), formats, size), None


def above_critical_path(path, columns, rows, stem, size, formats):
    column = next((c for c in ("exact_makespan", "sim_mean", "merged_makespan")
                   if present(path, columns, rows, c)), None)
    if column is None:
        return None, "needs a makespan column"
    cp = values(path, rows, "critical_path")
    made = values(path, rows, column)
    above = [100.0 * (m / c - 1.0) if m is not None and c else None for m, c in zip(made, cp)]
    fig = style.figure(size)
    panels = fig.subplots(1, 2, sharey=True)
    boxes = False
    for axes, answer in zip(panels, ("switching", "pairs")):
        answers = values(path, rows, answer)
        axes.set_gid("above-" + answer)
        boxes |= _spread(axes, _paired(answers, above), size)
        axes.set_xlabel(answer + " answer")
    panels[0].set_ylabel("%% above the critical path (%s makespan)" % _short(column))
    _suptitle(fig, path, boxes, size)
    return style.save(fig, stem + "-above-critical-path", formats, size), None


def merge_error(path, columns, rows, parameters, stem, size, formats):
    """parameters: per row (network complexity, resource strength) or None."""
    column, label = reference(path, columns, rows)
    if column is None or not present(path, columns, rows, "merged_makespan"):
        return None, "needs merged_makespan and exact_makespan or sim_mean"
    if parameters is None:
        return None, ("needs the projects' parameters: columns network_complexity and "
                      "resource_strength, or --projects FILE (srcpsp-batch --figures writes "
                      "DIR/projects.csv)")
    error = [100.0 * (m - r) / r if m is not None and r else None
             for m, r in zip(values(path, rows, "merged_makespan"), values(path, rows, column))]
    fig = style.figure(size)
    panels = fig.subplots(1, 2, sharey=True)
    names = ("network complexity", "resource strength\n(mean of the resources)")
    boxes = False
    for index, (axes, name) in enumerate(zip(panels, names)):
        xs = [p[index] if p else None for p in parameters]
        axes.set_gid("merge-error-" + ("nc" if index == 0 else "rs"))
        axes.axhline(0.0, color="black", linewidth=0.6, gid="zero")
        # The strength is measured per project, no class value: points.
        boxes |= _spread(axes, _paired(xs, error), size, boxes_allowed=index == 0)
        axes.set_xlabel(name)
    panels[0].set_ylabel("merge error: (merged - %s) / %s, %%" % ((_short(column),) * 2))
    _suptitle(fig, path, boxes, size)
    return style.save(fig, stem + "-merge-error", formats, size), None


def _suptitle(fig, path, boxes, size):
    text = os.path.basename(path)
    if boxes:
        text += "\nboxes: quartiles and median, whiskers 1.5 IQR, diamonds: means"
    fig.suptitle(text, fontsize=style.SIZES[size]["font"])


def _short(column):
    return {"exact_makespan": "exact", "sim_mean": "simulated",
            "merged_makespan": "merged"}[column]


def _paired(xs, ys):
    pairs = [(x, y) for x, y in zip(xs, ys) if x is not None and y is not None]
    if not pairs:
        raise ResultError("no row with both values")
    return pairs


def _marker(size, count):
    base = 9.0 if size == "column" else 16.0
    return base if count < 500 else base / 3


def _spread(axes, pairs, size, boxes_allowed=True):
    """Box plots at each distinct x where there are few, else points; True
    for boxes."""
    groups = {}
    for x, y in pairs:
        groups.setdefault(x, []).append(y)
    positions = sorted(groups)
    if len(positions) > MOST_BOXES or not boxes_allowed:
        xs, ys = zip(*pairs)
        axes.scatter(xs, ys, s=_marker(size, len(xs)), color=style.COLOURS["merged"], alpha=0.5,
                     linewidth=0)
        return False
    gaps = [b - a for a, b in zip(positions, positions[1:])]
    width = 0.6 * min(gaps) if gaps else 0.1 * (abs(positions[0]) or 1.0)
    axes.boxplot([groups[x] for x in positions], positions=positions, widths=width,
                 manage_ticks=False, showmeans=True, flierprops={"markersize": 2},
                 meanprops={"marker": "D", "markersize": 3, "markerfacecolor": "white"})
    axes.set_xticks(positions)
    axes.set_xticklabels([style.number(x) for x in positions])
    axes.set_xlim(positions[0] - width, positions[-1] + width)
    return True
