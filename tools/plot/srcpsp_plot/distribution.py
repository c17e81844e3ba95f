"""The distribution of a row's simulated makespans: a histogram as a density,
the empirical CDF on a second axis, and a vertical line at each expected
makespan and bound the row holds."""

import os

from matplotlib.lines import Line2D
from matplotlib.patches import Patch

from . import style

# The lines, in legend order: value key, label, colour, line style, and the
# drawing order (the dashed line over the solid ones it may meet).
LINES = (
    ("merged_makespan", "merged chain", "merged", "-", 2),
    ("exact_makespan", "chain without merging", "exact", "--", 3),
    ("sim_mean", "simulated mean", "sim", "-", 2),
    ("critical_path", "critical path", "critical_path", ":", 2),
    ("pert_makespan", "ample resources", "pert", "-.", 2),
)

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
    entries = _legend_entries(data, d)
    handles = lines + [handle for handle, _ in entries[len(lines):]]
    style.bottom_legend(fig, handles, [label for _, label in entries])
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
    """The vertical lines, and the band of the simulated mean's interval."""
    handles = []
    if values["sim_ci_low"] is not None and values["sim_ci_high"] is not None:
        axes.axvspan(values["sim_ci_low"], values["sim_ci_high"], color=style.COLOURS["sim"],
                     alpha=0.25, linewidth=0, gid="band-sim-ci", zorder=1)
    for key, _, colour, dashes, order in LINES:
        if values[key] is None:
            continue
        line = axes.axvline(values[key], color=style.COLOURS[colour], linestyle=dashes,
                            gid="line-" + key.replace("_", "-"), zorder=order)
        handles.append(line)
    return handles


def _legend_entries(data, d):
    """(handle, label) for the legend: the lines with their values, then the
    histogram and the CDF; the lines' handles are filled in when drawn."""
    values = data["values"]
    entries = []
    for key, label, _, _, _ in LINES:
        if values[key] is None:
            continue
        text = "%s %s" % (label, style.number(values[key]))
        if key == "sim_mean" and values["sim_ci_low"] is not None:
            half = (values["sim_ci_high"] - values["sim_ci_low"]) / 2
            text += " \u00b1 %s (95%%)" % ("%.2g" % half)
        entries.append((None, text))
    runs = "{:,} simulated run{}".format(d["runs"], "s" if d["runs"] > 1 else "")
    entries.append((Patch(color=style.COLOURS["histogram"]), runs))
    entries.append((Line2D([], [], color=style.COLOURS["ecdf"], linewidth=0.9), "empirical CDF"))
    if d["above"] > 0:
        entries.append((Patch(visible=False), "%s%% of runs beyond, up to %s" % (
            "%.2g" % (100.0 * d["above"] / d["runs"]), style.number(d["ecdf_time"][-1]))))
    return entries


def _x_range(d, values):
    lines = [values[key] for key, *_ in LINES if values[key] is not None]
    low = min([d["edges"][0]] + lines)
    high = max([d["edges"][-1]] + lines)
    pad = 0.03 * (high - low) if high > low else 1.0
    return low - pad, high + pad
