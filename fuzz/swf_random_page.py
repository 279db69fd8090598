"""Random SWF pages built from every tag the engine reads: shapes 1, 2 and
3 with solid, gradient and bitmap fills and line styles, JPEGTables and the
three JPEG bitmap tags, lossless bitmaps 1 and 2 in each pixel format,
fonts 1, 2 and 3 with their info and layout, texts 1 and 2, sprites placing
each other, PlaceObject 1 and 2 (move, replace, names, ratios, colour
transforms, clip depths), RemoveObject 1 and 2, SetBackgroundColor,
Protect, ShowFrame, End, and tags the engine has no reader for. Counts,
nesting, ids (defined or dangling), matrices and styles are drawn at
random; most records are well formed, so that pages get deep into the
engine, and a few are cut short or bent. A page is a function of its seed
and index alone: random_page(seed, index) gives the same bytes each time."""
import random
import struct
import zlib

from make_seeds import SwfBits, sb_bits, swf_rect, swf_tag
from make_swf_pages import flat_jpeg, progressive_jpeg
from swf_random_crossing import crossing_outlines
from swf_random_drawing import colour_placements, frame_count, scale_bands, wide_lines
from swf_random_fonts import many_fonts
from swf_random_gradients import gradients
from swf_random_pictures import turning_pictures

MAX_PAGE = 65535


