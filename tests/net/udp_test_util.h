// Python3 UDP peers of the UDP tests, on 127.0.0.1.
#pragma once

#include <string>

// Echoes every datagram back to its sender, after printing its port.
const char* const kUdpEchoServer =
    "import socket\n"
    "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
    "s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)\n"
    "s.bind(('127.0.0.1', 0))\n"
    "print(s.getsockname()[1])\n"
    "while True:\n"
    "    d, a = s.recvfrom(65535)\n"
    "    s.sendto(d, a)\n";
