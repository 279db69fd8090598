"""A double of the live service, for the library's tests: the command
channel of a session server, a WebSocket on /morvex_websocket.

    service_double.py --host H [--ws-port P] [--scenario FILE]

It prints one JSON line per event on its standard output, first
{"event": "listening", "ws_port": P}, then {"event": "receive", "kind":
"open" | "play" | "send" | "other", "text": T} for each request and
{"event": "closed"} when a client goes. The scenario (JSON) scripts the
answers:

    {"command_channel": {"open": [ACTION...], "play": [...], "send": [...]}}

Each request of a kind runs that kind's actions in order; an action is
{"frame": TEXT} (one text message), {"frame": TEXT, "fragments": N} (the
same message in N fragments) or {"close": CODE} (close the link).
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


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--ws-port", type=int, default=0)
    parser.add_argument("--scenario")
    args = parser.parse_args()
    scenario = {}
    if args.scenario:
        with open(args.scenario) as f:
            scenario = json.load(f)
    channel = CommandChannel(scenario.get("command_channel", {}))
    async with websockets.serve(channel.serve, args.host, args.ws_port, ping_interval=None) as server:
        port = server.sockets[0].getsockname()[1]
        emit(event="listening", ws_port=port)
        await asyncio.Future()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
