"""WebSocket servers for the client transport's tests, on a free loopback
port; each prints "port N" once it listens.

  ws_peer.py echo   python3-websockets echoing every message back as it came
  ws_peer.py ping   python3-websockets that first pings three times with a
                    payload, each waited for until its pong, then sends the
                    text "answered" and echoes like echo
  ws_peer.py client URL SIZE
                    python3-websockets as a client: sends one binary message of
                    SIZE bytes (byte j = j mod 251) and prints "echo N" with
                    the length of the answer, then closes
  ws_peer.py raw    one connection by hand: answers the upgrade with its 101
                    and a text frame "hello" in the same write, then prints
                    "frame OPCODE FIN LENGTH" for each frame it reads
                    (frames must come masked; none is answered), and
                    "closed" at the end
"""
import asyncio
import base64
import hashlib
import socket
import sys

from websockets.frames import Frame, Opcode
from websockets.server import serve
from websockets.streams import StreamReader

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
# Keep-alive pings (4 random bytes each) often enough that every test meets
# them; a pong without the ping's payload leaves it unanswered, and the
# server closes the link when the pong is late.
PING_SECONDS = 0.2


async def echo(websocket):
    async for message in websocket:
        await websocket.send(message)


async def ping_first(websocket):
    for i in range(3):
        await asyncio.wait_for(await websocket.ping(b"are you there %d" % i), 10)
    await websocket.send("answered")
    await echo(websocket)


async def run_server(handler):
    async with serve(handler, "127.0.0.1", 0, max_size=None, ping_interval=PING_SECONDS) as server:
        print("port %d" % server.sockets[0].getsockname()[1], flush=True)
        await asyncio.Future()


def run_raw():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print("port %d" % listener.getsockname()[1], flush=True)
    conn, _ = listener.accept()
    data = b""
    while b"\r\n\r\n" not in data:
        data += conn.recv(65536)
    head, _, rest = data.partition(b"\r\n\r\n")
    key = b""
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"sec-websocket-key":
            key = value.strip()
    accept = base64.b64encode(hashlib.sha1(key + GUID).digest())
    conn.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n" + Frame(Opcode.TEXT, b"hello").serialize(mask=False))
    reader = StreamReader()
    reader.feed_data(rest)
    while True:
        parser = Frame.parse(reader.read_exact, mask=True)
        while True:
            try:
                next(parser)
            except StopIteration as done:
                frame = done.value
                break
            data = conn.recv(65536)
            if not data:
                print("closed", flush=True)
                return
            reader.feed_data(data)
        print("frame %d %d %d" % (frame.opcode.value, frame.fin, len(frame.data)), flush=True)


async def run_client(url, size):
    from websockets.client import connect
    async with connect(url, max_size=None) as websocket:
        await websocket.send(bytes(j % 251 for j in range(size)))
        answer = await websocket.recv()
        print("echo %d" % len(answer), flush=True)


if sys.argv[1] == "echo":
    asyncio.run(run_server(echo))
elif sys.argv[1] == "ping":
    asyncio.run(run_server(ping_first))
elif sys.argv[1] == "client":
    asyncio.run(run_client(sys.argv[2], int(sys.argv[3])))
else:
    run_raw()
