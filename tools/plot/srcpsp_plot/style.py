"""Figure sizes, fonts, colours, and writing a figure whole in each format."""

import os
import tempfile

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.layout_engine import ConstrainedLayoutEngine  # noqa: E402

# Per size: the width in inches, the PNG resolution and the font size in
# points. A paper column is 3.5 in wide (8.9 cm); the screen size is 8 in at
# 150 dpi, 1200 pixels.
SIZES = {
    "screen": {"width": 8.0, "dpi": 150, "font": 10.0},
    "column": {"width": 3.5, "dpi": 300, "font": 7.0},
}
FORMATS = ("svg", "png", "pdf")

# The height of a plot of one panel, as a fraction of its width.
PLOT_ASPECT = {"screen": 0.625, "column": 0.75}

# Colour-blind safe (Okabe and Ito), one per kind of line.
COLOURS = {
    "merged": "#0072B2",
    "exact": "#D55E00",
    "sim": "#009E73",
    "critical_path": "#000000",
    "pert": "#CC79A7",
    "histogram": "#9CC3E0",
    "ecdf": "#555555",
    "bar": "#5B8DB8",
    "pair": "#D55E00",
    "usage": "#8FB98B",
}


def apply(size):
    """rcParams for a size; SVG text stays text, and files carry no date."""
    font = SIZES[size]["font"]
    matplotlib.rcParams.update({
        "font.size": font,
        "axes.titlesize": font,
        "axes.labelsize": font,
        "legend.fontsize": font * 0.9,
        "xtick.labelsize": font * 0.9,
        "ytick.labelsize": font * 0.9,
        "axes.linewidth": 0.6 if size == "column" else 0.8,
        "lines.linewidth": 1.0 if size == "column" else 1.4,
        "svg.fonttype": "none",
        "svg.hashsalt": "srcpsp",
        "pdf.fonttype": 42,
    })


def figure(size, height=None):
    """A figure of the size's width and the given height (inches)."""
    width = SIZES[size]["width"]
    if height is None:
        height = width * PLOT_ASPECT[size]
    return plt.figure(figsize=(width, height), dpi=SIZES[size]["dpi"], layout="constrained")


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


FILE_MODE = 0o666 & ~_umask()


def bottom_legend(fig, handles, labels, columns=3, gid=None):
    """A legend across the foot of the figure, in as many columns (columns at
    most) as fit its width; the axes are laid out in the space above it."""
    renderer = fig.canvas.get_renderer()
    for count in range(columns, 0, -1):
        legend = fig.legend(handles, labels, loc="lower center", ncol=count, frameon=False,
                            handlelength=2.0 if count < 2 else 1.5, borderaxespad=0.3,
                            columnspacing=0.9, handletextpad=0.4)
        legend.set_in_layout(False)
        if gid:
            legend.set_gid(gid)
        width = legend.get_window_extent(renderer).width
        if width <= 0.98 * fig.bbox.width or count == 1:
            break
        legend.remove()
    height = legend.get_window_extent(renderer).height / fig.bbox.height
    fig.set_layout_engine(ConstrainedLayoutEngine(rect=(0, height, 1, 1 - height)))
    return legend


def save(fig, stem, formats, size):
    """Writes stem.FORMAT for each format, each file whole (written beside it
    under a temporary name, then renamed); returns the paths."""
    paths = []
    folder = os.path.dirname(os.path.abspath(stem))
    for fmt in formats:
        path = stem + "." + fmt
        handle, temporary = tempfile.mkstemp(prefix=".srcpsp-plot-", suffix="." + fmt, dir=folder)
        try:
            with os.fdopen(handle, "wb") as out:
                fig.savefig(out, format=fmt, dpi=SIZES[size]["dpi"], metadata=_metadata(fmt))
            os.chmod(temporary, FILE_MODE)
            os.replace(temporary, path)
        except BaseException:
            os.unlink(temporary)
            raise
        paths.append(path)
    plt.close(fig)
    return paths


def _metadata(fmt):
    if fmt == "svg":
        return {"Date": None, "Creator": "srcpsp-plot"}
    if fmt == "pdf":
        return {"CreationDate": None, "Creator": "srcpsp-plot"}
    return {"Software": "srcpsp-plot"}


def number(value):
    """A value for a legend or label: at most six significant digits."""
    return "%.6g" % value
