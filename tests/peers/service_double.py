"""A double of the service, for the library's tests: the command channel
of a session server (a WebSocket on /morvex_websocket) and the service's
HTTP endpoints (chat history, record files, reports).

    service_double.py --host H [--ws-port P] [--http-port P] [--scenario FILE]

It prints one JSON line per event on its standard output, first
{"event": "listening", "ws_port": P, "http_port": P}, then {"event":
"receive", "kind": "open" | "play" | "send" | "other", "text": T} for each
command request, {"event": "closed"} when a client goes, and {"event":
"receive", "kind": "http", "text": "METHOD TARGET\nBODY"} for each HTTP
request. The scenario (JSON) scripts the answers:

    {"command_channel": {"open": [ACTION...], "play": [...], "send": [...]},
     "http": {"/path": [ANSWER...]}}

Each command request of a kind runs that kind's actions in order; an
action is {"frame": TEXT} (one text message), {"frame": TEXT, "fragments":
N} (the same message in N fragments) or {"close": CODE} (close the link).
HTTP requests to a path (the query left out) take that path's answers in
turn, the last one again when they run out; an answer is {"status": N,
"body": TEXT}. A path without answers gets 404.
"""
import argparse
import asyncio
import json
import sys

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


class HttpEndpoints:
    def __init__(self, script):
        self.script = script
        self.served = {}

    def answer(self, path):
        answers = self.script.get(path, [])
        if not answers:
            return 404, ""
        turn = self.served.get(path, 0)
        self.served[path] = turn + 1
        chosen = answers[min(turn, len(answers) - 1)]
        return chosen.get("status", 200), chosen.get("body", "")

    async def serve(self, reader, writer):
        try:
            while True:
                line = await reader.readline()
                if not line:
                    break
                method, target = line.decode("latin-1").split()[:2]
                length = 0
                while True:
                    header = (await reader.readline()).decode("latin-1").strip()
                    if not header:
                        break
                    name, _, value = header.partition(":")
                    if name.strip().lower() == "content-length":
                        length = int(value)
                body = (await reader.readexactly(length)).decode("utf-8", "replace") if length else ""
                emit(event="receive", kind="http", text=method + " " + target + "\n" + body)
                status, text = self.answer(target.split("?")[0])
                data = text.encode("utf-8")
                writer.write(b"HTTP/1.1 %d X\r\nContent-Type: text/xml\r\nContent-Length: %d\r\n\r\n"
                             % (status, len(data)) + data)
                await writer.drain()
        except (ConnectionError, asyncio.IncompleteReadError, ValueError):
            pass
        finally:
            writer.close()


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
    endpoints = HttpEndpoints(scenario.get("http", {}))
    http = await asyncio.start_server(endpoints.serve, args.host, args.http_port)
    async with websockets.serve(channel.serve, args.host, args.ws_port, ping_interval=None) as server:
        port = server.sockets[0].getsockname()[1]
        emit(event="listening", ws_port=port, http_port=http.sockets[0].getsockname()[1])
        await asyncio.Future()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
