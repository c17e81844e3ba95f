"""The distribution of a row's simulated makespans: a histogram as a density,
the empirical CDF on a second axis, and a vertical line at each expected
makespan and bound the row holds."""

import os

from matplotlib.lines import Line2D
from matplotlib.patches import Patch

from . import style

# The lines, in legend order: value key, label, colour, line style.
LINES = (
    ("merged_makespan", "merged chain", "merged", "-"),
    ("exact_makespan", "chain without merging", "exact", "--"),
    ("sim_mean", "simulated mean", "sim", "-"),
    ("critical_path", "critical path", "critical_path", ":"),
    ("pert_makespan", "ample resources", "pert", "-."),
)

HEIGHT = {"screen": 5.0, "column": 3.3}  # inches
LEGEND_COLUMNS = {"screen": 3, "column": 2}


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
    entries = _legend_entries(data, d)
    rows = -(-len(entries) // LEGEND_COLUMNS[size])
    legend_height = (rows * 1.45 + 0.6) * style.SIZES[size]["font"] / 72.0
    grid = fig.add_gridspec(2, 1, height_ratios=[HEIGHT[size] - legend_height, legend_height])
    axes = fig.add_subplot(grid[0], gid="distribution")
    _histogram(axes, d)
    cdf = axes.twinx()
    cdf.set_gid("ecdf")
    _ecdf(cdf, d)
    handles = _value_lines(axes, data["values"])
    axes.set_xlim(*_x_range(d, data["values"]))
    axes.set_title(title(data))
    axes.set_xlabel("makespan (the file's time unit)")
    legend_axes = fig.add_subplot(grid[1])
    legend_axes.axis("off")
    legend_axes.legend(handles=handles + [h for h, _ in entries[len(handles):]],
                       labels=[label for _, label in entries], loc="center",
                       ncol=LEGEND_COLUMNS[size], frameon=False, handlelength=2.2)
    return style.save(fig, stem, formats, size)


def _histogram(axes, d):
    edges, counts, runs = d["edges"], d["counts"], d["runs"]
    widths = [b - a for a, b in zip(edges, edges[1:])]
    heights = [c / (runs * w) for c, w in zip(counts, widths)]
    axes.bar(edges[:-1], heights, width=widths, align="edge", color=style.COLOURS["histogram"],
             linewidth=0, gid="histogram")
    axes.set_ylabel("density")
    axes.set_ylim(0, max(heights) * 1.08 if max(heights) > 0 else 1)


def _ecdf(axes, d):
    axes.step(d["ecdf_time"], d["ecdf_probability"], where="post", color=style.COLOURS["ecdf"],
              linewidth=0.9, gid="ecdf-line")
    axes.set_ylim(0, 1.04)
    axes.set_ylabel("cumulative probability")


def _value_lines(axes, values):
    """The vertical lines, and the band of the simulated mean's interval."""
    handles = []
    if values["sim_ci_low"] is not None and values["sim_ci_high"] is not None:
        axes.axvspan(values["sim_ci_low"], values["sim_ci_high"], color=style.COLOURS["sim"],
                     alpha=0.25, linewidth=0, gid="band-sim-ci")
    for key, _, colour, dashes in LINES:
        if values[key] is None:
            continue
        line = axes.axvline(values[key], color=style.COLOURS[colour], linestyle=dashes,
                            gid="line-" + key.replace("_", "-"))
        handles.append(line)
    return handles


def _legend_entries(data, d):
    """(handle, label) for the legend: the lines with their values, then the
    histogram and the CDF; the lines' handles are filled in when drawn."""
    values = data["values"]
    entries = []
    for key, label, colour, dashes in LINES:
        if values[key] is None:
            continue
        text = "%s %s" % (label, style.number(values[key]))
        if key == "sim_mean" and values["sim_ci_low"] is not None:
            text += " [%s, %s]" % (style.number(values["sim_ci_low"]),
                                   style.number(values["sim_ci_high"]))
        entries.append((None, text))
    entries.append((Patch(color=style.COLOURS["histogram"]), "%d simulated runs" % d["runs"]))
    entries.append((Line2D([], [], color=style.COLOURS["ecdf"], linewidth=0.9), "empirical CDF"))
    if d["above"] > 0:
        entries.append((Patch(visible=False), "%s%% of runs beyond the axis, largest %s" % (
            style.number(100.0 * d["above"] / d["runs"]), style.number(d["ecdf_time"][-1]))))
    return entries


def _x_range(d, values):
    lines = [values[key] for key, _, _, _ in LINES if values[key] is not None]
    low = min([d["edges"][0]] + lines)
    high = max([d["edges"][-1]] + lines)
    pad = 0.03 * (high - low) if high > low else 1.0
    return low - pad, high + pad
