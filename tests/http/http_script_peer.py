"""A scripted HTTP/1.1 peer for the client tests: it listens on one loopback
port per entry of its script, prints "port N" for each, then for every
request it reads (head, and body by Content-Length) prints "request N JSON"
with the port and the exact bytes, and answers with the next reply of that
port's script, in order.

  http_script_peer.py SCRIPT.json

SCRIPT is {"ports": [{"address": A, "port": P, "replies": [REPLY, ...]}, ...]}
(address 127.0.0.1 and port 0, a free one, unless given). A REPLY is a list
of steps:
  {"send": TEXT}    writes TEXT (the marker {port1} and so on become the
                    ports listened on, for redirects between them)
  {"pause": MS}     waits MS milliseconds
  {"await": NAME}   waits until the file NAME exists beside SCRIPT (the
                    test's mark that it has seen what came before)
  {"close": true}   closes the connection after the reply
A port whose replies ran out closes each new request's connection.
"""
import json
import os
import socket
import sys
import threading
import time

lock = threading.Lock()


def say(text):
    with lock:
        print(text, flush=True)


def read_request(conn, pending):
    while b"\r\n\r\n" not in pending:
        data = conn.recv(65536)
        if not data:
            return None, b""
        pending += data
    head, _, rest = pending.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(rest) < length:
        data = conn.recv(65536)
        if not data:
            break
        rest += data
    return head + b"\r\n\r\n" + rest[:length], rest[length:]


def serve(conn, index, replies, ports):
    pending = b""
    with conn:
        while True:
            request, pending = read_request(conn, pending)
            if request is None:
                return
            say("request %d %s" % (ports[index], json.dumps(request.decode("latin-1"))))
            with lock:
                reply = replies.pop(0) if replies else [{"close": True}]
            for step in reply:
                if "send" in step:
                    text = step["send"]
                    for i, port in enumerate(ports):
                        text = text.replace("{port%d}" % (i + 1), str(port))
                    conn.sendall(text.encode("latin-1"))
                if "pause" in step:
                    time.sleep(step["pause"] / 1000.0)
                if "await" in step:
                    mark = os.path.join(os.path.dirname(os.path.abspath(sys.argv[1])), step["await"])
                    while not os.path.exists(mark):
                        time.sleep(0.005)
                if step.get("close"):
                    return


def listen(index, listener, replies, ports):
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, index, replies, ports), daemon=True).start()


def main():
    with open(sys.argv[1]) as f:
        script = json.load(f)
    listeners = []
    for entry in script["ports"]:
        listener = socket.socket()
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((entry.get("address", "127.0.0.1"), entry.get("port", 0)))
        listener.listen(16)
        listeners.append(listener)
    ports = [listener.getsockname()[1] for listener in listeners]
    for index, listener in enumerate(listeners):
        say("port %d" % ports[index])
        threading.Thread(target=listen, args=(index, listener, script["ports"][index]["replies"], ports),
                         daemon=True).start()
    threading.Event().wait()


if __name__ == "__main__":
    main()
