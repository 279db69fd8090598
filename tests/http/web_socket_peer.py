"""WebSocket frames written and read by python3-websockets, as the peer of
the frame tests.

  encode OUT CASE...   writes one frame per CASE to OUT
  decode IN MASKED     prints "opcode fin length md5" for each frame in IN

A CASE is opcode:fin:length:mask; its payload is byte j = (31 * j + length)
mod 256, which the tests make the same way.
"""
import hashlib
import sys

from websockets.frames import Frame, Opcode
from websockets.streams import StreamReader


def payload(length):
    return bytes((31 * j + length) & 0xFF for j in range(length))


def encode(out, cases):
    with open(out, "wb") as f:
        for case in cases:
            opcode, fin, length, mask = (int(x) for x in case.split(":"))
            frame = Frame(Opcode(opcode), payload(length), fin=bool(fin))
            f.write(frame.serialize(mask=bool(mask)))


def decode(path, masked):
    reader = StreamReader()
    with open(path, "rb") as f:
        reader.feed_data(f.read())
    reader.feed_eof()
    while reader.buffer:
        parser = Frame.parse(reader.read_exact, mask=masked)
        try:
            next(parser)
        except StopIteration as done:
            frame = done.value
        print(frame.opcode.value, int(frame.fin), len(frame.data),
              hashlib.md5(frame.data).hexdigest())


if __name__ == "__main__":
    if sys.argv[1] == "encode":
        encode(sys.argv[2], sys.argv[3:])
    else:
        decode(sys.argv[2], sys.argv[3] == "1")
