#!/usr/bin/python3
"""srcpsp-plot: every figure kind in every format and size, the lines at the
values of their rows (read back from the SVG through its own tick marks),
the batch's --figures end to end, and one clear line for every damaged or
foreign input.

Run by ctest through tests/plot/run.sh: SRCPSP_PLOT names the figure
program, SRCPSP_BATCH the batch program."""

import csv
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
SOURCE = os.path.dirname(os.path.dirname(HERE))
PLOT = os.environ.get("SRCPSP_PLOT", os.path.join(SOURCE, "build", "srcpsp-plot"))
BATCH = os.environ.get("SRCPSP_BATCH", os.path.join(SOURCE, "build", "srcpsp-batch"))
SVG = "{http://www.w3.org/2000/svg}"


def run(program, *arguments, python=()):
    return subprocess.run(list(python) + [program] + list(arguments), capture_output=True,
                          text=True, timeout=600)


def png_size(path):
    with open(path, "rb") as source:
        head = source.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", path
    return struct.unpack(">II", head[16:24])


class Svg:
    """An SVG of matplotlib, its elements found by gid, coordinates mapped
    back to data through the tick marks of their axes."""

    def __init__(self, path):
        self.root = ElementTree.parse(path).getroot()
        assert self.root.tag == SVG + "svg", path

    def size(self):
        return self.root.get("width"), self.root.get("height")

    def element(self, gid):
        for element in self.root.iter():
            if element.get("id") == gid:
                return element
        raise AssertionError("no element %s" % gid)

    def has(self, gid):
        return any(e.get("id") == gid for e in self.root.iter())

    def text(self, gid):
        """The text of the element (a matplotlib text keeps it in one <text>)."""
        return "".join(next(self.element(gid).iter(SVG + "text")).itertext())

    def all_text(self, gid=None):
        """Every text of the figure (or of one element), a line each."""
        root = self.element(gid) if gid else self.root
        return "\n".join("".join(t.itertext()) for t in root.iter(SVG + "text"))

    def scale(self, axes_gid, axis):
        """data -> SVG coordinate along axis ("x" or "y") of the axes."""
        ticks = []
        for group in self.element(axes_gid).iter(SVG + "g"):
            if not (group.get("id") or "").startswith(axis + "tick_"):
                continue
            use, text = next(group.iter(SVG + "use")), next(group.iter(SVG + "text"), None)
            if text is not None:  # a tick without its label
                label = "".join(text.itertext()).replace("\u2212", "-")
                ticks.append((float(label), float(use.get(axis))))
        (v0, c0), (v1, c1) = ticks[0], ticks[-1]
        return lambda value: c0 + (value - v0) * (c1 - c0) / (v1 - v0)

    def path_points(self, gid):
        """The points of the element's first path, control points included."""
        path = next(self.element(gid).iter(SVG + "path"))
        numbers = [float(t) for t in path.get("d").translate(str.maketrans("MLQCz", "     "))
                   .split()]
        return list(zip(numbers[0::2], numbers[1::2]))

    def vertical_line_x(self, gid):
        (x0, _), (x1, _) = self.path_points(gid)[:2]
        assert abs(x0 - x1) < 1e-6, gid
        return x0

    def horizontal_line_y(self, gid):
        (_, y0), (_, y1) = self.path_points(gid)[:2]
        assert abs(y0 - y1) < 1e-6, gid
        return y0


class Folder(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="srcpsp-plot-test-")
        self.addCleanup(shutil.rmtree, self.folder)

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, text, mode="w"):
        with open(self.path(name), mode) as out:
            out.write(text)
        return self.path(name)

    def fixture(self, name, changes=None):
        """A copy of a fixture data file in the folder, changed by changes."""
        with open(os.path.join(FIXTURES, name)) as source:
            data = json.load(source)
        if changes:
            changes(data)
        return self.write(name, json.dumps(data)), data

    def assertOneLine(self, result, status, fragment):
        lines = result.stderr.splitlines()
        self.assertEqual(result.returncode, status, result.stderr)
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertTrue(lines[0].startswith("srcpsp-plot: "), lines[0])
        self.assertIn(fragment, lines[0])

    def assertAt(self, coordinate, expected, scale, span):
        self.assertAlmostEqual(coordinate, scale(expected), delta=1e-4 * abs(span))


