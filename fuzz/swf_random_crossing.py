"""Random SWF pages of outlines whose edges cross: stars of chords across
circles as wide as the stage (each chord crossing most of the others),
straight or bent into curves, polygons through points anywhere crossing
themselves, and squares, discs and polygons overlapping one another in
fills of their own, now and then filled on both sides and outlined; drawn
over themselves, and placed at many depths turned, the frames after the
first turning them again. Builds on swf_random_drawing.py's pieces."""
import math
import struct

from swf_random_drawing import (Outline, define_shape, fill_style, later_frames, path, pictures, placed, repeats,
                                shapes, within)


def star(page, centre, radius, fill, line, fill1):
    """A star of chords: points around a circle, each joined to the one a
    step further on, until the path closes (curves now and then, their
    control points anywhere in the circle's box); a function that adds it
    to an outline."""
    r = page.r
    # A chord takes five to ten bytes.
    count = min(page.many(3, 1500, 2), max(page.room // 8, 3))
    step = r.randint(1, max(count // 2, 1))
    # The path closes after count / gcd(count, step) chords.
    chords = count // math.gcd(count, step)
    points = [(round(centre[0] + radius * math.cos(2 * math.pi * k * step / count)),
               round(centre[1] + radius * math.sin(2 * math.pi * k * step / count))) for k in range(chords)]
    if not page.chance(0.2):
        return lambda outline: outline.polygon(points, fill, line, fill1)
    bends = [(r.randint(-radius, radius), r.randint(-radius, radius)) for _ in points]

    def curved(outline):
        outline.move(*points[0], fill, line, fill1)
        for (x0, y0), (x1, y1), (bx, by) in zip(points, points[1:] + points[:1], bends):
            cx, cy = centre[0] + bx, centre[1] + by
            outline.curve(cx - x0, cy - y0, x1 - cx, y1 - cy)
    return curved


def crossing_shape(page, width, height, bitmaps):
    """A shape of a few paths over the stage, each a star of chords or a
    square, disc or polygon, in a fill of its own (now and then a second
    one on the right), as many as the room holds, the lot drawn over itself
    again now and then; its tag and id."""
    r = page.r
    code = r.choice([2, 22, 32])
    side = max(width, height)
    fills = [fill_style(page, code, side, bitmaps) for _ in range(page.some(1, 8))]
    lines = [struct.pack("<H", page.some(0, 400)) + page.colour(code == 32) for _ in range(page.some(0, 2))]
    outline = Outline(len(fills), len(lines))
    draws = []
    for _ in range(page.some(1, 6)):
        if outline.size() > page.room:
            break
        fill, line = r.randint(1, len(fills)), r.randint(0, len(lines))
        fill1 = r.randint(0, len(fills)) if page.chance(0.3) else None
        if page.chance(0.5):
            # Wider than the stage, or a few pixels.
            radius = r.choice([r.randint(10, 400), r.randint(side // 4, min(side, 30000))])
            draws.append(star(page, (r.randint(0, width), r.randint(0, height)), radius, fill, line, fill1))
        else:
            box = r.randint(20, side)
            draws.append(path(page, r.randint(-box // 2, width), r.randint(-box // 2, height), box, fill, line, fill1))
        draws[-1](outline)
    # Bytes repeated further apart than deflate looks back cost their all.
    if page.chance(0.2) and outline.size() < 4096:
        outline.repeat(lambda: [draw(outline) for draw in draws], repeats(page, 40))
    return define_shape(page, code, (-side // 2, side * 3 // 2, -side // 2, side * 3 // 2), fills, lines, outline)


def crossing_outlines(page, width, height):
    """A few shapes of crossing and overlapping paths, placed at depths,
    turned and overlapping, and frames that turn them again."""
    def definitions():
        pieces, bitmaps = pictures(page)
        more, ids = shapes(page, page.some(1, 4), lambda: crossing_shape(page, width, height, bitmaps))
        return pieces + more, ids
    pieces, ids = within(page, 0.75, definitions)
    places = placed(page, ids, page.many(1, 64, 2), width, height, scales=0.2, cxforms=0.3, names=0.5, clips=0.02,
                    turns=0.5)
    return pieces + places + later_frames(page, ids, len(places), width, height, page.some(0, 3))
