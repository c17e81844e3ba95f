"""srcpsp-plot: the figures of srcpsp-batch's rows and of whole experiments."""

import argparse
import concurrent.futures
import functools
import multiprocessing
import os
import signal
import sys

from . import convergence, distribution, experiment, gantt, row_data, style
from .results import ResultError, line_of, number, read_projects, read_table

USAGE = """usage: srcpsp-plot [options] DIR
       srcpsp-plot [options] RESULTS --out DIR [--projects FILE]

DIR: the row data files srcpsp-batch --figures DIR wrote; every row gets its
makespan distribution (NAME-distribution-SIZE.*) and the Gantt chart of its
policy (NAME-gantt-SIZE.*) beside its data file, where they are missing or older.
RESULTS: the rows of srcpsp-batch (CSV or JSON lines): the plots of the whole
experiment; or a --trace file of srcpsp-search: its convergence plot.

  --out DIR          where the plots of RESULTS go, made where missing (default: the
                     current folder)
  --projects FILE    the projects' parameters (DIR/projects.csv of --figures)
  --size S           screen (8 in wide, PNG at 150 dpi) or column (3.5 in, 300 dpi);
                     default screen
  --formats LIST     comma list of svg, png and pdf (default svg,png)
  --all              DIR: draw every row again, not only those out of date
  --no-pairs         Gantt charts without the marks of the SS pairs
  --jobs N           rows drawn at once (default: the cores this process may use)
  --quiet            no summary line
  --help, -h         print this text
  --version          print the version and the commit it was built from
"""


class Parser(argparse.ArgumentParser):
    def error(self, message):
        fail("%s (--help lists the options)" % message, 2)

    def format_help(self):
        return USAGE


def fail(message, status=1):
    sys.stderr.write("srcpsp-plot: %s\n" % message)
    sys.exit(status)


def parse(arguments):
    parser = Parser(prog="srcpsp-plot", add_help=True)
    parser.add_argument("input")
    parser.add_argument("--out")
    parser.add_argument("--projects")
    parser.add_argument("--size", choices=sorted(style.SIZES), default="screen")
    parser.add_argument("--formats", default="svg,png")
    parser.add_argument("--all", action="store_true")
    parser.add_argument("--no-pairs", action="store_true")
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--quiet", action="store_true")
    options = parser.parse_args(arguments)
    options.formats = options.formats.split(",")
    wrong = [f for f in options.formats if f not in style.FORMATS]
    if wrong or not options.formats:
        parser.error("--formats: expected svg, png or pdf, found %r" % ",".join(wrong))
    if options.jobs < 1:
        parser.error("--jobs: expected a whole number from 1, found %d" % options.jobs)
    return options


def main(arguments=None):
    options = parse(sys.argv[1:] if arguments is None else arguments)
    try:
        if os.path.isdir(options.input):
            if options.out or options.projects:
                fail("--out and --projects go with a result file, not a folder of rows", 2)
            status = draw_rows(options)
        else:
            status = draw_results(options)
    except KeyboardInterrupt:
        fail("interrupted; the figures written are whole", 130)
    sys.exit(status)


# The rows of a folder.

def figure_stem(data_path):
    return data_path[:-len(row_data.SUFFIX)]


def kinds_of(data, pairs):
    kinds = []
    if data["distribution"] is not None:
        kinds.append(("distribution", distribution.draw))
    if data["schedule"] is not None:
        kinds.append(("gantt", functools.partial(gantt.draw, pairs=pairs)))
    return kinds


def figure_name(stem, kind, size):
    """A figure's file name without its format: its row or result file, its
    kind and its size, so that the sizes of one figure sit side by side."""
    return "%s-%s-%s" % (stem, kind, size)


def out_of_date(data_path, size, formats):
    made = os.path.getmtime(data_path)
    stem = figure_stem(data_path)
    for kind in ("distribution", "gantt"):
        for fmt in formats:
            path = "%s.%s" % (figure_name(stem, kind, size), fmt)
            if not os.path.exists(path) or os.path.getmtime(path) < made:
                return True
    return False


