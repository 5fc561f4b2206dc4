#!/usr/bin/env python3
"""Writes the textured sample as a modelling tool would save it: a crate
(sign.obj, sign.mtl; Y-up, four-cornered faces, corners anticlockwise seen
from outside) whose sides show wood.png and whose front shows paint.png,
both PNG images written byte by byte here."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def png(name, width, height, pixel):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n"
                + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def wood(x, y):
    # Planks sixteen texels tall, a dark seam between them.
    if y % 16 == 15:
        return (70, 40, 20)
    shade = 150 + 20 * ((x // 8 + y // 16) % 2) - (y % 16)
    return (shade, int(shade * 0.62), int(shade * 0.3))


def paint(x, y):
    # A yellow board with a red cross.
    if abs(x - y) < 4 or abs(x + y - 31) < 4:
        return (200, 30, 30)
    return (230, 200, 40)


def main():
    png("wood.png", 64, 64, wood)
    png("paint.png", 32, 32, paint)
    with open(os.path.join(HERE, "sign.mtl"), "w") as f:
        f.write("newmtl Wood\nKd 1 1 1\nmap_Kd wood.png\n"
                "newmtl Paint\nKd 1 1 1\nmap_Kd paint.png\n")
    # A box from (-1, 0, -1) to (1, 2, 1) metres; the front faces +z.
    v = [(-1, 0, 1), (1, 0, 1), (1, 2, 1), (-1, 2, 1), (-1, 0, -1), (1, 0, -1), (1, 2, -1), (-1, 2, -1)]
    lines = ["# A crate with a painted front (make-textured.py writes it).", "mtllib sign.mtl", "o Sign"]
    lines += ["v %d %d %d" % p for p in v]
    lines += ["vt 0 0", "vt 1 0", "vt 1 1", "vt 0 1"]
    lines += ["usemtl Wood",
              "f 6/1 5/2 8/3 7/4",   # back
              "f 2/1 6/2 7/3 3/4",   # right
              "f 5/1 1/2 4/3 8/4",   # left
              "f 4/1 3/2 7/3 8/4",   # top
              "f 5/1 6/2 2/3 1/4",   # bottom
              "usemtl Paint",
              "f 1/1 2/2 3/3 4/4"]   # front
    with open(os.path.join(HERE, "sign.obj"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
