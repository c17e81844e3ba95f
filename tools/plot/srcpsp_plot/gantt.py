"""The Gantt chart of a row's policy: its deterministic list schedule (every
activity at its mean duration), one bar per activity labelled with its
number, the SS pairs as arrows, and below it the usage of each resource
against its availability."""

from matplotlib.patches import FancyArrowPatch

from . import distribution, style

# Inches: per activity row, per resource panel, and for the title and axes.
ROW = {"screen": 0.2, "column": 0.11}
PANEL = {"screen": 0.9, "column": 0.55}
MARGIN = {"screen": 1.2, "column": 0.8}


MOST_ROWS_SHOWN = 6  # the bar panel is at least this many rows high


def height(size, rows, resources):
    """The figure's height in inches for so many bars and resources."""
    return MARGIN[size] + ROW[size] * max(rows, MOST_ROWS_SHOWN) + PANEL[size] * resources


def bar_activities(data):
    """The activities with a bar, top to bottom: those started, in start order,
    but the start and the end activity."""
    end = data["activities"] - 1
    return [a for a in data["schedule"]["start_order"] if a not in (0, end)]


def draw(data, stem, size, formats):
    s = data["schedule"]
    bars = bar_activities(data)
    resources = data["resources"]
    fig = style.figure(size, height(size, len(bars), resources))
    ratios = [ROW[size] * max(len(bars), MOST_ROWS_SHOWN)] + [PANEL[size]] * resources
    grid = fig.add_gridspec(1 + resources, 1, height_ratios=ratios)
    axes = fig.add_subplot(grid[0], gid="gantt")
    axes.set_xlim(0, _right_end(s) * 1.04 or 1.0)
    _bars(axes, data, bars, size)
    _pairs(axes, data, bars)
    panels = [fig.add_subplot(grid[1 + k], sharex=axes, gid="usage-%d" % k)
              for k in range(resources)]
    for k, panel in enumerate(panels):
        _usage(panel, s, k)
    stack = [axes] + panels
    for panel in stack:
        _makespan(panel, s)
    for panel in stack[:-1]:
        panel.tick_params(labelbottom=False)
    stack[-1].set_xlabel("time (the file's time unit)")
    fig.suptitle(_title(data, s, size), fontsize=style.SIZES[size]["font"])
    return style.save(fig, stem, formats, size)


def _title(data, s, size):
    head = distribution.title(data)
    if s["stalled"]:
        return head + "\nthe policy stalls: the activities not drawn never start"
    between = ";\n" if size == "column" else "; "
    pairs = "arrows: SS pairs" if data["ss_pairs"] else "no SS pairs"
    return head + "\nlist schedule at mean durations, makespan %s%s%s" % (
        style.number(s["makespan"]), between, pairs)


def _right_end(s):
    return max([f for f in s["finish"] if f is not None] + [s["makespan"] or 0.0])


def _bars(axes, data, bars, size):
    s = data["schedule"]
    for row, a in enumerate(bars):
        start, finish = s["start"][a], s["finish"][a]
        if finish > start:
            axes.barh(row, finish - start, left=start, height=0.72, color=style.COLOURS["bar"],
                      linewidth=0, gid="bar-%d" % a, zorder=2)
        else:
            axes.plot([start], [row], marker="D", markersize=3, color=style.COLOURS["bar"],
                      gid="bar-%d" % a, zorder=2)
        _label(axes, a, start, finish, row, size)
    axes.set_ylim(max(len(bars), MOST_ROWS_SHOWN) - 0.4, -0.6)
    axes.set_yticks([])
    axes.set_ylabel("activities")


def _label(axes, activity, start, finish, row, size):
    """The activity's number inside its bar where it fits, else after it, or
    before it where the axis ends first."""
    text = str(activity)
    left, right = axes.get_xlim()
    font = style.SIZES[size]["font"] * 0.8
    per_point = (right - left) / (style.SIZES[size]["width"] * 0.8 * 72)  # data units
    needed = (len(text) + 1) * 0.6 * font * per_point
    if finish - start > needed:
        axes.text((start + finish) / 2, row, text, ha="center", va="center", color="white",
                  fontsize=font, zorder=3)
    elif finish + needed < right:
        axes.text(finish, row, " " + text, ha="left", va="center", fontsize=font, zorder=3)
    else:
        axes.text(start, row, text + " ", ha="right", va="center", fontsize=font, zorder=3)


def _pairs(axes, data, bars):
    """An arrow from the start of each pair's first activity to the start of
    its second."""
    row_of = {a: row for row, a in enumerate(bars)}
    s = data["schedule"]
    for first, second in data["ss_pairs"]:
        if first not in row_of or second not in row_of:
            continue
        arrow = FancyArrowPatch((s["start"][first], row_of[first]),
                                (s["start"][second], row_of[second]), arrowstyle="->",
                                mutation_scale=6, color=style.COLOURS["pair"], linewidth=0.6,
                                alpha=0.7, shrinkA=0, shrinkB=0, zorder=1,
                                gid="pair-%d-%d" % (first, second))
        axes.add_patch(arrow)


def _usage(axes, s, k):
    times = s["usage_time"]
    levels = [row[k] for row in s["usage"]]
    if times:
        axes.fill_between(times, levels, step="post", color=style.COLOURS["usage"], linewidth=0,
                          gid="usage-fill-%d" % k)
    available = s["availability"][k]
    axes.axhline(available, color="black", linestyle="--", linewidth=0.8,
                 gid="availability-%d" % k)
    axes.set_ylim(0, max([available] + levels) * 1.18 or 1.0)
    axes.set_yticks([0, available])
    axes.set_yticklabels(["0", style.number(available)])
    axes.set_ylabel("resource %d" % k, rotation=0, ha="right", va="center")


def _makespan(axes, s):
    if s["makespan"] is not None:
        axes.axvline(s["makespan"], color="black", linestyle=":", linewidth=0.9,
                     gid="line-makespan")