class RowFigures(Folder):
    # Figure sizes in inches (docs/figures.md): the distribution 8 x 5 and
    # 3.5 x 3.4; the Gantt chart of 4 bars (at least 6 rows high) and 2
    # resources 8 x (1.3 + 6 x 0.2 + 2 x 0.9) and 3.5 x (0.85 + 6 x 0.11 + 2 x 0.55).
    SIZES = {"screen": (150, {"distribution": (8, 5), "gantt": (8, 4.3)}),
             "column": (300, {"distribution": (3.5, 3.4), "gantt": (3.5, 2.61)})}

    def test_each_kind_in_each_format_and_size_side_by_side(self):
        self.fixture("tiny_row.json")
        for size in self.SIZES:  # the second size leaves the first one's files alone
            result = run(PLOT, self.folder, "--size", size, "--formats", "svg,png,pdf", "--all")
            self.assertEqual(result.returncode, 0, result.stderr)
        for size, (dpi, kinds) in self.SIZES.items():
            for kind, (width, height) in kinds.items():
                stem = self.path("tiny_row-%s-%s" % (kind, size))
                self.assertEqual(png_size(stem + ".png"),
                                 (round(width * dpi), round(height * dpi)), (size, kind))
                self.assertEqual(Svg(stem + ".svg").size(),
                                 ("%gpt" % (width * 72), "%gpt" % (height * 72)), (size, kind))
                with open(stem + ".pdf", "rb") as pdf:
                    self.assertEqual(pdf.read(5), b"%PDF-")
        self.assertEqual(len(os.listdir(self.folder)), 1 + 2 * 2 * 3)

    def test_lines_sit_at_the_row_values(self):
        _, data = self.fixture("tiny_row.json")
        self.assertEqual(run(PLOT, self.folder, "--formats", "svg").returncode, 0)
        svg = Svg(self.path("tiny_row-distribution-screen.svg"))
        x = svg.scale("distribution", "x")
        span = x(1) - x(0)
        values = data["values"]
        for key in ("merged_makespan", "exact_makespan", "sim_mean", "critical_path",
                    "pert_makespan"):
            self.assertAt(svg.vertical_line_x("line-" + key.replace("_", "-")), values[key], x,
                          span)
        band = [px for px, _ in svg.path_points("band-sim-ci")]
        self.assertAt(min(band), values["sim_ci_low"], x, span)
        self.assertAt(max(band), values["sim_ci_high"], x, span)

        gantt = Svg(self.path("tiny_row-gantt-screen.svg"))
        x = gantt.scale("usage-1", "x")  # the panels share the bars' axis, labelled below
        span = x(1) - x(0)
        self.assertAt(gantt.vertical_line_x("line-makespan"), 7, x, span)
        for activity in (1, 2, 3, 4):
            corners = [px for px, _ in gantt.path_points("bar-%d" % activity)]
            self.assertAt(min(corners), data["schedule"]["start"][activity], x, span)
            self.assertAt(max(corners), data["schedule"]["finish"][activity], x, span)
        # The pair (2, 4): a mark at the start of 4, on its row, naming 2.
        mark = next(gantt.element("pair-mark-4").iter(SVG + "use"))
        self.assertAt(float(mark.get("x")), data["schedule"]["start"][4], x, span)
        rows = [py for _, py in gantt.path_points("bar-4")]
        self.assertAlmostEqual(float(mark.get("y")), (min(rows) + max(rows)) / 2, delta=0.01)
        self.assertEqual(gantt.text("pair-label-4"), "after 2")
        self.assertFalse(gantt.has("pair-mark-2"))
        for k, available in enumerate(data["schedule"]["availability"]):
            y = gantt.scale("usage-%d" % k, "y")
            self.assertAt(gantt.horizontal_line_y("availability-%d" % k), available, y,
                          y(1) - y(0))

    def test_only_rows_out_of_date_are_drawn(self):
        data_file, _ = self.fixture("tiny_row.json")
        self.assertIn("4 figure files of 1 rows", run(PLOT, self.folder).stderr)
        self.assertIn("0 figure files of 0 rows", run(PLOT, self.folder).stderr)
        later = os.path.getmtime(self.path("tiny_row-gantt-screen.png")) + 10
        os.utime(data_file, (later, later))
        self.assertIn("4 figure files of 1 rows", run(PLOT, self.folder).stderr)

    def test_rows_without_simulation_or_that_stall(self):
        def stalled(data):
            data["distribution"] = None
            s = data["schedule"]
            s.update(makespan=None, stalled=True, start=[0, 0, 0, None, None, None],
                     finish=[0, 3, 2, None, None, None], start_order=[0, 1, 2],
                     usage_time=[0, 2, 3], usage=[[3, 1], [2, 0], [0, 0]])
        self.fixture("tiny_row.json", stalled)
        result = run(PLOT, self.folder, "--formats", "svg")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(os.listdir(self.folder)),
                         ["tiny_row-gantt-screen.svg", "tiny_row.json"])
        self.assertIn("stalls", Svg(self.path("tiny_row-gantt-screen.svg")).all_text())

    def test_an_activity_of_duration_zero_is_a_mark(self):
        def instant(data):
            s = data["schedule"]
            s["duration"][4], s["finish"][4] = 0, 2
        self.fixture("tiny_row.json", instant)
        self.assertEqual(run(PLOT, self.folder, "--formats", "svg").returncode, 0)
        gantt = Svg(self.path("tiny_row-gantt-screen.svg"))
        x = gantt.scale("usage-1", "x")
        mark = next(gantt.element("bar-4").iter(SVG + "use"))  # a marker, placed once
        self.assertAt(float(mark.get("x")), 2, x, x(1) - x(0))


