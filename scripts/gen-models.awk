# Writes a batch of model files for comparing builds:
#   awk -v dir=DIR -v count=N [-v seed=S] -f scripts/gen-models.awk
# The same seed gives the same files. Kinds, in turn: triangle and quad
# soups whose planes cut each other (many splits), groups of boxes, rough
# spheres of slightly bent quads, and two-level models with connectors;
# about half are textured, some in the version 1 form.
function rnd(lo, hi) { return lo + int(rand() * (hi - lo + 1)) }
function point(x, y, z) { pts[npts++] = sprintf("\t%d %d %d", x, y, z); return npts - 1 }
function poly(n, a, b, c, d,   line, i, u0, v0, w, h) {
  line = sprintf("\t%8x %d %d %d %d", textured ? 512 : 0, n, a, b, c)
  if (n == 4) line = line " " d
  if (textured) {
    u0 = rnd(0, 191); v0 = rnd(0, 191); w = rnd(1, 63); h = rnd(1, 63)
    line = line sprintf(" %d %d %d %d %d %d", u0, v0, u0 + w, v0, u0 + w, v0 + h)
    if (n == 4) line = line sprintf(" %d %d", u0, v0 + h)
  }
  polys[npolys++] = line
}
function box(cx, cy, cz, sx, sy, sz,   p) {
  p = npts
  point(cx - sx, cy - sy, cz - sz); point(cx + sx, cy - sy, cz - sz)
  point(cx + sx, cy + sy, cz - sz); point(cx - sx, cy + sy, cz - sz)
  point(cx - sx, cy - sy, cz + sz); point(cx + sx, cy - sy, cz + sz)
  point(cx + sx, cy + sy, cz + sz); point(cx - sx, cy + sy, cz + sz)
  poly(4, p + 0, p + 3, p + 2, p + 1); poly(4, p + 4, p + 5, p + 6, p + 7)
  poly(4, p + 0, p + 1, p + 5, p + 4); poly(4, p + 3, p + 7, p + 6, p + 2)
  poly(4, p + 0, p + 4, p + 7, p + 3); poly(4, p + 1, p + 2, p + 6, p + 5)
}
function level(kind,   i, n, a, b, c, r, rings, segs, j, k, t, f) {
  npts = 0; npolys = 0
  if (kind == 0) { # soup of triangles and quads
    n = rnd(3, 14)
    for (i = 0; i < n; i++) {
      a = point(rnd(-500, 500), rnd(-500, 500), rnd(-500, 500))
      b = point(rnd(-500, 500), rnd(-500, 500), rnd(-500, 500))
      c = point(rnd(-500, 500), rnd(-500, 500), rnd(-500, 500))
      if (rand() < 0.3) poly(4, a, b, c, point(rnd(-500, 500), rnd(-500, 500), rnd(-500, 500)))
      else poly(3, a, b, c)
    }
  } else if (kind == 1) { # boxes that overlap
    n = rnd(1, 4)
    for (i = 0; i < n; i++)
      box(rnd(-300, 300), rnd(-300, 300), rnd(-300, 300), rnd(10, 200), rnd(10, 200), rnd(10, 200))
  } else { # rough sphere
    r = rnd(50, 2000); rings = rnd(2, 6); segs = rnd(3, 10)
    for (j = 0; j <= rings; j++)
      for (k = 0; k < segs; k++) {
        t = 3.14159265 * j / rings; f = 6.2831853 * k / segs
        point(int(r * sin(t) * cos(f)), int(r * cos(t)), int(r * sin(t) * sin(f)))
      }
    for (j = 0; j < rings; j++)
      for (k = 0; k < segs; k++)
        poly(4, j * segs + k, j * segs + (k + 1) % segs, (j + 1) * segs + (k + 1) % segs,
             (j + 1) * segs + k)
  }
  printf "LEVEL %d\nPOINTS %d\n", lev, npts > out
  for (i = 0; i < npts; i++) print pts[i] > out
  printf "POLYGONS %d\n", npolys > out
  for (i = 0; i < npolys; i++) print polys[i] > out
}
BEGIN {
  if (dir == "" || count == "") { print "usage: awk -v dir=DIR -v count=N -f gen-models.awk" > "/dev/stderr"; exit 2 }
  srand(seed == "" ? 13 : seed)
  for (m = 0; m < count; m++) {
    out = sprintf("%s/gen%03d.zym", dir, m)
    textured = rand() < 0.5
    kind = m % 4
    levels = kind == 3 ? 2 : 1
    if (textured && rand() < 0.3) printf "IMD 1\nTYPE 200\nTEXTURE 0 page%d.pcx 256 256\n", m % 5 > out
    else if (textured) printf "ZYM 2\nTYPE 200\nTEXTURE 0 page%d.pcx 256 256\n", m % 5 > out
    else printf "ZYM 2\nTYPE 0\n" > out
    printf "LEVELS %d\n", levels > out
    for (lev = 1; lev <= levels; lev++) level(kind == 3 ? (lev - 1) % 3 : kind)
    if (kind == 3 || rand() < 0.2) printf "CONNECTORS 2\n\t%d %d %d\n\t%d %d %d\n", rnd(-99, 99), rnd(-99, 99), rnd(-99, 99), rnd(-99, 99), rnd(-99, 99), rnd(-99, 99) > out
    close(out)
  }
}
