"""A double of the live service, for the library's tests: the load
balancer ("albcmd/ping?") and the content server (document pages) over
HTTP, the command channel of a session server
(a WebSocket on /morvex_websocket) and the service's RTMP application
(port 1935 of the host, when the scenario has one) or the speakers' RTMP
application of speaker_rtmp.py (the scenario's "speaker_rtmp" member).
The HLS live player's frames are scripted by the "hls" member (hls_dialect.py).

    service_double.py --host H [--ws-port P] [--http-port P] [--scenario FILE]

It prints one JSON line per event on its standard output, each with the
time it happened ("at", microseconds of the monotonic clock), first
{"event": "listening", "ws_port": P, "http_port": Q}, then
{"event": "receive", "kind": K, "text": T} for each request: K is "open",
"play", "send" or "other" on the command channel with the frame's text,
"ping" with the load balancer's path and query, "page" with the path of
any other HTTP request, "rtmp-accept" for a new RTMP connection,
"rtmp-connect" with the tcUrl, "rtmp-command" with a command's name and
its text parameters, blank-separated ("play 1.flv"); {"event": "closed"}
when a command-channel client goes, {"event": "rtmp-closed"} when an RTMP
one does. The scenario's "cdn" member adds the CDN player's command
channel, HTTP-FLV stream and scripted metadata turns (cdn_dialect.py). The scenario (JSON) scripts
the answers:

    {"command_channel": {"open": [ACTION...], "play": [...], "send": [...]},
     "load_balancer": [ANSWER...],
     "pages": {PATH: [ANSWER...]},
     "rtmp": [CONNECTION...],
     "relay": {"xmlapi": [ANSWER...], "svrping": [ANSWER...], "pages": DIR},
     "http": {"/PATH": [ANSWER...]},
     "files": DIR}

Each command-channel request of a kind runs that kind's actions in order;
an action is {"frame": TEXT} (one text message), {"frame": TEXT,
"fragments": N} (the same message in N fragments), {"close": CODE}
(close the link) or {"recordfiles": ...} (HTTP-FLV segment announcements,
see flv_dialect.py); an action with {"when": TEXT} runs only for a request
whose text contains TEXT.

Each ping, and each request of a page's path (without its leading "/"),
takes the next ANSWER of its list, the last one for ever (an unknown path
gets 404): {"attributes": {NAME: VALUE...}} answers a PingResult element
with those attributes, {"body": TEXT} that text, {"status": CODE} an empty
answer with that status, {"portal": true} a "200 text/html" page of 576
bytes, what a hotel's or a train's Wi-Fi portal answers to any address;
"{host}" in a body stands for the double's host.
With "cut": N the answer announces its whole body but sends only the first
N bytes of it, then closes the connection; with "linger": "/PATH" too, it
closes only once a request to PATH has come (one never asked: a server
that stalls mid-body for good). With "short": N the answer announces N
bytes more than its body, sends the body, then closes the connection.
{"drop": true} closes the
connection without any answer. With "hold": "/PATH" the answer waits until
a request to PATH has come (one that came before counts), so a test
chooses when a request in flight ends. An answer with "until": "/PATH"
stands only until a request to PATH has come, one with "seconds": S only
for the double's first S seconds: afterwards the path is answered as if no
list named it (a file of "files" or "relay", else 404), so that a file
fails for a while and then comes; {"file": true} answers so at once.

{"moved": FORM} answers "302" with a Location that names the same file
below a folder "moved" ("rec/a.flv" moves to "moved/rec/a.flv"), as a
CDN's front does: FORM "whole" writes the whole address, "path" the path
("/moved/rec/a.flv"), "relative" a reference to the folder asked
("moved/a.flv", which is "rec/moved/a.flv"), "dotted" one that climbs out of
it ("../moved/rec/a.flv"). A request of a path with a "moved" folder in it
is answered with the file of "files" by the path without that folder.

The "files" member serves a recording the way a CDN does: a GET of a path
that no page list or endpoint names is the file of DIR by that path (kind
"page", 404 when missing); with "ranges": true as well, each such answer
is a ranged one, as below.

{"served": true} answers with the file of "files" by the request's path,
as a CDN that takes ranges does: "Accept-Ranges: bytes", and to a request
with "Range: bytes=N-" a 206 of the bytes from N with their Content-Range,
or from the file's end on a 416 with "Content-Range: bytes */LENGTH". With
"cut": N it sends only the first N bytes of that body. "from_zero": true
answers a ranged request with a 206 of the whole file from byte 0,
"from": N with a 206 of the bytes from N whatever the range asked,
"ignore_range": true with a 200 of the whole file. Any answer's
"headers": {NAME: VALUE} adds those headers. A request's Range is
reported with it ("range": "bytes=N-").

The "relay" member serves what a relay client asks: a POST is the
conference-information query (kind "xmlapi", the body as text), a GET of
albcmd/svrping the load balancer's ping (kind "svrping"), both answered in
turn from their lists; a GET under pddata/ that no page list names is a file
of DIR by its path below pddata/ (kind "page", 404 when missing).

The "http" member scripts any other endpoint of the service (chat history,
record files, reports): a request, whatever its method, to a PATH it names
(the query left out) takes that path's next ANSWER and is reported with
kind "http" and the text "METHOD TARGET\nBODY".

Each RTMP connection takes the next CONNECTION, the last one for ever:
{"close": true} closes it at once; otherwise the connect succeeds, then
{"join_result": N} sends "onJoinResult" N (no key: none), "media": FILE
plays the FLV's tags in real time after the play, and "after_play":
[STEP...] follows it: {"wait": SECONDS}, {"status": CODE} (an onStatus
on the stream), {"data": [ACTION, VALUE...]} (a data message; a value
{"ecma": [[NAME, VALUE]...]} is an ECMA array; reported as
{"event": "sent", "kind": "rtmp-data", "text": ACTION}), {"media": FILE}
(the FLV played in real time beside the steps that follow; with "burst":
true all of it at once), {"close": true}, or
{"invoke": ...} or {"await": ...} of live_commands.py (server commands
such as ems messages, sent once the player sent a given command; each
command the player sends is also reported there as "rtmp-invoke").
{"relay": "HOST:PORT"} passes the connection on to that server (rtmp_relay.py).
"""
import argparse
import asyncio
import json
import os
import sys
import time

