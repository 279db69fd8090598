"""Random SWF pages of many fonts: tens of DefineFont2 and DefineFont3 of
many glyphs (squares, discs and polygons in the em square, some crossing
themselves), most fonts the glyphs of another moved by a unit, so that they
cost a few bytes each but none is another's; and texts writing them at many
sizes, each run in a font, height and colour of its own, placed at depths
scaled and turned, many named for the player's steps. Builds on
swf_random_drawing.py's pieces."""
import struct

from make_seeds import SwfBits, swf_tag
from make_swf_pages import font_of_distinct_glyphs
from swf_random_drawing import Outline, later_frames, path, placed, rect, spend

# A glyph's em square: 1024 units a side in DefineFont2, 20 times that in
# DefineFont3.
EM = {48: 1024, 75: 20480}


def glyph_paths(page, em):
    """The paths of a glyph: a few squares, discs and polygons within the em
    square above the baseline."""
    r = page.r
    paths = []
    for _ in range(page.some(1, 4)):
        side = r.randint(em // 16, em)
        paths.append(path(page, r.randint(0, em - side), r.randint(-em, -side), side))
    return paths


def glyph(paths, shift):
    """A glyph's outline of the paths, moved right by `shift` units."""
    outline = Outline(1, 0)
    for draw in paths:
        draw(outline, shift)
    return outline.bytes()


def fonts(page):
    """Fonts of many glyphs: each DefineFont2 or 3 new glyphs, or the
    glyphs of one before it moved by a unit; their tags and (id, glyphs)."""
    r = page.r
    tags, made, shapes = [], [], []
    for _ in range(page.some(1, 100, 1.5)):
        if page.room < 256 and tags:
            break
        code = r.choice(list(EM))
        if shapes and page.chance(0.8):
            paths = r.choice(shapes)
        else:
            # As many new glyphs as the room holds: their bytes hardly deflate.
            paths, size = [], 0
            for _ in range(page.many(1, 400, 2)):
                paths.append(glyph_paths(page, EM[code]))
                size += len(glyph(paths[-1], 0))
                if size > page.room:
                    break
            shapes.append(paths)
        shift = len(tags) + 1
        outlines = [glyph(parts, shift) for parts in paths]
        font_id = page.new_id()
        tags.append(spend(page, font_of_distinct_glyphs(font_id, outlines, code)))
        made.append((font_id, len(outlines)))
    return tags, made


def text(page, made, width, height):
    """A DefineText (or 2) over the stage of runs, each in one of the fonts
    at a height of its own, from a fraction of a pixel to past the stage,
    and of glyphs of that font; its tag and id."""
    r = page.r
    code = r.choice([11, 33])
    glyph_bits = max(count for _, count in made).bit_length()
    advance_bits = 16
    body = b""
    for _ in range(page.many(1, 200, 2)):
        if len(body) > page.room:
            break
        font_id, count = r.choice(made)
        # Font, colour, x and y, as every run says them.
        body += b"\x8f" + struct.pack("<H", font_id) + page.colour(code == 33)
        body += struct.pack("<hhH", r.randint(-width // 4, width), r.randint(0, height),
                            min(int(2 ** r.uniform(2, 14)), 65535))
        glyphs = page.some(1, 127, 1.5)
        bits = SwfBits()
        for _ in range(glyphs):
            bits.ub(r.randrange(count), glyph_bits).sb(r.randint(-200, 2000), advance_bits)
        body += bytes([glyphs]) + bits.bytes()
    text_id = page.new_id()
    page.texts.append(text_id)
    head = struct.pack("<H", text_id) + rect(0, width, 0, height) + b"\x00" + bytes([glyph_bits, advance_bits])
    return spend(page, swf_tag(code, head + body + b"\x00")), text_id


def many_fonts(page, width, height):
    """Fonts, a few texts of them, placed at depths scaled and turned, and
    frames that turn them again."""
    pieces, made = fonts(page)
    ids = []
    for _ in range(page.some(1, 8, 2)):
        if page.room < 64:
            break
        tag, text_id = text(page, made, width, height)
        pieces.append(tag)
        ids.append(text_id)
    if not ids:
        return pieces
    places = placed(page, ids, page.many(1, 32, 2), width, height, scales=0.3, cxforms=0.3, names=0.5, turns=0.3)
    return pieces + places + later_frames(page, ids, len(places), width, height, page.some(0, 3))
