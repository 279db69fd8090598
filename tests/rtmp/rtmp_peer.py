#!/usr/bin/env python3
"""A scripted RTMP server for the client session's tests.

It speaks the plain handshake, chunking (types 0 to 3, extended timestamps)
and AMF0 commands, and plays one scenario per run:

    rtmp_peer.py <host> <scenario> [argument]

It prints "port <n>" once it listens on <host>:<n>, then one JSON line per
thing a test looks at (what the client sent, what the server checked).
Scenarios:
    basic            connect (then a ping request), createStream, play and
                     publish answered like a server
    stall            basic, but stops reading for argument seconds once a
                     publish started
    messages         basic, then the service's messages of argument (a JSON
                     list of [kind, action, values]) after the play
    auth             refuses a client's connect twice, then checks the answer
                     to its challenge the way the scheme computes it (password
                     "pw"); argument names the scheme (adobe, llnw) for each
                     new client in turn, separated by commas
    malformed        basic, then a broken message, then a probe
                     ("onBroadStatusNotify" 7) that only a live session sees;
                     argument names the broken message of each connection in
                     turn, separated by commas
    silent           accepts and never answers
    speaker          basic, but every createStream is answered with stream 1,
                     as nginx does, and a play gets the tags of argument (an
                     FLV) on its stream
    replay           basic play, then the tags of argument ("file.flv" or
                     "file.flv:repeats") as fast as the socket takes them,
                     then closes (benchmark)
"""

import asyncio
import base64
import hashlib
import json
import struct
import sys

PASSWORD = "pw"
SALT = "s4lt"
CHALLENGE = "ch4ll"
OPAQUE = "0p4que"
NONCE = "n0nce"
HANDSHAKE_BLOCK = 1536
SERVER_CHUNK_SIZE = 4096


def report(**event):
    print(json.dumps(event), flush=True)


# ---- AMF0 -------------------------------------------------------------------

class EcmaArray(list):
    """An ECMA array: ordered (name, value) pairs."""


class ByteArray(bytes):
    """An AMF3 byte array inside AMF0."""


def amf_string(text):
    data = text.encode()
    return struct.pack(">H", len(data)) + data


def amf_encode(value):
    if value is None:
        return b"\x05"
    if isinstance(value, bool):
        return b"\x01" + (b"\x01" if value else b"\x00")
    if isinstance(value, (int, float)):
        return b"\x00" + struct.pack(">d", value)
    if isinstance(value, str):
        return b"\x02" + amf_string(value)
    if isinstance(value, ByteArray):
        length = (len(value) << 1) | 1
        u29 = bytes([length]) if length < 0x80 else bytes([(length >> 7) | 0x80, length & 0x7F])
        return b"\x11\x0c" + u29 + bytes(value)
    if isinstance(value, EcmaArray):
        body = b"".join(amf_string(k) + amf_encode(v) for k, v in value)
        return b"\x08" + struct.pack(">I", len(value)) + body + b"\x00\x00\x09"
    if isinstance(value, dict):
        body = b"".join(amf_string(k) + amf_encode(v) for k, v in value.items())
        return b"\x03" + body + b"\x00\x00\x09"
    raise TypeError(value)


def amf_decode(data, pos):
    marker = data[pos]
    pos += 1
    if marker == 0x00:
        return struct.unpack_from(">d", data, pos)[0], pos + 8
    if marker == 0x01:
        return data[pos] != 0, pos + 1
    if marker == 0x02:
        (length,) = struct.unpack_from(">H", data, pos)
        return data[pos + 2:pos + 2 + length].decode(), pos + 2 + length
    if marker in (0x05, 0x06):
        return None, pos
    if marker in (0x03, 0x08):
        if marker == 0x08:
            pos += 4
        members = {}
        while data[pos:pos + 3] != b"\x00\x00\x09":
            (length,) = struct.unpack_from(">H", data, pos)
            name = data[pos + 2:pos + 2 + length].decode()
            members[name], pos = amf_decode(data, pos + 2 + length)
        return members, pos + 3
    raise ValueError("AMF marker %d" % marker)


def amf_decode_all(data):
    values, pos = [], 0
    while pos < len(data):
        value, pos = amf_decode(data, pos)
        values.append(value)
    return values


def command(name, txid, *values):
    return amf_encode(name) + amf_encode(txid) + b"".join(amf_encode(v) for v in values)


def data_message(name, *values):
    return amf_encode(name) + b"".join(amf_encode(v) for v in values)


# ---- chunk streams --------------------------------------------------------

