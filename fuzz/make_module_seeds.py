#!/usr/bin/env python3
"""Writes the module target's seeds: small four-channel modules with notes, the six effects the
player knows, a jump and a speed change. The first byte of each seed is the target's control
byte (rate, output routine, jump). The embedded module itself, behind a set of control bytes, is
seeded by fuzz/run.sh from the build, since the module is generated there and never committed."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def module(orders, patterns, samples):
    header = bytearray(1084)
    for n, (length, volume) in enumerate(samples, start=1):
        h = 20 + 30 * (n - 1)
        struct.pack_into(">H", header, h + 22, length // 2)
        header[h + 25] = volume
    header[950] = len(orders)
    header[951] = len(patterns)
    header[952:952 + len(orders)] = bytes(orders)
    header[1080:1084] = b"M.K."
    body = bytearray()
    for cells in patterns:
        p = bytearray(1024)
        for (row, channel, period, instrument, effect, parameter) in cells:
            c = 16 * row + 4 * channel
            p[c] = (instrument & 0xF0) | (period >> 8 & 0x0F)
            p[c + 1] = period & 0xFF
            p[c + 2] = (instrument & 0x0F) << 4 | effect
            p[c + 3] = parameter
        body += p
    data = b"".join(bytes((i * 37) & 0xFF for i in range(length)) for length, _ in samples)
    return bytes(header + body + data)


seeds = {
    "notes": (0x02, module([0, 1, 0], [
        [(0, 0, 428, 1, 0xF, 5), (0, 1, 214, 2, 0xA, 0x20), (4, 2, 113, 1, 0x1, 0x20), (8, 3, 856, 2, 0x2, 4)],
        [(0, 0, 0, 1, 0xC, 0x30), (2, 1, 300, 2, 0xA, 0x03), (63, 0, 0, 0, 0xB, 1)],
    ], [(64, 64), (200, 40)])),
    "jump": (0x31, module([1, 0], [
        [(0, 0, 4000, 1, 0xF, 0x20), (1, 1, 20, 1, 0x1, 0xFF), (3, 0, 0, 0, 0xB, 0xFF)],
        [(0, 2, 1700, 1, 0x2, 0xFF), (5, 3, 428, 31, 0xF, 0)],
    ], [(1000, 64)])),
}
os.makedirs(os.path.join(here, "corpus", "module"), exist_ok=True)
for name, (control, body) in seeds.items():
    with open(os.path.join(here, "corpus", "module", name), "wb") as f:
        f.write(bytes([control]) + body)
