#!/usr/bin/env python3
"""Writes the seed images of the zympage_image fuzz target into
fuzz/corpus/zympage_image: small PNG, BMP and TGA files made byte by byte, and
a PNG cut off in its pixel data."""
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "zympage_image")


def png(width, height, rows, colour_type=2):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + bytes(r) for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def bmp24(width, height, pixels):
    stride = (width * 3 + 3) & ~3
    body = b""
    for y in reversed(range(height)):
        row = b"".join(bytes((b, g, r)) for (r, g, b) in pixels[y])
        body += row + b"\0" * (stride - len(row))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    return header + info + body


def tga(width, height, pixels):
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 24, 0x20)
    return header + b"".join(bytes((b, g, r)) for row in pixels for (r, g, b) in row)


def main():
    os.makedirs(HERE, exist_ok=True)
    four = [[(255, 0, 0), (0, 255, 0)], [(0, 0, 255), (255, 255, 255)]]
    seeds = {
        "quad.png": png(2, 2, [[c for p in row for c in p] for row in four]),
        "grey.png": png(3, 1, [[0, 128, 255]], colour_type=0),
        "quad.bmp": bmp24(2, 2, four),
        "quad.tga": tga(2, 2, four),
        "gradient.png": png(16, 16, [[c for x in range(16) for c in (x * 16, y * 16, (x ^ y) * 16)]
                                     for y in range(16)]),
    }
    seeds["cut.png"] = seeds["gradient.png"][:60]
    for name, data in seeds.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