class LegendStatuses(Folder):
    """Every evaluator the row asked for has a legend line; one without a
    value says why, at both sizes, and the column legend stays small."""

    def test_evaluators_without_a_value_say_why(self):
        def overflowed(data):
            data["values"].update(merged_makespan=None, pert_makespan=None)
            data["evaluators"] = {"merged": {"status": "overflow", "level": 19},
                                  "sim": {"status": "ok"}, "exact": {"status": "ok"},
                                  "pert": {"status": "too-large", "message": "..."}}
        self.fixture("tiny_row.json", overflowed)
        expected = {"screen": ["merged chain: overflow at level 19",
                               "ample resources: too large for the memory"],
                    "column": ["merged: overflow, level 19", "ample res.: too large"]}
        for size, statuses in expected.items():
            result = run(PLOT, self.folder, "--size", size, "--formats", "svg", "--all")
            self.assertEqual(result.returncode, 0, result.stderr)
            svg = Svg(self.path("tiny_row-distribution-%s.svg" % size))
            legend = svg.all_text("legend").splitlines()
            for status in statuses:
                self.assertIn(status, legend)
            self.assertEqual(len([t for t in legend if t.startswith(("merged", "unmerged",
                                                                      "chain", "sim", "ample",
                                                                      "crit"))]), 5, legend)
            self.assertFalse(svg.has("line-merged-makespan"))
            if size == "column":
                top = min(float(t.get("y")) for t in svg.element("legend").iter(SVG + "text"))
                height = float(svg.size()[1].rstrip("pt"))
                self.assertLess((height - top + 7) / height, 0.25)