def draw_row(task):
    """Draws one data file's figures: (paths, message or None)."""
    data_path, size, formats, pairs = task
    style.apply(size)
    try:
        data = row_data.load(data_path)
        paths = []
        for kind, draw in kinds_of(data, pairs):
            paths += draw(data, figure_name(figure_stem(data_path), kind, size), size, formats)
        return paths, None
    except row_data.DataError as problem:
        return [], str(problem)
    except Exception as problem:  # a figure that fails must not stop the others
        return [], "%s: cannot be drawn (%s: %s)" % (data_path, type(problem).__name__, problem)


def row_files(folder):
    names = sorted(n for n in os.listdir(folder) if n.endswith(row_data.SUFFIX))
    return [os.path.join(folder, n) for n in names]


def draw_rows(options):
    files = row_files(options.input)
    todo = [f for f in files if options.all or out_of_date(f, options.size, options.formats)]
    tasks = [(f, options.size, options.formats, not options.no_pairs) for f in todo]
    results = run_tasks(tasks, options.jobs)
    problems = [message for _, message in results if message]
    for message in problems:
        sys.stderr.write("srcpsp-plot: %s\n" % message)
    made = sum(len(paths) for paths, _ in results)
    if not options.quiet:
        sys.stderr.write("srcpsp-plot: %d figure files of %d rows in %s (%d rows up to date)\n"
                         % (made, len(todo) - len(problems), options.input,
                            len(files) - len(todo)))
    if not files:
        fail("%s: no row data files (*.json of srcpsp-batch --figures)" % options.input)
    return 1 if problems else 0


def run_tasks(tasks, jobs):
    if jobs == 1 or len(tasks) <= 1:
        return [draw_row(t) for t in tasks]
    context = multiprocessing.get_context("fork")
    with concurrent.futures.ProcessPoolExecutor(min(jobs, len(tasks)), mp_context=context,
                                                initializer=_leave_interrupts) as pool:
        return list(pool.map(draw_row, tasks, chunksize=4))


def _leave_interrupts():
    """Ctrl-C is the main process's to handle."""
    signal.signal(signal.SIGINT, signal.SIG_IGN)


# A result file.

def draw_results(options):
    style.apply(options.size)
    path, out = options.input, options.out or "."
    try:
        kind, columns, rows, notes = read_table(path)
        os.makedirs(out, exist_ok=True)
        stem = os.path.join(out, os.path.splitext(os.path.basename(path))[0])
        if kind == "trace":
            made = convergence.draw(path, rows, stem, options.size, options.formats)
        else:
            made, missing = draw_experiment(path, columns, rows, options, stem)
            notes += missing
    except ResultError as problem:
        fail(str(problem))
    except (OSError, ValueError, RuntimeError) as problem:  # e.g. the folder cannot be written
        fail("%s: cannot be drawn (%s: %s)" % (path, type(problem).__name__, problem))
    for note in notes:
        sys.stderr.write("srcpsp-plot: %s\n" % note)
    if not made:
        fail("%s: no plot could be drawn" % path)
    if not options.quiet:
        noun = "figure file" if len(made) == 1 else "figure files"
        sys.stderr.write("srcpsp-plot: %d %s in %s\n" % (len(made), noun, out))
    return 0


def draw_experiment(path, columns, rows, options, stem):
    parameters = project_parameters(path, columns, rows, options.projects)
    made, notes = [], []
    plots = (("merged against unmerged", experiment.merged_against_reference, ()),
             ("above the critical path", experiment.above_critical_path, ()),
             ("merge error", experiment.merge_error, (parameters,)))
    for name, plot, extra in plots:
        try:
            paths, missing = plot(path, columns, rows, *extra, stem, options.size, options.formats)
        except ResultError as problem:
            paths, missing = None, str(problem).split(": ", 1)[-1]
        if paths:
            made += paths
        else:
            notes.append("%s: no plot of the %s: %s" % (path, name, missing))
    return made, notes


def project_parameters(path, columns, rows, projects):
    """Per row (network complexity, resource strength), from the rows' own
    columns or the projects file; None where neither names them."""
    if "network_complexity" in columns and "resource_strength" in columns:
        return [_parameters(path, r) for r in rows]
    if not projects:
        return None
    project_rows = read_projects(projects)
    by_file = {r["file"]: _parameters(projects, r) for r in project_rows}
    return [by_file.get(r["file"]) for r in rows]


def _parameters(path, row):
    nc = number(path, line_of(row), row, "network_complexity")
    rs = number(path, line_of(row), row, "resource_strength")
    return (nc, rs) if nc is not None and rs is not None else None
