#!/usr/bin/python3
"""Writes the seed inputs of the fuzz corpus: small FLV and MPEG-TS files made
by ffmpeg, recordings made as the tests make them, the service double's
frames, and hand-written heads and messages. The first byte of a seed is
the harness's choice byte where it takes one; harnesses that read several
inputs take them as parts joined by PART. Run from anywhere; the files go
to fuzz/corpus/<harness>/seed-* and, for inputs that once failed, repro-*."""
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
TESTS = os.path.join(os.path.dirname(HERE), "tests")
sys.path.insert(0, os.path.join(TESTS, "peers"))
import flv_dialect  # noqa: E402
import hls_dialect  # noqa: E402

PART = b"\n@@\n"
# The first byte of a part that answers a request (fuzz_http.h).
DONE, PIECE, NO_CONNECTION = b"\x00", b"\x01", b"\x02"


# The reader of each harness that is named for one (as its CFuzzReader names
# it): every seed of such a harness must reach it, unless the seed names the
# readers it must reach itself.
READER = {
    "adts": "ADTS header reader", "amf": "AMF value reader", "annexb": "Annex B converter",
    "digest_challenge": "Digest challenge reader", "doc_animation": "page animation reader",
    "flv_reader": "FLV reader", "flv_tag": "FLV tag reader", "http_flv_stream": "HTTP-FLV stream parser",
    "http_url": "address parser", "json": "JSON reader", "m3u8": "media playlist reader",
    "record_index": "record index reader", "relay": "relay client", "rtmp_chunk": "RTMP chunk reader",
    "rtmp_dispatch": "RTMP player's session messages", "setup_file": "setup file reader", "sps": "SPS reader",
    "swf_movie": "SWF movie loader", "ts2flv": "H.264 TS-to-FLV converter", "ts_reader": "MPEG-TS reader",
    "web_socket": "WebSocket frame reader", "xml2json": "XML-to-JSON converter",
}
# harness -> {seed file: the readers it must reach}, written beside each
# corpus as <harness>.reach for the replay to check.
REACHES = {}
RTP = ["RTP packet reader"]
REQUESTS, RESPONSES = ["HTTP request parser"], ["HTTP response parser"]
LIVE_HLS, RECORDED_HLS = ["live HLS player's playlist reader"], ["recorded session's HLS reader"]


def put(harness, name, data, reaches=None):
    """Writes a seed, which must reach `reaches` (default: the harness's one
    reader), or an input that once failed (repro-*), which need reach none."""
    folder = os.path.join(CORPUS, harness)
    os.makedirs(folder, exist_ok=True)
    file = name if name.startswith("repro-") else "seed-" + name
    with open(os.path.join(folder, file), "wb") as out:
        out.write(data if isinstance(data, bytes) else data.encode())
    if not file.startswith("repro-"):
        REACHES.setdefault(harness, {})[file] = [READER[harness]] if reaches is None else reaches


def write_reach_tables():
    for harness, seeds in sorted(REACHES.items()):
        with open(os.path.join(CORPUS, harness + ".reach"), "w") as out:
            out.write("# The readers each seed must reach (make_seeds.py writes it, the replay checks it).\n")
            for file, readers in sorted(seeds.items()):
                out.write(("%s: %s" % (file, "; ".join(readers))).rstrip() + "\n")


def ffmpeg_media(folder, size, seconds):
    """A short H.264 (with B-frames) + AAC stream as FLV and as MPEG-TS."""
    flv = os.path.join(folder, size + ".flv")
    ts = os.path.join(folder, size + ".ts")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=%s:rate=10" % size,
                    "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=16000", "-t", seconds,
                    "-c:v", "libx264", "-bf", "2", "-g", "5", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "16k",
                    flv], check=True)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", flv, "-c", "copy", "-f", "mpegts", ts], check=True)
    return open(flv, "rb").read(), open(ts, "rb").read()


def stored(ts, form):
    """188-byte packets stored as 192 (4 bytes before) or 204 (16 after)."""
    packets = [ts[i:i + 188] for i in range(0, len(ts), 188)]
    if form == 192:
        return b"".join(b"\0\0\0\0" + p for p in packets)
    return b"".join(p + b"\0" * 16 for p in packets)


def amf_string(text):
    return b"\x02" + struct.pack(">H", len(text)) + text.encode()


def amf_object(members):
    body = b"".join(struct.pack(">H", len(k)) + k.encode() + v for k, v in members)
    return b"\x03" + body + b"\x00\x00\x09"


def rtmp_chunks(channel, msg_type, body, chunk_size, stream=1):
    """A message as a sender chunks it: a type-0 header, then type-3 headers."""
    out = bytes([channel]) + b"\0\0\0" + struct.pack(">I", len(body))[1:] + bytes([msg_type])
    out += struct.pack("<I", stream)
    for at in range(0, len(body), chunk_size):
        if at:
            out += bytes([0xC0 | channel])
        out += body[at:at + chunk_size]
    return out


