#!/usr/bin/python3
"""Writes the hostile pages of the SWF harness's corpus: small compressed
pages whose declared counts would have the engine work for seconds or
minutes. Each is a whole CWS file behind the harness's choice byte 0 (the
bytes as they are). Run from anywhere; the files go to
fuzz/corpus/swf_movie/repro-*."""
import struct
import zlib

from make_seeds import put, swf_outline, swf_rect, swf_tag

# The harness's choice of the bytes as they are.
AS_IS = b"\x00"


def cws_file(tags, frames=1):
    body = swf_rect(0, 4000, 0, 3000) + struct.pack("<HH", 12 << 8, frames) + tags + swf_tag(0, b"")
    return b"CWS\x08" + struct.pack("<I", 8 + len(body)) + zlib.compress(body, 9)


def font_of_one_glyph(font_id):
    """A DefineFont whose 32,767 offsets all name the same square glyph."""
    square = swf_outline(1, 0, [(0, -800), (800, -800), (800, 0), (0, 0), (0, -800)])
    count = 32767
    offsets = struct.pack("<H", 2 * count) * count
    return swf_tag(10, struct.pack("<H", font_id) + offsets + square)


def font_of_distinct_glyphs(font_id, outlines):
    """A DefineFont2 (wide offsets, wide codes, no layout) of these outlines."""
    table = 4 * (len(outlines) + 1)
    offsets, at = b"", table
    for outline in outlines:
        offsets += struct.pack("<I", at)
        at += len(outline)
    codes = b"".join(struct.pack("<H", code) for code in range(len(outlines)))
    head = struct.pack("<HBBB", font_id, 0x0C, 0, 1) + b"F" + struct.pack("<H", len(outlines))
    return swf_tag(48, head + offsets + struct.pack("<I", at) + b"".join(outlines) + codes)


def tiny_glyphs(count):
    """Triangles of a few pixels, each shifted by its own fraction of a
    pixel: as many distinct glyph images as a page holds, to pack."""
    glyphs = []
    for i in range(count):
        side, shift = 8 + i % 40, i // 40 % 16
        x, y = shift, -shift - (i // 640) * 3
        glyphs.append(swf_outline(1, 0, [(x, y), (x + side, y), (x, y - side), (x, y)]))
    return glyphs


def full_glyphs(count):
    """Squares filling most of the glyph box, each of its own size and
    height: more glyph textures than the page's budget holds."""
    glyphs = []
    for i in range(count):
        side, y = 1400 - i % 100 * 4, -(i // 100) * 4
        glyphs.append(swf_outline(1, 0, [(0, y), (side, y), (side, y - 1400), (0, y - 1400), (0, y)]))
    return glyphs


def main():
    put("swf_movie", "repro-font-of-one-repeated-glyph", AS_IS + cws_file(font_of_one_glyph(1) + swf_tag(1, b"")))
    fonts = b"".join(font_of_one_glyph(font_id) for font_id in range(1, 11))
    put("swf_movie", "repro-ten-fonts-of-one-repeated-glyph", AS_IS + cws_file(fonts + swf_tag(1, b"")))
    sprites = b"".join(swf_tag(39, struct.pack("<HH", sprite_id, 65535)) for sprite_id in range(1, 2001))
    put("swf_movie", "repro-sprites-declaring-65535-frames", AS_IS + cws_file(sprites + swf_tag(1, b"")))
    put("swf_movie", "repro-font-of-distinct-tiny-glyphs",
        AS_IS + cws_file(font_of_distinct_glyphs(1, tiny_glyphs(10000)) + swf_tag(1, b"")))
    put("swf_movie", "repro-font-of-distinct-full-glyphs",
        AS_IS + cws_file(font_of_distinct_glyphs(1, full_glyphs(4000)) + swf_tag(1, b"")))


if __name__ == "__main__":
    main()
