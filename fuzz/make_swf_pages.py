#!/usr/bin/python3
"""Writes the hostile pages of the SWF harness's corpus: small compressed
pages whose declared counts would have the engine work for seconds or
minutes. Each is a whole CWS file behind the harness's choice byte 0 (the
bytes as they are). Run from anywhere; the files go to
fuzz/corpus/swf_movie/repro-*."""
import struct
import zlib

from make_seeds import SwfBits, put, swf_outline, swf_rect, swf_tag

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


def jpeg_segment(marker, body):
    return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body


def progressive_jpeg(width, height, components, ac_scans):
    """A JFIF file declaring its size and scans but holding no entropy data:
    a DC scan of every component, then `ac_scans` scans of the first
    component's AC band; libjpeg walks every block in every scan."""
    # One code of one bit, for a DC difference of 0 or an AC end of block.
    def one_code_table(table_class):
        return bytes([table_class << 4, 1]) + bytes(15) + b"\x00"

    frame = b"\x08" + struct.pack(">HHB", height, width, components)
    dc_scan = bytes([components])
    for component in range(1, components + 1):
        frame += bytes([component, 0x11, 0])
        dc_scan += bytes([component, 0])
    dc_scan += b"\x00\x00\x00"
    ac_scan = jpeg_segment(0xDA, b"\x01\x01\x00\x01\x3f\x00")
    return (b"\xff\xd8" + jpeg_segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
            + jpeg_segment(0xDB, b"\x00" + b"\x01" * 64) + jpeg_segment(0xC2, frame)
            + jpeg_segment(0xC4, one_code_table(0) + one_code_table(1)) + jpeg_segment(0xDA, dc_scan)
            + ac_scan * ac_scans + b"\xff\xd9")


def fws_file(tags):
    body = swf_rect(0, 4000, 0, 3000) + struct.pack("<HH", 12 << 8, 1) + tags + swf_tag(0, b"")
    return b"FWS\x08" + struct.pack("<I", 8 + len(body)) + body


def jpeg_pages():
    """Progressive JPEGs whose declared size or scans cost far more than
    their bytes: in each of the three JPEG bitmap tags, repeating a scan,
    and 60,000 scans in a compressed page."""
    show = swf_tag(1, b"")
    large = progressive_jpeg(5792, 5792, 3, 0)
    put("swf_movie", "repro-jpeg2-progressive-declaring-5792-square",
        AS_IS + fws_file(swf_tag(21, struct.pack("<H", 1) + large) + show))
    put("swf_movie", "repro-jpeg3-progressive-declaring-5792-square",
        AS_IS + fws_file(swf_tag(35, struct.pack("<HI", 1, len(large)) + large + zlib.compress(b"\xff")) + show))
    sof = large.index(b"\xff\xc2")
    dht = large.index(b"\xff\xc4")
    sos = large.index(b"\xff\xda")
    tables = b"\xff\xd8" + large[large.index(b"\xff\xdb"):sof] + large[dht:sos] + b"\xff\xd9"
    image = large[:large.index(b"\xff\xdb")] + large[sof:dht] + large[sos:]
    put("swf_movie", "repro-jpeg-tables-then-progressive-declaring-5792-square",
        AS_IS + fws_file(swf_tag(8, tables) + swf_tag(6, struct.pack("<H", 1) + image) + show))
    put("swf_movie", "repro-progressive-grey-repeating-its-last-scan",
        AS_IS + fws_file(swf_tag(21, struct.pack("<H", 1) + progressive_jpeg(5792, 5792, 1, 2000)) + show))
    put("swf_movie", "repro-progressive-of-60000-scans",
        AS_IS + cws_file(swf_tag(21, struct.pack("<H", 1) + progressive_jpeg(4096, 4096, 1, 60000)) + show))


# Compressed bodies and the streams inside them: each page below is a few
# kilobytes whose body inflates to tens of megabytes.
def tiny_jpeg():
    """An 8 x 8 grey baseline JPEG: tables, frame, one scan of a block."""
    tables = jpeg_segment(0xDB, b"\x00" + b"\x01" * 64)
    # One code of length 1 in each table: DC difference 0, AC end of block.
    tables += jpeg_segment(0xC4, b"\x00\x01" + b"\x00" * 15 + b"\x00")
    tables += jpeg_segment(0xC4, b"\x10\x01" + b"\x00" * 15 + b"\x00")
    frame = jpeg_segment(0xC0, b"\x08" + struct.pack(">HH", 8, 8) + b"\x01\x01\x11\x00")
    scan = jpeg_segment(0xDA, b"\x01\x01\x00\x00\x3f\x00") + b"\x3f"
    return tables, frame + scan


