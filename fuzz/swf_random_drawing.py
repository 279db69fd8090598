"""Random SWF pages whose drawing is the work, in the frames and in the
document player's steps between them: wide lines (line styles up to the
widest, long strips of segments across the stage), shapes placed at many
depths under colour transforms of their own, and objects named for the
player's region queries and zooming that hold shapes coincident at many
scale bands; and the pieces the other drawing kinds build on (outlines and
their paths, fills, turned placements, later frames). A builder takes a
page builder (swf_random_page.PageBuilder: the random source, counts, ids,
colours, colour transforms) and the stage's size in twips, and gives the
page's tags in pieces, definitions first, so that a page too large loses
placements and later frames from its end. It keeps within the builder's
room, bytes of the deflated page."""
import math
import struct
import zlib

from make_seeds import SwfBits, sb_bits, swf_rect, swf_tag
from make_swf_pages import colormapped_bitmap

# The widest line a style holds, in twips.
WIDEST_LINE = 65535
# What a rectangle's 15-bit fields hold.
RECT_LIMIT = 16383
# A path repeats at most this often: past it the bytes of the page, not
# the engine, take the time.
MOST_REPEATS = 200000
# The largest picture a lossless tag declares here: a palette picture of one
# colour inflates from a few kilobytes to tens of megabytes of pixels.
LARGEST_PICTURE = (4096, 4000)


def fixed(value):
    """A 16.16 fixed-point scale, clamped to what a 31-bit field holds."""
    return max(-(1 << 30), min(int(value * 65536), (1 << 30) - 1))


def matrix(scale=None, translate=(0, 0), turn=None):
    """A MATRIX record of an (x, y) scale (none for 1), the two rotate and
    skew terms (none for 0) and a translation."""
    bits = SwfBits()
    for terms in (scale, turn):
        bits.ub(terms is not None, 1)
        if terms is not None:
            a, b = fixed(terms[0]), fixed(terms[1])
            n = sb_bits(a, b)
            bits.ub(n, 5).sb(a, n).sb(b, n)
    n = sb_bits(*translate) if any(translate) else 0
    bits.ub(n, 5)
    if n:
        bits.sb(translate[0], n).sb(translate[1], n)
    return bits.bytes()


def turned(page, scale=1.0, translate=(0, 0)):
    """A matrix turning by any angle, now and then skewed, scaling by
    `scale` one way and up to twice or half that the other."""
    r = page.r
    angle, skew = r.uniform(0, 2 * math.pi), r.uniform(-2, 2) if page.chance(0.3) else 0
    sx, sy = scale, scale * 2 ** r.uniform(-1, 1)
    cos, sin = math.cos(angle), math.sin(angle)
    # Turned after the skew: (cos -sin; sin cos) (sx skew*sy; 0 sy).
    return matrix((sx * cos, sy * (sin * skew + cos)), translate, (sx * sin, sy * (cos * skew - sin)))


def place(char_id, depth, matrix_bytes=None, cxform=None, name=None, clip_depth=None, move=False):
    """A PlaceObject2 of a character at a depth, with what is given; a move
    changes what the depth holds (a character of None keeps it)."""
    flags = (move | (char_id is not None) << 1 | (matrix_bytes is not None) << 2 | (cxform is not None) << 3
             | (name is not None) << 5 | (clip_depth is not None) << 6)
    body = bytes([flags]) + struct.pack("<H", depth) + (struct.pack("<H", char_id) if char_id is not None else b"")
    body += (matrix_bytes or b"") + (cxform or b"")
    if name is not None:
        body += name.encode() + b"\0"
    if clip_depth is not None:
        body += struct.pack("<H", clip_depth)
    return swf_tag(26, body)


# A ShowFrame tag: the tags of a timeline's frames end with one each.
SHOW_FRAME = swf_tag(1, b"")


def frame_count(tags):
    """The frames of a timeline of these tags, the last one ended for it."""
    return 1 + tags.count(SHOW_FRAME)


def sprite(sprite_id, tags):
    """A DefineSprite holding the tags, one frame after each ShowFrame
    among them and one after the last."""
    return swf_tag(39, struct.pack("<HH", sprite_id, frame_count(tags)) + b"".join(tags) + SHOW_FRAME
                   + swf_tag(0, b""))