class SwfBits:
    """Bit fields most significant bit first, as SWF records pack them."""

    def __init__(self):
        self.bits = []

    def ub(self, value, count):
        self.bits += [(value >> (count - 1 - i)) & 1 for i in range(count)]
        return self

    def sb(self, value, count):
        return self.ub(value & ((1 << count) - 1), count)

    def bytes(self):
        padded = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(int("".join(map(str, padded[i:i + 8])), 2) for i in range(0, len(padded), 8))


def sb_bits(*values):
    """The fewest bits that hold every value as a signed field."""
    return max(max(v.bit_length() + 1 for v in values), 1)


def swf_rect(x0, x1, y0, y1):
    return SwfBits().ub(15, 5).sb(x0, 15).sb(x1, 15).sb(y0, 15).sb(y1, 15).bytes()


def swf_tag(code, body):
    if len(body) < 63:
        return struct.pack("<H", code << 6 | len(body)) + body
    return struct.pack("<HI", code << 6 | 63, len(body)) + body


def swf_file(tags, frames=1):
    body = swf_rect(0, 4000, 0, 3000) + struct.pack("<HH", 12 << 8, frames) + tags + swf_tag(0, b"")
    return b"FWS\x08" + struct.pack("<I", 8 + len(body)) + body


def swf_outline(fill_bits, line_bits, points, fill0=1, line=0):
    """Shape records: a move to the first point with the styles, straight edges on."""
    bits = SwfBits().ub(fill_bits, 4).ub(line_bits, 4)
    bits.ub(0, 1).ub(0, 1).ub(1 if line_bits else 0, 1).ub(0, 1).ub(1, 1).ub(1, 1)
    bits.ub(15, 5).sb(points[0][0], 15).sb(points[0][1], 15).ub(fill0, fill_bits)
    if line_bits:
        bits.ub(line, line_bits)
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        bits.ub(1, 1).ub(1, 1).ub(14, 4).ub(1, 1).sb(x1 - x0, 16).sb(y1 - y0, 16)
    return bits.ub(0, 6).bytes()


def swf_shape(code, shape_id, fill, with_line=False):
    square = [(0, 0), (2000, 0), (2000, 2000), (0, 2000), (0, 0)]
    colour = b"\x10\x20\x30" + (b"\x80" if code == 32 else b"")
    lines = b"\x01" + struct.pack("<H", 40) + colour if with_line else b"\x00"
    return swf_tag(code, struct.pack("<H", shape_id) + swf_rect(0, 2000, 0, 2000) + b"\x01" + fill + lines
                   + swf_outline(1, 1 if with_line else 0, square, 1, 1))


def swf_place(char_id, depth, name=None):
    flags = 0x06 | (0x20 if name else 0)
    body = bytes([flags]) + struct.pack("<HH", depth, char_id) + b"\x00"
    return swf_tag(26, body + (name.encode() + b"\0" if name else b""))