def filler_then(tags, megabytes=48):
    """A tag the engine has no loader for, of megabytes of zeros, then the tags."""
    return swf_tag(77, bytes(megabytes << 20)) + tags + swf_tag(1, b"")


def empty_deflate_blocks(size, fixed_code):
    """size bytes of deflate blocks that yield nothing: stored blocks of length
    0, or fixed-code blocks of their end code alone (four fill five bytes)."""
    five = b"\x02\x08\x20\x80\x00" if fixed_code else b"\x00\x00\x00\xff\xff"
    return five * (size // 5)


def pixel_behind_empty_blocks(size, fixed_code):
    """A 1 x 1 DefineBitsLossless whose zlib block holds size bytes of empty
    blocks before its pixel."""
    pixel = b"\xff\x10\x20\x30"
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    blocks = packer.compress(pixel) + packer.flush()
    stream = b"\x78\xda" + empty_deflate_blocks(size, fixed_code) + blocks + struct.pack(">I", zlib.adler32(pixel))
    return swf_tag(20, struct.pack("<HBHH", 1, 5, 1, 1) + stream) + swf_tag(1, b"")


def sprite_of_empty_tags(count):
    """A DefineSprite of one frame holding count empty tags without a loader."""
    return swf_tag(39, struct.pack("<HH", 5, 1) + swf_tag(1023, b"") * count + swf_tag(0, b"")) + swf_tag(1, b"")


def stream_pages():
    tables, image = tiny_jpeg()
    jpeg_tables = swf_tag(8, b"\xff\xd8" + tables + b"\xff\xd9")
    jpeg2 = swf_tag(21, struct.pack("<H", 1) + b"\xff\xd8" + tables + image + b"\xff\xd9")
    put("swf_movie", "repro-filler-then-500-jpeg-tables", AS_IS + cws_file(filler_then(jpeg_tables * 500)))
    put("swf_movie", "repro-filler-then-500-jpeg2-bitmaps", AS_IS + cws_file(filler_then(jpeg2 * 500)))
    put("swf_movie", "repro-pixel-behind-empty-stored-blocks",
        AS_IS + cws_file(pixel_behind_empty_blocks(75 << 19, False)))
    # Half the budget of such a page: the most inflating it may cost.
    put("swf_movie", "repro-pixel-behind-empty-fixed-code-blocks",
        AS_IS + cws_file(pixel_behind_empty_blocks(16 << 20, True)))
    put("swf_movie", "repro-sprite-of-28m-empty-tags", AS_IS + cws_file(sprite_of_empty_tags(28 << 20)))
    put("swf_movie", "repro-sprite-past-the-tag-limit", AS_IS + cws_file(sprite_of_empty_tags(300000)))
    # The header alone, declaring no frames.
    body = swf_rect(0, 4000, 0, 3000) + struct.pack("<HH", 12 << 8, 0)
    put("swf_movie", "repro-movie-without-frames", AS_IS + b"FWS\x08" + struct.pack("<I", 8 + len(body)) + body)


# Pages whose frames cost far more to draw than their bytes suggest: masks
# over many objects, text of millions of glyphs, shapes of many edges.

def place_with(char_id, depth, clip_depth=None, scale=None):
    """A PlaceObject2 of a character, with a clip depth or an (x, y) scale."""
    flags = 0x02 | (0x04 if scale else 0) | (0x40 if clip_depth else 0)
    matrix = b""
    if scale:
        sx, sy = (int(value * 65536) for value in scale)
        matrix = SwfBits().ub(1, 1).ub(20, 5).sb(sx, 20).sb(sy, 20).ub(0, 1).ub(0, 5).bytes()
    body = bytes([flags]) + struct.pack("<HH", depth, char_id) + matrix
    return swf_tag(26, body + (struct.pack("<H", clip_depth) if clip_depth else b""))


def square_shape(shape_id, side):
    fill = b"\x01\x00\x40\x80\xc0"
    outline = swf_outline(1, 0, [(0, 0), (side, 0), (side, side), (0, side), (0, 0)])
    return swf_tag(2, struct.pack("<H", shape_id) + swf_rect(0, side, 0, side) + fill + b"\x00" + outline)


def masks_over_squares(count):
    """count masks, each clipping every depth after it, then count squares."""
    tags = square_shape(1, 6000) + square_shape(2, 3000)
    tags += b"".join(place_with(1, depth, clip_depth=65535) for depth in range(1, count + 1))
    return tags + b"".join(place_with(2, depth) for depth in range(count + 1, 2 * count + 1))


def text_of_zero_bit_glyphs(runs, depths):
    """A DefineText of runs of 127 glyphs whose indices and advances take no
    bits (glyph 0, advance 0), placed at that many depths."""
    square = swf_outline(1, 0, [(0, -800), (800, -800), (800, 0), (0, 0), (0, -800)])
    font = swf_tag(10, struct.pack("<HH", 1, 2) + square)
    # Font 1 in black, 240 twips high, on the baseline 400.
    style = b"\x8e" + struct.pack("<H", 1) + b"\x00\x00\x00" + struct.pack("<hH", 400, 240)
    body = struct.pack("<H", 2) + swf_rect(0, 4000, 0, 3000) + b"\x00" + b"\x00\x00" + style
    text = swf_tag(11, body + b"\x7f" * runs + b"\x00")
    return font + text + b"".join(place_with(2, depth) for depth in range(1, depths + 1))


def comb_shape(shape_id, teeth, heights):
    """A filled zigzag of 2 * teeth edges one twip apart whose teeth rise to
    the given heights in turn (a multiple of 4 of them), closed along its
    base: every edge spans the shape from its base."""
    # Bit counts and a move to (0, 0) with fill 1 fill three bytes, so the
    # edges, 39 bits each, repeat bytewise every 8.
    lead = SwfBits().ub(1, 4).ub(0, 4).ub(0, 1).ub(0b00011, 5).ub(2, 5).sb(0, 2).sb(0, 2).ub(1, 1).bytes()
    tooth = SwfBits()
    for height in heights:
        for dy in (height, -height):
            tooth.ub(1, 1).ub(1, 1).ub(14, 4).ub(1, 1).sb(1, 16).sb(dy, 16)
    assert teeth % len(heights) == 0
    tail = SwfBits()
    back = 2 * teeth
    while back > 0:
        step = min(back, 65535)
        tail.ub(1, 1).ub(1, 1).ub(15, 4).ub(0, 1).ub(0, 1).sb(-step, 17)
        back -= step
    tail.ub(0, 6)
    top = max(heights)
    return swf_tag(2, struct.pack("<H", shape_id) + swf_rect(0, 2 * teeth, 0, top) + b"\x01\x00\x20\x60\xa0"
                   + b"\x00" + lead + tooth.bytes() * (teeth // len(heights)) + tail.bytes())


def comb_pages():
    # 380,000 edges squeezed onto the page's width.
    wide = (8000 / 380000, 1.0)
    comb = comb_shape(1, 190000, [6000] * 4)
    yield "repro-shape-of-380000-edges", comb + place_with(1, 1, scale=wide)
    yield "repro-shape-of-380000-edges-at-60-depths", comb + b"".join(
        place_with(1, depth, scale=wide) for depth in range(1, 61))
    # Each of its 400 heights starts a scan line crossing every edge.
    tall = comb_shape(1, 190000, [6000 - 10 * k for k in range(400)])
    yield "repro-shape-of-380000-edges-over-400-scan-lines", tall + place_with(1, 1, scale=wide)


def frame_pages():
    yield "repro-2000-clip-masks-over-2000-squares", masks_over_squares(2000)
    yield "repro-text-of-2500000-zero-bit-glyphs-at-50-depths", text_of_zero_bit_glyphs(19700, 50)
    yield from comb_pages()


def put_frame_pages():
    for name, tags in frame_pages():
        put("swf_movie", name, AS_IS + cws_file(tags + swf_tag(1, b"")))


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
    jpeg_pages()
    stream_pages()
    put_frame_pages()


if __name__ == "__main__":
    main()
