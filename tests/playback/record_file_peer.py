#!/usr/bin/env python3
"""Another process on a record file, through the same whole-file lock.

  record_file_peer.py write <file> <record>...  appends the records
  record_file_peer.py read <file>               prints the saved position and
                                                 each pending record in hex
"""
import fcntl
import os
import struct
import sys


def write(path, records):
    if not os.path.exists(path):
        with open(path, 'wb') as f:
            f.write(struct.pack('<I', 4))
    with open(path, 'ab') as f:
        fcntl.lockf(f, fcntl.LOCK_EX)
        for record in records:
            data = record.encode()
            f.write(struct.pack('<I', len(data)) + data)
        f.flush()
        fcntl.lockf(f, fcntl.LOCK_UN)


def read(path):
    with open(path, 'rb') as f:
        data = f.read()
    (pos,) = struct.unpack_from('<I', data)
    print(pos)
    while pos + 4 <= len(data):
        (length,) = struct.unpack_from('<I', data, pos)
        print(data[pos + 4:pos + 4 + length].hex())
        pos += 4 + length


if __name__ == '__main__':
    if sys.argv[1] == 'write':
        write(sys.argv[2], sys.argv[3:])
    else:
        read(sys.argv[2])
