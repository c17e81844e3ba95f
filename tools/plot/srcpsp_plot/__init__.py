"""Figures of srcpsp results, drawn with matplotlib (see docs/figures.md)."""
