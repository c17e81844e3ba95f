"""The distribution of a row's simulated makespans: a histogram as a density,
the empirical CDF on a second axis, and a vertical line at each expected
makespan and bound the row holds."""

import os

from matplotlib.lines import Line2D
from matplotlib.patches import Patch

from . import style

# The lines, in legend order: value key, evaluator (None: always drawn),
# label at each size, colour, line style, and the drawing order (the dashed
# line over the solid ones it may meet).
LINES = (
    ("merged_makespan", "merged", ("merged chain", "merged"), "merged", "-", 2),
    ("exact_makespan", "exact", ("chain without merging", "unmerged"), "exact", "--", 3),
    ("sim_mean", "sim", ("simulated mean", "sim. mean"), "sim", "-", 2),
    ("critical_path", None, ("critical path", "crit. path"), "critical_path", ":", 2),
    ("pert_makespan", "pert", ("ample resources", "ample res."), "pert", "-.", 2),
)

# Why an evaluator has no value, from its status in the data file.
STATUS_WORDS = {"overflow": "overflow", "too-large": "too large for the memory",
                "stall": "stalls"}

HEIGHT = {"screen": 5.0, "column": 3.4}  # inches


def title(data):
    name = os.path.basename(data["file"])
    if len(name) > 32:
        name = name[:14] + "\u2026" + name[-14:]
    return "%s, switching %s, pairs %s, policy %d" % (
        name, style.number(data["switching"]), style.number(data["pairs"]), data["policy"])


def draw(data, stem, size, formats):
    """Writes stem.FORMAT for each format; returns the paths."""
    d = data["distribution"]
    fig = style.figure(size, HEIGHT[size])
    axes = fig.add_subplot(gid="distribution")
    _histogram(axes, d)
    left, right = _x_range(d, data["values"])
    cdf = axes.twinx()
    cdf.set_gid("ecdf")
    _ecdf(cdf, d, right)
    lines = _value_lines(axes, data["values"])
    axes.set_xlim(left, right)
    axes.set_title(title(data))
    axes.set_xlabel("makespan (the file's time unit)")
    handles, labels = _legend_entries(data, d, lines, size)
    style.bottom_legend(fig, handles, labels, columns=2 if size == "column" else 3,
                        gid="legend")
    return style.save(fig, stem, formats, size)


def _histogram(axes, d):
    edges, counts, runs = d["edges"], d["counts"], d["runs"]
    widths = [b - a for a, b in zip(edges, edges[1:])]
    heights = [c / (runs * w) for c, w in zip(counts, widths)]
    axes.bar(edges[:-1], heights, width=widths, align="edge", color=style.COLOURS["histogram"],
             linewidth=0, gid="histogram")
    axes.set_ylabel("density")
    axes.set_ylim(0, max(heights) * 1.08 if max(heights) > 0 else 1)


def _ecdf(axes, d, right):
    """The steps from 0 at the least makespan, on at 1 to the axis's end."""
    times = [d["ecdf_time"][0]] + d["ecdf_time"] + [max(right, d["ecdf_time"][-1])]
    shares = [0.0] + d["ecdf_probability"] + [1.0]
    axes.step(times, shares, where="post", color=style.COLOURS["ecdf"], linewidth=0.9,
              gid="ecdf-line")
    axes.set_ylim(0, 1.04)
    axes.set_ylabel("cumulative probability")


def _value_lines(axes, values):
    """The vertical lines by value key, and the band of the simulated mean's
    interval."""
    handles = {}
    if values["sim_ci_low"] is not None and values["sim_ci_high"] is not None:
        axes.axvspan(values["sim_ci_low"], values["sim_ci_high"], color=style.COLOURS["sim"],
                     alpha=0.25, linewidth=0, gid="band-sim-ci", zorder=1)
    for key, _, _, colour, dashes, order in LINES:
        if values[key] is None:
            continue
        handles[key] = axes.axvline(values[key], color=style.COLOURS[colour], linestyle=dashes,
                                    gid="line-" + key.replace("_", "-"), zorder=order)
    return handles


def _legend_entries(data, d, lines, size):
    """(handles, labels): a line per value, and per evaluator the row asked
    for without a value its status; then the histogram and the CDF."""
    values = data["values"]
    asked = data.get("evaluators")  # older data files do not name them
    short = size == "column"
    handles, labels = [], []
    for key, evaluator, names, colour, dashes, _ in LINES:
        name = names[short]
        if key in lines:
            handles.append(lines[key])
            shown = "%.5g" % values[key] if short else style.number(values[key])
            labels.append("%s %s%s" % (name, shown,
                                       _interval(values) if key == "sim_mean" else ""))
        elif asked is not None and evaluator in asked:
            handles.append(Line2D([], [], color="#BBBBBB", linestyle=dashes))
            labels.append("%s: %s" % (name, _status_text(asked[evaluator], short)))
    runs = "{:,} {}run{}".format(d["runs"], "" if short else "simulated ",
                                 "s" if d["runs"] > 1 else "")
    handles.append(Patch(color=style.COLOURS["histogram"]))
    labels.append(runs)
    handles.append(Line2D([], [], color=style.COLOURS["ecdf"], linewidth=0.9))
    labels.append("empirical CDF")
    if d["above"] > 0:
        handles.append(Patch(visible=False))
        labels.append("%s%% of runs beyond, up to %s" % (
            "%.2g" % (100.0 * d["above"] / d["runs"]), style.number(d["ecdf_time"][-1]))
            if not short else "%s%% beyond, up to %s" % (
            "%.2g" % (100.0 * d["above"] / d["runs"]), "%.5g" % d["ecdf_time"][-1]))
    return handles, labels


def _interval(values):
    if values["sim_ci_low"] is None:
        return ""
    half = (values["sim_ci_high"] - values["sim_ci_low"]) / 2
    return " \u00b1 %s (95%%)" % ("%.2g" % half)


def _status_text(evaluator, short):
    status = evaluator.get("status")
    text = STATUS_WORDS.get(status, "no value (%s)" % status)
    if status == "overflow" and isinstance(evaluator.get("level"), int):
        text += (", level %d" if short else " at level %d") % evaluator["level"]
    if status == "too-large" and short:
        text = "too large"
    return text


def _x_range(d, values):
    lines = [values[key] for key, *_ in LINES if values[key] is not None]
    low = min([d["edges"][0]] + lines)
    high = max([d["edges"][-1]] + lines)
    pad = 0.03 * (high - low) if high > low else 1.0
    return low - pad, high + pad