class PageBuilder:
    """One random page: a dictionary of characters, the root's frames, and
    the bytes left for more tags."""

    def __init__(self, rng):
        self.r = rng
        self.shapes, self.bitmaps, self.fonts, self.texts, self.sprites = [], [], [], [], []
        self.next_id = 1
        self.jpeg_tables = False
        # A page in four asks for far more of everything: counts are
        # scaled by up to 256.
        self.appetite = 2 ** rng.uniform(0, 8) if rng.random() < 0.25 else 1
        # The bytes the page still has room for: loops stop there.
        self.room = MAX_PAGE

    # Small pieces.
    def chance(self, p):
        return self.r.random() < p

    def some(self, low, high, skew=3.0):
        """A count from low to high, small ones far likelier."""
        return low + int((high - low + 1) * self.r.random() ** skew) if high > low else low

    def many(self, low, high, skew=3.0):
        """A count as some() gives, scaled by the page's appetite, and no
        more than the page has room for at a few bytes each."""
        return min(self.some(low, int(high * self.appetite), skew), max(low, self.room // 4))

    def new_id(self):
        if self.chance(0.05):
            return self.r.randrange(0, 65536)
        self.next_id += 1
        return self.next_id - 1

    def ref(self, pool):
        """An id of the pool, or now and then one that names nothing."""
        if pool and not self.chance(0.08):
            return self.r.choice(pool)
        return self.r.randrange(0, 65536) if self.chance(0.5) else self.r.randrange(0, self.next_id + 3)

    def coord(self, scale=4000):
        return self.r.randint(-scale // 4, scale)

    def colour(self, alpha):
        return bytes(self.r.randrange(256) for _ in range(4 if alpha else 3))

    def matrix(self):
        bits = SwfBits()
        has_scale = self.chance(0.4)
        bits.ub(has_scale, 1)
        if has_scale:
            # Near 1, any, or far past what a page needs (16.16 fixed point).
            low, high = self.r.choice([(1 << 14, 1 << 17), (-(1 << 20), 1 << 20), (-(1 << 30), 1 << 30)])
            sx, sy = self.r.randint(low, high), self.r.randint(low, high)
            n = min(sb_bits(sx, sy), 31)
            bits.ub(n, 5).sb(sx, n).sb(sy, n)
        has_rotate = self.chance(0.2)
        bits.ub(has_rotate, 1)
        if has_rotate:
            r0, r1 = self.r.randint(-(1 << 17), 1 << 17), self.r.randint(-(1 << 17), 1 << 17)
            n = sb_bits(r0, r1)
            bits.ub(n, 5).sb(r0, n).sb(r1, n)
        if self.chance(0.7):
            tx, ty = self.coord(), self.coord()
            n = sb_bits(tx, ty)
            bits.ub(n, 5).sb(tx, n).sb(ty, n)
        else:
            bits.ub(0, 5)
        return bits.bytes()

    def cxform(self, alpha):
        channels = 4 if alpha else 3
        has_add, has_mult = self.chance(0.5), self.chance(0.5)
        mult = [self.r.randint(-512, 512) for _ in range(channels)]
        add = [self.r.randint(-300, 300) for _ in range(channels)]
        n = sb_bits(*(mult * has_mult + add * has_add + [0]))
        bits = SwfBits().ub(has_add, 1).ub(has_mult, 1).ub(min(n, 15), 4)
        for term in (mult if has_mult else []) + (add if has_add else []):
            bits.sb(term, min(n, 15))
        return bits.bytes()

    def bend(self, body):
        """Now and then, a body cut short or with a byte changed."""
        if body and self.chance(0.03):
            return body[:self.r.randrange(len(body))]
        if body and self.chance(0.03):
            at = self.r.randrange(len(body))
            return body[:at] + bytes([self.r.randrange(256)]) + body[at + 1:]
        return body

    def tag(self, code, body):
        return swf_tag(code, self.bend(body))

    # Shapes and glyph outlines.
    def styles(self, code):
        """Fill and line style arrays of a DefineShape of that code."""
        alpha = code == 32
        fills = []
        # DefineShape counts its styles in a byte.
        most = 65535 if code > 2 else 254
        for _ in range(min(self.many(0, 300 if code > 2 else 12, 4), most)):
            kind = self.r.choice([0x00] * 4 + [0x10, 0x12, 0x13, 0x40, 0x41, 0x42, 0x43])
            fill = bytes([kind])
            if kind == 0x00:
                fill += self.colour(alpha)
            elif kind in (0x10, 0x12, 0x13):
                stops = self.some(0, 15 if self.chance(0.9) else 255)
                fill += self.matrix() + bytes([stops])
                ratios = sorted(self.r.randrange(256) for _ in range(stops))
                fill += b"".join(bytes([ratio]) + self.colour(alpha) for ratio in ratios)
                if kind == 0x13:
                    fill += struct.pack("<h", self.r.randint(-256, 256))
            else:
                fill += struct.pack("<H", self.ref(self.bitmaps)) + self.matrix()
            fills.append(fill)
        lines = [struct.pack("<H", self.some(0, 2000)) + self.colour(alpha)
                 for _ in range(min(self.many(0, 40, 4), most))]
        return fills, lines

    @staticmethod
    def style_array(items):
        """A style array; only DefineShape 2 and 3 are given over 254."""
        count = len(items)
        return (bytes([count]) if count < 255 else b"\xff" + struct.pack("<H", count)) + b"".join(items)

    def records(self, code, fills, lines, glyph=False):
        """Shape records: paths of straight and curved edges, style changes,
        now and then new style arrays (DefineShape 2 and 3)."""
        fill_bits = max(len(fills).bit_length(), 1 if glyph else 0)
        line_bits = 0 if glyph else len(lines).bit_length()
        bits = SwfBits().ub(fill_bits, 4).ub(line_bits, 4)
        x = y = 0
        for _ in range(self.many(1, 12)):
            if len(bits.bits) > 8 * self.room:
                break
            # A style change with a move.
            new_styles = not glyph and code > 2 and self.chance(0.05)
            line = line_bits > 0 and self.chance(0.5)
            fill1 = fill_bits > 0 and not glyph and self.chance(0.3)
            fill0 = fill_bits > 0 and (glyph or self.chance(0.7))
            bits.ub(0, 1).ub(new_styles, 1).ub(line, 1).ub(fill1, 1).ub(fill0, 1).ub(1, 1)
            x, y = self.coord(), self.coord()
            n = sb_bits(x, y)
            bits.ub(n, 5).sb(x, n).sb(y, n)
            limit = (1 << fill_bits) - 1
            if fill0:
                bits.ub(self.r.randint(0, min(len(fills), limit)) if not glyph else 1, fill_bits)
            if fill1:
                bits.ub(self.r.randint(0, min(len(fills), limit)), fill_bits)
            if line:
                bits.ub(self.r.randint(0, min(len(lines), (1 << line_bits) - 1)), line_bits)
            if new_styles:
                # The new arrays start on a byte.
                out = bits.bytes()
                more_fills, more_lines = self.styles(code)
                more = self.style_array(more_fills) + self.style_array(more_lines)
                fill_bits, line_bits = len(more_fills).bit_length(), len(more_lines).bit_length()
                fills, lines = more_fills, more_lines
                bits = SwfBits()
                bits.bits = [int(b) for byte in out + more for b in format(byte, "08b")]
                bits.ub(fill_bits, 4).ub(line_bits, 4)
            start = (x, y)
            for _ in range(self.many(1, 60) if glyph or self.chance(0.95) else self.some(1, 3000)):
                if len(bits.bits) > 8 * self.room:
                    break
                dx, dy = self.r.randint(-2000, 2000), self.r.randint(-2000, 2000)
                kind = self.r.random()
                if kind < 0.15:
                    n = sb_bits(dx, dy, 4, 1)
                    cx, cy = self.r.randint(-2000, 2000), self.r.randint(-2000, 2000)
                    n = max(n, sb_bits(cx, cy))
                    bits.ub(1, 1).ub(0, 1).ub(n - 2, 4).sb(cx, n).sb(cy, n).sb(dx, n).sb(dy, n)
                    x, y = x + cx + dx, y + cy + dy
                elif kind < 0.3:
                    n = max(sb_bits(dx), 2)
                    vertical = self.chance(0.5)
                    bits.ub(1, 1).ub(1, 1).ub(n - 2, 4).ub(0, 1).ub(vertical, 1).sb(dx, n)
                    if vertical:
                        y += dx
                    else:
                        x += dx
                else:
                    n = max(sb_bits(dx, dy), 2)
                    bits.ub(1, 1).ub(1, 1).ub(n - 2, 4).ub(1, 1).sb(dx, n).sb(dy, n)
                    x, y = x + dx, y + dy
            if self.chance(0.85):
                # Closed, as real outlines are.
                dx, dy = start[0] - x, start[1] - y
                n = max(sb_bits(dx, dy), 2)
                if n <= 17:
                    bits.ub(1, 1).ub(1, 1).ub(n - 2, 4).ub(1, 1).sb(dx, n).sb(dy, n)
                    x, y = start
        return bits.ub(0, 6).bytes()

    def define_shape(self):
        code = self.r.choice([2, 22, 32])
        fills, lines = self.styles(code)
        shape_id = self.new_id()
        self.shapes.append(shape_id)
        body = (struct.pack("<H", shape_id) + swf_rect(*sorted([self.coord(), self.coord()]) + sorted(
            [self.coord(), self.coord()])) + self.style_array(fills) + self.style_array(lines)
            + self.records(code, fills, lines))
        return self.tag(code, body)

    # Bitmaps.
    def jpeg(self, with_tables):
        width, height = self.some(1, 300), self.some(1, 300)
        large = self.chance(0.1)
        if large:
            # Declared only: a progressive JPEG holds no entropy data.
            width, height = self.some(1, 5792, 6), self.some(1, 5792, 6)
        if large or self.chance(0.15):
            data = progressive_jpeg(width, height, self.r.choice([1, 3]), self.some(0, 30))
            tables, image = b"", data[2:-2]
        else:
            tables, image = flat_jpeg(width, height, self.r.choice([1, 1, 3]))
        if with_tables:
            return b"\xff\xd8" + image + b"\xff\xd9"
        return b"\xff\xd8" + tables + image + b"\xff\xd9"

    def define_bits(self):
        bitmap_id = self.new_id()
        self.bitmaps.append(bitmap_id)
        kind = self.r.choice(["bits", "jpeg2", "jpeg3", "lossless", "lossless2"])
        if kind == "bits":
            tables = b""
            if not self.jpeg_tables or self.chance(0.2):
                self.jpeg_tables = True
                tables = self.tag(8, b"\xff\xd8" + flat_jpeg(8, 8)[0] + b"\xff\xd9")
            return tables + self.tag(6, struct.pack("<H", bitmap_id) + self.jpeg(True))
        if kind == "jpeg2":
            return self.tag(21, struct.pack("<H", bitmap_id) + self.jpeg(False))
        if kind == "jpeg3":
            jpeg = self.jpeg(False)
            alpha = zlib.compress(bytes(self.r.randrange(256) for _ in range(self.some(0, 400))))
            return self.tag(35, struct.pack("<HI", bitmap_id, len(jpeg)) + jpeg + alpha)
        code = 20 if kind == "lossless" else 36
        fmt = self.r.choice([3, 4, 5] if code == 20 else [3, 5])
        width, height = self.some(0, 200), self.some(0, 200)
        if fmt == 3:
            colours = self.some(1, 256)
            row = bytes(self.r.randrange(colours) for _ in range((width + 3) & ~3))
            pixels = b"".join(self.colour(code == 36) for _ in range(colours)) + row * height
            head = struct.pack("<HBHHB", bitmap_id, 3, width, height, colours - 1)
        else:
            size = 2 if fmt == 4 else 4
            row = (width * size + 3) & ~3
            pixel = bytes(self.r.randrange(256) for _ in range(size))
            pixels = (pixel * width + bytes(row - width * size)) * height
            head = struct.pack("<HBHH", bitmap_id, fmt, width, height)
        data = zlib.compress(pixels)
        if self.chance(0.1):
            data = data[:self.r.randrange(len(data) + 1)]
        return self.tag(code, head + data)

    # Fonts and texts.
    def define_font(self):
        font_id = self.new_id()
        self.fonts.append((font_id, 0))
        glyphs = []
        for _ in range(min(self.many(0, 60), 65535)):
            if sum(map(len, glyphs)) > self.room:
                break
            glyphs.append(self.records(22, [b""], [], glyph=True))
        code = self.r.choice([10, 48, 75])
        if code == 10:
            # Its offsets are 16 bits wide.
            while sum(map(len, glyphs)) + 2 * len(glyphs) > 65535:
                glyphs.pop()
            offsets, at = b"", 2 * len(glyphs)
            for glyph in glyphs:
                offsets += struct.pack("<H", at)
                at += len(glyph)
            font = self.tag(10, struct.pack("<H", font_id) + offsets + b"".join(glyphs))
            self.fonts[-1] = (font_id, len(glyphs))
            if self.chance(0.6):
                wide = self.chance(0.5)
                codes = b"".join(struct.pack("<H", i + 32) if wide else bytes([i + 32]) for i in range(len(glyphs)))
                font += self.tag(13, struct.pack("<H", font_id) + b"\x04Mini" + bytes([wide]) + codes)
            return font
        wide_offsets = self.chance(0.5) or sum(map(len, glyphs)) > 60000
        wide_codes = code == 75 or self.chance(0.5)
        has_layout = self.chance(0.5)
        size = 4 if wide_offsets else 2
        table = size * (len(glyphs) + 1)
        offsets, at = b"", table
        for glyph in glyphs:
            offsets += struct.pack("<I" if wide_offsets else "<H", at)
            at += len(glyph)
        offsets += struct.pack("<I" if wide_offsets else "<H", at)
        codes = b"".join(struct.pack("<H", i + 32) if wide_codes else bytes([i + 32]) for i in range(len(glyphs)))
        flags = has_layout << 7 | wide_offsets << 3 | wide_codes << 2
        body = (struct.pack("<HBB", font_id, flags, 0) + b"\x04Font" + struct.pack("<H", len(glyphs)) + offsets
                + b"".join(glyphs) + codes)
        if has_layout:
            body += struct.pack("<hhh", 900, 200, 0)
            body += b"".join(struct.pack("<h", self.r.randint(-100, 2000)) for _ in glyphs)
            body += b"".join(swf_rect(0, 1, 0, 1) for _ in glyphs)
            kerning = self.some(0, 20)
            body += struct.pack("<H", kerning)
            for _ in range(kerning):
                pair = (self.r.randrange(32, 32 + max(len(glyphs), 1)) for _ in range(2))
                body += b"".join(struct.pack("<H", c) if wide_codes else bytes([c]) for c in pair)
                body += struct.pack("<h", self.r.randint(-200, 200))
        self.fonts[-1] = (font_id, len(glyphs))
        return self.tag(code, body)

    def define_text(self):
        code = self.r.choice([11, 33])
        text_id = self.new_id()
        self.texts.append(text_id)
        glyph_bits, advance_bits = self.some(0, 10), self.some(0, 16)
        body = struct.pack("<H", text_id) + swf_rect(0, 4000, 0, 3000) + self.matrix() + bytes(
            [glyph_bits, advance_bits])
        for _ in range(self.many(1, 30)):
            if len(body) > self.room:
                break
            font_id, glyphs = self.r.choice(self.fonts) if self.fonts and self.chance(0.9) else (
                self.r.randrange(65536), 0)
            flags = 0x80 | 0x08 * self.chance(0.9) | 0x04 * self.chance(0.6) | 0x02 * self.chance(0.4) | (
                0x01 * self.chance(0.4))
            body += bytes([flags])
            if flags & 0x08:
                body += struct.pack("<H", font_id)
            if flags & 0x04:
                body += self.colour(code == 33)
            if flags & 0x01:
                body += struct.pack("<h", self.coord())
            if flags & 0x02:
                body += struct.pack("<h", self.coord())
            if flags & 0x08:
                body += struct.pack("<H", self.some(1, 2000))
            count = self.some(1, 127)
            bits = SwfBits()
            for _ in range(count):
                index = self.r.randrange(max(glyphs, 1)) if self.chance(0.95) else self.r.randrange(1 << glyph_bits)
                bits.ub(index & ((1 << glyph_bits) - 1), glyph_bits).sb(
                    self.r.randint(-(1 << advance_bits) // 2, (1 << advance_bits) // 2 - 1) if advance_bits else 0,
                    advance_bits)
            body += bytes([count]) + bits.bytes()
        return self.tag(code, body + b"\x00")

    # Control tags.
    def place(self, pool, depths):
        """A PlaceObject or PlaceObject2 of a character of the pool."""
        depth = self.r.choice(depths)
        if self.chance(0.1):
            body = struct.pack("<HH", self.ref(pool), depth) + self.matrix()
            return self.tag(4, body + (self.cxform(False) if self.chance(0.5) else b""))
        move = self.chance(0.15)
        has_char = not move or self.chance(0.5)
        has_matrix, has_cxform = self.chance(0.6), self.chance(0.3)
        has_ratio, has_name, has_clip = self.chance(0.1), self.chance(0.2), self.chance(0.1)
        flags = (has_clip << 6 | has_name << 5 | has_ratio << 4 | has_cxform << 3 | has_matrix << 2 | has_char << 1
                 | move)
        body = bytes([flags]) + struct.pack("<H", depth)
        if has_char:
            body += struct.pack("<H", self.ref(pool))
        if has_matrix:
            body += self.matrix()
        if has_cxform:
            body += self.cxform(True)
        if has_ratio:
            body += struct.pack("<H", self.r.randrange(65536))
        if has_name:
            body += b"mc_%d\x00" % self.r.randrange(20)
        if has_clip:
            body += struct.pack("<H", min(self.r.choice(depths) + self.some(0, 20), 65535))
        return self.tag(26, body)

    def control(self, pool, depths):
        kind = self.r.random()
        if kind < 0.65:
            return self.place(pool, depths)
        if kind < 0.8:
            return self.tag(28, struct.pack("<H", self.r.choice(depths)))
        if kind < 0.85:
            return self.tag(5, struct.pack("<HH", self.ref(pool), self.r.choice(depths)))
        if kind < 0.95:
            return self.tag(9, self.colour(False))
        if kind < 0.97:
            return self.tag(24, b"")
        return self.tag(self.r.choice([7, 12, 14, 15, 18, 43, 77, 1023]), bytes(self.some(0, 40)))

    def frames(self, pool, count, tags_per_frame):
        depths = list(range(1, min(self.many(2, 60), 65535))) + [self.r.randrange(65536)]
        out = b""
        for _ in range(count):
            for _ in range(self.many(0, tags_per_frame)):
                if len(out) > self.room:
                    break
                out += self.control(pool, depths)
            out += swf_tag(1, b"")
        return out

    def define_sprite(self):
        sprite_id = self.new_id()
        pool = self.shapes + self.texts + self.bitmaps + self.sprites
        frames = min(self.many(1, 8), 65535)
        declared = frames if self.chance(0.8) else self.r.randrange(65536)
        body = struct.pack("<HH", sprite_id, declared) + self.frames(pool, frames, 12)
        if self.chance(0.05):
            # Definitions inside a sprite, which the engine leaves out.
            body += self.define_shape()
        self.sprites.append(sprite_id)
        return self.tag(39, body + (swf_tag(0, b"") if self.chance(0.95) else b""))

    def definition(self):
        kinds = [self.define_shape] * 4 + [self.define_bits] * 2 + [self.define_font] * 2 + [
            self.define_text] * (2 if self.fonts else 1) + [self.define_sprite] * 3
        return self.r.choice(kinds)()


# Pages whose drawing is the work, by kind: a builder of each.
DRAWING_KINDS = {"wide lines": wide_lines, "colour placements": colour_placements, "scale bands": scale_bands,
                 "turning pictures": turning_pictures, "crossing outlines": crossing_outlines,
                 "many fonts": many_fonts, "gradients": gradients}
# Pages from every tag, and pages whose drawing is the work: the first
# are drawn twice as often as each of the others.
KINDS = ("tags", "tags") + tuple(DRAWING_KINDS)


def page_kind(seed, index):
    """The kind of the page `index` of the run `seed`."""
    return random.Random("%d/%d/kind" % (seed, index)).choice(KINDS)


def random_page(seed, index, kind=None):
    """The page `index` of the run `seed`: a whole FWS or CWS file of at most
    64 KiB. Its kind is "tags", built from every tag the engine reads, or
    one of the drawing kinds (DRAWING_KINDS); the page's own unless
    given."""
    kind = kind or page_kind(seed, index)
    r = random.Random("%d/%d" % (seed, index))
    page = PageBuilder(r)
    if kind != "tags":
        return drawing_page(page, DRAWING_KINDS[kind])
    target = int(2 ** r.uniform(7, 16))
    tags = []
    size = 0
    while size < target:
        page.room = max(target - size, 64)
        if r.random() < 0.7 or not tags:
            tags.append((page.definition(), 0))
        else:
            pool = page.shapes + page.texts + page.bitmaps + page.sprites
            tags.append((page.frames(pool, 1, 8), 1))
        size += len(tags[-1][0])
    compressed = r.random() < 0.5
    while True:
        frames = 1 + sum(shown for _, shown in tags)
        body = (swf_rect(0, r.choice([4000, 8000, 16000]), 0, r.choice([3000, 6000, 12000]))
                + struct.pack("<HH", r.choice([1, 12, 24, 120]) << 8, frames if r.random() < 0.9 else r.randrange(9))
                + b"".join(tag for tag, _ in tags) + swf_tag(1, b"") + swf_tag(0, b""))
        version = r.randint(1, 10)
        head = (b"CWS" if compressed else b"FWS") + bytes([version]) + struct.pack("<I", 8 + len(body))
        swf = head + (zlib.compress(body) if compressed else body)
        if len(swf) <= MAX_PAGE or len(tags) == 1:
            return swf[:MAX_PAGE]
        tags.pop()


def drawing_page(page, build):
    """A deflated page of a drawing kind: the stage is drawn first, so that
    its tags can span it; a page still too large loses pieces (placements,
    later frames) from its end."""
    r = page.r
    width, height = r.choice([4000, 8000, 16000]), r.choice([3000, 6000, 12000])
    page.room = int(2 ** r.uniform(10, 16))
    pieces = build(page, width, height)
    version = r.randint(6, 10)
    while True:
        head = swf_rect(0, width, 0, height) + struct.pack("<HH", 24 << 8, frame_count(pieces))
        body = head + b"".join(pieces) + swf_tag(1, b"") + swf_tag(0, b"")
        swf = b"CWS" + bytes([version]) + struct.pack("<I", 8 + len(body)) + zlib.compress(body)
        if len(swf) <= MAX_PAGE or len(pieces) == 1:
            return swf[:MAX_PAGE]
        del pieces[-max(len(pieces) * (len(swf) - MAX_PAGE) // len(swf), 1):]
