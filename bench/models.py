#!/usr/bin/env python3
"""Generated model files for the whole-run benchmarks and output comparisons.

    models.py batch DIR COUNT      COUNT typical models m00000.zym ... in DIR
    models.py tree DIR FOLDERS COUNT
                                   COUNT typical models in each of FOLDERS
                                   folders DIR/f000 ... (an asset tree)
    models.py big FILE MEGABYTES   one textured model of about that size
    models.py soup FILE TRIANGLES  one level of random triangles (BSP limits)
    models.py million FILE         one level of 256 points and a million
                                   triangles (about 16 MB), for -n runs
    models.py mixed DIR            small models exercising textures, levels,
                                   connectors, the BSP limits and cuts of
                                   scattered polygons

Every file is the same on every run (fixed seeds).
"""
import os
import sys


def box(ox, oy, oz, s, k, base):
    pts, polys = [], []
    index = {}

    def pt(p):
        if p not in index:
            index[p] = base + len(pts)
            pts.append(p)
        return index[p]

    # (axis, sign): outward quads, corners counter-clockwise seen from outside
    for axis in range(3):
        for sign in (-1, 1):
            u, v = [a for a in range(3) if a != axis]
            if sign < 0:
                u, v = v, u
            for i in range(k):
                for j in range(k):
                    quad = []
                    for di, dj in ((0, 0), (1, 0), (1, 1), (0, 1)):
                        c = [0, 0, 0]
                        c[axis] = sign * s
                        c[u] = -s + 2 * s * (i + di) // k
                        c[v] = -s + 2 * s * (j + dj) // k
                        quad.append(pt((c[0] + ox, c[1] + oy, c[2] + oz)))
                    polys.append(quad)
    return pts, polys


def batch(work, count, first=0):
    # Typical model: two overlapping boxes, each face cut into 2 x 2 quads
    # (48 quads, 52 points); the overlap makes the build cut polygons.
    for n in range(first, first + count):
        p1, q1 = box(0, 0, 0, 100, 2, 0)
        p2, q2 = box(37 + n % 5, 23, 11, 80, 2, len(p1))
        pts, polys = p1 + p2, q1 + q2
        with open(os.path.join(work, "m%05d.zym" % n), "w") as f:
            f.write("ZYM 2\nTYPE 0\nLEVELS 1\nLEVEL 1\nPOINTS %d\n" % len(pts))
            for p in pts:
                f.write("\t%d %d %d\n" % p)
            f.write("POLYGONS %d\n" % len(polys))
            for q in polys:
                f.write("\t       0 4 %d %d %d %d\n" % tuple(q))


def tree(work, folders, count):
    for k in range(folders):
        folder = os.path.join(work, "f%03d" % k)
        os.makedirs(folder, exist_ok=True)
        batch(folder, count, k * count)


class Lcg:
    def __init__(self, seed):
        self.seed = seed

    def next(self, bound):
        self.seed = (self.seed * 1103515245 + 12345) & 0xFFFFFFFF
        return (self.seed >> 8) % bound


def big(path, megabytes):
    # Textured levels of 256 distinct points and about 1 MB each, triangles
    # and quads with texture coordinates.
    target = megabytes * 1024 * 1024
    level_bytes = 1024 * 1024
    levels = (target + level_bytes - 1) // level_bytes
    rnd = Lcg(12345)
    out = ["ZYM 2\nTYPE 200\nTEXTURE 0 page.pcx 256 256\nLEVELS %d\n" % levels]
    size = len(out[0])
    for level in range(1, levels + 1):
        level_end = size + min(level_bytes, target - min(target, size))
        head = ["LEVEL %d\nPOINTS 256\n" % level]
        for i in range(256):
            head.append("\t%d %d %d\n" % (i * 64 - 8192, rnd.next(8000) - 4000,
                                          rnd.next(8000) - 4000))
        head = "".join(head)
        size += len(head)
        polys = []
        used = 0
        while size + used + 64 < level_end:
            corners = 3 + rnd.next(2)
            line = "\t%8x %d" % (0x200, corners)
            line += "".join(" %d" % rnd.next(256) for _ in range(corners))
            line += "".join(" %d %d" % (rnd.next(256), rnd.next(256)) for _ in range(corners))
            line += "\n"
            polys.append(line)
            used += len(line)
        count_line = "POLYGONS %d\n" % len(polys)
        out += [head, count_line] + polys
        size += len(count_line) + used
    with open(path, "w") as f:
        f.write("".join(out))


def soup(path, triangles, seed=7, spread=1000, points=256):
    rnd = Lcg(seed)
    pts = [(rnd.next(2 * spread) - spread, rnd.next(2 * spread) - spread,
            rnd.next(2 * spread) - spread) for _ in range(points)]
    polys = []
    while len(polys) < triangles:
        a, b, c = rnd.next(points), rnd.next(points), rnd.next(points)
        if len({a, b, c}) == 3:
            polys.append((a, b, c))
    with open(path, "w") as f:
        f.write("ZYM 2\nTYPE 0\nLEVELS 1\nLEVEL 1\nPOINTS %d\n" % len(pts))
        for p in pts:
            f.write("\t%d %d %d\n" % p)
        f.write("POLYGONS %d\n" % len(polys))
        for q in polys:
            f.write("\t       0 3 %d %d %d\n" % q)


