"""Random SWF pages of many gradients: shapes of up to thousands of fill
styles, each a linear, radial or focal gradient of up to 255 stops under a
matrix of its own (turned, stretched or shrunk now and then), most of them
another's stops with one stop changed, so that they cost a few bytes each
but none bakes as another; each fills a square, disc or polygon over the
stage and over the others, the shapes placed at many depths and in sprites
under colour transforms, the frames after the first turning them again.
Builds on swf_random_drawing.py's pieces."""
import struct
import zlib

from swf_random_drawing import (Outline, define_shape, gradient_fill, gradient_stops, in_sprite, later_frames, path,
                                placed, shapes, within)


# A square's edges cost a few bytes; the page's room goes to the fills.
SQUARES_MOSTLY = ("square",) * 8 + ("disc", "polygon")


def stops_of(page, code, stops, most):
    """New stops (up to `most`), or a change of one of `stops`' colours."""
    if not stops or page.chance(0.2):
        return gradient_stops(page, code, most)
    at = page.r.randrange(len(stops))
    return stops[:at] + [stops[at][:1] + page.colour(code == 32)] + stops[at + 1:]


def gradient_shape(page, width, height):
    """A shape of many gradient fills, each filling a path of its own over
    the stage (mostly a square), as many as the room holds; its tag and
    id."""
    r = page.r
    code = r.choice([2, 22, 32])
    side = max(width, height)
    # DefineShape counts its styles in a byte.
    count = min(page.many(1, 1000, 2), 254 if code == 2 else 65535)
    most = r.choice([15, 255])
    lines = [struct.pack("<H", page.some(0, 400)) + page.colour(code == 32) for _ in range(page.some(0, 1))]
    # Fill indices as wide as the most fills need.
    outline = Outline(count, len(lines))
    fills, stops = [], None
    packer, spent = zlib.compressobj(), 0
    while len(fills) < count and spent + outline.size() < page.room:
        stops = stops_of(page, code, stops, most)
        fills.append(gradient_fill(page, code, side, stops))
        spent += len(packer.compress(fills[-1]) + packer.flush(zlib.Z_SYNC_FLUSH))
        box = r.randint(20, side)
        path(page, r.randint(-box // 2, width), r.randint(-box // 2, height), box, len(fills), len(lines),
             forms=SQUARES_MOSTLY)(outline)
    return define_shape(page, code, (-side // 2, side * 3 // 2, -side // 2, side * 3 // 2), fills, lines, outline)


def gradients(page, width, height):
    """A few shapes of many gradients, placed at depths (at the root or in
    a sprite placed again), and frames that turn them again."""
    def definitions():
        return shapes(page, page.some(1, 6, 2), lambda: gradient_shape(page, width, height))
    pieces, ids = within(page, 0.75, definitions)
    places = placed(page, ids, page.many(1, 256, 2), width, height, scales=0.2, cxforms=0.5, names=0.3, turns=0.3)
    places += later_frames(page, ids, len(places), width, height, page.some(0, 3))
    if page.chance(0.3):
        return pieces + in_sprite(page, places, page.some(2, 32), width, height, 0.7, turns=0.3)
    return pieces + places
