"""The Gantt chart of a row's policy: its deterministic list schedule (every
activity at its mean duration), one bar per activity in order of start,
labelled with its number, a mark at the start of each activity that an SS
pair holds back, naming the activities it waits for, and below it the usage
of each resource against its availability.

Up to FULL_ROWS bars each row takes ROW inches; beyond, the bars share
FULL_ROWS rows' height, every k-th bar is labelled (k as the font needs),
and the pair marks, which need a row per label, are left out with a note."""

import math

from . import distribution, style

# Inches: per activity row, per resource panel, and for the title and axes.
ROW = {"screen": 0.2, "column": 0.11}
PANEL = {"screen": 0.9, "column": 0.55}
MARGIN = {"screen": 1.3, "column": 0.85}
FULL_ROWS = {"screen": 45, "column": 40}  # bars at full height; more share that height

FEWEST_ROWS = 6  # the bar panel is at least this many rows high
MOST_NAMED = 4  # activities named by one pair mark; more as "+k"
LABEL_FONT = 0.8  # of the size's font


def bar_panel_height(size, bars):
    return ROW[size] * min(max(bars, FEWEST_ROWS), FULL_ROWS[size])


def height(size, bars, resources):
    """The figure's height in inches for so many bars and resources."""
    return MARGIN[size] + bar_panel_height(size, bars) + PANEL[size] * resources


def label_step(size, bars):
    """Every how many bars one is labelled: rows at least a font high."""
    pitch = 72.0 * bar_panel_height(size, bars) / max(bars, FEWEST_ROWS)  # points
    return max(1, math.ceil(1.15 * style.SIZES[size]["font"] * LABEL_FONT / pitch))


def bar_activities(data):
    """The activities with a bar, top to bottom: those started, in start order,
    but the start and the end activity."""
    end = data["activities"] - 1
    return [a for a in data["schedule"]["start_order"] if a not in (0, end)]


def waits_for(data, bars):
    """Per activity with a bar: the activities its SS pairs wait for, in the
    pairs' order (only pairs whose two activities have bars)."""
    shown = set(bars)
    waits = {}
    for first, second in data["ss_pairs"]:
        if first in shown and second in shown:
            waits.setdefault(second, []).append(first)
    return waits


def draw(data, stem, size, formats, pairs=True):
    s = data["schedule"]
    bars = bar_activities(data)
    resources = data["resources"]
    step = label_step(size, len(bars))
    marks = waits_for(data, bars) if pairs and step == 1 else {}
    fig = style.figure(size, height(size, len(bars), resources))
    ratios = [bar_panel_height(size, len(bars))] + [PANEL[size]] * resources
    grid = fig.add_gridspec(1 + resources, 1, height_ratios=ratios)
    axes = fig.add_subplot(grid[0], gid="gantt")
    right = _right_end(s) * 1.04 or 1.0
    axes.set_xlim(-_left_room(s, marks, right, size), right)
    _bars(axes, data, bars, size, step)
    _pair_marks(axes, s, bars, marks, size)
    panels = [fig.add_subplot(grid[1 + k], sharex=axes, gid="usage-%d" % k)
              for k in range(resources)]
    for k, panel in enumerate(panels):
        _usage(panel, s, k, size)
    stack = [axes] + panels
    for panel in stack:
        _makespan(panel, s)
    for panel in stack[:-1]:
        panel.tick_params(labelbottom=False)
    stack[-1].set_xlabel("time (the file's time unit)")
    fig.suptitle(_title(data, s, size, _pairs_note(data, marks, pairs, step)),
                 fontsize=style.SIZES[size]["font"])
    return style.save(fig, stem, formats, size)


def _title(data, s, size, pairs_note):
    head = distribution.title(data)
    if s["stalled"]:
        return head + "\nthe policy stalls: the activities not drawn never start"
    between = ";\n" if size == "column" else "; "
    return head + "\nlist schedule at mean durations, makespan %s%s%s" % (
        style.number(s["makespan"]), between, pairs_note)


def _pairs_note(data, marks, pairs, step):
    count = len(data["ss_pairs"])
    if count == 0:
        return "no SS pairs"
    if marks:
        return "\u25b6 after k: an SS pair, starts once k has started"
    noun = "SS pair" if count == 1 else "SS pairs"
    why = "on request" if not pairs else "the bars are too dense"
    if pairs and step == 1:
        why = "their activities have no bars"
    return "%d %s not drawn (%s)" % (count, noun, why)


