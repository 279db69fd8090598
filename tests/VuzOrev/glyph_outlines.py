#!/usr/bin/python3
"""Prints glyph outlines of a TrueType font for the SWF test generator.

Usage: glyph_outlines.py FONT TEXT
       glyph_outlines.py FONT --first COUNT

For each character of TEXT, in order (or of the first COUNT characters of
the font's 16-bit codes that have glyphs of their own, by code):
  glyph CODE ADVANCE
  M x y | L x y | Q cx cy x y     (one command a line)
Coordinates are in a 1024-unit em square with y growing downwards, rounded
to whole units, as SWF glyph outlines are.
"""

import sys

from fontTools.pens.basePen import BasePen
from fontTools.ttLib import TTFont


class SwfPen(BasePen):
    def __init__(self, glyph_set, scale):
        super().__init__(glyph_set)
        self.scale = scale
        self.lines = []
        self.start = None

    def point(self, p):
        return "%d %d" % (round(p[0] * self.scale), round(-p[1] * self.scale))

    def _moveTo(self, p):
        self.start = p
        self.lines.append("M " + self.point(p))

    def _lineTo(self, p):
        self.lines.append("L " + self.point(p))

    def _qCurveToOne(self, c, p):
        self.lines.append("Q " + self.point(c) + " " + self.point(p))

    def _curveToOne(self, c1, c2, p):
        raise SystemExit("cubic outlines are not expected in a TrueType font")

    def _closePath(self):
        if self.start is not None and self._getCurrentPoint() != self.start:
            self.lines.append("L " + self.point(self.start))
        self.start = None


def first_distinct(cmap, count):
    """The first count characters by code whose glyph no lower code has."""
    chars, seen = [], set()
    for code in sorted(c for c in cmap if c < 0x10000):
        if cmap[code] not in seen:
            seen.add(cmap[code])
            chars.append(chr(code))
    if len(chars) < count:
        raise SystemExit("the font has %d such characters" % len(chars))
    return chars[:count]


def main():
    font = TTFont(sys.argv[1])
    scale = 1024.0 / font["head"].unitsPerEm
    cmap = font.getBestCmap()
    glyph_set = font.getGlyphSet()
    metrics = font["hmtx"]
    text = first_distinct(cmap, int(sys.argv[3])) if sys.argv[2] == "--first" else sys.argv[2]
    for char in text:
        name = cmap[ord(char)]
        pen = SwfPen(glyph_set, scale)
        glyph_set[name].draw(pen)
        print("glyph %d %d" % (ord(char), round(metrics[name][0] * scale)))
        for line in pen.lines:
            print(line)


if __name__ == "__main__":
    main()