def swf_seeds(folder):
    """Movies of every tag the engine reads, and the SWF files ffmpeg writes."""
    identity = SwfBits().ub(0, 1).ub(0, 1).ub(0, 5).bytes()
    scaled = SwfBits().ub(1, 1).ub(22, 5).sb(20 << 16, 22).sb(20 << 16, 22).ub(0, 1).ub(0, 5).bytes()
    sprite = swf_tag(39, struct.pack("<HH", 5, 2) + swf_place(1, 1) + swf_tag(1, b"")
                     + swf_tag(28, struct.pack("<H", 1)) + swf_tag(1, b""))
    shapes = (swf_tag(9, b"\xff\xff\xff") + swf_shape(2, 1, b"\x00\xff\x00\x00")
              + swf_shape(32, 2, b"\x00\x00\x00\xff\x80", True)
              + swf_shape(22, 3, b"\x10" + identity + b"\x02\x00\xff\x00\x00\xff\x00\x00\xff") + sprite
              + swf_place(1, 1, "mc_1") + swf_place(2, 2) + swf_place(5, 3, "mc_5") + swf_tag(1, b"")
              + swf_place(3, 4) + swf_tag(28, struct.pack("<H", 2)) + swf_tag(1, b""))
    put("swf_movie", "shapes", b"\x01" + swf_file(shapes, 2))
    put("swf_movie", "shapes-cws", b"\x02" + swf_file(shapes, 2))

    glyph = swf_outline(1, 0, [(0, -800), (600, -800), (600, 0), (0, 0), (0, -800)])
    font = swf_tag(10, struct.pack("<HH", 1, 2) + glyph)
    info = swf_tag(13, struct.pack("<H", 1) + b"\x04Mini\x00" + b"A")
    font2_table = struct.pack("<HH", 6, 6 + len(glyph)) + struct.pack("<H", 6 + 2 * len(glyph))
    font2 = swf_tag(48, struct.pack("<H", 2) + b"\x80\x00\x01F" + struct.pack("<H", 2) + font2_table + glyph + glyph
                    + b"AB" + struct.pack("<hhh", 900, 200, 0) + struct.pack("<hh", 600, 600)
                    + swf_rect(0, 1, 0, 1) * 2 + struct.pack("<H", 1) + b"AB" + struct.pack("<h", -50))
    entries = SwfBits().ub(0, 8).sb(600, 16).ub(1, 8).sb(600, 16).bytes()
    text = swf_tag(33, struct.pack("<H", 3) + swf_rect(0, 2000, 0, 1000) + identity + b"\x08\x10"
                   + b"\x8f" + struct.pack("<H", 2) + b"\x00\x00\xff\x80" + struct.pack("<hhH", 100, 900, 800)
                   + b"\x02" + entries + b"\x00")
    text1 = swf_tag(11, struct.pack("<H", 4) + swf_rect(0, 2000, 0, 1000) + identity + b"\x08\x10"
                    + b"\x8d" + struct.pack("<H", 1) + b"\x00\xff\x00" + struct.pack("<hH", 900, 400)
                    + b"\x01" + SwfBits().ub(0, 8).sb(600, 16).bytes() + b"\x00")
    put("swf_movie", "fonts-text", b"\x01" + swf_file(font + info + font2 + text + text1 + swf_place(3, 1)
                                                      + swf_place(4, 2) + swf_tag(1, b"")))

    jpeg = os.path.join(folder, "seed.jpg")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=16x16", "-frames:v", "1",
                    jpeg], check=True)
    picture = open(jpeg, "rb").read()
    argb = zlib.compress(b"".join(bytes([255, 255 * (i & 1), 40 * i % 256, 200]) for i in range(16)))
    mapped = zlib.compress(b"\xff\x00\x00" + b"\x00\x00\xff" + b"\x00\x01\x00\x00" * 4)
    alpha = zlib.compress(bytes(range(0, 256, 1))[:256])
    bitmaps = (swf_tag(20, struct.pack("<HBHH", 10, 5, 4, 4) + argb)
               + swf_tag(36, struct.pack("<HBHH", 11, 5, 4, 4) + argb)
               + swf_tag(20, struct.pack("<HBHHB", 12, 3, 2, 4, 1) + mapped)
               + swf_tag(21, struct.pack("<H", 13) + picture)
               + swf_tag(35, struct.pack("<HI", 14, len(picture)) + picture + alpha)
               + swf_shape(2, 1, b"\x41" + struct.pack("<H", 10) + scaled)
               + swf_shape(22, 2, b"\x40" + struct.pack("<H", 13) + scaled)
               + swf_shape(32, 3, b"\x43" + struct.pack("<H", 14) + scaled)
               + swf_place(1, 1) + swf_place(2, 2) + swf_place(3, 3) + swf_tag(1, b""))
    put("swf_movie", "bitmaps", b"\x01" + swf_file(bitmaps))

    for name, codec in (("ffmpeg-flv", ["-c:v", "flv1"]), ("ffmpeg-mjpeg", ["-c:v", "mjpeg"])):
        out = os.path.join(folder, name + ".swf")
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=32x24:rate=5", "-t", "1"]
                       + codec + ["-f", "swf", out], check=True)
        put("swf_movie", name, b"\x00" + open(out, "rb").read())

    # Inputs that once failed: large bitmaps from a few bytes.
    unknown_format = swf_tag(36, struct.pack("<HBHH", 1, 9, 2313, 2313))
    short_block = swf_tag(36, struct.pack("<HBHH", 2, 5, 2313, 2313) + zlib.compress(b"x"))
    put("swf_movie", "repro-large-bitmaps-without-pixels", b"\x01" + swf_file(unknown_format * 10 + short_block * 10))
def parts(*items):
    return PART.join(item if isinstance(item, bytes) else item.encode() for item in items)


def recording(folder, kind):
    """The files of a recording made as the playback tests make it."""
    made = os.path.join(folder, kind)
    os.makedirs(made)
    subprocess.run([sys.executable, os.path.join(TESTS, "playback", "make_recording.py"), made, kind],
                   check=True, stdout=subprocess.DEVNULL)
    files = {}
    for root, _, names in os.walk(made):
        for name in names:
            path = os.path.join(root, name)
            files[os.path.relpath(path, made)] = open(path, "rb").read()
    return files


def pieces(data, *cuts):
    """An answer that streams in: pieces cut where given, the last one done."""
    bounds = [0] + list(cuts) + [len(data)]
    out = [PIECE + data[a:b] for a, b in zip(bounds, bounds[1:-1])]
    return out + [DONE + data[bounds[-2]:]]


def amf_number(value):
    return b"\x00" + struct.pack(">d", value)


