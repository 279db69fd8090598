#!/usr/bin/python3
"""Cuts a SWF page that costs too much down to the tags that make it so:
removes tags, at the top and inside sprites, halves first, as long as
measure_swf_page still finds the same step over its limit.

  fuzz/minimise_swf_page.py [--build build-release] --step STEP IN OUT

STEP is the step that goes over: load, advance, frame1 or frame2. IN is a
SWF file or a harness input of choice 0 (as the random runs write them);
OUT is written in the same form (FWS or CWS) and prints what each tag left
is."""
import argparse
import os
import re
import resource
import signal
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_seeds import swf_tag  # noqa: E402

STEPS = ["load", "advance", "frame1", "frame2"]
# The drawing thread's and the whole process's CPU time a step may take.
LIMIT_SECONDS = 1.0
PROCESS_LIMIT_SECONDS = 3.0
SPRITE = 39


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


def over_without_gl(fuzzer, page):
    """Whether the harness's replay finds the page over its limits: quicker
    than measuring with GL, for a page whose load or advance goes over."""
    with tempfile.NamedTemporaryFile(suffix=".swf") as file:
        file.write(page.bytes())
        file.flush()
        # Past a few seconds of CPU it is over whatever else it does.
        result = subprocess.run([fuzzer, file.name], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                env=dict(os.environ, STROVIK_LOG_FILE="/dev/null"),
                                preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CPU, (3, 3)))
    return b"this build's limits" in result.stderr or result.returncode == -signal.SIGXCPU


def over(tool, page, step):
    """Whether measure_swf_page finds the step over its limits: slower than
    them on the drawing thread or in the whole process, or killed while in
    it."""
    with tempfile.NamedTemporaryFile(suffix=".swf") as file:
        file.write(page.bytes())
        file.flush()
        line = subprocess.run([tool, "--cpu-limit", "5", file.name], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL).stdout.decode(errors="replace").splitlines()[-1]
    taken = {name: (float(thread), float(process or 0))
             for name, thread, process in re.findall(r" (load|advance|frame1|frame2) ([0-9.]+)(?:/([0-9.]+))?", line)}
    if step in taken:
        return taken[step][0] > LIMIT_SECONDS or taken[step][1] > PROCESS_LIMIT_SECONDS
    earlier = STEPS[:STEPS.index(step)]
    return "KILLED" in line and all(name in taken for name in earlier)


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
    parser.add_argument("--step", choices=STEPS, required=True)
    parser.add_argument("input")
    parser.add_argument("output")
    args = parser.parse_args()
    tool = os.path.join(args.build, "fuzz", "measure_swf_page")
    fuzzer = os.path.join(args.build, "fuzz", "swf_movie_fuzzer")
    page = Page(open(args.input, "rb").read())
    if not over(tool, page, args.step):
        sys.exit("the page's %s is within the limits as it is" % args.step)
    # The harness alone, while it finds the page over too.
    if args.step in ("load", "advance") and over_without_gl(fuzzer, page):
        minimise(lambda candidate: over_without_gl(fuzzer, candidate), page)
    else:
        minimise(lambda candidate: over(tool, candidate, args.step), page)
    with open(args.output, "wb") as out:
        out.write(page.bytes())
    describe(page.tags)
    # What is left, measured whole.
    subprocess.run([tool, args.output])


if __name__ == "__main__":
    main()
