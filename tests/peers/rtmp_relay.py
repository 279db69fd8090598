"""Passes an RTMP connection of the service double byte for byte to another
server, as the service's session server hosts its speakers' application
beside the session's own: a speaker that joins through the session's server
then publishes to a real RTMP server (nginx) behind the double.

A connection of the double's "rtmp" list {"relay": "HOST:PORT"} is relayed
to HOST:PORT; it is reported as {"event": "receive", "kind": "rtmp-relay",
"text": "HOST:PORT"} when the server accepted it.
"""
import asyncio


async def _pump(reader, writer):
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            writer.write(data)
            await writer.drain()
    except ConnectionError:
        pass
    finally:
        writer.close()


async def relay(reader, writer, address, emit):
    host, port = address.rsplit(":", 1)
    server_reader, server_writer = await asyncio.open_connection(host, int(port))
    emit(event="receive", kind="rtmp-relay", text=address)
    await asyncio.gather(_pump(reader, server_writer), _pump(server_reader, writer))
