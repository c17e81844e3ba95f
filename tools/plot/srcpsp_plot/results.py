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


class ResultError(Exception):
    """A file that is not such a result file, or a damaged line; the text
    names the file and the line."""


def read_table(path):
    """(kind, columns, rows): kind "batch" or "trace", each row a dict of
    column to text (None for an empty field or a JSON null). A last line
    without its line break (a run killed while writing) is left out."""
    text = _text(path)
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    elif lines:
        lines.pop()  # torn
    first = 1
    if lines and lines[0].startswith("#"):  # the settings line of a CSV file
        lines.pop(0)
        first = 2
    if not lines:
        raise ResultError("%s: empty, expected a header line" % path)
    if lines[0].startswith("{"):
        columns, rows = _jsonl(path, lines, first)
    else:
        columns, rows = _csv(path, lines, first)
    kind = _kind(path, columns)
    if kind == "batch":
        check_numbers(path, columns, rows)
    return kind, columns, rows


TEXT_COLUMNS = ("file", "fingerprint", "policy_text", "status", "message")


def check_numbers(path, columns, rows):
    """Every value of a batch's number columns reads as a number."""
    numeric = [c for c in columns if c not in TEXT_COLUMNS and not c.endswith("_status")]
    for index, row in enumerate(rows):
        for column in numeric:
            number(path, index + 2, row, column)


def read_projects(path):
    """The rows of a projects file (srcpsp-batch --figures DIR/projects.csv)."""
    lines = _text(path).split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if not lines:
        raise ResultError("%s: empty, expected a header line" % path)
    columns, rows = _csv(path, lines)
    for column in ("file", "network_complexity", "resource_strength"):
        if column not in columns:
            raise ResultError("%s:1: not a projects file (no column %s)" % (path, column))
    return rows


def _text(path):
    try:
        if not stat.S_ISREG(os.stat(path).st_mode):  # a FIFO would block, a device not end
            raise ResultError("%s: not a regular file (a device, FIFO or socket)" % path)
        with open(path, "rb") as source:
            raw = source.read()
    except OSError as problem:
        raise ResultError("%s: cannot be read (%s)" % (path, problem.strerror))
    if b"\0" in raw:
        raise ResultError("%s: not a text file (it holds NUL bytes)" % path)
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError as problem:
        raise ResultError("%s: not UTF-8 text (byte %d)" % (path, problem.start))


def _kind(path, columns):
    if tuple(columns) == TRACE_COLUMNS:
        return "trace"
    missing = [c for c in KEY_COLUMNS if c not in columns]
    if not missing:
        return "batch"
    raise ResultError("%s:1: not a result file of srcpsp-batch (no column %s) nor a --trace "
                      "file (header %s)" % (path, ", ".join(missing), ",".join(TRACE_COLUMNS)))


def _csv(path, lines, first=1):
    reader = csv.reader(io.StringIO("\n".join(lines) + "\n"), strict=True)
    try:
        records = list(reader)
    except csv.Error as problem:
        raise ResultError("%s:%d: not CSV (%s)" % (path, reader.line_num + first - 1, problem))
    columns = records[0]
    if len(set(columns)) != len(columns):
        raise ResultError("%s:%d: a column is named twice in the header" % (path, first))
    rows = []
    for number, record in enumerate(records[1:], start=first + 1):
        if len(record) != len(columns):
            raise ResultError("%s:%d: expected %d fields as in the header, found %d"
                              % (path, number, len(columns), len(record)))
        rows.append({c: (v if v != "" else None) for c, v in zip(columns, record)})
    return columns, rows


def _jsonl(path, lines, first=1):
    header = _json_line(path, first, lines[0])
    columns = header.get("columns") if isinstance(header, dict) else None
    if not isinstance(columns, list) or not all(isinstance(c, str) for c in columns):
        raise ResultError("%s:1: expected {\"columns\": [...]} as the first line" % path)
    rows = []
    for number, line in enumerate(lines[1:], start=first + 1):
        record = _json_line(path, number, line)
        if not isinstance(record, dict) or sorted(record) != sorted(columns):
            raise ResultError("%s:%d: expected an object with the header's columns"
                              % (path, number))
        rows.append({c: _json_text(record[c]) for c in columns})
    return columns, rows


def _json_line(path, number, line):
    try:
        return json.loads(line)
    except json.JSONDecodeError as problem:
        raise ResultError("%s:%d: not JSON (%s)" % (path, number, problem.msg))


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
