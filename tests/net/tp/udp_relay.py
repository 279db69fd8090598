"""UDP peers for the TP-over-UDP tests and benchmark.

  relay PORT SEED DROP DUP DELAY
      listens on 127.0.0.1, prints its port, and relays between its one
      client and 127.0.0.1:PORT, both ways. Each datagram is dropped with
      DROP percent, sent twice with DUP percent and held back 5 to 50 ms
      with DELAY percent (so it overtakes nothing but is overtaken), drawn
      from a generator seeded with SEED. Runs until it is stopped.
  silent
      listens on 127.0.0.1, prints its port, answers nothing and prints
      "datagram MS TYPE" for each datagram: milliseconds since the first,
      and its first byte.
"""
import heapq
import random
import select
import socket
import sys
import time


def bind():
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
    sock.bind(("127.0.0.1", 0))
    print(sock.getsockname()[1], flush=True)
    return sock


def relay(port, seed, drop, dup, delay):
    rng = random.Random(seed)
    front = bind()
    back = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    back.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
    back.connect(("127.0.0.1", port))
    client = None
    held = []  # (due, order, socket, address, datagram)
    order = 0
    while True:
        timeout = max(0.0, held[0][0] - time.monotonic()) if held else None
        readable, _, _ = select.select([front, back], [], [], timeout)
        now = time.monotonic()
        for sock in readable:
            if sock is front:
                datagram, client = front.recvfrom(65536)
                out, to = back, None
            else:
                datagram = back.recv(65536)
                if client is None:
                    continue
                out, to = front, client
            if rng.random() * 100 < drop:
                continue
            copies = 2 if rng.random() * 100 < dup else 1
            due = now + rng.uniform(0.005, 0.05) if rng.random() * 100 < delay else now
            for _ in range(copies):
                heapq.heappush(held, (due, order, out, to, datagram))
                order += 1
        while held and held[0][0] <= time.monotonic():
            _, _, out, to, datagram = heapq.heappop(held)
            try:
                if to is None:
                    out.send(datagram)
                else:
                    out.sendto(datagram, to)
            except OSError:
                pass  # the session's end: what is left goes nowhere


def silent():
    sock = bind()
    first = None
    while True:
        datagram = sock.recv(65536)
        now = time.monotonic()
        first = now if first is None else first
        print("datagram %d %d" % ((now - first) * 1000, datagram[0]), flush=True)


def main():
    if sys.argv[1] == "relay":
        relay(int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6]))
    else:
        silent()


if __name__ == "__main__":
    main()
