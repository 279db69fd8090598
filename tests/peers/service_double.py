"""A double of the live service, for the library's tests: the command
channel of a session server, a WebSocket on /morvex_websocket.

    service_double.py --host H [--ws-port P] [--http-port P] [--scenario FILE]

It prints one JSON line per event on its standard output, first
{"event": "listening", "ws_port": P}, then {"event": "receive", "kind":
"open" | "play" | "send" | "other", "text": T} for each request and
{"event": "closed"} when a client goes. The scenario (JSON) scripts the
answers:

    {"command_channel": {"open": [ACTION...], "play": [...], "send": [...]}}

Each request of a kind runs that kind's actions in order; an action is
{"frame": TEXT} (one text message), {"frame": TEXT, "fragments": N} (the
same message in N fragments) or {"close": CODE} (close the link).

A "relay" member adds the HTTP a relay client speaks (see RelayHttp), and
the listening line then carries its "http_port" too.
"""
import argparse
import asyncio
import json
import os
import sys
from http import HTTPStatus

import websockets

COMMAND_PATH = "/morvex_websocket"


def emit(**event):
    print(json.dumps(event), flush=True)


def request_kind(text):
    for kind in ("open", "play", "send"):
        if text.startswith(kind + "/"):
            return kind
    return "other"


def fragments(text, count):
    size = max(1, -(-len(text) // max(1, count)))
    return [text[i:i + size] for i in range(0, len(text), size)]


class CommandChannel:
    def __init__(self, script):
        self.script = script

    async def serve(self, ws, path):
        if path.split("?")[0] != COMMAND_PATH:
            await ws.close(1008, "unknown path")
            return
        try:
            async for text in ws:
                kind = request_kind(text)
                emit(event="receive", kind=kind, text=text)
                for action in self.script.get(kind, []):
                    if not await self.run(ws, action):
                        return
        except websockets.ConnectionClosed:
            pass
        finally:
            emit(event="closed")

    @staticmethod
    async def run(ws, action):
        if "close" in action:
            await ws.close(action["close"])
            return False
        frame = action["frame"]
        count = action.get("fragments", 1)
        await ws.send(fragments(frame, count) if count > 1 else frame)
        return True


# ---- the relay client's HTTP: XML interface, load balancer, page server ----

class RelayHttp:
    """The service's HTTP as a relay client meets it:

        "relay": {"xmlapi": [ANSWER...], "svrping": [ANSWER...], "pages": DIR}

    A POST is the conference-information query, a GET of /albcmd/svrping the
    load balancer's ping, a GET under /pddata/ a file of DIR by its path
    below /pddata/ (404 when missing). Queries and pings take their answers
    in turn, the last one again once they run out; an ANSWER is {"status":
    N, "body": TEXT}, "{host}" in TEXT standing for this server's address.
    Each request is reported as a "receive" event of kind "xmlapi",
    "svrping" or "page", with the body or the path and query as its text.
    """

    def __init__(self, host, script):
        self.host = host
        self.script = script
        self.turns = {"xmlapi": 0, "svrping": 0}

    def answer(self, kind):
        answers = self.script.get(kind) or [{"status": 404, "body": ""}]
        turn = self.turns[kind]
        self.turns[kind] = turn + 1
        chosen = answers[min(turn, len(answers) - 1)]
        return chosen.get("status", 200), chosen.get("body", "").replace("{host}", self.host).encode()

    def page(self, target):
        name = target.split("?")[0][len("/pddata/"):]
        root = os.path.realpath(self.script.get("pages", "."))
        path = os.path.realpath(os.path.join(root, name))
        if not path.startswith(root + os.sep) or not os.path.isfile(path):
            return 404, b""
        with open(path, "rb") as f:
            return 200, f.read()

    def route(self, method, target, body):
        if method == "POST":
            emit(event="receive", kind="xmlapi", text=body.decode(errors="replace"))
            return self.answer("xmlapi")
        if target.startswith("/albcmd/svrping"):
            emit(event="receive", kind="svrping", text=target)
            return self.answer("svrping")
        if target.startswith("/pddata/"):
            emit(event="receive", kind="page", text=target)
            return self.page(target)
        emit(event="receive", kind="other", text=target)
        return 404, b""

    async def serve(self, reader, writer):
        try:
            while True:
                head = await reader.readuntil(b"\r\n\r\n")
                lines = head.decode("latin-1").split("\r\n")
                method, target = lines[0].split(" ")[:2]
                length = 0
                for line in lines[1:]:
                    name, _, value = line.partition(":")
                    if name.strip().lower() == "content-length":
                        length = int(value)
                body = await reader.readexactly(length) if length else b""
                status, payload = self.route(method, target, body)
                reply = "HTTP/1.1 %d %s\r\nContent-Type: text/xml\r\nContent-Length: %d\r\n\r\n" % (
                    status, HTTPStatus(status).phrase, len(payload))
                writer.write(reply.encode() + payload)
                await writer.drain()
        except (asyncio.IncompleteReadError, ConnectionError, ValueError):
            pass
        finally:
            writer.close()


async def start_relay_http(host, port, script):
    relay = RelayHttp(host, script)
    return await asyncio.start_server(relay.serve, host, port)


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
    channel = CommandChannel(scenario.get("command_channel", {}))
    async with websockets.serve(channel.serve, args.host, args.ws_port, ping_interval=None) as server:
        port = server.sockets[0].getsockname()[1]
        ports = {}
        if "relay" in scenario:
            relay = await start_relay_http(args.host, args.http_port, scenario["relay"])
            ports["http_port"] = relay.sockets[0].getsockname()[1]
        emit(event="listening", ws_port=port, **ports)
        await asyncio.Future()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