def chunk_message(mtype, body, csid, stream, timestamp, chunk_size):
    """A type-0 chunk, then type-3 chunks (repeating an extended timestamp)."""
    ext = timestamp >= 0xFFFFFF
    header = bytes([csid]) + struct.pack(">I", min(timestamp, 0xFFFFFF))[1:]
    header += struct.pack(">I", len(body))[1:] + bytes([mtype]) + struct.pack("<I", stream)
    tail = struct.pack(">I", timestamp) if ext else b""
    out = bytearray(header + tail)
    for offset in range(0, max(len(body), 1), chunk_size):
        if offset:
            out += bytes([0xC0 | csid]) + tail
        out += body[offset:offset + chunk_size]
    return bytes(out)


def flv_tags(path):
    """(type, timestamp, body) of the audio and video tags of an FLV file."""
    with open(path, "rb") as flv:
        data = flv.read()
    pos = 13
    while pos + 11 <= len(data):
        tag_type = data[pos]
        size = int.from_bytes(data[pos + 1:pos + 4], "big")
        ts = int.from_bytes(data[pos + 4:pos + 7], "big") | (data[pos + 7] << 24)
        if tag_type in (8, 9):
            yield tag_type, ts, data[pos + 11:pos + 11 + size]
        pos += 11 + size + 4

class Connection:
    """One accepted client: reads its messages, writes ours."""

    def __init__(self, reader, writer):
        self.reader = reader
        self.writer = writer
        self.in_chunk_size = 128
        self.out_chunk_size = 128
        self.in_streams = {}

    async def handshake(self):
        c0c1 = await self.reader.readexactly(1 + HANDSHAKE_BLOCK)
        # S1's version field stays zero: clients then skip digest checks.
        self.writer.write(b"\x03" + bytes(HANDSHAKE_BLOCK) + c0c1[1:])
        await self.reader.readexactly(HANDSHAKE_BLOCK)
        return c0c1

    async def read_message(self):
        """(type, csid, stream id, timestamp, body, first header fmt)."""
        while True:
            first = (await self.reader.readexactly(1))[0]
            fmt, csid = first >> 6, first & 0x3F
            if csid == 0:
                csid = 64 + (await self.reader.readexactly(1))[0]
            elif csid == 1:
                low, high = await self.reader.readexactly(2)
                csid = 64 + low + high * 256
            state = self.in_streams.setdefault(csid, {"ts": 0, "len": 0, "type": 0, "sid": 0, "ext": False,
                                                       "body": b"", "abs": 0, "fmt": 0})
            if fmt <= 2:
                header = await self.reader.readexactly((11, 7, 3)[fmt])
                ts = int.from_bytes(header[0:3], "big")
                if fmt <= 1:
                    state["len"] = int.from_bytes(header[3:6], "big")
                    state["type"] = header[6]
                if fmt == 0:
                    state["sid"] = struct.unpack_from("<I", header, 7)[0]
                state["ext"] = ts == 0xFFFFFF
                if state["ext"]:
                    ts = struct.unpack(">I", await self.reader.readexactly(4))[0]
                state["ts"] = ts
            elif state["ext"]:
                ts = struct.unpack(">I", await self.reader.readexactly(4))[0]
                report(event="continuation-ext", csid=csid, ts=ts)
            if not state["body"]:
                state["fmt"] = fmt
                state["abs"] = state["ts"] if fmt == 0 else state["abs"] + state["ts"]
            need = min(self.in_chunk_size, state["len"] - len(state["body"]))
            state["body"] += await self.reader.readexactly(need)
            if len(state["body"]) < state["len"]:
                continue
            body, state["body"] = state["body"], b""
            if state["type"] == 1:
                self.in_chunk_size = struct.unpack(">I", body)[0]
            return state["type"], csid, state["sid"], state["abs"], body, state["fmt"]

    async def read_command(self):
        """The next command (types 17, 20) as a dict; other messages are
        reported and skipped."""
        while True:
            mtype, csid, sid, ts, body, _ = await self.read_message()
            if mtype in (17, 20):
                values = amf_decode_all(body[1:] if mtype == 17 else body)
                event = {"event": "command", "name": values[0], "txid": values[1], "type": mtype, "csid": csid,
                         "stream": sid, "params": values[2:]}
                report(**event)
                return event
            if mtype == 4:
                kind, value = struct.unpack_from(">HI", body)
                report(event="user-control", kind=kind, value=value)
            else:
                report(event="message", type=mtype, csid=csid, stream=sid, ts=ts, size=len(body))

    def write_message(self, mtype, body, csid=3, stream=0, timestamp=0):
        self.writer.write(chunk_message(mtype, body, csid, stream, timestamp, self.out_chunk_size))

    def set_chunk_size(self, size):
        self.write_message(1, struct.pack(">I", size), csid=2)
        self.out_chunk_size = size if size else self.out_chunk_size

    def send_command(self, *args, stream=0, csid=3):
        self.write_message(20, command(*args), csid=csid, stream=stream)

    def send_status(self, code, stream=1, **extra):
        info = {"level": "status", "code": code, "description": code}
        info.update(extra)
        self.send_command("onStatus", 0, None, info, stream=stream, csid=5)

    def send_connect_success(self, txid):
        self.write_message(5, struct.pack(">I", 5000000), csid=2)
        self.write_message(6, struct.pack(">IB", 5000000, 2), csid=2)
        self.set_chunk_size(SERVER_CHUNK_SIZE)
        self.send_command("_result", txid, {"fmsVer": "FMS/3,0,1,123", "capabilities": 31},
                          {"level": "status", "code": "NetConnection.Connect.Success", "description": "ok"})

    async def serve_streams(self, on_play=None, on_publish=None, one_stream=False):
        """Answers createStream (with stream 1 each time when one_stream),
        play and publish until the client leaves."""
        next_stream = 1
        while True:
            cmd = await self.read_command()
            if cmd["name"] == "createStream":
                self.send_command("_result", cmd["txid"], None, next_stream)
                if not one_stream:
                    next_stream += 1
            elif cmd["name"] == "play":
                self.send_status("NetStream.Play.Reset", stream=cmd["stream"])
                self.send_status("NetStream.Play.Start", stream=cmd["stream"])
                if on_play:
                    await on_play(self, cmd)
            elif cmd["name"] == "publish":
                self.send_status("NetStream.Publish.Start", stream=cmd["stream"], details=cmd["params"][1])
                if on_publish:
                    await on_publish(self, cmd)
            await self.writer.drain()