def million(path, triangles=1000000):
    # The most points a level can address and far more polygons than any
    # build takes, written tersely: what reading and writing cost per polygon.
    rnd = Lcg(13)
    out = ["ZYM 2\nTYPE 0\nLEVELS 1\nLEVEL 1\nPOINTS 256\n"]
    out += ["\t%d %d %d\n" % (i * 100 - 12800, rnd.next(20000) - 10000, rnd.next(20000) - 10000)
            for i in range(256)]
    out.append("POLYGONS %d\n" % triangles)
    for _ in range(triangles):
        a = rnd.next(256)
        b = (a + 1 + rnd.next(255)) % 256
        c = rnd.next(256)
        while c == a or c == b:
            c = (c + 1) % 256
        out.append("\t0 3 %d %d %d\n" % (a, b, c))
    with open(path, "w") as f:
        f.write("".join(out))


def textured_boxes(path, levels, seed):
    # Boxes with texture coordinates on every corner, one per level, and
    # connectors; the first level gets the tree.
    rnd = Lcg(seed)
    with open(path, "w") as f:
        f.write("ZYM 2\nTYPE 200\nTEXTURE 0 page%d.pcx 256 256\nLEVELS %d\n" % (seed, levels))
        for level in range(1, levels + 1):
            p1, q1 = box(0, 0, 0, 100 + rnd.next(50), 2, 0)
            p2, q2 = box(30 + rnd.next(40), 20 + rnd.next(20), rnd.next(30), 70, 2, len(p1))
            pts, polys = p1 + p2, q1 + q2
            f.write("LEVEL %d\nPOINTS %d\n" % (level, len(pts)))
            for p in pts:
                f.write("\t%d %d %d\n" % p)
            f.write("POLYGONS %d\n" % len(polys))
            for q in polys:
                uv = " ".join("%d %d" % (rnd.next(256), rnd.next(256)) for _ in q)
                f.write("\t%8x 4 %d %d %d %d %s\n" % ((0x200,) + tuple(q) + (uv,)))
            f.write("CONNECTORS 2\n\t%d %d %d\n\t-5 6 -7\n" % (rnd.next(100), rnd.next(100),
                                                             rnd.next(100)))


def scattered(path, seed):
    # Triangles and (mostly non-planar) quads among random points: tiny,
    # middling and far-apart coordinates, and flat slivers, so that the build
    # cuts, merges cut points, meets degenerate pieces and passes its limits.
    rnd = Lcg(seed)
    kind = seed % 6
    spread = [5, 20, 100, 1000, 30000, 50][kind]
    npts = 4 + rnd.next(57)
    if kind == 5:
        pts = [((rnd.next(7) - 3) * 10, (rnd.next(7) - 3) * 10, rnd.next(3) - 1)
               for _ in range(npts)]
    else:
        pts = [(rnd.next(2 * spread + 1) - spread, rnd.next(2 * spread + 1) - spread,
                rnd.next(2 * spread + 1) - spread) for _ in range(npts)]
    textured = rnd.next(2)
    polys = []
    for _ in range(1 + rnd.next(70)):
        k = 3 if rnd.next(10) < 6 else 4
        corners = []
        while len(corners) < k:
            c = rnd.next(npts)
            if c not in corners:
                corners.append(c)
        polys.append((corners, [rnd.next(256) for _ in range(2 * k)]))
    with open(path, "w") as f:
        f.write("ZYM 2\nTYPE %d\n" % (200 if textured else 0))
        if textured:
            f.write("TEXTURE 0 page.pcx 256 256\n")
        f.write("LEVELS 1\nLEVEL 1\nPOINTS %d\n" % npts)
        for p in pts:
            f.write("\t%d %d %d\n" % p)
        f.write("POLYGONS %d\n" % len(polys))
        for corners, uv in polys:
            line = "\t%8x %d %s" % (0x200 if textured else 0, len(corners),
                                    " ".join(map(str, corners)))
            if textured:
                line += " " + " ".join(map(str, uv))
            f.write(line + "\n")


def mixed(work):
    for seed in range(1, 21):
        textured_boxes(os.path.join(work, "tex%02d.zym" % seed), 1 + seed % 3, seed)
    # Past the polygon limit, the vertex limit (cuts) and the node limit.
    soup(os.path.join(work, "soup-polys.zym"), 300)
    soup(os.path.join(work, "soup-cuts.zym"), 120, seed=11)
    soup(os.path.join(work, "soup-small.zym"), 40, seed=3)
    soup(os.path.join(work, "soup-flat.zym"), 200, seed=5, spread=2000, points=200)
    soup(os.path.join(work, "soup-4000.zym"), 4000)
    for seed in range(300):
        scattered(os.path.join(work, "scattered%03d.zym" % seed), seed)


def main(argv):
    kind = argv[1] if len(argv) > 1 else ""
    if kind == "batch" and len(argv) == 4:
        batch(argv[2], int(argv[3]))
    elif kind == "tree" and len(argv) == 5:
        tree(argv[2], int(argv[3]), int(argv[4]))
    elif kind == "big" and len(argv) == 4:
        big(argv[2], int(argv[3]))
    elif kind == "soup" and len(argv) == 4:
        soup(argv[2], int(argv[3]))
    elif kind == "million" and len(argv) == 3:
        million(argv[2])
    elif kind == "mixed" and len(argv) == 3:
        mixed(argv[2])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
