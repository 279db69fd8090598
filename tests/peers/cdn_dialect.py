"""The CDN player's side of the service double: its command channel on the
connect server's default port, as a WebSocket (/morvex_websocket) or by
HTTP polling (GET /httpstreamcmd/<request>), and the CDN's HTTP-FLV
stream. Started by service_double.py for a scenario's "cdn" member:

    {"cdn": {"websocket": BOOL, "flv_host": H, "flv": {PATH: STREAM...},
             "after_play": [STEP...], "send_turns": [[STEP...]...]}}

The command channel listens on port 80 of the double's host and follows
the scenario's "command_channel" script. With "websocket" false (default
true) it refuses the upgrade, so the player falls back to polling: an
"open/", "play/" or "send/" request is reported like its WebSocket twin
and answered with the first of its kind's actions that has a "frame" or
an "until" and applies to it ("when", as on the WebSocket): its frame (an
empty body when it has none, or when no action applies), once, with
"until": {KIND: N...}, N requests of each KIND have come, this one
included ("flv" requests count too). A "keepalive/" poll (kind
"keepalive") takes the next action of the script's "keepalive" list, an
empty body once they are used up.

"after_play" replaces the script's "play" actions, and the n-th "send/"
request runs the n-th list of "send_turns" (later ones run nothing): each
STEP is a metadata frame or any action, as hls_dialect.py reads them.

The HTTP-FLV server listens on port 80 of H and reports each request
with kind "flv" and its path. A PATH it does not name gets 404. STREAM
is {"media": FILE} (an FLV, sent as HTTP/1.1 200 without Content-Length
and with its tags at real-time pace after an optional "burst" of that
many seconds sent at once), and may add "length": true (send a
Content-Length), "chunk": N (write the body N bytes at a time),
"not_flv": true (the body starts with "XYZ" instead of "FLV"),
"end": "hold" (keep the connection open after the last tag; default:
close), or "status": CODE (answer that status, no body).
"""
import asyncio
import collections
import http
import time

import websockets

import hls_dialect

COMMAND_PORT = 80
# The command channels' keep-alive pings, often enough that every test's
# player meets them.
PING_SECONDS = 0.2
FLV_PORT = 80
POLL_PREFIX = "/httpstreamcmd/"


def flv_bytes(path, not_flv=False):
    """The file's header and its tags: (header bytes, [(ts, tag bytes)])."""
    with open(path, "rb") as f:
        data = f.read()
    offset = int.from_bytes(data[5:9], "big")
    header = data[:offset + 4]
    if not_flv:
        header = b"XYZ" + header[3:]
    tags = []
    pos = offset + 4
    while pos + 11 <= len(data):
        size = int.from_bytes(data[pos + 1:pos + 4], "big")
        ts = int.from_bytes(data[pos + 4:pos + 7], "big") | (data[pos + 7] << 24)
        end = pos + 11 + size + 4
        if end > len(data):
            break
        tags.append((ts, data[pos:end]))
        pos = end
    return header, tags


class Arrivals:
    """The requests of each kind the CDN side has seen, for answers that
    wait for them."""

    def __init__(self):
        self.counts = collections.Counter()
        self.changed = asyncio.Event()

    def note(self, kind):
        self.counts[kind] += 1
        # Wakes those waiting now; later waits take the fresh event.
        self.changed.set()
        self.changed = asyncio.Event()

    async def wait(self, until):
        while any(self.counts[kind] < count for kind, count in until.items()):
            await self.changed.wait()


class Poller:
    """HTTP polling beside the WebSocket, answered from the same script."""

    def __init__(self, script, emit, websocket, arrivals):
        self.script = script
        self.emit = emit
        self.websocket = websocket
        self.arrivals = arrivals
        self.keepalive = list(script.get("keepalive", []))

    async def process_request(self, path, headers):
        if path.startswith(POLL_PREFIX):
            request = path[len(POLL_PREFIX):]
            kind = request.split("/")[0]
            self.emit(event="receive", kind=kind, text=request)
            action = self.action(kind, request)
            await self.arrivals.wait(action.get("until", {}))
            return http.HTTPStatus.OK, [("Content-Type", "text/plain")], action.get("frame", "").encode()
        if not self.websocket:
            return http.HTTPStatus.NOT_FOUND, [], b""
        return None

    def action(self, kind, request):
        if kind == "keepalive":
            return self.keepalive.pop(0) if self.keepalive else {}
        for action in self.script.get(kind, []):
            if ("frame" in action or "until" in action) and action.get("when", "") in request:
                return action
        return {}


class Turns:
    """Actions that each request of a kind takes in turn: every iteration
    gives the next list, an empty one once they are used up."""

    def __init__(self, turns):
        self.turns = [[hls_dialect.step_action(step) for step in turn] for turn in turns]

    def __iter__(self):
        return iter(self.turns.pop(0) if self.turns else [])


class FlvServer:
    def __init__(self, streams, emit):
        self.streams = streams
        self.emit = emit

    async def serve(self, reader, writer):
        try:
            head = await reader.readuntil(b"\r\n\r\n")
            path = head.decode("latin-1").split(" ")[1]
            self.emit(event="receive", kind="flv", text=path)
            stream = self.streams.get(path)
            if stream is None or "status" in stream:
                status = stream["status"] if stream else 404
                writer.write(b"HTTP/1.1 %d X\r\nContent-Length: 0\r\n\r\n" % status)
            else:
                await self.send(writer, stream)
            await writer.drain()
        except (asyncio.IncompleteReadError, ConnectionError, IndexError):
            pass
        finally:
            writer.close()

    async def send(self, writer, stream):
        header, tags = flv_bytes(stream["media"], stream.get("not_flv", False))
        fields = "Content-Type: video/x-flv\r\n"
        if stream.get("length"):
            fields += "Content-Length: %d\r\n" % (len(header) + sum(len(tag) for _, tag in tags))
        writer.write(("HTTP/1.1 200 OK\r\n%s\r\n" % fields).encode())
        chunk = stream.get("chunk", 0)
        burst_ms = stream.get("burst", 0) * 1000
        start = time.monotonic() - burst_ms / 1000.0
        await self.write(writer, header, chunk)
        for ts, tag in tags:
            delay = start + ts / 1000.0 - time.monotonic()
            if delay > 0:
                await asyncio.sleep(delay)
            await self.write(writer, tag, chunk)
        if stream.get("end") == "hold":
            await asyncio.Future()

    @staticmethod
    async def write(writer, data, chunk):
        step = chunk or len(data)
        for i in range(0, len(data), step):
            writer.write(data[i:i + step])
            await writer.drain()


async def serve(scenario, host, emit, channel):
    """Starts the command channel on host:80 and the HTTP-FLV server."""
    script = channel.script
    if "after_play" in scenario:
        script["play"] = [hls_dialect.step_action(step) for step in scenario["after_play"]]
    if "send_turns" in scenario:
        script["send"] = Turns(scenario["send_turns"])
    arrivals = Arrivals()

    def counted(**event):
        arrivals.note(event["kind"])
        emit(**event)

    poller = Poller(script, counted, scenario.get("websocket", True), arrivals)
    await websockets.serve(channel.serve, host, COMMAND_PORT, ping_interval=PING_SECONDS,
                           process_request=poller.process_request)
    if scenario.get("flv_host"):
        flv = FlvServer(scenario.get("flv", {}), counted)
        await asyncio.start_server(flv.serve, scenario["flv_host"], FLV_PORT, reuse_address=True)
