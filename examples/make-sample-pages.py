#!/usr/bin/env python3
"""Writes the texture pages the sample models name, beside this script.

page1.pcx (64 x 64, for triangle.zym): sixteen numbered squares, 1 to 16 in
reading order, on a checker of two blues. walls.pcx (128 x 128, for
wall-v1.zym): rows of bricks in a few reds, offset by half a brick, with grey
mortar. Tank.pcx and imported/crate.pcx (64 x 64, for the models that
tank.json and imported/crate.obj export): the scenes' own bitmaps, tank.bmp
and imported/crate.bmp, as pages. Each model's coordinates stay within its
page's size.

The images are drawn here as 24-bit BMP files in a scratch folder and made
into pages by zympage (of fewer than 256 colours, they keep every texel):
    python3 examples/make-sample-pages.py [ZYMPAGE]
ZYMPAGE defaults to build/bin/zympage.
"""
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# Digits 0-9 of three columns and five rows, a row a string.
DIGITS = [
    ["###", "#.#", "#.#", "#.#", "###"], [".#.", "##.", ".#.", ".#.", "###"],
    ["###", "..#", "###", "#..", "###"], ["###", "..#", "###", "..#", "###"],
    ["#.#", "#.#", "###", "..#", "..#"], ["###", "#..", "###", "..#", "###"],
    ["###", "#..", "###", "#.#", "###"], ["###", "..#", ".#.", ".#.", ".#."],
    ["###", "#.#", "###", "#.#", "###"], ["###", "#.#", "###", "..#", "###"],
]


def bmp(path, width, height, colour):
    """A 24-bit BMP of colour(x, y) -> (r, g, b), y down, rows stored bottom up."""
    stride = (width * 3 + 3) & ~3
    data = bytearray()
    for y in reversed(range(height)):
        row = bytearray()
        for x in range(width):
            r, g, b = colour(x, y)
            row += bytes([b, g, r])
        data += row + bytes(stride - len(row))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as out:
        out.write(header + info + data)


def numbers(x, y):
    """Sixteen 16 x 16 squares, each with its number in 2 x 2 texel strokes."""
    cell = 4 * (y // 16) + x // 16
    cx, cy = x % 16, y % 16
    text = str(cell + 1)
    left = (16 - (len(text) * 8 - 2)) // 2  # digits 6 wide, 2 apart
    col, row = cx - left, (cy - 3) // 2
    if 0 <= col < len(text) * 8 and col % 8 < 6 and 0 <= row < 5 and cy >= 3:
        if DIGITS[int(text[col // 8])][row][col % 8 // 2] == "#":
            return (255, 240, 120)
    return (40, 70, 160) if (x // 16 + y // 16) % 2 else (70, 120, 210)


def bricks(x, y):
    """Bricks 32 x 16 (mortar included), each row shifted half a brick."""
    course = y // 16
    shifted = x + (16 if course % 2 else 0)
    if y % 16 >= 14 or shifted % 32 >= 30:
        return (170, 165, 155)
    brick = (shifted // 32) * 7 + course * 13
    shade = [(150, 60, 45), (170, 75, 50), (135, 50, 40), (160, 85, 60)][brick % 4]
    # A darker lower edge gives each brick some depth.
    return tuple(c * 3 // 4 for c in shade) if y % 16 == 13 else shade


def main():
    zympage = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "bin", "zympage")
    with tempfile.TemporaryDirectory() as scratch:
        pages = [
            (os.path.join(scratch, "page1.bmp"), 64, 64, numbers, "page1.pcx"),
            (os.path.join(scratch, "walls.bmp"), 128, 128, bricks, "walls.pcx"),
        ]
        for image, width, height, colour, _ in pages:
            bmp(image, width, height, colour)
        pages.append((os.path.join(HERE, "tank.bmp"), 0, 0, None, "Tank.pcx"))
        crate = os.path.join("imported", "crate")
        pages.append((os.path.join(HERE, crate + ".bmp"), 0, 0, None, crate + ".pcx"))
        for image, _, _, _, page in pages:
            subprocess.run([zympage, image, os.path.join(HERE, page)], check=True, stdout=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
