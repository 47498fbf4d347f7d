#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Turns a varnox trace into inputs of the command-family fuzz targets: TRACE OUT_DIR."""
import hashlib
import os
import re
import sys

# command code -> (family, place in that family's table in command_answer_fuzz.cpp)
TABLE = {
    0x37: (1, 0), 0x38: (1, 1), 0x39: (1, 2), 0x3A: (1, 3), 0x41: (1, 4),
    0x32: (2, 0), 0x54: (2, 1), 0x3C: (2, 2), 0x67: (2, 3),
    0x33: (3, 0), 0x5A: (3, 1), 0x68: (3, 2),
    0x66: (4, 0), 0x6D: (4, 1), 0x3D: (4, 2),
    0x3E: (5, 0), 0x42: (5, 1), 0x43: (5, 2), 0x7A: (5, 3), 0x44: (5, 4), 0x6C: (5, 6),
    0x64: (6, 0), 0x6A: (6, 1), 0x69: (6, 2), 0x45: (6, 3),
}


def hex_bytes(line):
    m = re.search(r" [<>] ((?:[0-9A-Fa-f]{2} ?)+)", line)
    return bytes.fromhex(m.group(1)) if m else b""


def main(trace, out):
    code = None
    written = 0
    for line in open(trace, encoding="utf-8", errors="replace"):
        data = hex_bytes(line)
        if " > " in line and len(data) >= 3 and data[0] == 0x1B:
            code = data[2]
        elif " < " in line and code in TABLE:
            at = data.find(b"OK")
            if at < 0 or at + 4 > len(data):
                continue
            length = data[at + 3]
            payload = data[at + 4:at + length]
            family, place = TABLE[code]
            blob = bytes([place]) + payload
            folder = os.path.join(out, str(family))
            os.makedirs(folder, exist_ok=True)
            name = hashlib.sha1(blob).hexdigest()[:16]
            with open(os.path.join(folder, name), "wb") as f:
                f.write(blob)
            written += 1
    print(f"{written} answers")
    return 0 if written else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
