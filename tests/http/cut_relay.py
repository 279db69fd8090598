"""A TCP relay on loopback that cuts the first connection short: it
forwards every connection to the upstream port, but closes the first one
once CUT bytes of the response body (after the head) have gone through.

  cut_relay.py UPSTREAM_PORT CUT

Prints "port N" once it listens.
"""
import socket
import sys
import threading


def pump(source, sink, limit):
    """Copies source to sink; with a limit, stops after that many body bytes."""
    head = b""
    sent = 0
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            if limit is None:
                sink.sendall(data)
                continue
            if b"\r\n\r\n" not in head:
                head += data
                if b"\r\n\r\n" not in head:
                    sink.sendall(data)
                    continue
                body_start = len(data) - (len(head) - head.index(b"\r\n\r\n") - 4)
                sink.sendall(data[:body_start])
                data = data[body_start:]
            room = limit - sent
            sink.sendall(data[:room])
            sent += min(room, len(data))
            if sent >= limit:
                break
    except OSError:
        pass
    for end in (source, sink):
        try:
            end.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def main():
    upstream, cut = int(sys.argv[1]), int(sys.argv[2])
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print("port %d" % listener.getsockname()[1], flush=True)
    first = True
    while True:
        client, _ = listener.accept()
        server = socket.create_connection(("127.0.0.1", upstream))
        limit = cut if first else None
        first = False
        threading.Thread(target=pump, args=(client, server, None), daemon=True).start()
        threading.Thread(target=pump, args=(server, client, limit), daemon=True).start()


main()
