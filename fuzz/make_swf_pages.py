#!/usr/bin/python3
"""Writes the hostile pages of the SWF harness's corpus: small compressed
pages whose declared counts would have the engine work for seconds or
minutes. Each is a whole CWS file behind the harness's choice byte 0 (the
bytes as they are). Run from anywhere; the files go to
fuzz/corpus/swf_movie/repro-*.

  make_swf_pages.py --random SEED COUNT FOLDER

writes COUNT random pages of the run SEED into FOLDER instead
(swf_random_page.py)."""
import math
import os
import random
import struct
import sys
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


def font_of_distinct_glyphs(font_id, outlines, code=48):
    """A DefineFont2 (or 3, by its code: the same fields) of these outlines:
    wide offsets, wide codes, no layout."""
    table = 4 * (len(outlines) + 1)
    offsets, at = b"", table
    for outline in outlines:
        offsets += struct.pack("<I", at)
        at += len(outline)
    codes = b"".join(struct.pack("<H", code) for code in range(len(outlines)))
    head = struct.pack("<HBBB", font_id, 0x0C, 0, 1) + b"F" + struct.pack("<H", len(outlines))
    return swf_tag(code, head + offsets + struct.pack("<I", at) + b"".join(outlines) + codes)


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
def baseline_head(width, height, components):
    """The frame and scan headers of a baseline JPEG whose components are
    sampled alike and coded with tables 0; and the count of its blocks."""
    ids = range(1, components + 1)
    frame = jpeg_segment(0xC0, b"\x08" + struct.pack(">HHB", height, width, components)
                         + b"".join(bytes([c, 0x11, 0]) for c in ids))
    scan = jpeg_segment(0xDA, bytes([components]) + b"".join(bytes([c, 0]) for c in ids) + b"\x00\x3f\x00")
    return frame + scan, -(-width // 8) * -(-height // 8) * components


def flat_jpeg(width, height, components=1):
    """A baseline JPEG of one flat colour, as its tables (quantisation, one
    code of one bit in each Huffman table) and its image (frame and scan:
    every block a DC difference of 0 and an end of block)."""
    tables = jpeg_segment(0xDB, b"\x00" + b"\x01" * 64)
    tables += jpeg_segment(0xC4, b"\x00\x01" + b"\x00" * 15 + b"\x00")
    tables += jpeg_segment(0xC4, b"\x10\x01" + b"\x00" * 15 + b"\x00")
    head, blocks = baseline_head(width, height, components)
    bits = 2 * blocks
    data = bytes(bits // 8) + (bytes([0xFF >> bits % 8]) if bits % 8 else b"")
    return tables, head + data


def jpeg_of_noise(width, height, components, coefficients, noise):
    """A baseline JPEG, as its tables and its image, whose every block holds
    a DC difference and `coefficients` (0 to 63) AC coefficients, each of 4
    bits taken from `noise` in turn: nothing for the decoder to skip. The
    blocks that spend the noise once fill whole bytes, which repeat, so
    that the image deflates to little more than its noise."""
    # "0" for a DC difference of 4 bits; "0" for an AC coefficient of 4
    # bits, "10" for the end of a block.
    tables = jpeg_segment(0xDB, b"\x00" + b"\x08" * 64)
    tables += jpeg_segment(0xC4, b"\x00\x01" + b"\x00" * 15 + b"\x04")
    tables += jpeg_segment(0xC4, b"\x10\x01\x01" + b"\x00" * 14 + b"\x04\x00")
    head, blocks = baseline_head(width, height, components)
    values = [int(bit) for byte in noise or b"\x00" for bit in format(byte, "08b")]
    end = [1, 0] if coefficients < 63 else []
    # Eight blocks end on a byte.
    group_blocks = 8 * -(-len(values) // (32 * (coefficients + 1)))
    bits, dc = SwfBits(), []
    for block in range(group_blocks):
        for k in range(coefficients + 1):
            at = 4 * (block * (coefficients + 1) + k)
            value = [values[(at + i) % len(values)] for i in range(4)]
            if k == 0:
                # Every other DC difference undoes the one before, so that
                # the colours stay within range.
                dc = value = [1 - bit for bit in dc] if block % 2 else value
            bits.bits += [0] + value
        bits.bits += end
    group = bits.bytes()
    tail = -(-(blocks % group_blocks) * len(group) // group_blocks)
    data = group * (blocks // group_blocks) + group[:tail]
    # A byte of ones in the data is followed by a stuffed zero.
    return tables, head + data.replace(b"\xff", b"\xff\x00")


def tiny_jpeg():
    """An 8 x 8 grey baseline JPEG: tables, frame, one scan of a block."""
    return flat_jpeg(8, 8)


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
    jpeg2 = jpeg2_tag(1, tables, image)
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


def zero_bit_text(text_id, style, records):
    """A DefineText over the whole page whose glyph indices and advances take
    no bits: a style record, then glyph records, each a count byte alone."""
    body = struct.pack("<H", text_id) + swf_rect(0, 4000, 0, 3000) + b"\x00" + b"\x00\x00" + style
    return swf_tag(11, body + records + b"\x00")


def text_of_zero_bit_glyphs(runs, depths):
    """A DefineText of runs of 127 glyphs (glyph 0, advance 0), placed at
    that many depths."""
    square = swf_outline(1, 0, [(0, -800), (800, -800), (800, 0), (0, 0), (0, -800)])
    font = swf_tag(10, struct.pack("<HH", 1, 2) + square)
    # Font 1 in black, 240 twips high, on the baseline 400.
    style = b"\x8e" + struct.pack("<H", 1) + b"\x00\x00\x00" + struct.pack("<hH", 400, 240)
    text = zero_bit_text(2, style, b"\x7f" * runs)
    return font + text + b"".join(place_with(2, depth) for depth in range(1, depths + 1))


def straight_edge(bits, dx, dy, nbits=16):
    """A general straight edge record of nbits-wide deltas."""
    return bits.ub(1, 1).ub(1, 1).ub(nbits - 2, 4).ub(1, 1).sb(dx, nbits).sb(dy, nbits)


def unit_edges(unit, times):
    """The straight edges of `unit` (dx, dy pairs of 16 bits) `times` over,
    from a byte: the bytes of the repeats that end on a byte, and the bits
    of the rest, left open."""
    whole = 8 // math.gcd(39 * len(unit), 8)
    block = SwfBits()
    for _ in range(whole):
        for dx, dy in unit:
            straight_edge(block, dx, dy)
    tail = SwfBits()
    for _ in range(times % whole):
        for dx, dy in unit:
            straight_edge(tail, dx, dy)
    return block.bytes() * (times // whole), tail


def repeated_edges(unit, times):
    """Shape records without style arrays: a move to (0, 0) with fill 1,
    the straight edges of `unit` (dx, dy pairs of 16 bits) `times` over,
    then back to (0, 0), down and left along lines of at most 65535 twips.
    A page of thousands of edges deflates to a few hundred bytes, since
    the edges repeat bytewise."""
    # Bit counts and a move to (0, 0) with fill 1 fill three bytes, so the
    # edges start on a byte.
    lead = SwfBits().ub(1, 4).ub(0, 4).ub(0, 1).ub(0b00011, 5).ub(2, 5).sb(0, 2).sb(0, 2).ub(1, 1).bytes()
    repeats, tail = unit_edges(unit, times)
    # Vertical lines, then horizontal ones, of 17-bit deltas.
    for total, vertical in ((sum(dy for _, dy in unit) * times, 1), (sum(dx for dx, _ in unit) * times, 0)):
        while total > 0:
            step = min(total, 65535)
            tail.ub(1, 1).ub(1, 1).ub(15, 4).ub(0, 1).ub(vertical, 1).sb(-step, 17)
            total -= step
    tail.ub(0, 6)
    return lead + repeats + tail.bytes()


def comb_shape(shape_id, teeth, heights):
    """A filled zigzag of 2 * teeth edges one twip apart whose teeth rise to
    the given heights in turn (a multiple of 4 of them), closed along its
    base: every edge spans the shape from its base."""
    assert teeth % len(heights) == 0
    unit = [edge for height in heights for edge in ((1, height), (1, -height))]
    return swf_tag(2, struct.pack("<H", shape_id) + swf_rect(0, 2 * teeth, 0, max(heights)) + b"\x01\x00\x20\x60\xa0"
                   + b"\x00" + repeated_edges(unit, teeth // len(heights)))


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


# Pages whose loops turn as often as their bytes say while charging nothing:
# glyphs tessellated at load, control tags run by every instance, masks
# rebuilt, walks that skip before they charge, gradients baked.

def define_sprite(sprite_id, tags):
    """A DefineSprite of one frame holding the tags."""
    return swf_tag(39, struct.pack("<HH", sprite_id, 1) + tags + swf_tag(1, b"") + swf_tag(0, b""))


def placed(char_id, sprite_id, times, per_sprite=1000):
    """The character at `times` depths: in a sprite (sprite_id) at per_sprite
    depths, placed times / per_sprite times, so that few bytes make many
    instances."""
    assert times % per_sprite == 0
    sprite = define_sprite(sprite_id, b"".join(place_with(char_id, depth) for depth in range(1, per_sprite + 1)))
    return sprite + b"".join(place_with(sprite_id, depth) for depth in range(1, times // per_sprite + 1))


def zigzag_glyph(edges, rise=30000):
    """A glyph outline: a zigzag of `edges` edges rising far, each tooth
    starting a unit above the one before, so that every vertex starts a
    scan line crossing most of the teeth. Textures are made at load, and a
    glyph is tessellated for its image."""
    return repeated_edges([(1, rise), (1, 1 - rise)], edges // 2)


def zigzag_glyph_font(edges):
    """A DefineFont of one zigzag glyph."""
    return swf_tag(10, struct.pack("<HH", 1, 2) + zigzag_glyph(edges))


def zigzag_glyphs_font(glyphs, edges):
    """A DefineFont2 of distinct zigzag glyphs, each rising a unit less: each
    glyph costs its edges squared, none of them much."""
    return font_of_distinct_glyphs(1, [zigzag_glyph(edges, 30000 - i) for i in range(glyphs)])


def sprite_tree(leaf_tags, levels):
    """Sprite 1 holds leaf_tags in its frame; sprite k + 1 places sprite k at
    depths 1 and 2; the page places sprite levels + 1: 2^levels leaves,
    each running its frame's tags when placed."""
    tags = define_sprite(1, leaf_tags)
    for level in range(1, levels + 1):
        tags += define_sprite(level + 1, place_with(level, 1) + place_with(level, 2))
    return tags + place_with(levels + 1, 1)


def background_colour_tree(levels):
    return sprite_tree(swf_tag(9, b"\x10\x20\x30") * 200000, levels)


def self_placing_sprite(moves):
    """A sprite placing itself at depths 1 and 2, then moving depth 1 again
    and again: a tree to the engine's instance cap, each instance running
    every move when it is placed."""
    move = swf_tag(26, b"\x01" + struct.pack("<H", 1))
    return define_sprite(1, place_with(1, 1) + place_with(1, 2) + move * moves) + place_with(1, 1)


def masked_pairs(pairs, placements):
    """A sprite of (mask, square) pairs, each mask clipping its square alone,
    placed at that many depths: every square changes the mask."""
    pairs_sprite = b"".join(place_with(1, 2 * i + 1, clip_depth=2 * i + 2) + place_with(2, 2 * i + 2)
                            for i in range(pairs))
    return (square_shape(1, 40) + square_shape(2, 20) + define_sprite(3, pairs_sprite)
            + b"".join(place_with(3, depth) for depth in range(1, placements + 1)))


def sprites_masking_each_other():
    """Sprite 1 places sprite 2; sprite 2 places sprite 1, then a sprite 1
    masking it: a tree doubling at every level, each object's subtree made
    before its mask's, to the engine's nesting depth and instance cap.
    Every mask, though it draws nothing, clears the whole stencil."""
    return (define_sprite(1, place_with(2, 1))
            + define_sprite(2, place_with(1, 2) + place_with(1, 1, clip_depth=2)) + place_with(1, 1))


def text_in_missing_font(records, placements):
    """A DefineText of one-glyph records in font 9, which the page never
    defines, at that many depths."""
    style = b"\x88" + struct.pack("<HH", 9, 240)
    return zero_bit_text(1, style, b"\x01" * records) + placed(1, 2, placements)


def shape_of_empty_fills(fills, placements):
    """A DefineShape2 of that many solid fills whose square uses the last:
    every fill before it has an empty mesh. At that many depths."""
    square = [(0, 0), (20, 0), (20, 20), (0, 20), (0, 0)]
    styles = b"\xff" + struct.pack("<H", fills) + b"\x00\x10\x20\x30" * fills + b"\x00"
    outline = swf_outline(fills.bit_length(), 0, square, fill0=fills)
    return swf_tag(22, struct.pack("<H", 1) + swf_rect(0, 20, 0, 20) + styles + outline) + placed(1, 2, placements)


def masks_by_objects(masks, objects):
    """Masks that clip nothing (their clip depth is below them), then
    squares: each square is checked against every mask before it."""
    return (square_shape(1, 40) + square_shape(2, 20)
            + b"".join(place_with(1, depth, clip_depth=1) for depth in range(1, masks + 1))
            + b"".join(place_with(2, depth) for depth in range(masks + 1, masks + objects + 1)))


def radial_gradients(fills, records):
    """A DefineShape2 of that many radial fills of `records` stops, all at
    ratio 0: baking a texel walks every stop."""
    gradient = b"\x12" + b"\x00" + bytes([records]) + b"\x00\x10\x20\x30" * records
    styles = b"\xff" + struct.pack("<H", fills) + gradient * fills + b"\x00"
    outline = swf_outline(1, 0, [(0, 0), (2000, 0), (2000, 2000), (0, 2000), (0, 0)])
    return swf_tag(22, struct.pack("<H", 1) + swf_rect(0, 2000, 0, 2000) + styles + outline) + place_with(1, 1)


def jpeg_headers_reading_on(count):
    """JPEG tables, then DefineBits tags whose data is a start of image and
    a comment hopping over the next tag's header, id and start of image:
    each header read walks the rest of the page."""
    tables = swf_tag(8, b"\xff\xd8\xff\xd9")
    return tables + b"".join(swf_tag(6, struct.pack("<H", 100 + i % 1000) + b"\xff\xd8\xff\xfe\x00\x08")
                             for i in range(count))


def sprite_tree_of_long_names(length):
    """A sprite placing itself at depths 1 and 2 under names of `length`
    bytes: a tree to the engine's instance cap, every instance named."""
    def named(depth, name):
        return swf_tag(26, b"\x22" + struct.pack("<HH", depth, 1) + name + b"\0")
    return define_sprite(1, named(1, b"a" * length) + named(2, b"b" * length)) + place_with(1, 1)


def shapes_filling_with_a_style_they_lack(count, fill):
    """DefineShape3 tags of no styles filling a triangle with style `fill`,
    each placed."""
    triangle = swf_outline(14, 0, [(0, 0), (400, 0), (0, 400), (0, 0)], fill0=fill)
    shapes = b"".join(swf_tag(32, struct.pack("<H", i) + swf_rect(0, 400, 0, 400) + b"\x00\x00" + triangle)
                      for i in range(1, count + 1))
    return shapes + b"".join(place_with(i, i) for i in range(1, count + 1))


def identity_matrix():
    return SwfBits().ub(0, 1).ub(0, 1).ub(0, 5).bytes()


def square_of_fill(shape_id, fill, x, y, side):
    """A DefineShape of one square filled with the style record `fill`."""
    outline = swf_outline(1, 0, [(x, y), (x + side, y), (x + side, y + side), (x, y + side), (x, y)])
    return swf_tag(2, struct.pack("<H", shape_id) + swf_rect(0, 4000, 0, 3000) + b"\x01" + fill + b"\x00" + outline)


def red_square_and_a_bitmap_the_page_lacks():
    """A red square, then a square beside it filled with bitmap 99, which
    the page never defines."""
    red = square_of_fill(1, b"\x00\xff\x00\x00", 200, 200, 1600)
    missing = square_of_fill(2, b"\x41" + struct.pack("<H", 99) + identity_matrix(), 2200, 200, 1600)
    return red + missing + place_with(1, 1) + place_with(2, 2) + swf_tag(1, b"")


def palette_picture_under_shapes(shapes, teeth):
    """A 4096 x 4000 colour-mapped picture of four stripes over the stage,
    then `shapes` zigzags of `teeth` teeth each (16 outlines, each shape its
    own) above it."""
    width, height = 4096, 4000
    table = bytes([200, 30, 30, 30, 200, 30, 30, 30, 200, 240, 240, 240])
    row = bytes((x // 256) % 4 for x in range(width))
    picture = swf_tag(20, struct.pack("<HBHHB", 1, 3, width, height, 3) + zlib.compress(table + row * height, 9))
    # Bitmap pixels 2 twips wide: the picture covers 8192 x 8000 twips.
    half = SwfBits().ub(1, 1).ub(19, 5).sb(2 << 16, 19).sb(2 << 16, 19).ub(0, 1).ub(0, 5).bytes()
    background = swf_tag(2, struct.pack("<H", 1) + swf_rect(0, 8192, 0, 8000) + b"\x01\x41\x01\x00" + half
                         + b"\x00" + swf_outline(1, 0, [(0, 0), (8192, 0), (8192, 8000), (0, 8000), (0, 0)]))
    outlines = []
    for k in range(16):
        x, y = 400 + k * 460, 400 + (k * 5 % 16) * 460
        points = [(x, y)]
        for t in range(teeth):
            points += [(x + 2 * t + 1, y + 100 + (t * 7 + k) % 13 * 10), (x + 2 * t + 2, y)]
        points.append((x, y))
        colour = bytes([k * 16, 100, 200 - k * 8])
        outlines.append(swf_rect(x, x + 2 * teeth, y, y + 240) + b"\x01\x00" + colour + b"\x00"
                        + swf_outline(1, 0, points))
    zigzags = b"".join(swf_tag(2, struct.pack("<H", 2 + i) + outlines[i % 16]) for i in range(shapes))
    placements = b"".join(place_with(shape_id, shape_id) for shape_id in range(1, shapes + 2))
    return picture + background + zigzags + placements + swf_tag(1, b"")


def jpeg2_tag(bitmap_id, tables, image):
    """A DefineBitsJPEG2 of the JPEG of those tables and image."""
    return swf_tag(21, struct.pack("<H", bitmap_id) + b"\xff\xd8" + tables + image + b"\xff\xd9")


def flat_jpeg2(bitmap_id, width, height):
    """A DefineBitsJPEG2 of a flat grey baseline JPEG of that size."""
    return jpeg2_tag(bitmap_id, *flat_jpeg(width, height))


def bitmap_matrix(scale_x, scale_y, x=0, y=0):
    """A MATRIX record of that scale (twips a pixel) and translation."""
    sx, sy = (int(value * 65536) for value in (scale_x, scale_y))
    return SwfBits().ub(1, 1).ub(24, 5).sb(sx, 24).sb(sy, 24).ub(0, 1).ub(16, 5).sb(x, 16).sb(y, 16).bytes()


def picture_over(shape_id, bitmap_id, width, height, x, y, w, h):
    """A shape of the rectangle of w x h twips at (x, y) filled with the
    bitmap of width x height pixels stretched over it, its edges clamped."""
    fill = b"\x01\x41" + struct.pack("<H", bitmap_id) + bitmap_matrix(w / width, h / height, x, y)
    outline = swf_outline(1, 0, [(x, y), (x + w, y), (x + w, y + h), (x, y + h), (x, y)])
    return swf_tag(2, struct.pack("<H", shape_id) + swf_rect(x, x + w, y, y + h) + fill + b"\x00" + outline)


def remove_depth(depth):
    return swf_tag(28, struct.pack("<H", depth))


def jpegs_four_a_frame(count, sizes):
    """count flat JPEGs of the sizes in turn, four a frame, each in a
    quarter of the stage: every frame makes four pictures and the page's
    memory, which holds about twelve of full HD, gives the oldest back.
    Returns the tags and the frames."""
    tags = b""
    for frame in range(count // 4):
        tags += b"".join(remove_depth(depth) for depth in range(1, 5)) if frame else b""
        for quarter in range(4):
            i = 4 * frame + quarter
            width, height = sizes[i % len(sizes)]
            x, y = quarter % 2 * 2000, quarter // 2 * 1500
            tags += flat_jpeg2(1 + i, width, height)
            tags += picture_over(1000 + i, 1 + i, width, height, x, y, 2000, 1500) + place_with(1000 + i, quarter + 1)
        tags += swf_tag(1, b"")
    return tags, count // 4


def sprite_over_full_hd_jpegs(count):
    """A sprite of count frames, each showing one of count flat full-HD
    JPEGs over the stage, placed on a page of one frame: the sprite loops
    over its pictures for as long as the page is shown."""
    pictures = b"".join(flat_jpeg2(1 + i, 1920, 1080) + picture_over(1000 + i, 1 + i, 1920, 1080, 0, 0, 4000, 3000)
                        for i in range(count))
    frames = b"".join((remove_depth(1) if i else b"") + place_with(1000 + i, 1) + swf_tag(1, b"")
                      for i in range(count))
    sprite = swf_tag(39, struct.pack("<HH", 5000, count) + frames + swf_tag(0, b""))
    return pictures + sprite + place_with(5000, 1) + swf_tag(1, b"")


def large_jpegs_one_a_frame(count, side):
    """count flat side x side JPEGs over the stage, one a frame: each frame
    makes the largest texture there is. Returns the tags and the frames."""
    tags = b""
    for i in range(count):
        tags += flat_jpeg2(1 + i, side, side) + picture_over(1000 + i, 1 + i, side, side, 0, 0, 4000, 3000)
        tags += (remove_depth(1) if i else b"") + place_with(1000 + i, 1) + swf_tag(1, b"")
    return tags, count


def noisy_jpeg_under_placements(side, placements):
    """A noisy side x side JPEG over the stage, under `placements` squares
    of a few pixels placed through sprites of 1,024: the frame that makes
    the picture draws them too."""
    # Each block steps up or back from the one before, by steps of noise.
    picture = jpeg2_tag(1, *jpeg_of_noise(side, side, 1, 0, random.Random(106).randbytes(61)))
    picture += picture_over(2, 1, side, side, 0, 0, 4000, 3000) + place_with(2, 1)
    sprite = define_sprite(4, b"".join(place_with(3, depth) for depth in range(1, 1025)))
    squares = square_shape(3, 40) + sprite
    return picture + squares + b"".join(place_with(4, 2 + k) for k in range(placements // 1024)) + swf_tag(1, b"")


def squares_of_gradients(count, kinds):
    """count squares of a few pixels, each filled with a linear gradient,
    of `kinds` colours in turn: a frame makes a texture for each kind, and
    binds another for each square when there are two or more."""
    tags = b""
    for i in range(count):
        x, y, kind = i % 50 * 80, i // 50 * 80, i % kinds
        stops = b"\x02" + b"\x00" + bytes([kind % 256, kind // 256, 0]) + b"\xff\x00\x00\xff"
        fill = b"\x01\x10" + identity_matrix() + stops
        outline = swf_outline(1, 0, [(x, y), (x + 40, y), (x + 40, y + 40), (x, y + 40), (x, y)])
        tags += swf_tag(2, struct.pack("<H", 1 + i) + swf_rect(x, x + 40, y, y + 40) + fill + b"\x00" + outline)
        tags += place_with(1 + i, 1 + i)
    return tags + swf_tag(1, b"")


def picture_pages():
    put("swf_movie", "repro-shape-filled-with-a-bitmap-the-page-lacks", AS_IS + fws_file(
        red_square_and_a_bitmap_the_page_lacks()))
    put("swf_movie", "repro-4096x4000-palette-picture-under-6000-shapes", AS_IS + cws_file(
        palette_picture_under_shapes(6000, 15)))
    tags, frames = jpegs_four_a_frame(120, [(1920, 1080)])
    put("swf_movie", "repro-120-flat-full-hd-jpegs-four-a-frame", AS_IS + cws_file(tags, frames))
    tags, frames = jpegs_four_a_frame(120, [(1920, 1080), (1600, 1200), (1280, 1024), (2048, 1024), (1920, 1200)])
    put("swf_movie", "repro-120-flat-jpegs-of-five-sizes-four-a-frame", AS_IS + cws_file(tags, frames))
    put("swf_movie", "repro-sprite-looping-over-20-flat-full-hd-jpegs", AS_IS + cws_file(
        sprite_over_full_hd_jpegs(20)))
    tags, frames = large_jpegs_one_a_frame(12, 4096)
    put("swf_movie", "repro-12-flat-4096-square-jpegs-one-a-frame", AS_IS + cws_file(tags, frames))
    put("swf_movie", "repro-noisy-3800-square-jpeg-under-4096-placements", AS_IS + cws_file(
        noisy_jpeg_under_placements(3800, 4096)))
    put("swf_movie", "repro-1000-gradients-each-a-texture-of-its-own", AS_IS + cws_file(squares_of_gradients(1000, 1000)))
    put("swf_movie", "repro-1000-squares-of-two-gradients-in-turn", AS_IS + cws_file(squares_of_gradients(1000, 2)))


def inventory_pages():
    yield "repro-100000-jpeg-headers-reading-on-through-comments", jpeg_headers_reading_on(100000)
    yield "repro-sprite-tree-of-4000-byte-names", sprite_tree_of_long_names(4000)
    yield "repro-500-shapes-filling-with-style-9999", shapes_filling_with_a_style_they_lack(500, 9999)


def uncharged_pages():
    yield "repro-glyph-of-12000-zigzag-edges", zigzag_glyph_font(12000)
    yield "repro-glyph-of-40000-zigzag-edges", zigzag_glyph_font(40000)
    yield "repro-font-of-100-glyphs-of-1200-zigzag-edges", zigzag_glyphs_font(100, 1200)
    yield "repro-1024-sprites-running-200000-control-tags", background_colour_tree(10)
    # 2^16 - 1 sprites: as many as the engine makes.
    yield "repro-32768-sprites-running-200000-control-tags", background_colour_tree(15)
    yield "repro-sprite-placing-itself-moving-2000-times", self_placing_sprite(2000)
    yield "repro-100-mask-changes-at-300-depths", masked_pairs(100, 300)
    yield "repro-sprites-masking-each-other-to-the-instance-cap", sprites_masking_each_other()
    yield "repro-300000-text-records-in-a-missing-font-at-1000-depths", text_in_missing_font(300000, 1000)
    yield "repro-300000-text-records-in-a-missing-font-at-60000-depths", text_in_missing_font(300000, 60000)
    yield "repro-10000-empty-fills-at-60000-depths", shape_of_empty_fills(10000, 60000)
    yield "repro-12000-masks-by-12000-objects", masks_by_objects(12000, 12000)
    yield "repro-1500-radial-gradients-of-255-stops", radial_gradients(1500, 255)


def frame_pages():
    yield "repro-2000-clip-masks-over-2000-squares", masks_over_squares(2000)
    yield "repro-text-of-2500000-zero-bit-glyphs-at-50-depths", text_of_zero_bit_glyphs(19700, 50)
    yield from comb_pages()
    yield from uncharged_pages()
    yield from inventory_pages()


# Pages that hand GL far more than their frames were charged for: wide
# lines drawn segment by segment, draw calls changing state, outlines whose
# tessellation costs more than its segments, and mesh sets made at scale
# after scale.

def edge_run(lead, unit, times):
    """Shape records: the lead's bits (a style change, ending on a byte),
    then the general straight edges of `unit` (dx, dy pairs of 16 bits)
    `times` over, and the end record. Repeats deflate to almost nothing."""
    repeats, tail = unit_edges(unit, times)
    return lead + repeats + tail.ub(0, 6).bytes()


def stroked_path(shape_id, width, unit, times):
    """A DefineShape of one black line style `width` twips wide stroking the
    polyline from (0, 0) along `unit`, `times` over."""
    # Bit counts (no fill, one line bit), a move to (0, 0) and line 1.
    lead = SwfBits().ub(0, 4).ub(1, 4).ub(0, 1).ub(0b01001, 5).ub(2, 5).sb(0, 2).sb(0, 2).ub(1, 1).bytes()
    styles = b"\x00" + b"\x01" + struct.pack("<H", width) + b"\x00\x00\x00"
    return swf_tag(2, struct.pack("<H", shape_id) + swf_rect(0, 4000, 0, 3000) + styles + edge_run(lead, unit, times))


def wide_lines(segments, depths, width=65535):
    """Segments of a line `width` twips wide, each across the whole stage and
    back over itself, at that many depths."""
    shape = stroked_path(1, width, [(4000, 3000), (-4000, -3000)], segments // 2)
    return shape + b"".join(place_with(1, depth) for depth in range(1, depths + 1))


def cxform_of(index):
    """A colour transform of its own for every index below 2^15: each
    channel's multiplier and addition a part of the index."""
    parts = [index & 0x1f, index >> 5 & 0x1f, index >> 10 & 0x1f]
    bits = SwfBits().ub(1, 1).ub(1, 1).ub(10, 4)
    for term in [256 - part for part in parts] + [256] + parts + [0]:
        bits.sb(term, 10)
    return bits.bytes()


def place_coloured(char_id, depth, cxform):
    """A PlaceObject2 of a character with a colour transform, or without."""
    flags = 0x02 | (0x08 if cxform else 0)
    return swf_tag(26, bytes([flags]) + struct.pack("<HH", depth, char_id) + (cxform or b""))


def squares_in_sprites(sprites, per_sprite, changing):
    """A square of a few pixels at per_sprite depths of a sprite placed at that many
    depths: one draw call a square, each with a colour transform of its own
    (changing), or all alike."""
    def colour(index):
        return cxform_of(index) if changing else None
    sprite = define_sprite(2, b"".join(place_coloured(1, depth, colour(depth))
                                       for depth in range(1, per_sprite + 1)))
    return (square_shape(1, 4) + sprite
            + b"".join(place_coloured(2, depth, colour(depth * 32)) for depth in range(1, sprites + 1)))


def place_scaled(char_id, depth, scale):
    """A PlaceObject2 of a character scaled by `scale` both ways, with as
    many matrix bits as the scale needs."""
    fixed = int(scale * 65536)
    nbits = fixed.bit_length() + 1
    matrix = SwfBits().ub(1, 1).ub(nbits, 5).sb(fixed, nbits).sb(fixed, nbits).ub(0, 1).ub(0, 5).bytes()
    return swf_tag(26, bytes([0x06]) + struct.pack("<HH", depth, char_id) + matrix)


def coincident_squares(squares, bands):
    """A filled square of 100 twips drawn `squares` times over itself, placed
    at that many scale bands (each 1.5 times the one before, from 1/256):
    each band tessellates the whole outline anew."""
    # Bit counts (one fill bit), a move to (0, 0) and fill 1.
    lead = SwfBits().ub(1, 4).ub(0, 4).ub(0, 1).ub(0b00011, 5).ub(2, 5).sb(0, 2).sb(0, 2).ub(1, 1).bytes()
    outline = edge_run(lead, [(100, 0), (0, 100), (-100, 0), (0, -100)], squares)
    shape = swf_tag(2, struct.pack("<H", 1) + swf_rect(0, 100, 0, 100) + b"\x01\x00\x20\x60\xa0" + b"\x00" + outline)
    return shape + b"".join(place_scaled(1, band + 1, 1.5 ** band / 256) for band in range(bands))


def colormapped_bitmap(bitmap_id, width, height=None):
    """A DefineBitsLossless of width x height pixels (square by default) of
    colour 0 of a one-colour table: a megabyte of pixels in a kilobyte."""
    height = height or width
    pixels = zlib.compress(b"\x40\x80\xc0" + bytes(-(-width // 4) * 4 * height), 9)
    return swf_tag(20, struct.pack("<HBHHB", bitmap_id, 3, width, height, 0) + pixels)


def picture_square(shape_id, bitmap_id):
    """A square of a few pixels filled with the bitmap."""
    fill = b"\x01\x41" + struct.pack("<H", bitmap_id) + SwfBits().ub(0, 1).ub(0, 1).ub(0, 5).bytes()
    outline = swf_outline(1, 0, [(0, 0), (4, 0), (4, 4), (0, 4), (0, 0)])
    return swf_tag(2, struct.pack("<H", shape_id) + swf_rect(0, 4, 0, 4) + fill + b"\x00" + outline)


def pictures_drawn_at_once(count, side):
    """count pictures of side x side pixels, each filling a square of a few
    pixels at a depth of its own: every texture is uploaded in the frame."""
    return b"".join(colormapped_bitmap(i, side) + picture_square(100 + i, i) + place_with(100 + i, i)
                    for i in range(1, count + 1))


def two_pictures_in_turn(sprites, per_sprite):
    """Squares of a few pixels filled with one picture, then the other, at
    per_sprite depths of a sprite placed at that many depths: every draw
    binds the other texture."""
    sprite = define_sprite(5, b"".join(place_with(3 + depth % 2, depth) for depth in range(1, per_sprite + 1)))
    return (colormapped_bitmap(1, 8) + colormapped_bitmap(2, 8) + picture_square(3, 1) + picture_square(4, 2)
            + sprite + b"".join(place_with(5, depth) for depth in range(1, sprites + 1)))


def low_combs(teeth, depths):
    """A comb of 2 * teeth edges 4 twips high, squeezed into 2000 twips, at
    that many depths: triangles of a few pixels, many to a pixel."""
    comb = comb_shape(1, teeth, [4] * 4)
    return comb + b"".join(place_with(1, depth, scale=(1000 / teeth, 1.0)) for depth in range(1, depths + 1))


def two_squares(side, width, height):
    """Shape records filling a square of `side` at (0, 0) and one at the
    opposite corner of a width x height box, with fill 1."""
    bits = SwfBits().ub(1, 4).ub(0, 4)
    for x, y in ((0, 0), (width - side, height - side)):
        bits.ub(0, 1).ub(0b00011, 5).ub(15, 5).sb(x, 15).sb(y, 15).ub(1, 1)
        for dx, dy in ((side, 0), (0, side), (-side, 0), (0, -side)):
            bits.ub(1, 1).ub(1, 1).ub(14, 4).ub(1, 1).sb(dx, 16).sb(dy, 16)
    return bits.ub(0, 6).bytes()


def corner_masked_pairs(pairs):
    """Pairs of a mask and a square of a few pixels it clips, the mask two
    such squares at the stage's opposite corners: each mask clears the
    stencil over the whole stage, under the last one's corners."""
    mask = swf_tag(2, struct.pack("<H", 1) + swf_rect(0, 4000, 0, 3000) + b"\x01\x00\x40\x80\xc0" + b"\x00"
                   + two_squares(4, 4000, 3000))
    return mask + square_shape(2, 4) + b"".join(
        place_with(1, 2 * i + 1, clip_depth=2 * i + 2) + place_with(2, 2 * i + 2) for i in range(pairs))


def squares_of_their_own_colours(squares):
    """A DefineShape3 of that many squares of a few pixels in a row, each
    filled with a style of its own: a draw call each."""
    styles = b"\xff" + struct.pack("<H", squares) + b"".join(
        b"\x00" + bytes([i & 0xff, i >> 8, 0x80, 0xff]) for i in range(squares))
    bits = SwfBits().ub(squares.bit_length(), 4).ub(0, 4)
    for i in range(squares):
        bits.ub(0, 1).ub(0b00011, 5).ub(15, 5).sb(8 * i % 4000, 15).sb(8 * i // 4000 * 8, 15)
        bits.ub(i + 1, squares.bit_length())
        for dx, dy in ((4, 0), (0, 4), (-4, 0), (0, -4)):
            bits.ub(1, 1).ub(1, 1).ub(2, 4).ub(0, 1).ub(1 if dx == 0 else 0, 1).sb(dx or dy, 4)
    outline = bits.ub(0, 6).bytes()
    return swf_tag(32, struct.pack("<H", 1) + swf_rect(0, 4000, 0, 3000) + styles + b"\x00" + outline)


def picture_filling_the_stage(depths):
    """A 64 x 64 picture stretched over the whole stage, at that many
    depths: every pixel samples the texture."""
    fill = b"\x01\x41" + struct.pack("<H", 1) + SwfBits().ub(1, 1).ub(22, 5).sb(63 << 16, 22).sb(47 << 16, 22).ub(
        0, 1).ub(0, 5).bytes()
    outline = swf_outline(1, 0, [(0, 0), (4000, 0), (4000, 3000), (0, 3000), (0, 0)])
    shape = swf_tag(2, struct.pack("<H", 2) + swf_rect(0, 4000, 0, 3000) + fill + b"\x00" + outline)
    return colormapped_bitmap(1, 64) + shape + b"".join(place_with(2, depth) for depth in range(1, depths + 1))


def text_of_every_glyph(text_id, font_id, count):
    """A DefineText writing glyphs 0 to count - 1 of the font, 100 to a line
    of 12-pixel glyphs."""
    glyph_bits, advance_bits = count.bit_length(), 8
    records = b""
    for start in range(0, count, 100):
        glyphs = min(100, count - start)
        line = 240 * (start // 100 + 1)
        records += b"\x8e" + struct.pack("<H", font_id) + b"\x00\x00\x00" + struct.pack("<hH", line, 240)
        bits = SwfBits()
        for i in range(start, start + glyphs):
            bits.ub(i, glyph_bits).ub(36, advance_bits)
        records += bytes([glyphs]) + bits.bytes()
    body = struct.pack("<H", text_id) + swf_rect(0, 4000, 0, 3000) + b"\x00" + bytes([glyph_bits, advance_bits])
    return swf_tag(11, body + records + b"\x00")


def gl_pages():
    yield "repro-2000-full-screen-wide-segments-at-10-depths", wide_lines(2000, 10)
    yield "repro-72-full-screen-wide-segments-at-8-depths", wide_lines(72, 8)
    yield "repro-255-sprites-of-255-squares-changing-colour", squares_in_sprites(255, 255, True)
    yield "repro-4095-sprites-of-15-squares-changing-colour", squares_in_sprites(4095, 15, True)
    yield "repro-255-sprites-of-255-squares-alike", squares_in_sprites(255, 255, False)
    yield "repro-shape-of-2000-squares-of-their-own-colours-at-255-depths", squares_of_their_own_colours(2000) + b"".join(
        place_with(1, depth) for depth in range(1, 256))
    yield "repro-picture-filling-the-stage-at-8-depths", picture_filling_the_stage(8)
    yield "repro-85000-coincident-squares-at-31-scale-bands", coincident_squares(85000, 31)
    yield "repro-2000-full-screen-hairline-segments-at-10-depths", wide_lines(2000, 10, width=0)
    yield "repro-comb-of-20000-teeth-2-pixels-high-at-120-depths", low_combs(20000, 120)
    yield "repro-comb-of-2000-teeth-across-the-stage-at-60-depths", comb_shape(1, 2000, [6000] * 4) + b"".join(
        place_with(1, depth, scale=(1.0, 0.5)) for depth in range(1, 61))
    yield "repro-100000-short-segments-at-20-depths", stroked_path(1, 0, [(30, 20), (-30, -20)], 50000) + b"".join(
        place_with(1, depth) for depth in range(1, 21))
    yield "repro-300-corner-to-corner-masks-over-a-square-each", corner_masked_pairs(300)
    yield "repro-17-pictures-of-1024-square-drawn-at-once", pictures_drawn_at_once(17, 1024)
    yield "repro-text-of-1000-distinct-full-glyphs", font_of_distinct_glyphs(1, full_glyphs(1000)) + (
        text_of_every_glyph(2, 1, 1000) + place_with(2, 1))
    yield "repro-text-of-3200-distinct-full-glyphs", font_of_distinct_glyphs(1, full_glyphs(3200)) + (
        text_of_every_glyph(2, 1, 3200) + place_with(2, 1))
    yield "repro-255-sprites-of-255-squares-of-two-pictures-in-turn", two_pictures_in_turn(255, 255)


def put_gl_pages():
    for name, tags in gl_pages():
        put("swf_movie", name, AS_IS + cws_file(tags + swf_tag(1, b"")))


def put_frame_pages():
    for name, tags in frame_pages():
        put("swf_movie", name, AS_IS + cws_file(tags + swf_tag(1, b"")))


# Pages that hand on work no charge saw: crossing edges whose trapezoids
# overlap far past their box, instances by the ten thousand, and outlines
# whose tessellation holds tens of megabytes while it runs.

def outline_of(fill_bits, contours, fill0=1):
    """Shape records without style arrays: each contour a move to its first
    point with fill style fill0, then its edges, straight ((x, y)) or
    curved ((cx, cy, x, y)), in absolute twips below 16384."""
    bits = SwfBits().ub(fill_bits, 4).ub(0, 4)
    for (x, y), edges in contours:
        bits.ub(0, 1).ub(0b00011, 5).ub(15, 5).sb(x, 15).sb(y, 15).ub(fill0, fill_bits)
        for edge in edges:
            if len(edge) == 2:
                bits.ub(1, 1).ub(1, 1).ub(14, 4).ub(1, 1).sb(edge[0] - x, 16).sb(edge[1] - y, 16)
            else:
                cx, cy = edge[0], edge[1]
                bits.ub(1, 1).ub(0, 1).ub(14, 4).sb(cx - x, 16).sb(cy - y, 16)
                bits.sb(edge[2] - cx, 16).sb(edge[3] - cy, 16)
            x, y = edge[-2], edge[-1]
    return bits.ub(0, 6).bytes()


def filled_shape(shape_id, records):
    """A DefineShape over the stage of one solid fill and these records."""
    return swf_tag(2, struct.pack("<H", shape_id) + swf_rect(0, 4000, 0, 3000) + b"\x01\x00\xc0\x40\x20" + b"\x00"
                   + records)


def crossing_chords(chords):
    """A filled path zigzagging between the stage's top and bottom edges,
    `chords` chords in all: the k-th from the top's k-th point down to a
    bottom point far from its neighbours'. Every chord crosses hundreds of
    others between two scan lines, so the sweep's trapezoids, which do not
    split crossings, overlap a hundred times over."""
    ends = chords // 2
    points = []
    for k in range(ends):
        points += [(3999 * k // ends, 0), (3999 * (k * 389 % ends) // ends, 2999)]
    return filled_shape(1, swf_outline(1, 0, points + points[:1])) + place_with(1, 1)


def star_of_chords(chords):
    """A filled star of `chords` chords of the ellipse the stage holds, each
    to a point almost opposite: every chord crosses most of the others,
    and the outline is more than its tessellation's work holds."""
    step = chords // 2 - 1
    while math.gcd(chords, step) != 1:
        step -= 1
    points = [(round(2000 + 1999 * math.cos(2 * math.pi * i * step / chords)),
               round(1500 + 1499 * math.sin(2 * math.pi * i * step / chords))) for i in range(chords + 1)]
    return filled_shape(1, swf_outline(1, 0, points)) + place_with(1, 1)


def circle(cx, cy, r, pieces=8):
    """A closed contour of `pieces` quadratic curves round (cx, cy)."""
    reach = r / math.cos(math.pi / pieces)
    edges = []
    for k in range(pieces):
        middle, end = 2 * math.pi * (k + 0.5) / pieces, 2 * math.pi * (k + 1) / pieces
        edges.append((round(cx + reach * math.cos(middle)), round(cy + reach * math.sin(middle)),
                      round(cx + r * math.cos(end)), round(cy + r * math.sin(end))))
    return (round(cx + r), round(cy)), edges


def ring_glyph(i):
    """A glyph of curves, a ring with a bar across it, of its own shape for
    every i below 4096."""
    outer, inner, bar = 380 + i % 64 * 2, 220 + i // 64 % 64, -500 - i % 7 * 10
    start, edges = circle(512, -480, inner)
    # The hole runs the other way round.
    points = [start] + [edge[2:] for edge in edges]
    hole = [edge[:2] + points[k] for k, edge in reversed(list(enumerate(edges)))]
    return outline_of(1, [circle(512, -480, outer), (points[-1], hole),
                          ((100, bar), [(924, bar), (924, -440), (100, -440), (100, bar)])])


def text_of_glyphs(text_id, font_id, glyphs, heights):
    """A DefineText writing glyphs 0 to glyphs - 1 of the font once at each
    height (twips), a line each from the stage's top."""
    glyph_bits, advance_bits = max(glyphs - 1, 1).bit_length(), 16
    records, y = b"", 0
    for height in heights:
        y = y % 3000 + height
        records += b"\x8e" + struct.pack("<H", font_id) + b"\x00\x00\x00" + struct.pack("<hH", y, height)
        bits = SwfBits()
        for glyph in range(glyphs):
            bits.ub(glyph, glyph_bits).ub(height, advance_bits)
        records += bytes([glyphs]) + bits.bytes()
    body = struct.pack("<H", text_id) + swf_rect(0, 4000, 0, 3000) + b"\x00" + bytes([glyph_bits, advance_bits])
    return swf_tag(11, body + records + b"\x00")


def fonts_at_sizes(fonts, glyphs, heights):
    """`fonts` fonts of `glyphs` ring glyphs each, every glyph its own, each
    font written whole at every height by a text of its own. Glyphs are
    packed into textures largest first, whatever their font: a line of one
    font binds another texture at almost every glyph."""
    tags = b""
    for f in range(fonts):
        tags += font_of_distinct_glyphs(1 + f, [ring_glyph(f * glyphs + g) for g in range(glyphs)])
        tags += text_of_glyphs(100 + f, 1 + f, glyphs, heights) + place_with(100 + f, 1 + f)
    return tags


def linear_gradients(count):
    """A DefineShape2 of `count` linear gradients of two stops, each of its
    own colours (each bakes a texture of its own), filling squares in
    rows."""
    styles = b"\xff" + struct.pack("<H", count) + b"".join(
        b"\x10" + identity_matrix() + b"\x02" + b"\x00" + bytes([i & 0xff, i >> 8, 0x40]) + b"\xff"
        + bytes([0x80, i & 0xff, i >> 8]) for i in range(count))
    bits = SwfBits().ub(count.bit_length(), 4).ub(0, 4)
    for i in range(count):
        x, y = 60 * (i % 66), 60 * (i // 66)
        bits.ub(0, 1).ub(0b00011, 5).ub(15, 5).sb(x, 15).sb(y, 15).ub(i + 1, count.bit_length())
        for dx, dy in ((50, 0), (0, 50), (-50, 0), (0, -50)):
            bits.ub(1, 1).ub(1, 1).ub(6, 4).ub(0, 1).ub(1 if dx == 0 else 0, 1).sb(dx or dy, 8)
    return swf_tag(22, struct.pack("<H", 1) + swf_rect(0, 4000, 0, 3000) + styles + b"\x00"
                   + bits.ub(0, 6).bytes()) + place_with(1, 1)


def nested_curved_masks(masks):
    """`masks` rings of curves, each a little inside the one before, each
    masking every depth after it, over a small square: each mask is drawn
    into the stencil inside all before it."""
    tags = square_shape(1, 200)
    for k in range(masks):
        tags += filled_shape(10 + k, outline_of(1, [circle(100, 100, 400 - k, 16)]))
        tags += place_with(10 + k, 1 + k, clip_depth=masks + 1)
    return tags + place_with(1, masks + 1)


def geometry_pages():
    yield "repro-1500-chords-crossing-between-the-stage-edges", crossing_chords(1500)
    yield "repro-star-of-1500-full-screen-chords", star_of_chords(1500)
    # 80,000 edges, within an outline's tessellation work: the sweep's
    # lists and the strips hold some 20 MB while it runs.
    yield "repro-comb-of-40000-teeth-across-the-stage", comb_shape(1, 40000, [6000] * 4) + place_with(
        1, 1, scale=(0.1, 0.5))
    # 2^15 leaves and their parents: one instance short of the engine's cap.
    yield "repro-65535-sprite-instances", sprite_tree(b"", 15)
    yield "repro-64-fonts-of-12-glyphs-at-9-sizes", fonts_at_sizes(64, 12, [40, 80, 120] * 3)
    yield "repro-1000-linear-gradients", linear_gradients(1000)
    yield "repro-255-nested-curved-masks", nested_curved_masks(255)


def put_geometry_pages():
    for name, tags in geometry_pages():
        put("swf_movie", name, AS_IS + cws_file(tags + swf_tag(1, b"")))


def write_random_pages(seed, count, folder):
    """Random pages of the run `seed`, indices 0 to count - 1, written as
    inputs of the harness (choice byte 0) named random-<seed>-<index>."""
    from swf_random_page import random_page
    os.makedirs(folder, exist_ok=True)
    for index in range(count):
        with open(os.path.join(folder, "random-%d-%d" % (seed, index)), "wb") as out:
            out.write(AS_IS + random_page(seed, index))


# Pages of the random mode that went over the harness's limits, made again
# from their seed and index (pages from every tag, the kind it had then):
# sprites placing each other as deep as timelines nest (every placement
# walked the tree up), and pictures held past what the harness once allowed
# a page.
RANDOM_FINDINGS = [
    ("repro-random-sprites-placing-each-other-deep", 7, 53),
    ("repro-random-sprites-placing-each-other-deep-then-drawn", 7, 103),
    ("repro-random-pictures-past-64-mb", 7, 5270),
    ("repro-random-outlines-past-their-tessellation-work", 11, 5462),
    ("repro-random-outlines-past-their-tessellation-work-on-a-large-page", 11, 7794),
    ("repro-random-sprite-tags-run-for-every-instance", 11, 9890),
    ("repro-random-sprite-tags-to-the-advance-meter-then-drawn", 11, 17932),
]


def put_random_findings():
    from swf_random_page import random_page
    for name, seed, index in RANDOM_FINDINGS:
        put("swf_movie", name, AS_IS + random_page(seed, index, "tags"))


def main():
    if sys.argv[1:2] == ["--random"]:
        if len(sys.argv) != 5:
            sys.exit("usage: make_swf_pages.py [--random SEED COUNT FOLDER]")
        write_random_pages(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
        return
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
    picture_pages()
    put_frame_pages()
    put_gl_pages()
    put_geometry_pages()
    put_random_findings()


if __name__ == "__main__":
    main()
