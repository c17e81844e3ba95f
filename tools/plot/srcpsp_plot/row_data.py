"""The row data files srcpsp-batch --figures writes, read back and checked."""

import json
import math

from .results import open_regular

FORMAT = "srcpsp row figures 1"
SUFFIX = ".json"

# A data file holds a few numbers per activity and per schedule step: a
# 100,000-activity project takes some tens of megabytes.
LARGEST_FILE = 1 << 28

VALUE_KEYS = ("critical_path", "merged_makespan", "exact_makespan", "exact_sd", "pert_makespan",
              "sim_mean", "sim_ci_low", "sim_ci_high", "sim_runs")


class DataError(Exception):
    """A data file that cannot be drawn; the text says why."""


def load(path):
    """The row's data as a dict, or DataError naming the file and the fault."""
    try:
        with open_regular(path, DataError, "a row data file") as source:
            raw = source.read(LARGEST_FILE + 1)
        if len(raw) > LARGEST_FILE:
            raise DataError("%s: larger than %d bytes, no row data file" % (path, LARGEST_FILE))
        data = json.loads(raw.decode("utf-8"))
    except (OSError, UnicodeDecodeError) as problem:
        raise DataError("%s: cannot be read (%s)" % (path, _reason(problem)))
    except json.JSONDecodeError as problem:
        raise DataError("%s:%d: not JSON (%s)" % (path, problem.lineno, problem.msg))
    except RecursionError:
        raise DataError("%s: not a row data file (nested too deeply)" % path)
    if not isinstance(data, dict) or data.get("format") != FORMAT:
        raise DataError("%s: not a row data file of srcpsp-batch --figures "
                        "(expected \"format\": \"%s\")" % (path, FORMAT))
    try:
        _check(data)
    except (KeyError, TypeError, ValueError) as problem:
        raise DataError("%s: damaged row data file (%s)" % (path, _reason(problem)))
    return data


def _reason(problem):
    if isinstance(problem, KeyError):
        return "%s missing" % problem.args[0]
    return getattr(problem, "strerror", None) or str(problem)


def _check(data):
    for key in ("file", "switching", "pairs", "policy", "activities", "resources"):
        data[key]
    values = data["values"]
    for key in VALUE_KEYS:
        _optional_number(values[key], key)
    if data["distribution"] is not None:
        _check_distribution(data["distribution"])
    if data["schedule"] is not None:
        _check_schedule(data["schedule"], data["activities"], data["resources"])
    _numbers(data["priority_list"], "priority_list", data["activities"])
    for pair in data["ss_pairs"]:
        if len(pair) != 2 or not all(isinstance(a, int) and 0 <= a < data["activities"]
                                     for a in pair):
            raise ValueError("ss_pairs holds a pair that is not two activities")


def _optional_number(value, name):
    if value is not None and not _is_number(value):
        raise ValueError("%s is not a number" % name)


def _is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool) and math.isfinite(value)


def _numbers(values, name, length=None):
    if not isinstance(values, list) or not all(_is_number(v) for v in values):
        raise ValueError("%s is not a list of numbers" % name)
    if length is not None and len(values) != length:
        raise ValueError("%s has %d entries, expected %d" % (name, len(values), length))
    return values


def _check_distribution(d):
    edges = _numbers(d["edges"], "edges")
    if len(edges) < 2 or any(b <= a for a, b in zip(edges, edges[1:])):
        raise ValueError("edges are not increasing")
    _numbers(d["counts"], "counts", len(edges) - 1)
    times = _numbers(d["ecdf_time"], "ecdf_time")
    _numbers(d["ecdf_probability"], "ecdf_probability", len(times))
    if not _is_number(d["runs"]) or d["runs"] < 1 or not _is_number(d["above"]):
        raise ValueError("runs or above is not a count")


def _check_schedule(s, activities, resources):
    for key in ("start", "finish", "duration"):
        values = s[key]
        if not isinstance(values, list) or len(values) != activities:
            raise ValueError("%s has not one entry per activity" % key)
        if not all(v is None or _is_number(v) for v in values):
            raise ValueError("%s is not a list of numbers" % key)
    _numbers(s["availability"], "availability", resources)
    times = _numbers(s["usage_time"], "usage_time")
    if not isinstance(s["usage"], list) or len(s["usage"]) != len(times):
        raise ValueError("usage has not one row per step")
    for row in s["usage"]:
        _numbers(row, "usage", resources)
