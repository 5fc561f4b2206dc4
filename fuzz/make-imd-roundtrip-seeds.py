#!/usr/bin/env python3
"""Writes the larger seeds of the imd_roundtrip fuzz target into
fuzz/corpus/imd_roundtrip/: models of several levels on a texture page,
a few KB each, so that the fuzzer starts past the reader's first lines.

  castle.zym   three textured levels: two boxes through each other (one
               translucent, one two-sided), an eight-sided tower with
               untextured eight-cornered caps and a polygon with texture
               animation data, a rough sphere; three connectors
  walker.zym   the version 1 form: legs and a body, PlayStation-textured
               polygons among the textured ones
  shards.zym   two untextured levels of triangles and quads that cut each
               other

With the path of a cleaver program, also writes each of them with every
level as Cleaver builds it (castle-bsp.zym, ...): a BSP section in each
level and the polygons its splits made. Run:
  python3 fuzz/make-imd-roundtrip-seeds.py [build/bin/cleaver]"""
import math
import os
import random
import subprocess
import sys
import tempfile

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "imd_roundtrip")
rng = random.Random(19)


class Level:
    def __init__(self):
        self.points = []
        self.polys = []

    def point(self, x, y, z):
        self.points.append((int(x), int(y), int(z)))
        return len(self.points) - 1

    def poly(self, flags, corners, uv=None, anim=None):
        line = "%8x %d %s" % (flags, len(corners), " ".join(str(c) for c in corners))
        if anim:
            line += " " + " ".join(str(a) for a in anim)
        if uv:
            line += " " + " ".join("%d %d" % t for t in uv)
        self.polys.append(line)

    def box(self, flags, cx, cy, cz, sx, sy, sz, page=256):
        p = [self.point(cx + dx * sx, cy + dy * sy, cz + dz * sz)
             for dz in (-1, 1) for dy, dx in ((-1, -1), (-1, 1), (1, 1), (1, -1))]
        for face in ((0, 3, 2, 1), (4, 5, 6, 7), (0, 1, 5, 4), (3, 7, 6, 2), (0, 4, 7, 3), (1, 2, 6, 5)):
            self.poly(flags, [p[i] for i in face], tile(page) if flags & 0x8200 else None)

    def text(self, number):
        lines = ["LEVEL %d" % number, "POINTS %d" % len(self.points)]
        lines += ["\t%d %d %d" % p for p in self.points]
        lines += ["POLYGONS %d" % len(self.polys)] + ["\t" + p for p in self.polys]
        return "\n".join(lines) + "\n"


def tile(page):
    """Texture coordinates of a random rectangle on the page, corner by corner."""
    w, h = rng.randint(4, page // 4), rng.randint(4, page // 4)
    u, v = rng.randint(0, page - 1 - w), rng.randint(0, page - 1 - h)
    return [(u, v), (u + w, v), (u + w, v + h), (u, v + h)]


def model(header, levels, connectors=()):
    text = header + "LEVELS %d\n" % len(levels) + "".join(l.text(i + 1) for i, l in enumerate(levels))
    if connectors:
        text += "CONNECTORS %d\n" % len(connectors) + "".join("\t%d %d %d\n" % c for c in connectors)
    return text, (header, levels, connectors)


def built(cleaver, header, levels, connectors):
    """The model with every level as Cleaver builds it. Cleaver builds the
    first level's tree only, so each level goes through it as a model of its
    own and the built levels are put together again."""
    parts = []
    with tempfile.TemporaryDirectory() as scratch:
        for i, level in enumerate(levels):
            with open(os.path.join(scratch, "level%d.zym" % i), "w") as f:
                f.write(model(header, [level])[0])
        subprocess.run([cleaver, "*.zym"], cwd=scratch, check=True, stdout=subprocess.DEVNULL)
        for i in range(len(levels)):
            with open(os.path.join(scratch, "level%d.zym" % i)) as f:
                text = f.read()
            start = text.index("LEVEL 1\n")
            if i == 0:
                head = text[:text.index("LEVELS ")]
            parts.append("LEVEL %d\n" % (i + 1) + text[start + len("LEVEL 1\n"):])
    text = head + "LEVELS %d\n" % len(levels) + "".join(parts)
    if connectors:
        text += "CONNECTORS %d\n" % len(connectors) + "".join("\t%d %d %d\n" % c for c in connectors)
    return text


def castle():
    walls = Level()
    walls.box(0x200, 0, 0, 0, 120, 80, 60)
    walls.box(0xA00, 60, 40, 30, 80, 100, 90)  # translucent
    walls.box(0x2200, -90, -50, 20, 40, 40, 140)  # two-sided
    tower = Level()
    low = [tower.point(100 * math.cos(k * math.pi / 4), 100 * math.sin(k * math.pi / 4), 0) for k in range(8)]
    high = [tower.point(80 * math.cos(k * math.pi / 4), 80 * math.sin(k * math.pi / 4), 300) for k in range(8)]
    for k in range(8):
        j = (k + 1) % 8
        tower.poly(0x200, [low[k], low[j], high[j], high[k]], tile(256))
    tower.poly(0, list(reversed(low)))
    tower.poly(0, high)
    tower.poly(0x4200, [high[0], high[2], high[4]], [(0, 0), (32, 0), (32, 32)], anim=[4, 2, 32, 32])
    dome = Level()
    rings, segs, r = 6, 10, 150
    for j in range(rings + 1):
        for k in range(segs):
            t, f = math.pi * j / rings, 2 * math.pi * k / segs
            dome.point(r * math.sin(t) * math.cos(f), r * math.sin(t) * math.sin(f), 400 + r * math.cos(t))
    for j in range(rings):
        for k in range(segs):
            a, b = j * segs + k, j * segs + (k + 1) % segs
            dome.poly(0x200, [a, b, b + segs, a + segs], tile(256))
    return model("ZYM 2\nTYPE 200\nTEXTURE 0 castle.pcx 256 256\n", [walls, tower, dome],
                 [(0, 0, 550), (100, 0, 0), (-100, 0, 0)])


def walker():
    legs = Level()
    for x, y in ((-60, -60), (60, -60), (60, 60), (-60, 60)):
        legs.box(0x200, x, y, 50, 15, 15, 50, page=128)
    body = Level()
    body.box(0x8000, 0, 0, 140, 90, 90, 40, page=128)
    body.box(0x200, 0, 70, 190, 30, 30, 30, page=128)
    return model("IMD 1\nTYPE 200\nTEXTURE 0 walker.pcx 128 128\n", [legs, body], [(0, 0, 220), (0, 90, 140)])


def shards():
    levels = []
    for count in (14, 10):
        level = Level()
        for _ in range(count):
            corners = [level.point(*(rng.randint(-400, 400) for _ in range(3))) for _ in range(3)]
            if rng.random() < 0.3:
                # a quad: the parallelogram on the triangle's first two edges
                a, b, c = (level.points[i] for i in corners)
                corners.append(level.point(*((a[i] + c[i]) - b[i] for i in range(3))))
            level.poly(0, corners)
        levels.append(level)
    return model("ZYM 2\nTYPE 0\n", levels)


models = {"castle.zym": castle(), "walker.zym": walker(), "shards.zym": shards()}
for name, (text, parts) in models.items():
    with open(os.path.join(here, name), "w") as f:
        f.write(text)
    if len(sys.argv) > 1:
        with open(os.path.join(here, name[:-4] + "-bsp.zym"), "w") as f:
            f.write(built(os.path.abspath(sys.argv[1]), *parts))