def amf3_bytes(data):
    """An AMF3 byte array inside AMF0 (the avmplus switch)."""
    length = (len(data) << 1) | 1
    u29 = bytes([length]) if length < 0x80 else bytes([0x80 | (length >> 7), length & 0x7F])
    return b"\x11\x0c" + u29 + data


def ems_command(ems_type, xml, group=False):
    head = amf_string("onEmsGroup" if group else "onEms") + amf_number(3) + b"\x05" + amf_number(ems_type)
    return head + (amf_number(1) if group else b"") + amf3_bytes(xml.encode())


# Session messages in the forms the live tests' service double sends.
SESSION_XML = [
    "<module name='videoparam'><videoparam isas='true' width='320' height='240'/></module>",
    "<module name='layout'><layout type='3'/></module>",
    "<module name='qa'><qa><question id='q1' user='Al' questionownerid='6' timestamp='10'>why</question>"
    "<answer id='a1' user='Bo' timestamp='12'>because</answer></qa></module>",
    "<module name='qahistroy'><qa id='q2'/><qa/></module>",
    "<module name='vote'><item id='1'/></module>",
    "<module name='lottery'><lottery cmd='2' info='x'/></module>",
    "<module name='thirdsurvey'><url>https://survey.example/a</url></module>",
    "<module name='usernum'><usernum num='5'/></module>",
    "<module name='livetext'><LiveTextItem lang='en'>hello</LiveTextItem></module>",
    "<module name='document' doctype='2'><page hls='7_1.swf' width='800' height='600' docid='7' pageid='1'/>"
    "</module>",
    "<module name='annotation'><command type='line' docid='7' pageid='1'/></module>",
    "<module name=\"chat\" userid=\"900\"><ems type=\"chat\" id=\"c1\" sender=\"Bo\" senderId=\"12\" "
    "group=\"1\"><![CDATA[hi &amp; all]]></ems></module>",
    "<module name='ems'><ems type='user.app.info' usernum='3'><user globaluserid='9' username='Max' "
    "userRole='1' userappinfo='y'/></ems></module>",
]
EMS_XML = [
    '<ems type="chat" id="c1" sender="Bo" senderId="12" group="1"><![CDATA[hi]]></ems>',
    '<ems type="webAudio" cmd="invite"/>',
    '<ems type="rollCall2" timeout="30"/>',
    '<ems type="muteChat" on="1"/>',
    '<ems type="chatenable" enable="true"/><ems type="hongbao.key"><broadmessage a="1"/></ems>',
    '<ems type="fileArrived" action="append"><filename>a.pdf</filename><url>http://f.example/a.pdf</url></ems>',
    '<ems type="broadmessage"><broadmessage type="common"><n k="v">t</n></broadmessage></ems>',
    '<ems type="USER_LOG_GET" nType="3" param="p"/><ems type="publicMsg" time="5">news</ems>',
    '<ems type="fetchPage" docId="7" pageId="2"/>',
    '<ems type="user.app.info"><user globaluserid="9" username="Max" userRole="1" userappinfo="y"/></ems>',
    '<chatcensor><ems type="chat" id="c2">x</ems></chatcensor>',
]


def ffmpeg_pictures(folder):
    """A small test picture as PNG, JPEG (JFIF) and BMP."""
    made = {}
    for form, codec in (("png", "png"), ("jpg", "mjpeg"), ("bmp", "bmp")):
        path = os.path.join(folder, "page." + form)
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=24x16", "-frames:v", "1",
                        "-c:v", codec, "-pix_fmt", "rgb24" if form != "jpg" else "yuvj420p", path], check=True)
        made[form] = open(path, "rb").read()
    return made


def with_playlists(index):
    """The record index of an HLS recording as the service serves it."""
    return index.replace(b"<conf ", b'<conf hls="vod/hls/av.m3u8" hlsaudioonly="vod/hls/audio.m3u8" ', 1)


def index_seeds(single, segmented, hls):
    for name, files in (("single", single), ("segments", segmented), ("hls", hls)):
        put("record_index", name, b"\x07" + parts(files["record.xml"], files["anno.xml"], files["chat.xml"]))
    modules = "".join([
        '<module name="multirecord"><multirecord starttimestamp="0.000" stoptimestamp="10.000" duration="10.000" '
        'multimedia="1.flv" filesize="9" havevideo="false" anno="anno1.xml"><videokeys><videokey '
        'timestamp="4.000" filepos = "900" isconfig="0"/></videokeys></multirecord><multirecord '
        'starttimestamp="10.000" stoptimestamp="20.000" duration="10.000" multimedia="2.flv" havevideo="true">'
        '<audioindexs><audioindex timestamp="1.000" filepos = "77" /></audioindexs></multirecord></module>',
        '<module name="as"><screen width="1280" height="720" fps="10" timestamp="10.000" stop="20.000"/></module>',
        '<module name="animationsetting"><docpage docid="11" pageid="1"><slide a="1"><s/></slide></docpage>'
        '</module>',
        '<module name="photo"><photo file="ph.jpg" width ="70" height="80" starttime="3.000" stoptime="4.000"/>'
        '</module>',
        '<module name="lottery"><lottery cmd="2" timestamp ="6.500" info="lucky" /></module>',
        '<module name="layout"><layout type="4" timestamp="7.000" /></module>',
        '<module name="videoparam"><videoparam timestamp="8.000" width="320" height="240" fps="15" /></module>',
        '<module name="browser"><url timestamp="3.5"><![CDATA[x]]></url></module>',
        '<module name="broadcast"><broadcast timestamp="12.000">b</broadcast></module>',
        '<module name="vote"><command timestamp="2.000"><vote id="1"/></command></module>',
        '<module name="recordpause"><pause begin="2024-03-01 10:00:00" end="2024-03-01 10:00:01" /></module>',
    ])
    index = ('<?xml version="1.0" encoding="UTF-8" ?><conf starttime="2024-03-01 10:00:00" duration="20.000" '
             'ver="2" flv="main.flv" annofile="anno.xml">' + modules + '</conf>')
    put("record_index", "modules", b"\x03" + parts(index, single["anno.xml"], single["chat.xml"]))