# ---- scenarios ------------------------------------------------------------

def adobe_response(user, challenge2):
    digest = base64.b64encode(hashlib.md5((user + SALT + PASSWORD).encode()).digest()).decode()
    return base64.b64encode(hashlib.md5((digest + OPAQUE + CHALLENGE + challenge2).encode()).digest()).decode()


def llnw_response(user, app, cnonce):
    hash1 = hashlib.md5(("%s:live:%s" % (user, PASSWORD)).encode()).hexdigest()
    path = "publish:/" + app + ("" if "/" in app else "/_definst_")
    hash2 = hashlib.md5(path.encode()).hexdigest()
    text = "%s:%s:00000001:%s:auth:%s" % (hash1, NONCE, cnonce, hash2)
    return hashlib.md5(text.encode()).hexdigest()


def query_of(app):
    if "?" not in app:
        return {}
    return dict(pair.split("=", 1) for pair in app.split("?", 1)[1].split("&"))


class Scenario:
    def __init__(self, name, argument):
        self.name = name
        self.argument = argument
        self.connections = 0
        self.first_refusals = 0
        self.replays = {}

    async def handle(self, reader, writer):
        self.connections += 1
        number = self.connections
        conn = Connection(reader, writer)
        conn.number = number
        try:
            c0c1 = await conn.handshake()
            report(event="handshake", connection=number, c0=c0c1[0], c1_version=c0c1[9],
                   c1_other_zero=not any(c0c1[1:9]) and not any(c0c1[10:]))
            if self.name == "silent":
                await reader.read()
                return
            connect = await conn.read_command()
            handler = getattr(self, "on_" + self.name)
            await handler(conn, connect)
            await writer.drain()
        except (asyncio.IncompleteReadError, ConnectionError):
            pass
        finally:
            report(event="closed", connection=number)
            writer.close()

    async def on_basic(self, conn, connect):
        conn.send_connect_success(connect["txid"])
        conn.write_message(4, struct.pack(">HI", 6, 12345), csid=2)
        await conn.serve_streams()

    async def on_stall(self, conn, connect):
        async def stall(conn, cmd):
            await conn.writer.drain()
            report(event="stalling")
            await asyncio.sleep(float(self.argument))
            report(event="reading")
        conn.send_connect_success(connect["txid"])
        await conn.serve_streams(on_publish=stall)

    async def on_messages(self, conn, connect):
        async def send_messages(conn, cmd):
            for kind, action, values in json.loads(self.argument):
                values = [ByteArray(v["bytes"].encode()) if isinstance(v, dict) and "bytes" in v
                          else EcmaArray(v["ecma"]) if isinstance(v, dict) and "ecma" in v else v
                          for v in values]
                if kind == "data":
                    conn.write_message(18, data_message(action, *values), csid=5, stream=cmd["stream"],
                                       timestamp=5000)
                else:
                    conn.write_message(20, command(action, 9, None, *values), csid=5, stream=cmd["stream"])
        conn.send_connect_success(connect["txid"])
        await conn.serve_streams(send_messages)

    async def on_malformed(self, conn, connect):
        conn.send_connect_success(connect["txid"])
        case = self.argument.split(",")[conn.number - 1]
        if case == "chunk-size-zero":
            conn.set_chunk_size(0)
        elif case == "short-onstatus":
            # One status without its info object, one cut inside its code.
            conn.write_message(20, command("onStatus", 0, None), csid=5, stream=1)
            cut = command("onStatus", 0, None, {"code": "NetStream.Play.Start"})[:-12]
            conn.write_message(20, cut, csid=5, stream=1)
        elif case == "wrong-types":
            for action, values in (("onDocumentSwitch", ["a", "b", 3]), ("onAVSetting", [1, 2]),
                                   ("onEms", ["no bytes"]), ("onQaPublish", [1, 2]), ("onOpenUrl", ["x"]),
                                   ("onJoinResult", ["six"]), ("onShowVideo", [7])):
                conn.send_command(action, 0, None, *values, csid=5)
            conn.send_command("_result", 2, None, "not a stream id")
        elif case == "deep-nesting":
            depth = 100000
            nested = b"\x03\x00\x01a" * depth + b"\x05" + b"\x00\x00\x09" * depth
            conn.write_message(18, data_message("onDeep") + nested, csid=5)
        elif case == "error-without-description":
            conn.send_command("_error", 3, None, {"code": 5, "description": True})
        elif case == "unseen-chunk-stream":
            conn.writer.write(bytes([0x80 | 9]) + b"\x00\x00\x00")
        conn.write_message(20, command("onBroadStatusNotify", 0, None, 7), csid=5)
        await conn.serve_streams()

    async def on_auth(self, conn, connect):
        query = query_of(connect["params"][0]["app"])
        # A new client is refused with the next scheme; a retry names its own.
        mod = query.get("authmod") or self.argument.split(",")[self.first_refusals]
        if "authmod" not in query:
            self.first_refusals += 1
        await self.authenticate(conn, connect, mod)

    async def authenticate(self, conn, connect, mod):
        obj = connect["params"][0]
        app = obj["app"]
        query = query_of(app)
        base_app = app.split("?", 1)[0]
        if "authmod" not in query:
            description = "[ AccessManager.Reject ] : [ code=403 need auth; authmod=%s ] : " % mod
        elif "response" not in query:
            description = ("[ AccessManager.Reject ] : [ authmod=%s ] : ?reason=needauth&user=%s&salt=%s"
                           "&challenge=%s&opaque=%s&nonce=%s" % (mod, query["user"], SALT, CHALLENGE, OPAQUE,
                                                                 NONCE))
        else:
            if mod == "adobe":
                expected = adobe_response(query["user"], query["challenge"])
                nonce = query["challenge"]
            else:
                expected = llnw_response(query["user"], base_app, query["cnonce"])
                nonce = query["cnonce"]
            ok = query["response"] == expected
            report(event="auth", ok=ok, nonce=nonce, flashVer=obj["flashVer"], tcUrl=obj["tcUrl"])
            if ok:
                conn.send_connect_success(connect["txid"])
                await conn.serve_streams()
                return
            description = "[ AccessManager.Reject ] : [ authmod=%s ] : ?reason=authfailed" % mod
        conn.send_command("_error", connect["txid"], None,
                          {"level": "error", "code": "NetConnection.Connect.Rejected", "description": description})
        await conn.writer.drain()
        # Servers close a refused connection a little later.
        await asyncio.sleep(0.3)

    async def on_replay(self, conn, connect):
        async def send_tags(conn, cmd):
            blob, count = self.replay_stream(cmd["stream"])
            conn.writer.write(blob)
            await conn.writer.drain()
            report(event="replayed", messages=count)
            conn.writer.close()
        conn.send_connect_success(connect["txid"])
        await conn.serve_streams(send_tags)

    async def on_speaker(self, conn, connect):
        async def send_tags(conn, cmd):
            conn.writer.write(self.replay_stream(cmd["stream"])[0])
        conn.send_connect_success(connect["txid"])
        await conn.serve_streams(send_tags, one_stream=True)

    def replay_stream(self, stream):
        """The chunks of argument's tags ("path" or "path:repeats"), built
        once, so that each client gets them as fast as the socket goes."""
        if stream not in self.replays:
            path, _, repeats = self.argument.partition(":")
            tags = list(flv_tags(path))
            # The next round starts behind the last tag of either kind.
            span = max(ts for _, ts, _ in tags) + 100
            out = bytearray()
            for round_ in range(int(repeats or 1)):
                for tag_type, ts, body in tags:
                    out += chunk_message(tag_type, body, 6 if tag_type == 8 else 7, stream, ts + round_ * span,
                                         SERVER_CHUNK_SIZE)
            self.replays[stream] = (bytes(out), len(tags) * int(repeats or 1))
        return self.replays[stream]

async def main():
    host, name = sys.argv[1], sys.argv[2]
    scenario = Scenario(name, sys.argv[3] if len(sys.argv) > 3 else "")
    server = await asyncio.start_server(scenario.handle, host, 0)
    print("port %d" % server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