import websockets

import cdn_dialect
import flv_dialect
import hls_dialect
import rtmp_relay
import speaker_rtmp

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "rtmp"))
import rtmp_peer  # noqa: E402  (the RTMP wire layer)
import live_commands  # noqa: E402  (uses the wire layer)

COMMAND_PATH = "/morvex_websocket"

# A captive portal's answer to any address, padded to its 576 bytes.
PORTAL_PAGE = (b'<!DOCTYPE html><html><head><meta charset="utf-8"><title>Guest Wi-Fi</title>'
               b'<meta name="viewport" content="width=device-width"></head><body>'
               b'<h1>Welcome aboard</h1><p>Accept the terms to use the network.<br>'
               b'<form method="post" action="/login"><input type="checkbox" name="terms"> I accept'
               b'<button>Connect</button></form></body></html>')
PORTAL_PAGE += b"<!--" + b"-" * (576 - len(PORTAL_PAGE) - 7) + b"-->"
RTMP_PORT = 1935


def emit(**event):
    # The monotonic clock's microseconds, the test's steady clock: an event
    # keeps its time however late the test reads its line.
    event["at"] = time.monotonic_ns() // 1000
    print(json.dumps(event), flush=True)


def range_start(asked):
    """Where "bytes=N-" asks the bytes from; None for no such range."""
    if not asked or not asked.startswith("bytes=") or not asked.endswith("-"):
        return None
    start = asked[len("bytes="):-1]
    return int(start) if start.isdigit() else None


MOVED = "moved"


def moved_location(form, path, host, port):
    """Where a {"moved": FORM} answer sends a request of path (no "/")."""
    name, query = (path.split("?", 1) + [""])[:2]
    query = "?" + query if query else ""
    folders = name.count("/")
    if form == "whole":
        return "http://%s:%d/%s/%s%s" % (host, port, MOVED, name, query)
    if form == "path":
        return "/%s/%s%s" % (MOVED, name, query)
    if form == "relative":
        return "%s/%s%s" % (MOVED, name.rsplit("/", 1)[-1], query)
    return "../" * folders + "%s/%s%s" % (MOVED, name, query)