def at_the_start(side_file):
    """A side file whose records all come at the recording's start."""
    return re.sub(rb'timestamp="[0-9.]+"', b'timestamp="0.000"', side_file)


def record_xml_seeds(single, hls):
    # The head of the recording's media is enough to start it. The players' parts come in the
    # order the player asks for its files, so that each file answers its own request. The
    # player hands out the records of its side files as it plays to them, in real time: the
    # seeds have it paused until every part is answered (choice bit 32) and put the records
    # at the start, so that they come out within the harness's wait. The HLS
    # player fetches pages and side files each on a timer of its own, both due at once when
    # it starts, so that which asks first is the clock's choice: its seed shows no page (the
    # FLV player's shows them), and the side files follow the segments in a fixed order.
    media = single["main.flv"][:16384]
    index = re.sub(rb'<module name ="document">.*?</module>', b"", with_playlists(hls["record.xml"]))
    playlist = hls["vod/hls/av.m3u8"]
    player = ["recorded-session player", "player's chat reader", "player's anno reader"]
    put("record_xml", "hls-player", b"\x32" + parts(*pieces(index, 100, 250), DONE + playlist,
                                                      DONE + hls["vod/hls/av0.ts"],
                                                      DONE + at_the_start(hls["anno.xml"]),
                                                      DONE + hls["vod/hls/av1.ts"],
                                                      DONE + at_the_start(hls["chat.xml"])), player)
    put("record_xml", "flv-player", b"\x3a" + parts(*pieces(single["record.xml"], 300), DONE + media,
                                                     DONE + single["p2.png.1"], DONE + single["p1.swf"],
                                                     DONE + at_the_start(single["anno.xml"]),
                                                     DONE + at_the_start(single["chat.xml"])), player)
    put("record_xml", "download", b"\x01" + parts(DONE + b"4711", DONE + single["record.xml"],
                                                   DONE + media, DONE + single["anno.xml"],
                                                   DONE + single["chat.xml"]), ["download service's record index"])
    # Refused by the service: nothing is downloaded, nor read.
    put("record_xml", "download-busy", b"\x01" + parts(DONE + b"-1", NO_CONNECTION), [])


def hls_playlist_seeds(hls):
    playlist, audio = hls["vod/hls/av.m3u8"], hls["vod/hls/audio.m3u8"]
    live = playlist.replace(b"#EXT-X-PLAYLIST-TYPE:VOD\n", b"").replace(b"#EXT-X-ENDLIST\n", b"")
    put("hls_playlist", "live", b"\x00" + parts(DONE + live, DONE + hls["vod/hls/av0.ts"],
                                                DONE + hls["vod/hls/av1.ts"], DONE + live), LIVE_HLS)
    put("hls_playlist", "recorded", b"\x01" + parts(DONE + playlist, DONE + with_playlists(hls["record.xml"]),
                                                    DONE + hls["vod/hls/av0.ts"], DONE + audio),
        RECORDED_HLS)
    put("hls_playlist", "recorded-audio", b"\x02" + parts(*pieces(audio, 60), DONE + hls["vod/hls/a0.ts"]),
        RECORDED_HLS)


