#!/usr/bin/python3
"""Writes the seed inputs of the fuzz corpus: small FLV and MPEG-TS files made
by ffmpeg, and hand-written heads and messages. The first byte of a seed is
the harness's choice byte where it takes one. Run from anywhere; the files go
to fuzz/corpus/<harness>/seed-* and, for inputs that once failed, repro-*."""
import os
import struct
import subprocess
import tempfile

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def put(harness, name, data):
    folder = os.path.join(CORPUS, harness)
    os.makedirs(folder, exist_ok=True)
    file = name if name.startswith("repro-") else "seed-" + name
    with open(os.path.join(folder, file), "wb") as out:
        out.write(data if isinstance(data, bytes) else data.encode())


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


def main():
    with tempfile.TemporaryDirectory() as folder:
        small_flv, small_ts = ffmpeg_media(folder, "64x48", "1")
        large_flv, _ = ffmpeg_media(folder, "320x240", "2")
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

    put("rtp", "extension-word", b"\x90\x69\x00\x07\x00\x00\x03\xE8\x01\x02\x03\x04\x00\x00\x00\x01" + b"audio")
    put("rtp", "standard-extension", b"\x90\x60\0\1\0\0\0\0\0\0\0\1\0\0\0\2" + b"12345678" + b"payload")
    put("rtp", "padding-csrc", b"\xA1\x60\0\1\0\0\0\0\0\0\0\1\0\0\0\7" + b"pay\x02\x02")
    rr = b"\x81\xC9\x00\x07" + b"\x00" * 28
    sdes = b"\x81\xCA\x00\x04" + b"\x00\x00\x00\x01\x01\x06abcdef\x00\x00\x00\x00"[:16]
    put("rtp", "rtcp-compound", rr + sdes)

    put("http_parser", "chunked-response", b"\x00HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
        b"5;ext=1\r\nhello\r\n0\r\nX-A: b\r\n\r\n")
    put("http_parser", "length-response", b"\x06HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n\r\nabcde")
    put("http_parser", "request", b"\x03POST /a?b=c HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nxyz")
    put("http_parser", "chunked-request", b"\x01PUT / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n")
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
    put("xml2json", "hidden-levels", '<1 ">' + "<x>" * 300 + '"')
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


if __name__ == "__main__":
    main()