class BatchFigures(Folder):
    """srcpsp-batch --figures: a data file and the two figures per row, the
    lines at the values of the row's columns."""

    def test_three_rows_give_three_distributions_at_their_values(self):
        project = os.path.join(SOURCE, "examples", "PROJECTS_J30", "J30_1.RCP")
        figures, rows_file = self.path("figures"), self.path("rows.csv")
        result = run(BATCH, "--policies", "3", "--runs", "3000", "--threads", "2", "--quiet",
                     "--evaluate", "merged,sim,exact,pert", "--figures", figures,
                     "--out", rows_file, project)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(rows_file, newline="") as source:
            rows = list(csv.DictReader(line for line in source if not line.startswith("#")))
        self.assertEqual(len(rows), 3)
        made = sorted(os.listdir(figures))
        self.assertEqual(len([n for n in made if n.endswith("-distribution-screen.svg")]), 3,
                         made)
        self.assertEqual(len([n for n in made if n.endswith("-gantt-screen.png")]), 3, made)
        for row in rows:
            stem = os.path.join(figures, "J30_1_s0.5_p0.5_r%s" % row["policy"])
            with open(stem + ".json") as source:
                data = json.load(source)
            d = data["distribution"]
            self.assertEqual(sum(d["counts"]) + d["above"], int(row["sim_runs"]))
            svg = Svg(stem + "-distribution-screen.svg")
            x = svg.scale("distribution", "x")
            for column in ("merged_makespan", "exact_makespan", "sim_mean", "critical_path",
                           "pert_makespan"):
                self.assertEqual(data["values"][column], float(row[column]))
                self.assertAt(svg.vertical_line_x("line-" + column.replace("_", "-")),
                              float(row[column]), x, x(1) - x(0))
            self.assertEqual(png_size(stem + "-distribution-screen.png"), (1200, 750))
            self.assertEqual({e: v["status"] for e, v in data["evaluators"].items()},
                             {e: row[e + "_status"] for e in ("merged", "sim", "exact", "pert")})

    def test_an_overflowing_chain_is_named_with_its_level(self):
        project = os.path.join(SOURCE, "examples", "PROJECTS_J30", "J30_1.RCP")
        figures, rows_file = self.path("figures"), self.path("rows.csv")
        result = run(BATCH, "--runs", "200", "--max-states", "2", "--threads", "2", "--quiet",
                     "--evaluate", "merged,sim", "--figures", figures, "--out", rows_file,
                     project)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(rows_file, newline="") as source:
            row = next(csv.DictReader(line for line in source if not line.startswith("#")))
        self.assertEqual(row["merged_status"], "overflow")
        stem = os.path.join(figures, "J30_1_s0.5_p0.5_r0")
        with open(stem + ".json") as source:
            merged = json.load(source)["evaluators"]["merged"]
        level = int(row["merged_levels"]) + 1
        self.assertEqual((merged["status"], merged["level"]), ("overflow", level))
        self.assertIn(row["message"], "merged: " + merged["message"])
        legend = Svg(stem + "-distribution-screen.svg").all_text("legend").splitlines()
        self.assertIn("merged chain: overflow at level %d" % level, legend)


