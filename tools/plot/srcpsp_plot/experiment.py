"""Plots of a whole experiment from the rows of srcpsp-batch: the merged
chain against the chain without merging (or the simulation) with their
relative difference, the distance above the critical path against the
answers, and the merge error against the projects' parameters."""

from . import style
from .results import ResultError, line_of, number

# The most distinct x values drawn as box plots; beyond, points.
MOST_BOXES = 12
BOX_NOTE = "boxes: quartiles and median, whiskers 1.5 IQR, \u25c7 mean"


def values(path, rows, column):
    """Per row (in order) the column's number where the row is ok, else None."""
    return [number(path, line_of(row), row, column) if row.get("status") == "ok" else None
            for row in rows]


def present(path, columns, rows, column):
    return column in columns and any(v is not None for v in values(path, rows, column))


def reference(path, columns, rows):
    """The column the merged chain is measured against, and its name."""
    if present(path, columns, rows, "exact_makespan"):
        return "exact_makespan", "the chain without merging"
    if present(path, columns, rows, "sim_mean"):
        return "sim_mean", "the simulated mean"
    return None, None


def relative_error(path, rows, column):
    """Per row (merged - reference) / reference in percent, or None."""
    return [100.0 * (m - r) / r if m is not None and r else None
            for m, r in zip(values(path, rows, "merged_makespan"), values(path, rows, column))]


def merged_against_reference(path, columns, rows, stem, size, formats):
    column, name = reference(path, columns, rows)
    if column is None or not present(path, columns, rows, "merged_makespan"):
        return None, "needs merged_makespan and exact_makespan or sim_mean"
    pairs = _paired(values(path, rows, column), values(path, rows, "merged_makespan"))
    error = _paired(values(path, rows, column), relative_error(path, rows, column))
    column_size = size == "column"
    width = style.SIZES[size]["width"]
    fig = style.figure(size, width * (1.35 if column_size else 0.5))
    scatter, difference = fig.subplots(2 if column_size else 1, 1 if column_size else 2,
                                       gridspec_kw={"height_ratios": [1.2, 1]}
                                       if column_size else None)
    _scatter_with_diagonal(scatter, pairs, size, "merged = " + _short(column))
    scatter.set_xlabel("expected makespan, %s" % _short_name(column))
    scatter.set_ylabel("merged chain's expected makespan")
    _difference(difference, error, size)
    difference.set_xlabel("expected makespan, %s" % _short_name(column))
    difference.set_ylabel("(merged - %s) / %s, %%" % ((_short(column),) * 2))
    against = {"exact_makespan": "the unmerged chain", "sim_mean": "the simulation"}[column]
    fig.suptitle("The merged chain against %s: %s" % (against if column_size else name,
                                                       _rows(len(pairs))),
                 fontsize=style.SIZES[size]["font"])
    return style.save(fig, stem + "-merged-vs-" + _short(column) + "-" + size, formats,
                      size), None


def _scatter_with_diagonal(axes, pairs, size, diagonal):
    axes.set_gid("merged-vs-reference")
    xs, ys = zip(*pairs)
    low, high = min(xs + ys), max(xs + ys)
    pad = 0.04 * (high - low) if high > low else 1.0
    ends = [low - pad, high + pad]
    axes.plot(ends, ends, color="black", linewidth=0.8, gid="diagonal", zorder=1)
    axes.scatter(xs, ys, s=_marker(size, len(xs)), color=style.COLOURS["merged"],
                 alpha=_alpha(len(xs)), linewidth=0, gid="rows", zorder=2)
    axes.set_xlim(*ends)
    axes.set_ylim(*ends)
    axes.set_aspect("equal", adjustable="box")
    # The label along the diagonal, below it, three quarters of the way up.
    at = ends[0] + 0.75 * (ends[1] - ends[0])
    axes.annotate(diagonal, (at, at), xytext=(4, -4), textcoords="offset points", ha="left",
                  va="top", rotation=45, rotation_mode="anchor",
                  fontsize=style.SIZES[size]["font"] * 0.85, gid="diagonal-label")


def _difference(axes, pairs, size):
    axes.set_gid("relative-difference")
    xs, ys = zip(*pairs)
    axes.axhline(0.0, color="black", linewidth=0.6, gid="zero", zorder=1)
    axes.scatter(xs, ys, s=_marker(size, len(xs)), color=style.COLOURS["merged"],
                 alpha=_alpha(len(xs)), linewidth=0, gid="differences", zorder=2)