def unmoved(path):
    """The path (no "/", no query) a moved file was asked by; None when
    path has no "moved" folder."""
    parts = path.split("?")[0].split("/")
    if MOVED not in parts[:-1]:
        return None
    parts.remove(MOVED)
    return "/".join(parts)


def request_kind(text):
    for kind in ("open", "play", "send"):
        if text.startswith(kind + "/"):
            return kind
    return "other"


def fragments(text, count):
    size = max(1, -(-len(text) // max(1, count)))
    return [text[i:i + size] for i in range(0, len(text), size)]


class CommandChannel:
    def __init__(self, script, arrival):
        self.script = script
        self.arrival = arrival

    async def serve(self, ws, path):
        if path.split("?")[0] != COMMAND_PATH:
            await ws.close(1008, "unknown path")
            return
        try:
            async for text in ws:
                kind = request_kind(text)
                emit(event="receive", kind=kind, text=text)
                for action in self.script.get(kind, []):
                    if action.get("when", "") not in text:
                        continue
                    if not await self.run(ws, action):
                        return
        except websockets.ConnectionClosed:
            pass
        finally:
            emit(event="closed")

    async def run(self, ws, action):
        if "close" in action:
            await ws.close(action["close"])
            return False
        if "recordfiles" in action:
            flv_dialect.start(ws, action["recordfiles"], self.arrival)
            return True
        frame = action["frame"]
        count = action.get("fragments", 1)
        await ws.send(fragments(frame, count) if count > 1 else frame)
        return True


class Answers:
    """A script of answers: each request takes the next, the last for ever."""

    def __init__(self, answers):
        self.answers = answers or [{"status": 404}]
        self.count = 0

    def next(self):
        answer = self.answers[min(self.count, len(self.answers) - 1)]
        self.count += 1
        return answer


class HttpService:
    """The load balancer, the content server (document pages) and the relay
    client's XML interface, on one keep-alive HTTP port."""

    def __init__(self, host, scenario):
        self.host = host
        self.ping = Answers(scenario.get("load_balancer"))
        self.pages = {path: Answers(answers) for path, answers in (scenario.get("pages") or {}).items()}
        relay = scenario.get("relay", {})
        self.xmlapi = Answers(relay.get("xmlapi"))
        self.svrping = Answers(relay.get("svrping"))
        self.page_dir = relay.get("pages")
        self.file_dir = scenario.get("files")
        self.ranges = bool(scenario.get("ranges"))
        self.endpoints = {path: Answers(answers) for path, answers in scenario.get("http", {}).items()}
        self.arrivals = {}
        self.started = time.monotonic()

    def arrival(self, path):
        """Set once a request to path (without its query) has come."""
        return self.arrivals.setdefault(path, asyncio.Event())

    def route(self, method, path, body):
        """The event's kind and text, and the answer (without its ranges)."""
        endpoint = self.endpoints.get("/" + path.split("?")[0])
        if endpoint:
            return "http", method + " /" + path + "\n" + body.decode("utf-8", "replace"), endpoint.next()
        if method == "POST":
            return "xmlapi", body.decode(errors="replace"), self.xmlapi.next()
        if self.file_dir and unmoved(path) is not None:
            return "page", path, self.page_file(self.file_dir, unmoved(path))
        if path.startswith("albcmd/ping?"):
            return "ping", path, self.ping.next()
        if path.startswith("albcmd/svrping"):
            return "svrping", path, self.svrping.next()
        if path in self.pages:
            answer = self.pages[path].next()
            if not self.lapsed(answer):
                return "page", path, answer
        if self.page_dir and path.startswith("pddata/"):
            return "page", path, self.page_file(self.page_dir, path.split("?")[0][len("pddata/"):])
        if self.file_dir:
            if self.ranges:
                return "page", path, {"served": True}
            return "page", path, self.page_file(self.file_dir, path.split("?")[0])
        return "page", path, {"status": 404}

    def served(self, path, answer, offset):
        """A "served" answer made whole: the file's bytes from where the
        request's range begins, as a CDN that takes ranges answers."""
        file = self.page_file(self.file_dir or "", path.split("?")[0]) if self.file_dir else {"status": 404}
        if "data" not in file:
            return file
        data = file["data"]
        headers = {"Accept-Ranges": "bytes"}
        headers.update(answer.get("headers", {}))
        made = {key: value for key, value in answer.items() if key not in ("served", "headers")}
        made["headers"] = headers
        if offset is None or answer.get("ignore_range"):
            made["data"] = data
        elif answer.get("from_zero") or "from" in answer:
            start = answer.get("from", 0)
            headers.setdefault("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))
            made.setdefault("status", 206)
            made["data"] = data[start:]
        elif offset >= len(data):
            headers.setdefault("Content-Range", "bytes */%d" % len(data))
            made.setdefault("status", 416)
            made["data"] = b""
        else:
            headers.setdefault("Content-Range", "bytes %d-%d/%d" % (offset, len(data) - 1, len(data)))
            made.setdefault("status", 206)
            made["data"] = data[offset:]
        return made

    def lapsed(self, answer):
        """Whether an answer that stands for a while no longer does."""
        if answer.get("file") or ("until" in answer and self.arrival(answer["until"]).is_set()):
            return True
        return "seconds" in answer and time.monotonic() - self.started >= answer["seconds"]

    @staticmethod
    def page_file(folder, name):
        root = os.path.realpath(folder)
        path = os.path.realpath(os.path.join(root, name))
        if not path.startswith(root + os.sep) or not os.path.isfile(path):
            return {"status": 404}
        with open(path, "rb") as f:
            return {"data": f.read()}

    def payload(self, answer):
        if "data" in answer:
            return answer["data"]
        if answer.get("portal"):
            return PORTAL_PAGE
        body = answer.get("body", "")
        if "attributes" in answer:
            attributes = " ".join('%s="%s"' % item for item in answer["attributes"].items())
            body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><PingResult %s/>" % attributes
        return body.replace("{host}", self.host).encode()

    async def serve(self, reader, writer):
        try:
            while True:
                head = await reader.readuntil(b"\r\n\r\n")
                lines = head.decode("latin-1").split("\r\n")
                method, target = lines[0].split(" ")[:2]
                length = 0
                asked = None
                for line in lines[1:]:
                    name, _, value = line.partition(":")
                    if name.strip().lower() == "content-length":
                        length = int(value)
                    elif name.strip().lower() == "range":
                        asked = value.strip()
                body = await reader.readexactly(length) if length else b""
                kind, text, answer = self.route(method, target.lstrip("/"), body)
                if answer.get("served"):
                    answer = self.served(target.lstrip("/"), answer, range_start(asked))
                if asked is None:
                    emit(event="receive", kind=kind, text=text)
                else:
                    emit(event="receive", kind=kind, text=text, range=asked)
                self.arrival(target.split("?")[0]).set()
                if "moved" in answer:
                    port = writer.get_extra_info("sockname")[1]
                    location = moved_location(answer["moved"], target.lstrip("/"), self.host, port)
                    answer = {"status": 302, "headers": {"Location": location}}
                if "hold" in answer:
                    await self.arrival(answer["hold"]).wait()
                if answer.get("drop"):
                    break
                data = self.payload(answer)
                cut = answer.get("cut")
                extra = "".join("%s: %s\r\n" % item for item in answer.get("headers", {}).items())
                kind = b"text/html" if answer.get("portal") else b"text/xml"
                length = len(data) + answer.get("short", 0)
                writer.write(b"HTTP/1.1 %d X\r\nContent-Type: %s\r\nContent-Length: %d\r\n%s\r\n"
                             % (answer.get("status", 200), kind, length, extra.encode()) + data[:cut])
                await writer.drain()
                if "short" in answer:
                    break
                if cut is not None:
                    if "linger" in answer:
                        await self.arrival(answer["linger"]).wait()
                    break
        except (asyncio.IncompleteReadError, ConnectionError, ValueError):
            pass
        finally:
            writer.close()


class RtmpApplication:
    def __init__(self, connections):
        self.connections = connections
        self.count = 0

    async def serve(self, reader, writer):
        script = self.connections[min(self.count, len(self.connections) - 1)]
        self.count += 1
        conn = rtmp_peer.Connection(reader, writer)
        emit(event="receive", kind="rtmp-accept", text="")
        try:
            if script.get("close"):
                return
            if "relay" in script:
                await rtmp_relay.relay(reader, writer, script["relay"], emit)
                return
            await conn.handshake()
            connect = await conn.read_command()
            emit(event="receive", kind="rtmp-connect", text=connect["params"][0].get("tcUrl", ""))
            conn.send_connect_success(connect["txid"])
            if "join_result" in script:
                conn.send_command("onJoinResult", 0, None, script["join_result"])
            await self.serve_commands(conn, script, live_commands.Commands())
        except (asyncio.IncompleteReadError, ConnectionError):
            pass
        finally:
            emit(event="rtmp-closed")
            writer.close()

    async def serve_commands(self, conn, script, commands):
        while True:
            cmd = await conn.read_command()
            words = [cmd["name"]] + [p for p in cmd["params"] if isinstance(p, str)]
            emit(event="receive", kind="rtmp-command", text=" ".join(words))
            commands.add(live_commands.report(cmd, emit))
            if cmd["name"] == "createStream":
                conn.send_command("_result", cmd["txid"], None, 1)
            elif cmd["name"] == "play":
                conn.send_status("NetStream.Play.Reset", stream=cmd["stream"])
                conn.send_status("NetStream.Play.Start", stream=cmd["stream"])
                await conn.writer.drain()
                asyncio.ensure_future(self.play(conn, cmd["stream"], script, commands))
            await conn.writer.drain()

    async def play(self, conn, stream, script, commands):
        try:
            if "media" in script:
                await self.send_media(conn, stream, script["media"])
            for step in script.get("after_play", []):
                if "wait" in step:
                    await asyncio.sleep(step["wait"])
                elif "status" in step:
                    conn.send_status(step["status"], stream=stream)
                elif "data" in step:
                    action, *values = step["data"]
                    values = [rtmp_peer.EcmaArray(v["ecma"]) if isinstance(v, dict) else v for v in values]
                    conn.write_message(18, rtmp_peer.data_message(action, *values), csid=5, stream=stream,
                                       timestamp=step.get("timestamp", 0))
                    emit(event="sent", kind="rtmp-data", text=action)
                elif "media" in step:
                    asyncio.ensure_future(self.send_media(conn, stream, step["media"], step.get("burst", False)))
                elif "await" in step:
                    await commands.take(step["await"])
                elif "invoke" in step:
                    conn.write_message(20, live_commands.command_message(step), csid=5)
                elif "close" in step:
                    conn.writer.close()
                    return
                await conn.writer.drain()
        except ConnectionError:
            pass

    @staticmethod
    async def send_media(conn, stream, path, burst=False):
        start = time.monotonic()
        try:
            for tag_type, ts, body in rtmp_peer.flv_tags(path):
                delay = start + ts / 1000.0 - time.monotonic()
                if delay > 0 and not burst:
                    await asyncio.sleep(delay)
                conn.write_message(tag_type, body, csid=6 if tag_type == 8 else 7, stream=stream, timestamp=ts)
                await conn.writer.drain()
        except ConnectionError:
            pass


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--ws-port", type=int, default=0)
    parser.add_argument("--http-port", type=int, default=0)
    parser.add_argument("--scenario")
    args = parser.parse_args()
    scenario = {}
    if args.scenario:
        with open(args.scenario) as f:
            scenario = json.load(f)
    hls_dialect.extend(scenario)
    service = HttpService(args.host, scenario)
    channel = CommandChannel(scenario.get("command_channel", {}), service.arrival)
    http = await asyncio.start_server(service.serve, args.host, args.http_port, reuse_address=True)
    if scenario.get("rtmp"):
        application = RtmpApplication(scenario["rtmp"])
        await asyncio.start_server(application.serve, args.host, RTMP_PORT, reuse_address=True)
    if scenario.get("speaker_rtmp"):
        await speaker_rtmp.serve(scenario["speaker_rtmp"], args.host, emit)
    if "cdn" in scenario:
        await cdn_dialect.serve(scenario["cdn"], args.host, emit, channel)
    async with websockets.serve(channel.serve, args.host, args.ws_port,
                                ping_interval=cdn_dialect.PING_SECONDS) as server:
        port = server.sockets[0].getsockname()[1]
        emit(event="listening", ws_port=port, http_port=http.sockets[0].getsockname()[1])
        await asyncio.Future()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