def session_seeds():
    join = hls_dialect.frame("joinresult", {"result": 0, "sessionid": 9, "userid": 5,
                                            "streamurl": "/live/c1/index.m3u8"})
    metadata = hls_dialect.step_action({"metadata": SESSION_XML[:7], "timestamp": 5, "vod": "false"})["frame"]
    more = hls_dialect.step_action({"metadata": SESSION_XML[7:], "timestamp": 9})["frame"]
    put("session_messages", "rtmp-ems", b"\x00" + parts(*[b"\x02" + xml.encode() for xml in EMS_XML]),
        ["RTMP player's ems messages"])
    put("session_messages", "hls-frames", b"\x01" + parts(join, metadata, more), ["HLS player's session messages"])
    put("session_messages", "cdn-frames", b"\x02" + parts(join, metadata, more), ["CDN player's session messages"])
    # An input that once failed: a question not yet answered, read by the CDN player.
    unanswered = hls_dialect.step_action({"metadata": ["<module name='qa'><qa><question id='q3'>when?</question>"
                                                       "</qa></module>"], "timestamp": 5})["frame"]
    put("session_messages", "repro-question-without-answer", b"\x02" + parts(join, unanswered))
    record = flv_dialect.record_frame({"name": "seg001.flv", "duration": 1000, "filesize": 4096}, 1000)
    put("session_messages", "http-flv-frames", b"\x03" + parts(*(SESSION_XML + [record])),
        ["HTTP-FLV player's session messages"])


def rtmp_dispatch_seeds():
    command, data = b"\x00", b"\x02"
    metadata = amf_string("onMetaData") + b"\x08\0\0\0\2" + struct.pack(">H", 5) + b"width" + amf_number(320)[0:9] \
        + struct.pack(">H", 6) + b"height" + amf_number(240) + b"\0\0\x09"
    notices = [
        data + metadata,
        data + amf_string("onAnnoData") + amf_string("<command type='line'/>"),
        data + amf_string("onDocumentSwitch") + amf_number(7) + amf_number(1) + amf_string("Deck"),
        data + amf_string("onImageData") + amf_number(800) + amf_number(600) + amf_number(0) + amf_number(0)
        + amf_number(1) + amf_number(7) + amf_string("7_1.swf") + amf_number(0) + amf_number(2),
        data + amf_string("onXmlNotify") + amf_string(SESSION_XML[9]),
        data + amf_string("onAVIndex") + amf_string("<as><screen width='640' height='480'/></as>"),
        data + amf_string("onAVSetting") + amf_number(1) + amf_number(1) + amf_number(320) + amf_number(240),
        data + amf_string("onQaPublish") + b"".join(amf_string(t) for t in "abcdef") + b"".join(
            amf_number(n) for n in (1, 2, 0, 4)),
        data + amf_string("onLottery") + amf_number(2) + amf_string("x"),
        command + ems_command(1, EMS_XML[0]),
        command + ems_command(2, EMS_XML[6], group=True),
        command + amf_string("onJoinResult") + amf_number(0) + b"\x05" + amf_object(
            [("result", amf_number(0)), ("sessionid", amf_number(9))]),
    ]
    put("rtmp_dispatch", "rtmp-player", parts(*notices))


def relay_seeds():
    answer, message = b"\x00", b"\x01"
    conf = ("<getEventAlbInfoResponse><result>ok</result><server>alb.example</server><port>8080</port>"
            "</getEventAlbInfoResponse>")
    ping = '<PingResult connectsvr="127.255.255.254" reason="0"/>'
    document = ('<document id="7" name="Deck" type="1" count="2"><page id="1" width="800" height="600"/>'
                '<page id="2" width="800" height="600"/></document>')
    put("relay", "follow", parts(answer + DONE + conf.encode(), answer + DONE + ping.encode(),
                                 message + b"\x02" + amf_string("onXmlNotify") + amf_string(
                                     "<module name='document action'><command frameIdx='2'/></module>"),
                                 message + b"\x02" + amf_string("onImageData") + amf_number(800) + amf_number(600)
                                 + amf_number(0) + amf_number(0) + amf_number(1) + amf_number(7)
                                 + amf_string("7_1.swf") + amf_number(0) + amf_number(2),
                                 answer + DONE + document.encode(), answer + DONE + b"FWS page one"))
    # Refused by the load balancer: the relay starts, and reads, nothing.
    put("relay", "not-started", parts(answer + DONE + conf.encode(),
                                      answer + DONE + b'<PingResult reason="100"/>'), [])


def picture_seeds(pictures):
    file, page = ["picture file loader"], ["document player's picture page"]
    put("page_picture", "png", b"\x00" + pictures["png"], file)
    put("page_picture", "jpeg-page", b"\x01" + pictures["jpg"], page)
    put("page_picture", "bmp-page", b"\x01" + pictures["bmp"], page)
    # A picture file in a form the loader does not take: refused.
    put("page_picture", "bmp-file", b"\x00" + pictures["bmp"], [])