def _right_end(s):
    return max([f for f in s["finish"] if f is not None] + [s["makespan"] or 0.0])


def _per_point(size, span):
    """Data units per point along x (the axes take about 80% of the width)."""
    return span / (style.SIZES[size]["width"] * 0.8 * 72)


def _text_width(text, size):
    return (len(text) + 1) * 0.6 * style.SIZES[size]["font"] * LABEL_FONT  # points


def _left_room(s, marks, right, size):
    """Room left of time 0 for the marks of activities that start near it."""
    per_point = _per_point(size, right)
    need = [(_text_width(_mark_text(w), size) + 3) * per_point - s["start"][a]
            for a, w in marks.items()]
    return max([0.0] + need)


def _bars(axes, data, bars, size, step):
    s = data["schedule"]
    for row, a in enumerate(bars):
        start, finish = s["start"][a], s["finish"][a]
        if finish > start:
            axes.barh(row, finish - start, left=start, height=0.72, color=style.COLOURS["bar"],
                      linewidth=0, gid="bar-%d" % a, zorder=2)
        else:
            axes.plot([start], [row], marker="D", markersize=3, color=style.COLOURS["bar"],
                      gid="bar-%d" % a, zorder=2)
        if row % step == 0:
            _label(axes, a, start, finish, row, size, inside=step == 1)
    axes.set_ylim(max(len(bars), FEWEST_ROWS) - 0.4, -0.6)
    axes.set_yticks([])
    every = "" if step == 1 else ", every %s labelled" % _ordinal(step)
    axes.set_ylabel("activities in order of start%s" % every)


def _ordinal(k):
    return {2: "2nd", 3: "3rd"}.get(k, "%dth" % k)


def _label(axes, activity, start, finish, row, size, inside):
    """The activity's number inside its bar where it fits (and the rows are
    a font high), else after it, or before it where the axis ends first."""
    text = str(activity)
    left, right = axes.get_xlim()
    font = style.SIZES[size]["font"] * LABEL_FONT
    needed = _text_width(text, size) * _per_point(size, right - left)
    if inside and finish - start > needed:
        axes.text((start + finish) / 2, row, text, ha="center", va="center", color="white",
                  fontsize=font, zorder=3, gid="label-%d" % activity)
    elif finish + needed < right:
        axes.text(finish, row, " " + text, ha="left", va="center", fontsize=font, zorder=3,
                  gid="label-%d" % activity)
    else:
        axes.text(start, row, text + " ", ha="right", va="center", fontsize=font, zorder=3,
                  gid="label-%d" % activity)


def _mark_text(firsts):
    named = [str(a) for a in firsts[:MOST_NAMED]]
    if len(firsts) > MOST_NAMED:
        named.append("+%d" % (len(firsts) - MOST_NAMED))
    return "after " + ",".join(named)


def _pair_marks(axes, s, bars, marks, size):
    """At the start of each activity an SS pair holds back: a triangle on
    the bar's start and, left of it, the activities it waits for."""
    row_of = {a: row for row, a in enumerate(bars)}
    font = style.SIZES[size]["font"] * LABEL_FONT
    colour = style.COLOURS["pair"]
    for second, firsts in marks.items():
        start, row = s["start"][second], row_of[second]
        axes.plot([start], [row], marker=">", markersize=font * 0.55, color=colour,
                  linewidth=0, zorder=4, gid="pair-mark-%d" % second)
        axes.annotate(_mark_text(firsts), (start, row), xytext=(-1.5 - font * 0.55, 0),
                      textcoords="offset points", ha="right", va="center", fontsize=font,
                      color=colour, zorder=4, gid="pair-label-%d" % second)


def _usage(axes, s, k, size):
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
    name = "res. %d" if size == "column" else "resource %d"
    axes.set_ylabel(name % k, rotation=0, ha="right", va="center")


def _makespan(axes, s):
    if s["makespan"] is not None:
        axes.axvline(s["makespan"], color="black", linestyle=":", linewidth=0.9,
                     gid="line-makespan")
