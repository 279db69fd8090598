"""Random SWF pages of many fonts: tens of DefineFont2 and DefineFont3 of
many glyphs (squares, discs and polygons in the em square, some crossing
themselves), most fonts the glyphs of another moved by a unit, so that they
cost a few bytes each but none is another's; and texts writing them at many
sizes, each run in a font, height and colour of its own, placed at depths
scaled and turned, many named for the player's steps. Builds on
swf_random_drawing.py's pieces."""
import struct
import zlib

from make_seeds import SwfBits, swf_tag
from make_swf_pages import font_of_distinct_glyphs
from swf_random_drawing import Outline, later_frames, path, placed, rect, spend, within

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
    """Fonts of many glyphs: each DefineFont2 or 3 of new glyphs, or of the
    glyphs of the one before it moved by a unit; their tags and (id,
    glyphs)."""
    r = page.r
    tags, made, paths = [], [], []
    for _ in range(page.some(1, 100, 1.5)):
        if page.room < 256 and tags:
            break
        code = r.choice(list(EM))
        if not paths or page.chance(0.2):
            # Their bytes hardly deflate: new glyphs take a quarter of the
            # room at most, leaving the rest for fonts of them moved.
            paths, size = [], 0
            for _ in range(page.many(1, 400, 2)):
                paths.append(glyph_paths(page, EM[code]))
                size += len(glyph(paths[-1], 0))
                if size > page.room // 4:
                    break
        outlines = [glyph(parts, len(tags) + 1) for parts in paths]
        font_id = page.new_id()
        font = font_of_distinct_glyphs(font_id, outlines, code)
        # Deflated after the font before it, as the page is.
        packer = zlib.compressobj(zdict=tags[-1][-32768:]) if tags else zlib.compressobj()
        page.room -= len(packer.compress(font) + packer.flush())
        tags.append(font)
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
    pieces, made = within(page, 0.5, lambda: fonts(page))

    def texts():
        made_texts = []
        for _ in range(page.some(1, 8, 2)):
            if page.room < 64 and made_texts:
                break
            made_texts.append(text(page, made, width, height))
        return made_texts
    made_texts = within(page, 0.6, texts)
    pieces += [tag for tag, _ in made_texts]
    ids = [text_id for _, text_id in made_texts]
    places = placed(page, ids, page.many(1, 32, 2), width, height, scales=0.3, cxforms=0.3, names=0.5, turns=0.3)
    return pieces + places + later_frames(page, ids, len(places), width, height, page.some(0, 3))