class ExperimentPlots(Folder):
    def plot(self, results, *extra):
        return run(PLOT, results, "--out", self.folder, "--formats", "svg", *extra)

    def test_plots_of_an_experiment(self):
        result = self.plot(os.path.join(FIXTURES, "experiment.csv"),
                           "--projects", os.path.join(FIXTURES, "projects.csv"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(os.listdir(self.folder)),
                         ["experiment-above-critical-path-screen.svg",
                          "experiment-merge-error-screen.svg",
                          "experiment-merged-vs-exact-screen.svg"])
        svg = Svg(self.path("experiment-merged-vs-exact-screen.svg"))
        x, y = svg.scale("merged-vs-reference", "x"), svg.scale("merged-vs-reference", "y")
        # The 7 rows with both values, at (exact, merged).
        points = sorted((float(u.get("x")), float(u.get("y")))
                        for u in svg.element("rows").iter(SVG + "use"))
        expected = sorted((x(e), y(m)) for e, m in
                          [(50, 52.5), (54, 55), (50, 50), (60, 61), (66, 70), (70, 77),
                           (62.5, 64)])
        for (px, py), (ex, ey) in zip(points, expected):
            self.assertAlmostEqual(px, ex, delta=0.01)
            self.assertAlmostEqual(py, ey, delta=0.01)
        self.assertEqual(len(points), 7)
        inverse = lambda scale, c: (c - scale(0)) / (scale(1) - scale(0))  # noqa: E731
        for px, py in svg.path_points("diagonal"):
            self.assertAlmostEqual(inverse(x, px), inverse(y, py), delta=1e-3)
        self.assertEqual(svg.text("diagonal-label"), "merged = exact")
        # Beside it, (merged - exact) / exact in percent against exact.
        x, y = svg.scale("relative-difference", "x"), svg.scale("relative-difference", "y")
        points = sorted((float(u.get("x")), float(u.get("y")))
                        for u in svg.element("differences").iter(SVG + "use"))
        expected = sorted((x(e), y(100 * (m - e) / e)) for e, m in
                          [(50, 52.5), (54, 55), (50, 50), (60, 61), (66, 70), (70, 77),
                           (62.5, 64)])
        for (px, py), (ex, ey) in zip(points, expected):
            self.assertAlmostEqual(px, ex, delta=0.01)
            self.assertAlmostEqual(py, ey, delta=0.01)
        self.assertIn("against the chain without merging: 7 rows", svg.all_text())
        self.assertNotIn("experiment.csv", svg.all_text())
        errors = Svg(self.path("experiment-merge-error-screen.svg"))
        y = errors.scale("merge-error-nc", "y")
        self.assertAt(errors.horizontal_line_y("zero"), 0.0, y, y(1) - y(0))

    def test_json_lines_give_the_plots_of_the_csv(self):
        with open(os.path.join(FIXTURES, "experiment.csv")) as source:
            jsonl = self.write("experiment.jsonl", _as_json_lines(source.read()))
        result = self.plot(jsonl, "--projects", os.path.join(FIXTURES, "projects.csv"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(len(os.listdir(self.folder)), 4)  # the input and three plots

    def test_one_answer_value_gives_one_panel(self):
        with open(os.path.join(FIXTURES, "experiment.csv")) as source:
            lines = source.read().splitlines()
        one = self.write("one.csv", "\n".join(lines[:1] + [
            line for line in lines[1:] if line.split(",")[3] == "0.8"]) + "\n")
        self.assertEqual(self.plot(one, "--formats", "svg").returncode, 0)
        svg = Svg(self.path("one-above-critical-path-screen.svg"))
        self.assertTrue(svg.has("above-pairs"))
        self.assertFalse(svg.has("above-switching"))
        self.assertIn("switching answer 0.8", svg.all_text())

    def test_without_parameters_the_merge_error_plot_is_left_out(self):
        result = self.plot(os.path.join(FIXTURES, "experiment.csv"))
        self.assertEqual(result.returncode, 0, result.stderr)
        notes = result.stderr.splitlines()
        self.assertEqual(len(notes), 2, result.stderr)  # the note and the summary
        self.assertIn("no plot of the merge error", notes[0])
        self.assertIn("--projects", notes[0])
        self.assertEqual(len(os.listdir(self.folder)), 2)

    def test_convergence_of_a_search_trace(self):
        result = self.plot(os.path.join(FIXTURES, "search-trace.csv"))
        self.assertEqual(result.returncode, 0, result.stderr)
        svg = Svg(self.path("search-trace-convergence-screen.svg"))
        x, y = svg.scale("convergence", "x"), svg.scale("convergence", "y")
        corners = svg.path_points("trace-J30_1.RCP")
        # The best so far as a percentage above the final best, 55.
        for evaluations, best in ((1, 60), (20, 57.5), (40, 55), (60, 55)):
            above = 100 * (best - 55) / 55
            self.assertTrue(any(abs(px - x(evaluations)) < 0.01 and abs(py - y(above)) < 0.01
                                for px, py in corners), (evaluations, best))
        self.assertFalse(svg.has("median"))  # two files: each drawn and named

    def test_convergence_of_many_files_has_a_median_and_a_band(self):
        lines = ["file,step,evaluations,schedules,seconds,best"]
        finals = {}
        for k in range(12):  # file k improves from 110 + k to 100 + k at evaluation 10 + k
            lines += ["f%d,0,1,1,0.1,%d" % (k, 110 + k), "f%d,1,%d,1,0.1,%d" % (k, 10 + k, 100 + k),
                      "f%d,2,30,1,0.1,%d" % (k, 100 + k)]
            finals[k] = 100 + k
        trace = self.write("many.csv", "\n".join(lines) + "\n")
        self.assertEqual(self.plot(trace).returncode, 0)
        svg = Svg(self.path("many-convergence-screen.svg"))
        x, y = svg.scale("convergence", "x"), svg.scale("convergence", "y")
        inverse = lambda scale, c: (c - scale(0)) / (scale(1) - scale(0))  # noqa: E731
        median = [(inverse(x, px), inverse(y, py)) for px, py in svg.path_points("median")]
        above = sorted(100.0 * 10 / f for f in finals.values())
        start = (above[5] + above[6]) / 2  # before evaluation 10 every file is above
        self.assertAlmostEqual(median[0][1], start, delta=1e-3)
        self.assertAlmostEqual(median[-1][1], 0.0, delta=1e-3)
        self.assertTrue(svg.has("band"))


def _as_json_lines(csv_text):
    """The rows of a CSV result file (no quoted fields) as JSON lines."""
    lines = csv_text.splitlines()
    columns = lines[0].split(",")
    records = [json.dumps({"columns": columns})]
    for line in lines[1:]:
        fields = line.split(",", len(columns) - 1)
        records.append(json.dumps({c: (v or None) for c, v in zip(columns, fields)}))
    return "\n".join(records) + "\n"


class BadInputs(Folder):
    HEADER = ("file,activities,resources,switching,pairs,policy,critical_path,merged_makespan,"
              "sim_mean,status,message\n")
    ROW = "a.rcp,32,4,0.5,0.5,0,40,50,49,ok,\n"

    def test_damaged_or_foreign_result_files(self):
        cases = [
            ("empty.csv", "", "empty.csv: empty, expected a header line"),
            ("foreign.csv", "a,b,c\n1,2,3\n", "foreign.csv:1: not a result file of srcpsp-batch"),
            ("short.csv", self.HEADER + self.ROW + "a.rcp,32,4\n",
             "short.csv:3: expected 11 fields as in the header, found 3"),
            ("word.csv", self.HEADER + self.ROW.replace(",50,", ",fifty,"),
             "word.csv:2: column merged_makespan: expected a number, found 'fifty'"),
            ("quote.csv", self.HEADER + 'a.rcp,32,4,0.5,0.5,0,40,"50,49,ok,\n',
             "quote.csv:2: not CSV"),
            ("nul.csv", self.HEADER + "\0\0\0\n", "nul.csv:2: not a text file"),
            ("latin.csv", self.HEADER.encode() + b"\xe9t\xe9,,,,,,,,,error,\n",
             "latin.csv:2: not UTF-8 text"),
            ("damaged.jsonl", '{"columns":["file","switching","pairs","policy","status"]}\n'
             '{"file":"a","switching":0.5\n', "damaged.jsonl:2: not JSON"),
            ("trace.csv", "file,step,evaluations,schedules,seconds,best\na,1.5,3,3,0.1,9\n",
             "trace.csv:2: column step: expected a whole number, found '1.5'"),
            # A comment line counts in the line numbers; one after the header is damage.
            ("comment.csv", "# settings\n" + self.HEADER + self.ROW.replace(",50,", ",x,"),
             "comment.csv:3: column merged_makespan"),
            ("late-comment.csv", self.HEADER + "# settings\n",
             "late-comment.csv:2: expected 11 fields"),
            ("only-comments.csv", "# settings\n#\n", "only-comments.csv: empty"),
            ("torn-header.csv", self.HEADER[:20], "torn-header.csv:1: the header line has no line"),
            ("long-line.csv", self.HEADER + "a" * (1 << 20) + "\n",
             "long-line.csv:2: a line longer than 1048576 bytes"),
            ("fifo", os.mkfifo, "fifo: not a regular file (a FIFO)"),
            ("/dev/zero", None, "/dev/zero: not a regular file (a device)"),
        ]
        for name, text, fragment in cases:
            with self.subTest(name):
                if text is None:
                    path = name
                elif callable(text):
                    path = self.path(name)
                    text(path)
                else:
                    path = self.write(name, text, "wb" if isinstance(text, bytes) else "w")
                out = self.path("out-" + os.path.basename(name))
                os.mkdir(out)
                self.assertOneLine(run(PLOT, path, "--out", out), 1, fragment)
                self.assertEqual(os.listdir(out), [])
        fifo = self.path("fifo.csv")  # read, it would block for ever
        os.mkfifo(fifo)
        self.assertOneLine(run(PLOT, fifo), 1, "fifo.csv: not a regular file")

    def test_comments_before_the_header_and_a_torn_last_line(self):
        """Comment lines ('#') before the header are skipped in CSV and JSON
        lines; a last line without its line break is left out, and said."""
        with open(os.path.join(FIXTURES, "experiment.csv")) as source:
            text = source.read()
        header, rest = text.split("\n", 1)
        jsonl = _as_json_lines(text)
        for name, content in (("commented.csv", "# srcpsp-batch 1 --runs 100\n" + text),
                              ("commented.jsonl", "# srcpsp-batch 1\n#\n" + jsonl),
                              ("torn.csv", text + "data/J30_1.RCP,32,4,0.5"),
                              ("torn.jsonl", jsonl + '{"file": "data/J30_1.RCP", "swi')):
            with self.subTest(name):
                out = self.path("out-" + name)
                result = run(PLOT, self.write(name, content), "--out", out, "--formats", "svg",
                             "--projects", os.path.join(FIXTURES, "projects.csv"))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(len(os.listdir(out)), 3, result.stderr)
                torn = [line for line in result.stderr.splitlines() if "line break" in line]
                if name.startswith("torn"):
                    self.assertEqual(len(torn), 1, result.stderr)
                    self.assertIn("%s:%d: the last line has no line break" % (
                        self.path(name), content.count("\n") + 1), torn[0])
                    self.assertIn("left out", torn[0])
                else:
                    self.assertEqual(torn, [], result.stderr)

    def test_damaged_row_data_files(self):
        cases = [
            ("text", "not json", "text_row.json:1: not JSON"),
            ("other", '{"format": "something else"}', "not a row data file"),
            ("counts", lambda d: d["distribution"].update(counts=[1, 2, 3]),
             "damaged row data file (counts has 3 entries, expected 8)"),
            ("missing", lambda d: d.pop("schedule"), "damaged row data file (schedule missing)"),
            ("pair", lambda d: d.update(ss_pairs=[[2, 9]]), "ss_pairs holds a pair"),
            ("deep", "[" * 100000 + "]" * 100000, "nested too deeply"),
            ("fifo", os.mkfifo, "not a regular file (a FIFO), expected a row data file"),
        ]
        self.fixture("tiny_row.json")
        for name, damage, fragment in cases:
            with self.subTest(name):
                path = self.path(name + "_row.json")
                if damage is os.mkfifo:
                    os.mkfifo(path)
                elif callable(damage):
                    self.fixture("tiny_row.json", damage)
                    os.rename(self.path("tiny_row.json"), path)
                    self.fixture("tiny_row.json")
                else:
                    self.write(name + "_row.json", damage)
                result = run(PLOT, self.folder, "--formats", "png", "--all", "--quiet")
                os.remove(path)
                self.assertOneLine(result, 1, fragment)
                self.assertIn(path, result.stderr)
                self.assertTrue(os.path.exists(self.path("tiny_row-gantt-screen.png")))

    def test_usage_errors_and_a_python_without_matplotlib(self):
        self.fixture("tiny_row.json")
        for arguments, fragment in [
                (["--size", "poster", self.folder], "--size"),
                (["--formats", "svg,gif", self.folder], "--formats: expected svg, png or pdf"),
                (["--jobs", "0", self.folder], "--jobs"),
                ([], "the following arguments are required"),
                ([self.folder, "--out", self.folder], "--out and --projects go with a result")]:
            with self.subTest(arguments):
                self.assertOneLine(run(PLOT, *arguments), 2, fragment)
        empty = self.path("empty")
        os.mkdir(empty)
        self.assertOneLine(run(PLOT, empty, "--quiet"), 1, "no row data files")
        self.assertOneLine(run(PLOT, self.folder, python=(sys.executable, "-S")), 1,
                           "needs matplotlib")
        self.assertFalse(os.path.exists(self.path("tiny_row-gantt-screen.png")))


if __name__ == "__main__":
    unittest.main()
