"""Result files read back: the rows of srcpsp-batch (CSV or JSON lines) and
the --trace file of srcpsp-search, each checked line by line."""

import csv
import io
import json
import math
import os
import stat

KEY_COLUMNS = ("file", "switching", "pairs", "policy", "status")
TRACE_COLUMNS = ("file", "step", "evaluations", "schedules", "seconds", "best")

# The key of a row's line number in its file; no column's name is a number.
LINE = 0


def line_of(row):
    return row[LINE]


class ResultError(Exception):
    """A file that is not such a result file, or a damaged line; the text
    names the file and the line."""


def read_table(path):
    """(kind, columns, rows, notes): kind "batch" or "trace", each row a dict
    of column to text (None for an empty field or a JSON null), and a note
    where a last line without its line break (a run killed while writing)
    was left out. Comment lines ('#') before the header are skipped."""
    lines, notes = _lines(path)
    first = _skip_comments(lines)
    if first == len(lines) and notes:
        raise ResultError("%s:%d: the header line has no line break" % (path, first + 1))
    if first == len(lines):
        raise ResultError("%s: empty, expected a header line" % path)
    if lines[first].startswith("{"):
        columns, rows = _jsonl(path, lines, first)
    else:
        columns, rows = _csv(path, lines, first)
    kind = _kind(path, columns, first + 1)
    if kind == "batch":
        check_numbers(path, columns, rows)
    return kind, columns, rows, notes


TEXT_COLUMNS = ("file", "fingerprint", "policy_text", "durations", "status", "message")


def check_numbers(path, columns, rows):
    """Every value of a batch's number columns reads as a number."""
    numeric = [c for c in columns if c not in TEXT_COLUMNS and not c.endswith("_status")]
    for row in rows:
        for column in numeric:
            number(path, line_of(row), row, column)


def read_projects(path):
    """The rows of a projects file (srcpsp-batch --figures DIR/projects.csv)."""
    lines, _ = _lines(path)
    first = _skip_comments(lines)
    if first == len(lines):
        raise ResultError("%s: empty, expected a header line" % path)
    columns, rows = _csv(path, lines, first)
    for column in ("file", "network_complexity", "resource_strength"):
        if column not in columns:
            raise ResultError("%s:%d: not a projects file (no column %s)"
                              % (path, first + 1, column))
    return rows


# A line longer than this is no row of srcpsp-batch (hundreds of bytes, a
# file name of at most a few thousand): the file is damaged or foreign.
LONGEST_LINE = 1 << 20


def open_regular(path, failure, expected="a result file"):
    """The file opened for reading in binary, refused (failure(text)) where
    it is not a regular file: a FIFO would block and a device never end."""
    try:
        mode = os.stat(path).st_mode
    except OSError as problem:
        raise failure("%s: cannot be read (%s)" % (path, problem.strerror))
    if not stat.S_ISREG(mode):
        raise failure("%s: not a regular file (%s), expected %s"
                      % (path, _kind_of_file(mode), expected))
    try:
        return open(path, "rb")
    except OSError as problem:
        raise failure("%s: cannot be read (%s)" % (path, problem.strerror))


def _kind_of_file(mode):
    if stat.S_ISFIFO(mode):
        return "a FIFO"
    if stat.S_ISCHR(mode) or stat.S_ISBLK(mode):
        return "a device"
    if stat.S_ISSOCK(mode):
        return "a socket"
    return "a folder" if stat.S_ISDIR(mode) else "a special file"


