"""A TP peer over TCP, written from the PDU tables, for the TP tests.

  server SEED [RESPONSES]   listens on 127.0.0.1, prints its port, serves one
                            client: answers the connect request RESPONSES
                            times (default 1), echoes every data PDU,
                            answers round-trip probes ("rtt") and loss
                            probes ("loss probe", with the bytes it has
                            received) at once and uncut, so that their
                            round trips stay steady, ignores keep-alives;
                            a payload "bye:N" makes it send a disconnect
                            with reason N
  server-drop               reads the connect request, then closes
  server-silent             reads the connect request, answers nothing,
                            reports when the client closes
  client PORT ID SEED SIZE...
                            connects, sends the connect request with ID (hex),
                            sends one data PDU of each SIZE and checks the
                            echoes, then goes silent and reports what the
                            server sends until it closes
  client-mute PORT ID       connects, sends only the connect request (ID in
                            hex), reports until the server closes
  relay PORT                listens, prints its port, connects its one client
                            to 127.0.0.1:PORT and forwards both ways one byte
                            per segment; once the client sends the data PDU
                            "mute" it forwards nothing more, keeping both
                            connections open until one side closes

Everything it writes goes out cut at random points (inside headers too),
each piece a segment of its own. It prints one line per event.
"""
import hashlib
import random
import socket
import struct
import sys
import threading
import time

# Fixed length of each type, type byte included.
FIX = {0: 2, 1: 5, 2: 5, 3: 1, 4: 2, 5: 5, 6: 5, 7: 5, 8: 7, 9: 11, 10: 3,
       11: 7, 12: 9, 13: 9, 14: 8, 15: 12}


def conn_req(ident):
    return struct.pack("<BB", 0, len(ident)) + ident


def data_pdu(payload):
    if len(payload) <= 255:
        return struct.pack("<BB", 4, len(payload)) + payload
    return struct.pack("<BI", 5, len(payload)) + payload


def payload(size):
    return bytes((7 * j + size) & 0xFF for j in range(size))


def md5(data):
    return hashlib.md5(data).hexdigest()


class Peer:
    def __init__(self, sock, seed):
        self.sock = sock
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.rand = random.Random(seed)
        self.buf = b""
        self.received = 0

    def send(self, pdu):
        """Sends `pdu` in pieces: one cut inside the first bytes, more at random."""
        cuts = {self.rand.randint(1, min(len(pdu), 5))}
        cuts.update(self.rand.randint(1, len(pdu)) for _ in range(3))
        start = 0
        for cut in sorted(cuts) + [len(pdu)]:
            if cut > start:
                self.sock.sendall(pdu[start:cut])
                start = cut
                time.sleep(0.002)

    def read_exact(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError
            self.received += len(chunk)
            self.buf += chunk
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def read_pdu(self):
        """(type, fields, variable part) of the next PDU."""
        kind = self.read_exact(1)[0]
        if kind not in FIX:
            raise ValueError("unknown type %d" % kind)
        fixed = self.read_exact(FIX[kind] - 1)
        if kind == 0:
            return kind, (), self.read_exact(fixed[0])
        if kind in (1, 2):
            return kind, struct.unpack("<i", fixed), b""
        if kind == 4:
            return kind, (), self.read_exact(fixed[0])
        if kind == 5:
            return kind, (), self.read_exact(struct.unpack("<I", fixed)[0])
        if kind in (6, 7):
            return kind, struct.unpack("<I", fixed), b""
        if kind in (12, 13):
            return kind, struct.unpack("<II", fixed), b""
        return kind, (), b""


def serve(peer, responses):
    kind, _, ident = peer.read_pdu()
    print("req", kind, ident.hex(), flush=True)
    for _ in range(responses):
        peer.send(struct.pack("<Bi", 1, 0))
    while True:
        try:
            kind, fields, data = peer.read_pdu()
        except EOFError:
            print("eof", flush=True)
            return
        if kind == 3:
            continue
        if kind in (4, 5):
            print("data", kind, len(data), md5(data), flush=True)
            if data.startswith(b"bye:"):
                peer.send(struct.pack("<Bi", 2, int(data[4:])))
            else:
                peer.send(data_pdu(data))
        elif kind == 6:
            peer.sock.sendall(struct.pack("<BI", 7, fields[0]))
            print("rtt", flush=True)
        elif kind == 12:
            peer.sock.sendall(struct.pack("<BII", 13, fields[0], peer.received & 0xFFFFFFFF))
            print("loss probe", flush=True)
        elif kind == 2:
            print("disconnect", fields[0], flush=True)
        else:
            print("pdu", kind, flush=True)


def listen():
    srv = socket.socket()
    srv.bind(("127.0.0.1", 0))
    srv.listen(1)
    print(srv.getsockname()[1], flush=True)
    conn, _ = srv.accept()
    return conn


def report_until_closed(peer):
    """Prints every PDU until the server closes; answers nothing."""
    while True:
        try:
            kind, fields, _ = peer.read_pdu()
        except EOFError:
            print("eof", flush=True)
            return
        print("pdu", kind, *fields, flush=True)


def client(port, ident, seed, sizes):
    peer = Peer(socket.create_connection(("127.0.0.1", port)), seed)
    peer.send(conn_req(ident))
    kind, fields, _ = peer.read_pdu()
    print("resp", kind, *fields, flush=True)
    for size in sizes:
        sent = payload(size)
        peer.send(data_pdu(sent))
        kind = 3
        while kind == 3:
            kind, _, echoed = peer.read_pdu()
        print("echo", kind, size, "ok" if echoed == sent else "bad", flush=True)
    report_until_closed(peer)


MUTE = b"\x04\x04mute"


def relay(port):
    client = listen()
    server = socket.create_connection(("127.0.0.1", port))
    muted = threading.Event()

    def pump(src, dst, watch):
        tail = b""
        for sock in (src, dst):
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            while True:
                chunk = src.recv(65536)
                if not chunk:
                    break
                if watch:
                    if MUTE in tail + chunk:
                        muted.set()
                    tail = (tail + chunk)[-len(MUTE):]
                if muted.is_set():
                    continue
                for i in range(len(chunk)):
                    dst.sendall(chunk[i:i + 1])
                    time.sleep(0.0002)
        except OSError:
            pass
        # Muted, each side is left to notice the silence by itself.
        if not muted.is_set():
            try:
                dst.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    back = threading.Thread(target=pump, args=(server, client, False))
    back.start()
    pump(client, server, True)
    back.join()
    print("closed", flush=True)


def main(argv):
    if argv[0] == "server":
        serve(Peer(listen(), int(argv[1])), int(argv[2]) if len(argv) > 2 else 1)
    elif argv[0] == "server-drop":
        peer = Peer(listen(), 0)
        kind, _, ident = peer.read_pdu()
        print("req", kind, ident.hex(), flush=True)
        peer.sock.close()
    elif argv[0] == "server-silent":
        peer = Peer(listen(), 0)
        kind, _, ident = peer.read_pdu()
        print("req", kind, ident.hex(), flush=True)
        report_until_closed(peer)
    elif argv[0] == "relay":
        relay(int(argv[1]))
    elif argv[0] == "client":
        client(int(argv[1]), bytes.fromhex(argv[2]), int(argv[3]), [int(s) for s in argv[4:]])
    elif argv[0] == "client-mute":
        peer = Peer(socket.create_connection(("127.0.0.1", int(argv[1]))), 0)
        peer.send(conn_req(bytes.fromhex(argv[2])))
        report_until_closed(peer)


if __name__ == "__main__":
    main(sys.argv[1:])