def doc_animation_seeds():
    def effect(clip, kind, speed, trigger, more=""):
        return ("<Effect><MovieClip>%s</MovieClip><Type>%s</Type><Speed>%s</Speed><Trigger>%s</Trigger>"
                "<BoundLeft>10</BoundLeft><BoundTop>20</BoundTop><BoundWidth>100</BoundWidth>"
                "<BoundHeight>50</BoundHeight>%s</Effect>" % (clip, kind, speed, trigger, more))
    effects = "".join([
        effect("mc_1", "Fly", "Fast", "OnClick", "<Direction>Left</Direction>"),
        effect("mc_2", "Spin", "Slow", "WithPrevious", "<Amount>360</Amount><Forever>true</Forever>"),
        effect("mc_3", "PathUp", "VerySlow", "AfterPrevious",
               "<path><point>0,0</point><point>10,-40</point><point>20,-80</point></path>"),
        effect("mc_4", "Dissolve", "Normal", "OnClick", "<IsExit>true</IsExit>"),
        effect("mc_1", "Grow", "VeryFast", "OnClick", "<scaleto>1.5,1.5</scaleto><rotationto>45</rotationto>"),
        effect("mc_2", "ColorBlend", "Normal", "OnClick",
               "<FontColor>1,0,0</FontColor><Set><Type>Opacity</Type><To>0.4</To></Set>"),
    ])
    put("doc_animation", "slide", '<slide type="Dissolve" Speed="Slow"><animations>' + effects + "</animations></slide>")
    put("doc_animation", "conf", '<conf><module><docpage><slide type="WipeDown" Speed="VerySlow"><animations>'
        + effects + "</animations></slide></docpage></module></conf>")


