"""Random SWF pages of pictures that turn: JPEGs (flat, noisy and
progressive, with alpha or without) and lossless pictures (a palette or
ARGB), from a few pixels to past the largest texture, each filling shapes
under matrices of its own, the shapes placed at many depths turned, skewed
and stretched, many named for the player's steps, which zoom them; the
frames after the first turn the depths again and show other pictures in
them. Builds on swf_random_drawing.py's pieces."""
import struct
import zlib

from make_seeds import swf_tag
from make_swf_pages import colormapped_bitmap, flat_jpeg, jpeg_of_noise, progressive_jpeg
from swf_random_drawing import (bitmap_fill, filled_shape, in_sprite, later_frames, new_bitmap, placed, shapes,
                                spend, within)

# Sides of up to twice the largest texture's: past it the engine shrinks
# a picture as it decodes it.
LARGEST_SIDE = 8192
# The pixels of an ARGB picture, and the bytes of a noisy JPEG's data, at
# most: they repeat, so that the page deflates them to a little, but past
# these the generator's own deflating takes longer than the measuring.
LARGEST_ARGB = 2048 * 2048
LARGEST_JPEG_DATA = 4 << 20


def sides(page, largest):
    """A picture's width and height, each from one pixel to `largest`, most
    between a few hundred and a few thousand."""
    return tuple(max(1, min(int(2 ** page.r.gauss(10, 2)), largest)) for _ in range(2))


def deflated(unit, size):
    """`size` bytes of `unit` repeated, deflated a megabyte at a time."""
    packer = zlib.compressobj()
    chunk = unit * max(1, (1 << 20) // len(unit))
    out = b"".join(packer.compress(chunk) for _ in range(size // len(chunk)))
    return out + packer.compress(chunk[:size % len(chunk)]) + packer.flush()


def jpeg_picture(page, bitmap_id, width, height):
    """A DefineBitsJPEG2, or a DefineBitsJPEG3 with an alpha plane, of a
    JPEG of that size: flat, noisy or progressive (its scans hold no data,
    so it is as flat)."""
    r = page.r
    components = r.choice([1, 3, 3])
    kind = r.choice(["flat", "noisy", "noisy", "progressive"])
    if kind == "progressive":
        jpeg = progressive_jpeg(width, height, components, page.some(0, 30))
    else:
        if kind == "noisy":
            noise = bytes(r.randrange(256) for _ in range(page.some(1, 512)))
            # Each coefficient takes 5 bits of a block.
            blocks = -(-width // 8) * -(-height // 8) * components
            most = max(0, min(63, 8 * LARGEST_JPEG_DATA // blocks // 5 - 2))
            tables, image = jpeg_of_noise(width, height, components, page.some(0, most, 2), noise)
        else:
            tables, image = flat_jpeg(width, height, components)
        jpeg = b"\xff\xd8" + tables + image + b"\xff\xd9"
    if page.chance(0.7):
        return swf_tag(21, struct.pack("<H", bitmap_id) + jpeg)
    alpha = deflated(bytes(r.randrange(256) for _ in range(page.some(1, 16))), width * height)
    return swf_tag(35, struct.pack("<HI", bitmap_id, len(jpeg)) + jpeg + alpha)


def argb_picture(page, bitmap_id, width, height):
    """A DefineBitsLossless2 of ARGB pixels (or a DefineBitsLossless of
    RGB), rows of a few pixels repeated."""
    r = page.r
    run = b"".join(page.colour(True) for _ in range(page.some(1, 8)))
    row = (run * -(-width * 4 // len(run)))[:width * 4]
    code = r.choice([20, 36])
    return swf_tag(code, struct.pack("<HBHH", bitmap_id, 5, width, height) + deflated(row, len(row) * height))


def picture(page):
    """A picture's tag: the page builder's (small, of every picture tag), or
    a JPEG or a lossless picture of any size up to the largest, halved
    until it deflates within the room."""
    kind = page.r.choice(["small", "jpeg", "jpeg", "palette", "argb"])
    if kind == "small":
        return page.define_bits()
    bitmap_id = new_bitmap(page)
    width, height = sides(page, LARGEST_SIDE if kind == "jpeg" else 4096)
    if kind == "argb":
        while width * height > LARGEST_ARGB:
            width, height = max(width // 2, 1), max(height // 2, 1)
    make = {"jpeg": jpeg_picture, "palette": lambda page, *picture: colormapped_bitmap(*picture),
            "argb": argb_picture}[kind]
    while True:
        tag = make(page, bitmap_id, width, height)
        if len(zlib.compress(tag, 1)) <= page.room or width * height == 1:
            return tag
        width, height = max(width // 2, 1), max(height // 2, 1)


def turning_pictures(page, width, height):
    """Pictures, shapes filled with them (and now and then drawn over
    themselves), placed at many depths turned (at the root or in a sprite
    placed again), and frames that turn them again or show other shapes in
    their place."""
    r = page.r

    def definitions():
        pieces = []
        for _ in range(page.some(1, 24, 2)):
            if page.room < 256 and pieces:
                break
            pieces.append(spend(page, picture(page)))
        bitmaps = list(page.bitmaps)
        more, ids = shapes(page, page.some(1, 2 * len(bitmaps), 1.5),
                           lambda: filled_shape(page, r.randint(20, 2 * width), bitmaps, coincident=0.1, most=50,
                                                fill=bitmap_fill))
        return pieces + more, ids
    pieces, ids = within(page, 0.75, definitions)
    places = placed(page, ids, page.many(1, 256, 2), width, height, scales=0.5, cxforms=0.2, names=0.6,
                    turns=0.8)
    places += later_frames(page, ids, len(places), width, height, page.some(0, 6))
    if page.chance(0.2):
        return pieces + in_sprite(page, places, page.some(2, 16), width, height, 0.2, turns=0.8)
    return pieces + places
