#!/usr/bin/env python3
"""Writes the two example texture pages beside this script.

bricks.pcx (64 x 64) holds four 32 x 32 tiles: a checker board, a gradient,
stripes and rings. atlas.pcx (128 x 128) holds the same tiles at other places
on a noisy background, with three texels of the rings changed, so that a
remap of panels.zym from the first page onto the second finds three tiles
exactly and the rings as a best match.
"""
import os
import struct

TILE = 32


def tile(kind, x, y):
    if kind == 0:  # checker board of 4-texel squares
        return 1 if (x // 4 + y // 4) % 2 else 2
    if kind == 1:  # gradient across
        return 32 + x
    if kind == 2:  # diagonal stripes
        return 64 + (x + y) // 4 % 4
    dx, dy = x - 15.5, y - 15.5  # rings
    return 96 + int((dx * dx + dy * dy) ** 0.5) % 8


def palette():
    colours = []
    for i in range(256):
        colours += [(i * 7) % 256, (i * 13 + 40) % 256, (255 - i * 3) % 256]
    return bytes([12] + colours)


def pcx(width, height, pixels):
    """An 8-bit, one-plane PCX: each row run-length encoded on its own."""
    header = bytearray(128)
    header[0:4] = bytes([10, 5, 1, 8])
    struct.pack_into("<hhhhhh", header, 4, 0, 0, width - 1, height - 1, 72, 72)
    header[65] = 1
    struct.pack_into("<hh", header, 66, width, 1)
    data = bytearray()
    for y in range(height):
        row = pixels[y * width:(y + 1) * width]
        x = 0
        while x < width:
            run = 1
            while x + run < width and run < 63 and row[x + run] == row[x]:
                run += 1
            if run > 1 or row[x] >= 0xC0:
                data += bytes([0xC0 | run, row[x]])
            else:
                data.append(row[x])
            x += run
    return bytes(header) + bytes(data) + palette()


def page(width, height, background, places):
    pixels = [background(x, y) for y in range(height) for x in range(width)]
    for kind, (px, py) in places.items():
        for y in range(TILE):
            for x in range(TILE):
                pixels[(py + y) * width + px + x] = tile(kind, x, y)
    return pixels


def noise(x, y):
    return 200 + (x * 73 + y * 151 + (x * y) % 17) % 56


here = os.path.dirname(os.path.abspath(__file__))
bricks = page(64, 64, lambda x, y: 0, {0: (0, 0), 1: (32, 0), 2: (0, 32), 3: (32, 32)})
atlas = page(128, 128, noise, {0: (64, 8), 1: (8, 64), 2: (72, 64), 3: (8, 8)})
for x, y in [(8 + 5, 8 + 5), (8 + 20, 8 + 9), (8 + 30, 8 + 2)]:  # the rings, slightly changed
    atlas[y * 128 + x] = 255
with open(os.path.join(here, "bricks.pcx"), "wb") as f:
    f.write(pcx(64, 64, bricks))
with open(os.path.join(here, "atlas.pcx"), "wb") as f:
    f.write(pcx(128, 128, atlas))