def above_critical_path(path, columns, rows, stem, size, formats):
    column = next((c for c in ("exact_makespan", "sim_mean", "merged_makespan")
                   if present(path, columns, rows, c)), None)
    if column is None:
        return None, "needs a makespan column"
    cp = values(path, rows, "critical_path")
    above = [100.0 * (m / c - 1.0) if m is not None and c else None
             for m, c in zip(values(path, rows, column), cp)]
    answers = [(a, _paired(values(path, rows, a), above)) for a in ("switching", "pairs")]
    varied = [(a, p) for a, p in answers if len({x for x, _ in p}) > 1] or answers[1:]
    fig = style.figure(size)
    panels = fig.subplots(1, len(varied), sharey=True, squeeze=False)[0]
    boxes = False
    for axes, (answer, pairs) in zip(panels, varied):
        axes.set_gid("above-" + answer)
        boxes |= _spread(axes, pairs, size)
        axes.set_xlabel(answer + " answer")
    panels[0].set_ylabel("%% above the critical path (%s makespan)" % _short(column))
    count = len(varied[0][1])
    fixed = [a for a, _ in answers if a not in dict(varied)]
    title = "Expected makespan above the critical path: %s" % _rows(count)
    if fixed:
        value = dict(answers)[fixed[0]][0][0]
        title += ("\n" if size == "column" else ", ") + "%s answer %s" % (
            fixed[0], style.number(value))
    _suptitle(fig, title, boxes, size)
    return style.save(fig, stem + "-above-critical-path-" + size, formats, size), None


def merge_error(path, columns, rows, parameters, stem, size, formats):
    """parameters: per row (network complexity, resource strength) or None."""
    column, name = reference(path, columns, rows)
    if column is None or not present(path, columns, rows, "merged_makespan"):
        return None, "needs merged_makespan and exact_makespan or sim_mean"
    if parameters is None:
        return None, ("needs the projects' parameters: columns network_complexity and "
                      "resource_strength, or --projects FILE (srcpsp-batch --figures writes "
                      "DIR/projects.csv)")
    error = relative_error(path, rows, column)
    fig = style.figure(size)
    panels = fig.subplots(1, 2, sharey=True)
    names = ("network complexity", "resource strength\n(mean of the resources)")
    boxes, count = False, 0
    for index, (axes, label) in enumerate(zip(panels, names)):
        xs = [p[index] if p else None for p in parameters]
        axes.set_gid("merge-error-" + ("nc" if index == 0 else "rs"))
        axes.axhline(0.0, color="black", linewidth=0.6, gid="zero")
        pairs = _paired(xs, error)
        count = len(pairs)
        # The strength is measured per project, no class value: points.
        boxes |= _spread(axes, pairs, size, boxes_allowed=index == 0)
        axes.set_xlabel(label)
    panels[0].set_ylabel("(merged - %s) / %s, %%" % ((_short(column),) * 2))
    _suptitle(fig, "Merge error against %s: %s" % (name, _rows(count)), boxes, size)
    return style.save(fig, stem + "-merge-error-" + size, formats, size), None


def _rows(count):
    return "{:,} row{}".format(count, "" if count == 1 else "s")


def _suptitle(fig, text, boxes, size):
    if boxes:
        text += "\n" + BOX_NOTE
    fig.suptitle(text, fontsize=style.SIZES[size]["font"])


def _short(column):
    return {"exact_makespan": "exact", "sim_mean": "simulated",
            "merged_makespan": "merged"}[column]


def _short_name(column):
    return {"exact_makespan": "chain without merging", "sim_mean": "simulated mean"}[column]


def _paired(xs, ys):
    pairs = [(x, y) for x, y in zip(xs, ys) if x is not None and y is not None]
    if not pairs:
        raise ResultError("no row with both values")
    return pairs


def _marker(size, count):
    base = 9.0 if size == "column" else 16.0
    return base if count < 500 else base / 3


def _alpha(count):
    return 0.7 if count < 500 else 0.35


def _spread(axes, pairs, size, boxes_allowed=True):
    """Box plots at each distinct x where there are few, else points; True
    for boxes."""
    groups = {}
    for x, y in pairs:
        groups.setdefault(x, []).append(y)
    positions = sorted(groups)
    if len(positions) > MOST_BOXES or not boxes_allowed:
        xs, ys = zip(*pairs)
        axes.scatter(xs, ys, s=_marker(size, len(xs)), color=style.COLOURS["merged"],
                     alpha=_alpha(len(xs)), linewidth=0)
        return False
    gaps = [b - a for a, b in zip(positions, positions[1:])]
    width = 0.6 * min(gaps) if gaps else 0.1 * (abs(positions[0]) or 1.0)
    line = 0.6 if size == "column" else 0.9
    lines = {"linewidth": line}
    axes.boxplot([groups[x] for x in positions], positions=positions, widths=width,
                 manage_ticks=False, showmeans=True, boxprops=lines, whiskerprops=lines,
                 capprops=lines, medianprops={"linewidth": line, "color": style.COLOURS["exact"]},
                 flierprops={"markersize": 1.5 if size == "column" else 2.5,
                             "markeredgewidth": 0.4, "markeredgecolor": "#777777"},
                 meanprops={"marker": "D", "markersize": 2.5 if size == "column" else 3.5,
                            "markerfacecolor": "white", "markeredgewidth": line,
                            "markeredgecolor": style.COLOURS["merged"]})
    axes.set_xticks(positions)
    axes.set_xticklabels([style.number(x) for x in positions])
    axes.set_xlim(positions[0] - width, positions[-1] + width)
    return True