def main():
    with tempfile.TemporaryDirectory() as folder:
        small_flv, small_ts = ffmpeg_media(folder, "64x48", "1")
        large_flv, _ = ffmpeg_media(folder, "320x240", "2")
        swf_seeds(folder)
        single = recording(folder, "single")
        segmented = recording(folder, "segments")
        hls = recording(folder, "hls")
        pictures = ffmpeg_pictures(folder)
    put("flv_reader", "memory", b"\x00" + small_flv)
    put("flv_reader", "growing", b"\xF8" + large_flv)
    put("flv_tag", "tags", small_flv[13:])
    for form in (188, 192, 204):
        data = small_ts if form == 188 else stored(small_ts, form)
        put("ts_reader", "%d-whole" % form, b"\x00" + data)
        put("ts_reader", "%d-growing" % form, b"\x03" + data)
    put("ts2flv", "ts", small_ts)

    command = amf_string("connect") + b"\x00" + struct.pack(">d", 1) + amf_object(
        [("app", amf_string("live")), ("tcUrl", amf_string("rtmp://h/live")),
         ("audio", b"\x01\x01"), ("ecma", b"\x08\0\0\0\1" + struct.pack(">H", 1) + b"k\x05\0\0\x09")])
    put("amf", "connect-command", b"\x01" + command)
    put("amf", "data-values", b"\x02" + amf_string("onMetaData") + b"\x0b" + struct.pack(">dh", 0, 0))
    put("amf", "member-typed", b"\x00" + b"\x10\0\x03Foo" + b"\0\1a\x05\0\0\x09")

    invoke = rtmp_chunks(3, 20, command, 128)
    put("rtmp_chunk", "invoke", b"\x00" + invoke)
    set_one = rtmp_chunks(2, 1, struct.pack(">I", 1), 128, 0)
    put("rtmp_chunk", "one-byte-chunks", b"\x00" + set_one + rtmp_chunks(6, 9, bytes(range(256)) * 40, 1))
    put("rtmp_chunk", "extended-timestamp", b"\x05" + b"\x04\xff\xff\xff\0\0\x05\x08\1\0\0\0\0\1\0\0abcde")

    put("rtp", "extension-word", b"\x90\x69\x00\x07\x00\x00\x03\xE8\x01\x02\x03\x04\x00\x00\x00\x01" + b"audio", RTP)
    put("rtp", "standard-extension", b"\x90\x60\0\1\0\0\0\0\0\0\0\1\0\0\0\2" + b"12345678" + b"payload", RTP)
    put("rtp", "padding-csrc", b"\xA1\x60\0\1\0\0\0\0\0\0\0\1\0\0\0\7" + b"pay\x02\x02", RTP)
    rr = b"\x81\xC9\x00\x07" + b"\x00" * 28
    sdes = b"\x81\xCA\x00\x04" + b"\x00\x00\x00\x01\x01\x06abcdef\x00\x00\x00\x00"[:16]
    put("rtp", "rtcp-compound", rr + sdes, ["RTCP packet reader"])

    put("http_parser", "chunked-response", b"\x00HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
        b"5;ext=1\r\nhello\r\n0\r\nX-A: b\r\n\r\n", RESPONSES)
    put("http_parser", "length-response", b"\x06HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n\r\nabcde", RESPONSES)
    put("http_parser", "request", b"\x03POST /a?b=c HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nxyz", REQUESTS)
    put("http_parser", "chunked-request",
        b"\x01PUT / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", REQUESTS)
    put("http_url", "http", "http://example.com:8080/live/a.m3u8?x=1")
    put("http_url", "https", "https://[::1]/p")
    put("http_url", "file", "file:///tmp/a.flv")
    put("web_socket", "frames", b"\x00" + b"\x81\x85\x01\x02\x03\x04" + bytes(a ^ b for a, b in zip(b"hello", b"\1\2\3\4\1"))
        + b"\x89\x00" + b"\x82\x7e\x00\x80" + b"x" * 128 + b"\x88\x02\x03\xe8")
    put("web_socket", "fragments", b"\x02" + b"\x01\x03abc" + b"\x80\x03def")
    put("digest_challenge", "rfc7616", 'Digest realm="http-auth@example.org", qop="auth, auth-int", '
        'algorithm=MD5, nonce="7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", '
        'opaque="FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS"')
    put("digest_challenge", "escaped", 'Digest realm="a\\"b",nonce=abc,algorithm=MD5-sess,stale=true')
    put("xml2json", "document", '<?xml version="1.0"?><root a="1"><item id="1">x</item><item id="2"/>'
        '<empty/><text>t &amp; u</text></root>')
    # Levels hidden in an attribute of a tag that is none: refused whole, read no further.
    put("xml2json", "hidden-levels", '<1 ">' + "<x>" * 300 + '"', [])
    put("json", "object", b"\x00" + b'{"id": 9007199254740993, "n": 0.10, "e": 1e2, "s": "a\\u00e9", '
        b'"o": {"k": [1, 2]}, "t": true, "z": null}')
    put("json", "array", b"\x01" + b'[{"id": 1}, 2, {"id": "x"}, []]')
    put("setup_file", "ini", "# comment\n[general]\nrecordpath = '/tmp/rec/' ;\n[log]\nlevel=2\nno equals\n"
        "key=\"quoted\";\n[empty]\n")
    put("m3u8", "vod", "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:3\n"
        "#EXTINF:9.960,\na0.ts\n#EXT-X-DISCONTINUITY\n#EXTINF:4.000,title\nhttp://h/b1.ts\n#EXT-X-ENDLIST\n")
    put("sps", "high-720p", b"\x00\x00\x00\x01\x67\x64\x00\x1f\xac\xd9\x40\x50\x05\xbb\x01\x10\x00\x00\x03\x00"
        b"\x10\x00\x00\x03\x03\x20\xf1\x83\x19\x60")
    put("sps", "baseline-qcif", b"\x67\x42\xc0\x0b\xda\x0b\x13\x9a\x10\x00\x00\x03\x00\x10\x00\x00\x03\x03\xc8\xf1"
        b"\x42\xaa\x80")
    config = b"\x01\x64\x00\x1f\xff\xe1\x00\x08\x67\x64\x00\x1f\xac\xd9\x40\x50\x01\x00\x04\x68\xeb\xe3\xcb"
    put("annexb", "config-record", b"\x02" + config)
    put("annexb", "slices", b"\x03" + b"\x00\x00\x00\x05\x65\x88\x84\x21\xa0" + b"\x00\x00\x00\x03\x41\x9a\x02")
    put("adts", "lc-44100-stereo", b"\xff\xf1\x50\x80\x02\x1f\xfc")
    put("adts", "sbr-id", b"\xff\xf9\x60\x80\x02\x1f\xfc")

    index_seeds(single, segmented, hls)
    record_xml_seeds(single, hls)
    hls_playlist_seeds(hls)
    session_seeds()
    rtmp_dispatch_seeds()
    relay_seeds()
    put("http_flv_stream", "whole", b"\x00" + small_flv)
    # Choice bytes: the sink's reset in the low two bits, the piece size above.
    put("http_flv_stream", "byte-pieces", b"\x04" + small_flv)
    put("http_flv_stream", "packet-pieces", b"\x11" + small_flv)
    put("http_flv_stream", "pieces", b"\x02" + parts(small_flv[:5], small_flv[5:13], small_flv[13:40],
                                                     small_flv[40:1000], small_flv[1000:]))
    picture_seeds(pictures)
    doc_animation_seeds()

    # Inputs that once failed.
    null_packets = (b"\0" * 4 + b"\x47\x1f\xff\x10" + b"\xff" * 184) * 6
    put("ts_reader", "repro-192-growing-cut-at-a-packet", b"\x12" + null_packets)
    put("ts_reader", "repro-204-growing-cut-in-trailer",
        b"\x13" + (b"\x47\x1f\xff\x10" + b"\xff" * 184 + b"\0" * 16) * 5 + b"\x47\x1f\xff\x10" + b"\xff" * 184)
    open_pes = b"".join(b"\x47" + struct.pack(">H", 0x4000 | pid) + b"\x10" + b"\0\0\1\xe0\0\0\x80\0\0"
                        + b"\xff" * 175 for pid in range(0x200, 0x200 + 200))
    put("ts_reader", "repro-open-pes-on-many-pids", b"\x00" + open_pes)
    put("rtp", "repro-extension-flag-without-extension", b"\x90\x60\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01")
    put("rtp", "repro-one-byte", b"\xa0")
    write_reach_tables()


if __name__ == "__main__":
    main()