class Outline:
    """The shape records of a DefineShape: moves that set the styles, and
    straight and curved edges of deltas within 17 bits; a path repeated
    many times is repeated as bytes."""

    def __init__(self, fills, lines):
        self.fill_bits, self.line_bits = fills.bit_length(), lines.bit_length()
        self.bits = SwfBits().ub(self.fill_bits, 4).ub(self.line_bits, 4)
        # Whole bytes before the bits.
        self.done = b""

    def move(self, x, y, fill=0, line=0, fill1=None):
        """A move to (x, y) setting the fill on the left (and on the right
        when given) and the line."""
        has_fill, has_line = self.fill_bits > 0, self.line_bits > 0
        has_fill1 = has_fill and fill1 is not None
        self.bits.ub(0, 2).ub(has_line, 1).ub(has_fill1, 1).ub(has_fill, 1).ub(1, 1)
        n = sb_bits(x, y)
        self.bits.ub(n, 5).sb(x, n).sb(y, n)
        if has_fill:
            self.bits.ub(fill, self.fill_bits)
        if has_fill1:
            self.bits.ub(fill1, self.fill_bits)
        if has_line:
            self.bits.ub(line, self.line_bits)

    def line(self, dx, dy):
        n = max(sb_bits(dx, dy), 2)
        self.bits.ub(1, 1).ub(1, 1).ub(n - 2, 4).ub(1, 1).sb(dx, n).sb(dy, n)

    def curve(self, cx, cy, ax, ay):
        n = max(sb_bits(cx, cy, ax, ay), 2)
        self.bits.ub(1, 1).ub(0, 1).ub(n - 2, 4).sb(cx, n).sb(cy, n).sb(ax, n).sb(ay, n)

    def polygon(self, points, fill=1, line=0, fill1=None):
        """A closed path through the points."""
        self.move(*points[0], fill, line, fill1)
        for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]):
            self.line(x1 - x0, y1 - y0)

    def disc(self, cx, cy, radius, curves, fill=1, line=0):
        """A circle of quadratic curves about (cx, cy)."""
        around = [(cx + radius * math.cos(2 * math.pi * k / curves), cy + radius * math.sin(2 * math.pi * k / curves))
                  for k in range(curves + 1)]
        reach = radius / math.cos(math.pi / curves)
        x, y = round(around[0][0]), round(around[0][1])
        self.move(x, y, fill, line)
        for k in range(curves):
            angle = 2 * math.pi * (k + 0.5) / curves
            cx1, cy1 = round(cx + reach * math.cos(angle)), round(cy + reach * math.sin(angle))
            ax, ay = round(around[k + 1][0]), round(around[k + 1][1])
            self.curve(cx1 - x, cy1 - y, ax - cx1, ay - cy1)
            x, y = ax, ay

    def repeat(self, draw, times):
        """What draw() adds to the records, `times` over: once the records
        end on a byte, as whole bytes of the blocks of it that do."""
        while times > 0 and len(self.bits.bits) % 8:
            draw()
            times -= 1
        saved, self.bits = self.bits, SwfBits()
        draw()
        per_block = 8 // math.gcd(len(self.bits.bits), 8)
        for _ in range(per_block - 1):
            draw()
        block, self.bits = self.bits.bytes(), saved
        if times >= per_block:
            self.done += self.bits.bytes() + block * (times // per_block)
            self.bits = SwfBits()
        for _ in range(times % per_block):
            draw()

    def size(self):
        return len(self.done) + len(self.bits.bits) // 8

    def bytes(self):
        return self.done + self.bits.ub(0, 6).bytes()


def rect(x0, x1, y0, y1):
    return swf_rect(*(max(-RECT_LIMIT, min(v, RECT_LIMIT)) for v in (x0, x1, y0, y1)))


def spend(page, definition):
    """Takes a definition's room: its bytes deflated, so that paths
    repeated many times cost the page little."""
    page.room -= len(zlib.compress(definition))
    return definition


def define_shape(page, code, bounds, fills, lines, outline):
    """A DefineShape (code 2, 22 or 32) of the styles and outline; its tag
    and id."""
    shape_id = page.new_id()
    page.shapes.append(shape_id)
    body = (struct.pack("<H", shape_id) + rect(*bounds) + page.style_array(fills) + page.style_array(lines)
            + outline.bytes())
    return spend(page, swf_tag(code, body)), shape_id


def gradient_stops(page, code, most=15):
    """Up to `most` gradient records (a byte counts them) at ratios in
    order, in colours of the shape's code."""
    ratios = sorted(page.r.randrange(256) for _ in range(page.some(1, most)))
    return [bytes([ratio]) + page.colour(code == 32) for ratio in ratios]


def gradient_fill(page, code, side, stops=None):
    """A linear, radial or focal gradient (the last read, not drawn) of the
    stops (or a few of its own) over a square of that side, now and then
    turned and stretched or shrunk."""
    r = page.r
    stops = stops or gradient_stops(page, code)
    kind = r.choice([0x10, 0x10, 0x12, 0x12, 0x13])
    scale, middle = side / 32768, (side // 2, side // 2)
    if page.chance(0.4):
        place = turned(page, scale * 2 ** r.uniform(-4, 4), middle)
    else:
        place = matrix((scale, scale), middle)
    focus = struct.pack("<h", r.randint(-256, 256)) if kind == 0x13 else b""
    return bytes([kind]) + place + bytes([len(stops)]) + b"".join(stops) + focus


def bitmap_fill(page, code, side, bitmaps):
    """A fill of one of the bitmaps, clipped or repeated, smoothed or not,
    at its pixels' size in twips or shrunk to a few of them or grown,
    now and then turned."""
    r = page.r
    scale = 20 * 2 ** r.uniform(-8, 3) if page.chance(0.5) else 20
    place = turned(page, scale, (side // 2, side // 2)) if page.chance(0.4) else matrix((scale, scale))
    return bytes([r.choice([0x40, 0x41, 0x42, 0x43])]) + struct.pack("<H", r.choice(bitmaps)) + place


def fill_style(page, code, side, bitmaps):
    """A solid, gradient or bitmap fill (of one of the bitmaps) over a shape
    of that side."""
    kind = page.r.choice(["solid"] * 3 + ["gradient"] + ["bitmap"] * bool(bitmaps))
    if kind == "solid":
        return b"\x00" + page.colour(code == 32)
    if kind == "gradient":
        return gradient_fill(page, code, side)
    return bitmap_fill(page, code, side, bitmaps)


def anywhere(page, width, height):
    """A point over the stage or a quarter past its edges."""
    return page.r.randint(-width // 4, width * 5 // 4), page.r.randint(-height // 4, height * 5 // 4)


def repeats(page, most):
    """How often a path repeats: up to `most` times the page's appetite."""
    return page.some(1, min(int(most * page.appetite), MOST_REPEATS), 1.5)


def strips_shape(page, width, height):
    """A shape of line strips across the stage in styles of any width up to
    the widest: long strips, each segment to a new point anywhere (now and
    then curved), or a few segments back and forth again and again; its
    tag and id."""
    r = page.r
    code = r.choice([2, 22, 32])
    alpha = code == 32
    lines = [struct.pack("<H", r.choice([page.some(0, 400), r.randint(400, WIDEST_LINE), WIDEST_LINE]))
             + page.colour(alpha) for _ in range(page.some(1, 6))]
    fills = [b"\x00" + page.colour(alpha) for _ in range(page.some(0, 2))]
    outline = Outline(len(fills), len(lines))
    for _ in range(page.some(1, 8)):
        x, y = anywhere(page, width, height)
        outline.move(x, y, r.randint(0, len(fills)), r.randint(1, len(lines)))
        if page.chance(0.5):
            for _ in range(page.many(1, 2000, 1.5)):
                if outline.size() > page.room:
                    break
                nx, ny = anywhere(page, width, height)
                if page.chance(0.2):
                    cx, cy = anywhere(page, width, height)
                    outline.curve(cx - x, cy - y, nx - cx, ny - cy)
                else:
                    outline.line(nx - x, ny - y)
                x, y = nx, ny
        else:
            path = [(x, y)] + [anywhere(page, width, height) for _ in range(page.some(1, 3))] + [(x, y)]
            unit = [(x1 - x0, y1 - y0) for (x0, y0), (x1, y1) in zip(path, path[1:])]
            outline.repeat(lambda: [outline.line(dx, dy) for dx, dy in unit], repeats(page, 1000))
    return define_shape(page, code, (-width // 4, width * 5 // 4, -height // 4, height * 5 // 4), fills, lines,
                        outline)


def path(page, x, y, side, fill=1, line=0, fill1=None, forms=("square", "disc", "polygon")):
    """One of the forms: a square, a disc of curves or a polygon through
    points anywhere in the square of that side at (x, y), crossing itself
    as its points fall: a function that adds it to an outline, moved right
    by `shift`."""
    r = page.r
    form = r.choice(forms)
    if form == "disc":
        curves = page.some(3, 64)
        return lambda outline, shift=0: outline.disc(x + shift + side // 2, y + side // 2, side // 2, curves, fill,
                                                     line)
    if form == "square":
        points = [(x, y), (x + side, y), (x + side, y + side), (x, y + side)]
    else:
        points = [(x + r.randint(0, side), y + r.randint(0, side)) for _ in range(page.some(3, 40))]
    return lambda outline, shift=0: outline.polygon([(px + shift, py) for px, py in points], fill, line, fill1)


def filled_shape(page, side, bitmaps, coincident=0.3, most=400, fill=fill_style):
    """A square, disc or polygon of a side's size filled with what fill()
    gives (fill_style's signature), at that chance drawn over itself up to
    `most` times, now and then outlined; its tag and id."""
    r = page.r
    code = r.choice([2, 22, 32])
    fills = [fill(page, code, side, bitmaps) for _ in range(page.some(1, 3))]
    lines = [struct.pack("<H", page.some(0, 400)) + page.colour(code == 32) for _ in range(page.some(0, 1))]
    outline = Outline(len(fills), len(lines))
    draw = path(page, 0, 0, side, r.randint(1, len(fills)), len(lines))
    outline.repeat(lambda: draw(outline), repeats(page, most) if page.chance(coincident) else 1)
    return define_shape(page, code, (0, side, 0, side), fills, lines, outline)


def new_bitmap(page):
    """An id for a bitmap of the page."""
    bitmap_id = page.new_id()
    page.bitmaps.append(bitmap_id)
    return bitmap_id


def pictures(page):
    """Now and then a few pictures for bitmap fills: the page builder's, or
    one palette picture up to the largest; their tags and the ids of the
    page's pictures."""
    tags = [spend(page, page.define_bits()) for _ in range(page.some(0, 3))]
    if page.chance(0.15):
        width, height = (page.r.randint(1, side) for side in LARGEST_PICTURE)
        tags.append(spend(page, colormapped_bitmap(new_bitmap(page), width, height)))
    return tags, list(page.bitmaps)


def within(page, share, make):
    """What make() gives with `share` of the page's room, the rest kept for
    what follows (definitions leave room for their placements)."""
    kept = int(page.room * (1 - share))
    page.room -= kept
    made = make()
    page.room += kept
    return made


def shapes(page, count, make):
    """Up to `count` shapes that make() gives, as the room holds; their tags
    and ids."""
    tags, ids = [], []
    for _ in range(count):
        if page.room < 64 and tags:
            break
        tag, shape_id = make()
        tags.append(tag)
        ids.append(shape_id)
    return tags, ids


def placement(page, width, height, scales=0.3, turns=0.0):
    """A matrix placing a character anywhere, at those chances scaled far
    and turned."""
    r = page.r
    at = anywhere(page, width, height)
    s = 2 ** r.uniform(-6, 6) if page.chance(scales) else None
    if turns and page.chance(turns):
        return turned(page, s or 1, at)
    return matrix(s and (s, s * 2 ** r.uniform(-1, 1)), at)


def placed(page, char_ids, count, width, height, scales=0.3, cxforms=0.0, names=0.0, clips=0.0, turns=0.0):
    """PlaceObject2 tags of the characters at `count` depths, each at a
    place of its own, scaled far, turned, with a colour transform, a name
    for the player and a clip depth at those chances; as many as the room
    holds at their bytes (too few to deflate alone)."""
    r = page.r
    tags = []
    for depth in range(1, min(count + 1, 65536)):
        if page.room < 32:
            break
        clip = min(depth + page.some(1, 50), 65535) if page.chance(clips) else None
        tag = place(r.choice(char_ids), depth, placement(page, width, height, scales, turns),
                    page.cxform(True) if page.chance(cxforms) else None,
                    "mc_%d" % depth if page.chance(names) else None, clip)
        page.room -= len(tag)
        tags.append(tag)
    return tags


def later_frames(page, char_ids, depths, width, height, frames):
    """`frames` frames after the first, each moving some of the depths to
    another place and turn (now and then showing another of the
    characters there) or removing them: the ShowFrame that ends the frame
    before, and the frame's tags, for each."""
    r = page.r
    tags = []
    for _ in range(frames):
        tags.append(SHOW_FRAME)
        for depth in r.sample(range(1, depths + 1), page.some(1, depths)) if depths else []:
            if page.room < 32:
                break
            if page.chance(0.1):
                tag = swf_tag(28, struct.pack("<H", depth))
            else:
                other = r.choice(char_ids) if page.chance(0.3) else None
                tag = place(other, depth, placement(page, width, height, turns=0.8), move=True)
            page.room -= len(tag)
            tags.append(tag)
    return tags


def in_sprite(page, tags, copies, width, height, cxforms, turns=0.0):
    """The tags in a sprite placed `copies` times at the root, named."""
    sprite_id = page.new_id()
    page.sprites.append(sprite_id)
    return [sprite(sprite_id, tags)] + placed(page, [sprite_id], copies, width, height, cxforms=cxforms, names=0.8,
                                              turns=turns)


def wide_lines(page, width, height):
    """Shapes of wide line strips, at depths of the root or of a sprite
    placed again."""
    pieces, ids = within(page, 0.75, lambda: shapes(page, page.some(1, 4), lambda: strips_shape(page, width, height)))
    places = placed(page, ids, page.some(1, 60), width, height, cxforms=0.2, names=0.5)
    if page.chance(0.3):
        return pieces + in_sprite(page, places, page.some(2, 16), width, height, 0.2)
    return pieces + places


def colour_placements(page, width, height):
    """A few shapes, mostly small, placed at many depths, each under a
    colour transform of its own, now and then masking the depths after it:
    at the root, or in a sprite placed again and again under colour
    transforms too."""
    pieces, bitmaps = pictures(page)
    more, ids = shapes(page, page.some(1, 3), lambda: filled_shape(page, page.some(20, width), bitmaps))
    nested = page.chance(0.4)
    places = placed(page, ids, page.many(16, 512 if nested else 4096, 1.5), width, height, scales=0.1, cxforms=0.9,
                    names=0.3, clips=0.02)
    if nested:
        return pieces + more + in_sprite(page, places, page.many(2, 256, 1.5), width, height, 0.9)
    return pieces + more + places


def scale_bands(page, width, height):
    """Shapes placed coincident at many scale bands in a sprite, nested in
    sprites that place each other again, placed at the root under names:
    the player's region queries and its zoomed frames take each shape at
    each band."""
    r = page.r
    pieces, bitmaps = pictures(page)
    more, ids = shapes(page, page.many(1, 8),
                       lambda: filled_shape(page, r.randint(20, 2000), bitmaps, coincident=0.7, most=20000))
    pieces += more
    bands, factor = page.some(1, 31, 1.5), r.choice([2, 3, 4])
    copies = page.many(1, 64, 1.5)
    base = 2 ** r.uniform(-2, 2) / factor ** (bands // 2)
    at = anywhere(page, width, height)

    def bands_placed():
        places = []
        for band in range(bands):
            scale = base * factor ** band
            for _ in range(copies):
                if page.room < 32 or len(places) >= 65535:
                    break
                tag = place(r.choice(ids), len(places) + 1, matrix((scale, scale), at))
                page.room -= len(tag)
                places.append(tag)
        return places
    # The bands leave room for the root's placements.
    places = within(page, 0.9, bands_placed)
    inner = page.new_id()
    pieces.append(sprite(inner, places))
    for _ in range(page.some(0, 3, 1.5)):
        outer = page.new_id()
        pieces.append(sprite(outer, [place(inner, depth, matrix(None, (r.randint(-20, 20), r.randint(-20, 20))))
                                     for depth in range(1, r.randint(2, 16) + 1)]))
        inner = outer
    page.sprites.append(inner)
    return pieces + placed(page, [inner], page.some(1, 8), width, height, names=0.9)
