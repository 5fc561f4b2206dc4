#!/usr/bin/env bash
# Times whole cleaver runs on a batch of generated models, with and without
# the BSP build. Usage: bench/batch.sh [build-dir] [count]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
count="${2:-1000}"
cleaver="$build/bin/cleaver"
[ -x "$cleaver" ] || { echo "no cleaver in $build/bin" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Typical model: two overlapping boxes, each face cut into 2 x 2 quads
# (48 quads, 52 points); the overlap makes the build cut polygons.
python3 - "$work" "$count" <<'PY'
import sys
work, count = sys.argv[1], int(sys.argv[2])
def box(ox, oy, oz, s, k, base):
    pts, polys = [], []
    index = {}
    def pt(p):
        if p not in index:
            index[p] = base + len(pts); pts.append(p)
        return index[p]
    # (axis, sign): outward quads, corners counter-clockwise seen from outside
    for axis in range(3):
        for sign in (-1, 1):
            u, v = [a for a in range(3) if a != axis]
            if sign < 0: u, v = v, u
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
for n in range(count):
    p1, q1 = box(0, 0, 0, 100, 2, 0)
    p2, q2 = box(37 + n % 5, 23, 11, 80, 2, len(p1))
    pts, polys = p1 + p2, q1 + q2
    with open(f"{work}/m{n:05d}.zym", "w") as f:
        f.write("ZYM 2\nTYPE 0\nLEVELS 1\nLEVEL 1\nPOINTS %d\n" % len(pts))
        for p in pts: f.write("\t%d %d %d\n" % p)
        f.write("POLYGONS %d\n" % len(polys))
        for q in polys: f.write("\t       0 4 %d %d %d %d\n" % tuple(q))
PY
mkdir "$work/a" "$work/b"
cp "$work"/m*.zym "$work/a/"
mv "$work"/m*.zym "$work/b/"

time_run() {
  local dir="$1"; shift
  local start end
  start=$(date +%s.%N)
  (cd "$dir" && "$cleaver" '*.zym' "$@" >/dev/null)
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }' 
}
t_nobsp=$(time_run "$work/a" -nobsp)
t_bsp=$(time_run "$work/b")
printf 'models: %d\n' "$count"
awk -v t="$t_nobsp" -v n="$count" 'BEGIN { printf "without BSP build: %.3f s (%.3f ms per model)\n", t, t * 1000 / n }'
awk -v t="$t_bsp" -v n="$count" 'BEGIN { printf "with BSP build:    %.3f s (%.3f ms per model)\n", t, t * 1000 / n }' 