def _lines(path):
    """The file's lines without their line breaks, each checked as text, and
    the note where a torn last line was left out."""
    lines = []
    try:
        with open_regular(path, ResultError) as source:
            while True:
                raw = source.readline(LONGEST_LINE + 1)
                if not raw:
                    break
                number = len(lines) + 1
                if len(raw) > LONGEST_LINE:
                    raise ResultError("%s:%d: a line longer than %d bytes, no row of srcpsp-batch"
                                      % (path, number, LONGEST_LINE))
                if not raw.endswith(b"\n"):
                    return lines, ["%s:%d: the last line has no line break (a run stopped while "
                                   "writing it); left out" % (path, number)]
                lines.append(_decoded(path, number, raw[:-1]))
    except OSError as problem:
        raise ResultError("%s: cannot be read (%s)" % (path, problem.strerror))
    return lines, []


def _decoded(path, number, raw):
    if b"\0" in raw:
        raise ResultError("%s:%d: not a text file (it holds NUL bytes)" % (path, number))
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError as problem:
        raise ResultError("%s:%d: not UTF-8 text (byte %d of the line)"
                          % (path, number, problem.start + 1))


def _skip_comments(lines):
    """The index of the first line that is not a comment ('#...')."""
    first = 0
    while first < len(lines) and lines[first].startswith("#"):
        first += 1
    return first


def _kind(path, columns, header_line):
    if tuple(columns) == TRACE_COLUMNS:
        return "trace"
    missing = [c for c in KEY_COLUMNS if c not in columns]
    if not missing:
        return "batch"
    raise ResultError("%s:%d: not a result file of srcpsp-batch (no column %s) nor a --trace "
                      "file (header %s)" % (path, header_line, ", ".join(missing),
                                            ",".join(TRACE_COLUMNS)))


def _csv(path, lines, first):
    reader = csv.reader(io.StringIO("\n".join(lines[first:]) + "\n"), strict=True)
    records = []
    try:
        for record in reader:
            records.append((first + reader.line_num, record))
    except csv.Error as problem:
        raise ResultError("%s:%d: not CSV (%s)" % (path, first + reader.line_num, problem))
    columns = records[0][1]
    if len(set(columns)) != len(columns):
        raise ResultError("%s:%d: a column is named twice in the header" % (path, first + 1))
    rows = []
    for number, record in records[1:]:
        if len(record) != len(columns):
            raise ResultError("%s:%d: expected %d fields as in the header, found %d"
                              % (path, number, len(columns), len(record)))
        row = {c: (v if v != "" else None) for c, v in zip(columns, record)}
        row[LINE] = number
        rows.append(row)
    return columns, rows


def _jsonl(path, lines, first):
    header = _json_line(path, first + 1, lines[first])
    columns = header.get("columns") if isinstance(header, dict) else None
    if not isinstance(columns, list) or not all(isinstance(c, str) for c in columns):
        raise ResultError("%s:%d: expected {\"columns\": [...]} as the first line"
                          % (path, first + 1))
    rows = []
    for number, line in enumerate(lines[first + 1:], start=first + 2):
        record = _json_line(path, number, line)
        if not isinstance(record, dict) or sorted(record) != sorted(columns):
            raise ResultError("%s:%d: expected an object with the header's columns"
                              % (path, number))
        row = {c: _json_text(record[c]) for c in columns}
        row[LINE] = number
        rows.append(row)
    return columns, rows


def _json_line(path, number, line):
    try:
        return json.loads(line)
    except json.JSONDecodeError as problem:
        raise ResultError("%s:%d: not JSON (%s)" % (path, number, problem.msg))
    except RecursionError:
        raise ResultError("%s:%d: not JSON lines of srcpsp-batch (nested too deeply)"
                          % (path, number))


def _json_text(value):
    if value is None:
        return None
    if isinstance(value, float):
        return repr(value)
    return str(value)


def number(path, row_number, row, column):
    """The row's value of column as a float; None where empty, missing or not
    finite (nan, inf). ResultError for a text that is not a number."""
    text = row.get(column)
    if text is None:
        return None
    try:
        value = float(text)
    except ValueError:
        raise ResultError("%s:%d: column %s: expected a number, found %r"
                          % (path, row_number, column, text))
    return value if math.isfinite(value) else None
