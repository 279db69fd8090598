#!/usr/bin/env python3
"""Rewrites the H.264 PES payloads of a transport stream made by ffmpeg.

usage: rewrite_ts_video.py IN OUT MODE
  MODE noaud:  drops the access unit delimiters
  MODE short:  turns every start code (and zeros before it) into 00 00 01

Packets of other PIDs are copied unchanged; each rewritten PES packet takes
the place of the original and keeps its first packet's adaptation field.
"""
import re
import sys

PACKET = 188


def pid_of(packet):
    return ((packet[1] & 0x1F) << 8) | packet[2]


def payload_of(packet):
    control = (packet[3] >> 4) & 3
    start = 4
    if control & 2:
        start += 1 + packet[4]
    return packet[start:] if control & 1 else b""


def adaptation_of(packet):
    if (packet[3] >> 4) & 2:
        return packet[4:5 + packet[4]]
    return b""


def section_body(packet):
    payload = payload_of(packet)
    return payload[1 + payload[0]:]


def find_video_pid(packets):
    pmt_pid = None
    for packet in packets:
        if pid_of(packet) == 0 and packet[1] & 0x40:
            body = section_body(packet)
            pmt_pid = ((body[10] & 0x1F) << 8) | body[11]
        elif pmt_pid is not None and pid_of(packet) == pmt_pid and packet[1] & 0x40:
            body = section_body(packet)
            length = ((body[1] & 0x0F) << 8) | body[2]
            info = ((body[10] & 0x0F) << 8) | body[11]
            pos, end = 12 + info, 3 + length - 4
            while pos < end:
                stream_type = body[pos]
                pid = ((body[pos + 1] & 0x1F) << 8) | body[pos + 2]
                if stream_type == 0x1B:
                    return pid
                pos += 5 + (((body[pos + 3] & 0x0F) << 8) | body[pos + 4])
    raise SystemExit("no H.264 stream")


def rewrite_payload(data, mode):
    if mode == "short":
        return re.sub(rb"\x00{2,}\x01", b"\x00\x00\x01", data)
    # Drop every unit of type 9 up to the next start code.
    return re.sub(rb"\x00\x00\x00\x01\x09.*?(?=\x00\x00\x00\x01|\x00\x00\x01)", b"", data, flags=re.S)


def packetize(pid, pes, adaptation, counter):
    out = []
    first = True
    while pes:
        header = bytes([0x47, (0x40 if first else 0) | (pid >> 8), pid & 0xFF])
        field = adaptation if first else b""
        room = PACKET - 4 - len(field)
        if len(pes) < room:
            need = room - len(pes)
            if field:
                field = field + b"\xFF" * need
                field = bytes([len(field) - 1]) + field[1:]
            else:
                field = bytes([need - 1]) + (b"\x00" + b"\xFF" * (need - 2) if need > 1 else b"")
        control = 0x30 if field else 0x10
        chunk = pes[:PACKET - 4 - len(field)]
        pes = pes[len(chunk):]
        out.append(header + bytes([control | counter]) + field + chunk)
        counter = (counter + 1) & 0x0F
        first = False
    return out, counter


def main():
    src, dst, mode = sys.argv[1:4]
    data = open(src, "rb").read()
    packets = [data[i:i + PACKET] for i in range(0, len(data) - PACKET + 1, PACKET)]
    video = find_video_pid(packets)
    out, pes, adaptation, counter = [], None, b"", 0

    def flush():
        nonlocal counter
        if pes is None:
            return
        header_len = 9 + pes[8]
        body = rewrite_payload(pes[header_len:], mode)
        new = bytearray(pes[:header_len] + body)
        if new[4] or new[5]:
            length = len(new) - 6
            new[4], new[5] = length >> 8, length & 0xFF
        rewritten, counter = packetize(video, bytes(new), adaptation, counter)
        out.extend(rewritten)

    for packet in packets:
        if pid_of(packet) != video:
            out.append(packet)
            continue
        if packet[1] & 0x40:
            flush()
            pes, adaptation = payload_of(packet), adaptation_of(packet)
        elif pes is not None:
            pes += payload_of(packet)
    flush()
    open(dst, "wb").write(b"".join(out))


if __name__ == "__main__":
    main()
