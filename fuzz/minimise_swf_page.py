#!/usr/bin/python3
"""Cuts a SWF page that costs too much down to the tags that make it so:
removes tags, at the top and inside sprites, halves first, as long as
measure_swf_page still finds the same step over what a page may cost.

  fuzz/minimise_swf_page.py [--build build-release] --step STEP [--at-least SECONDS] IN OUT

STEP is what goes over, as measure_swf_page names it: a step (load,
advance, regions, frame1, step2, ..., zoom8), "open" or "peak"; each try
measures the page up to that step (the whole page for the peak).
--at-least keeps only tries whose step (or open) also takes that many
seconds of the process's CPU: a margin over the limit, for steps whose
time a busy machine makes vary. IN is a
SWF file or a harness input of choice 0 (as the random runs write them);
OUT is written in the same form (FWS or CWS) and prints what each tag left
is."""
import argparse
import os
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_seeds import swf_tag  # noqa: E402
from page_measure import Measure  # noqa: E402

SPRITE = 39
# A step this long is over whatever else it does.
CPU_LIMIT = 5


def read_tags(data):
    """The tags of the data, as [code, body] lists, a sprite's as [39, head,
    tags]; the bytes left over when the data ends inside a tag."""
    tags, at = [], 0
    while at + 2 <= len(data):
        start = at
        code_length = struct.unpack_from("<H", data, at)[0]
        code, length, at = code_length >> 6, code_length & 63, at + 2
        if length == 63:
            length, at = (struct.unpack_from("<I", data, at)[0], at + 4) if at + 4 <= len(data) else (len(data), at)
        if at + length > len(data):
            return tags, data[start:]
        body = data[at:at + length]
        at += length
        if code == SPRITE and len(body) >= 4:
            inner, rest = read_tags(body[4:])
            tags.append([code, body[:4], inner] if not rest else [code, body])
        else:
            tags.append([code, body])
    return tags, data[at:]


def write_tags(tags):
    return b"".join(swf_tag(tag[0], tag[1] + write_tags(tag[2])) if len(tag) == 3 else swf_tag(*tag)
                    for tag in tags)


class Page:
    """A page as its header, frame fields and tags."""

    def __init__(self, data):
        self.choice = b"\x00" if data[:1] == b"\x00" else b""
        data = data[len(self.choice):]
        self.signature, self.version = data[:3], data[3:4]
        body = zlib.decompressobj().decompress(data[8:]) if self.signature == b"CWS" else data[8:]
        rect_bytes = (5 + 4 * (body[0] >> 3) + 7) // 8
        self.frame = body[:rect_bytes + 4]
        self.tags, self.rest = read_tags(body[rect_bytes + 4:])

    def bytes(self):
        body = self.frame + write_tags(self.tags) + self.rest
        packed = zlib.compress(body) if self.signature == b"CWS" else body
        return self.choice + self.signature + self.version + struct.pack("<I", 8 + len(body)) + packed


def measured(tool, page, step):
    """measure_swf_page's line of the page, measured up to the step."""
    until = {"open": ["--until", "frame1"], "peak": []}.get(step, ["--until", step])
    with tempfile.NamedTemporaryFile(suffix=".swf") as file:
        file.write(page.bytes())
        file.flush()
        out = subprocess.run([tool, "--cpu-limit", str(CPU_LIMIT)] + until + [file.name], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, env=dict(os.environ, STROVIK_LOG_FILE="/dev/null")).stdout
    return Measure(out.decode(errors="replace").splitlines()[-1])


def lists_of(tags):
    """The tag lists of the page: the top one, then each sprite's."""
    yield tags
    for tag in tags:
        if len(tag) == 3:
            yield from lists_of(tag[2])


def minimise(still_over, page):
    changed = True
    while changed:
        changed = False
        for tags in list(lists_of(page.tags)):
            chunk = max(len(tags) // 2, 1)
            while chunk >= 1:
                at = 0
                while at < len(tags):
                    removed = tags[at:at + chunk]
                    del tags[at:at + chunk]
                    if still_over(page):
                        changed = True
                        print("%d tags left in a list" % len(tags), flush=True)
                    else:
                        tags[at:at] = removed
                        at += chunk
                chunk //= 2


def describe(tags, indent=""):
    for tag in tags:
        if len(tag) == 3:
            print("%ssprite %d, %d frames:" % (indent, *struct.unpack("<HH", tag[1])))
            describe(tag[2], indent + "  ")
        else:
            print("%stag %d: %d bytes %s" % (indent, tag[0], len(tag[1]), tag[1][:24].hex()))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build-release")
    parser.add_argument("--step", required=True)
    parser.add_argument("--at-least", type=float, default=0)
    parser.add_argument("input")
    parser.add_argument("output")
    args = parser.parse_args()
    tool = os.path.join(args.build, "fuzz", "measure_swf_page")
    page = Page(open(args.input, "rb").read())
    first = measured(tool, page, args.step)
    if first.ending and args.step not in first.over:
        sys.exit("the page was %s in %s, before its %s: cut it down for that step first"
                 % (first.ending, first.over[-1], args.step))
    def still_over(candidate):
        measure = measured(tool, candidate, args.step)
        return args.step in measure.over and measure.process_seconds(args.step) >= args.at_least

    if not still_over(page):
        sys.exit("the page's %s is within what a page may cost as it is, or within --at-least" % args.step)
    minimise(still_over, page)
    with open(args.output, "wb") as out:
        out.write(page.bytes())
    describe(page.tags)
    # What is left, measured whole.
    subprocess.run([tool, args.output], env=dict(os.environ, STROVIK_LOG_FILE="/dev/null"))


if __name__ == "__main__":
    main()
