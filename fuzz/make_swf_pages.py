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


def main():
    put("swf_movie", "repro-font-of-one-repeated-glyph", AS_IS + cws_file(font_of_one_glyph(1) + swf_tag(1, b"")))
    fonts = b"".join(font_of_one_glyph(font_id) for font_id in range(1, 11))
    put("swf_movie", "repro-ten-fonts-of-one-repeated-glyph", AS_IS + cws_file(fonts + swf_tag(1, b"")))
    sprites = b"".join(swf_tag(39, struct.pack("<HH", sprite_id, 65535)) for sprite_id in range(1, 2001))
    put("swf_movie", "repro-sprites-declaring-65535-frames", AS_IS + cws_file(sprites + swf_tag(1, b"")))


if __name__ == "__main__":
    main()
