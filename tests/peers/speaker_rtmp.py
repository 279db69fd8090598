"""The service's RTMP application for speakers ("<conference>_webvoice"),
for what nginx's RTMP module cannot do: a numeric time base in the publish
status's details, the "OnAudioCodec" notify, a refused publish, and the
voices of other speakers on the played "webvoice" stream.

Scenario (the "speaker_rtmp" member of the service double's scenario):

    {"port": P, "publish": "start" | "refuse", "details": TEXT,
     "audio_codec": true | false, "voices": [HEX...], "voice_period_ms": N,
     "record": PATH}

"audio_codec" (when present) goes out as OnAudioCodec after the connect;
"voices" are voice message bodies sent in turn on the played stream every
voice_period_ms until the client leaves, each round with the next RTP
sequence number; "record" gets an FLV file of the
audio and video messages the client published. Each client message is
reported as {"event": "rtmp", "kind": K, "text": T}: kind "connect" (the
app), "publish"/"play" (the stream name), "command" (other commands, name),
"audio"/"video" (the body in hex, the first 64 bytes for video), "closed".
"""
import asyncio
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "rtmp"))
import rtmp_peer  # noqa: E402  (the RTMP wire layer)

VIDEO_REPORT_BYTES = 64


class FlvRecord:
    """Audio and video tags in an FLV file, as they arrive."""

    def __init__(self, path):
        self.file = open(path, "wb")
        self.file.write(b"FLV\x01\x05\x00\x00\x00\x09\x00\x00\x00\x00")

    def add(self, tag_type, timestamp, body):
        header = bytes([tag_type]) + struct.pack(">I", len(body))[1:] + struct.pack(">I", timestamp & 0xFFFFFF)[1:]
        header += bytes([(timestamp >> 24) & 0xFF]) + b"\x00\x00\x00"
        self.file.write(header + body + struct.pack(">I", 11 + len(body)))
        self.file.flush()


class SpeakerApplication:
    def __init__(self, script, emit):
        self.script = script
        self.emit = emit

    def report(self, kind, text):
        self.emit(event="rtmp", kind=kind, text=text)

    async def handle(self, reader, writer):
        conn = rtmp_peer.Connection(reader, writer)
        record = FlvRecord(self.script["record"]) if "record" in self.script else None
        voices = None
        try:
            await conn.handshake()
            connect = await conn.read_command()
            self.report("connect", connect["params"][0].get("app", ""))
            conn.send_connect_success(connect["txid"])
            if "audio_codec" in self.script:
                conn.write_message(18, rtmp_peer.data_message("OnAudioCodec", bool(self.script["audio_codec"])),
                                   csid=5)
            await writer.drain()
            next_stream = 1
            while True:
                mtype, _, sid, ts, body, _ = await conn.read_message()
                if mtype in (8, 9):
                    if record:
                        record.add(mtype, ts, body)
                    shown = body if mtype == 8 else body[:VIDEO_REPORT_BYTES]
                    self.report("audio" if mtype == 8 else "video", shown.hex())
                    continue
                if mtype not in (17, 20):
                    continue
                values = rtmp_peer.amf_decode_all(body[1:] if mtype == 17 else body)
                name, txid, params = values[0], values[1], values[2:]
                if name == "createStream":
                    conn.send_command("_result", txid, None, next_stream)
                    next_stream += 1
                elif name == "publish":
                    self.report("publish", params[1] if len(params) > 1 else "")
                    if self.script.get("publish", "start") == "refuse":
                        conn.send_status("NetStream.Publish.BadName", stream=sid)
                    else:
                        conn.send_status("NetStream.Publish.Start", stream=sid,
                                         details=self.script.get("details", ""))
                elif name == "play":
                    self.report("play", params[1] if len(params) > 1 else "")
                    conn.send_status("NetStream.Play.Start", stream=sid)
                    if self.script.get("voices") and voices is None:
                        voices = asyncio.ensure_future(self.send_voices(conn, sid))
                else:
                    self.report("command", "%s %s" % (name, " ".join(str(p) for p in params if p is not None)))
                await writer.drain()
        except (asyncio.IncompleteReadError, ConnectionError):
            pass
        finally:
            if voices:
                voices.cancel()
            self.report("closed", "")
            writer.close()

    async def send_voices(self, conn, stream):
        bodies = [bytes.fromhex(v) for v in self.script["voices"]]
        period = self.script.get("voice_period_ms", 20) / 1000.0
        timestamp = 0
        sequence = 0
        while True:
            for body in bodies:
                # AAC bodies carry one byte more before the RTP header.
                at = (2 if body[0] >> 4 == 10 else 1) + 2
                body = body[:at] + struct.pack(">H", sequence & 0xFFFF) + body[at + 2:]
                conn.write_message(8, body, csid=6, stream=stream, timestamp=timestamp)
                await conn.writer.drain()
                timestamp += 20
                await asyncio.sleep(period)
            sequence += 1


async def serve(script, host, emit):
    app = SpeakerApplication(script, emit)
    return await asyncio.start_server(app.handle, host, script.get("port", 1935), reuse_address=True)
