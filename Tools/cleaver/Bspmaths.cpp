#include "Bspmaths.h"

#include <cassert>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Debug.h"
#include "Mem.h"
#include "Ptrlist.h"
#include "vertex.h"

int VerboseMode = 0;
int WarningsMode = 0;

// A point is in the plane when its distance lies strictly inside
// (-PLANE_TOLERANCE, PLANE_TOLERANCE); an edge is parallel likewise.
static const double PLANE_TOLERANCE = 0.000012;
static const double UPPER_FRACTION = 0.999988;

void VecNormalise(Vector3d *v) {
    if (v->x == 0 && v->y == 0 && v->z == 0) return;
    double len = sqrt(v->z * v->z + v->y * v->y + v->x * v->x);
    v->x /= len;
    v->y /= len;
    v->z /= len;
}

void VecCross(Vector3d *result, const Vector3d *A, const Vector3d *B) {
    Vector3d r;
    r.x = A->y * B->z - A->z * B->y;
    r.y = A->z * B->x - A->x * B->z;
    r.z = A->x * B->y - A->y * B->x;
    *result = r;
}

double VecDot(double *out, const Vector3d *A, const Vector3d *B) {
    *out = A->y * B->y + A->z * B->z + A->x * B->x;
    return *out;
}

double PlaneDistance(const BspPlane *plane, const Vector3d *point) {
    return plane->a * point->x + plane->b * point->y + plane->c * point->z + plane->d;
}

static Vector3d *Corner(ImdPoly *poly, int i) { return GetVertex(poly->pindex[i]); }

void GetTriangleNormal(ImdPoly *poly, Vector3d *result) {
    BSP_CHECK_BLOCK(poly, sizeof(ImdPoly), "GetTriangleNormal: invalid triangle\n");
    const Vector3d *p0 = Corner(poly, 0), *p1 = Corner(poly, 1), *p2 = Corner(poly, 2);
    Vector3d A = {p0->x - p1->x, p0->y - p1->y, p0->z - p1->z};
    Vector3d B = {p0->x - p2->x, p0->y - p2->y, p0->z - p2->z};
    VecCross(result, &A, &B);
}

static double SquaredDistance(const Vector3d *p, const Vector3d *q) {
    double x = p->x - q->x, y = p->y - q->y, z = p->z - q->z;
    return x * x + y * y + z * z;
}

// Whether the first three corners lie on one line within the plane
// tolerance: the triangle's height over its longest side, |normal| / longest,
// is below it. A cut point is not exact, so a piece made of two corners and
// the cut between them has a tiny normal pointing anywhere; it must get the
// zero plane like exactly collinear corners do.
static int OnOneLine(ImdPoly *poly, const Vector3d *normal) {
    const Vector3d *p0 = Corner(poly, 0), *p1 = Corner(poly, 1), *p2 = Corner(poly, 2);
    // The square root is monotonic and correctly rounded: the root of the
    // longest square is the longest of the roots.
    double longest = SquaredDistance(p0, p1);
    double side = SquaredDistance(p0, p2);
    if (side > longest) longest = side;
    side = SquaredDistance(p1, p2);
    if (side > longest) longest = side;
    longest = sqrt(longest);
    double length = sqrt(normal->x * normal->x + normal->y * normal->y + normal->z * normal->z);
    return length < PLANE_TOLERANCE * longest;
}

void GetPlane(ImdPoly *poly, BspPlane *plane) {
    BSP_CHECK_BLOCK(plane, sizeof(BspPlane), "GetPlane: invalid plane\n");
    Vector3d n;
    GetTriangleNormal(poly, &n);
    if (OnOneLine(poly, &n)) n.x = n.y = n.z = 0;
    VecNormalise(&n);
    plane->a = n.x;
    plane->b = n.y;
    plane->c = n.z;
    const Vector3d *p0 = Corner(poly, 0);
    plane->d = -(p0->x * plane->a + (p0->y * plane->b + p0->z * plane->c));
    plane->point = *p0;
    if (VerboseMode) {
        BspSay("plane created :\n");
        dumppoly(poly);
        DumpPlane(plane);
    }
    // The fourth corner is classified whatever the switches say (its plane
    // check reports like any other); only the warning depends on them.
    double dist;
    if (poly->npnts == 4 && IsPointOnPlane(plane, Corner(poly, 3), &dist) != IN_PLANE &&
        (VerboseMode || WarningsMode)) {
        BspSay("WARNING- NON-COPLANAR QUAD!:");
        for (int i = 0; i < 4; i++) {
            double d = PlaneDistance(plane, Corner(poly, i));
            if (d != 0) BspSay("Dist to point %d = %f ", i, d);
        }
        dumppoly(poly);
    }
}

// The classification itself, without the check of the plane record.
static inline __attribute__((always_inline)) int PointSide(const BspPlane *plane, const Vector3d *point, double *dist) {
    Vector3d n = {plane->a, plane->b, plane->c};
    Vector3d rel = {point->x - plane->point.x, point->y - plane->point.y,
                    point->z - plane->point.z};
    VecDot(dist, &rel, &n);
    // IN_PLANE inside the tolerance, else OPPOSITE_SIDE below 0 and SAME_SIDE
    // otherwise, worked out without branches: the sides of neighbouring
    // corners follow no pattern a branch predictor could learn.
    int in = (-PLANE_TOLERANCE < *dist) & (*dist < PLANE_TOLERANCE);
    int below = *dist < 0;
    int off = !in;
    return in * IN_PLANE + (off & !below) * SAME_SIDE + (off & below) * OPPOSITE_SIDE;
}

int IsPointOnPlane(BspPlane *plane, const Vector3d *point, double *dist) {
    BSP_CHECK_BLOCK(plane, sizeof(BspPlane), "IsPointOnPlane: invalid plane\n");
    return PointSide(plane, point, dist);
}

// The triangle variant's answer for its corners' sides.
static int TriFromSides(const int *s) {
    if (s[0] == s[1] && s[1] == s[2]) return s[0];
    // Corners in the plane do not count; the others must agree.
    int side = IN_PLANE;
    for (int i = 0; i < 3; i++) {
        if (s[i] == IN_PLANE) continue;
        if (side == IN_PLANE)
            side = s[i];
        else if (side != s[i])
            return SPLIT_BY_PLANE;
    }
    return side;
}

// The quad variant's answer for its corners' sides.
static int QuadFromSides(const int *s) {
    if (s[0] == s[1] && s[1] == s[2] && s[2] == s[3]) return s[0];
    int count[3] = {0, 0, 0};
    for (int i = 0; i < 4; i++) count[s[i]]++;
    // Three corners in the plane count as coplanar.
    if (count[IN_PLANE] == 3) return IN_PLANE;
    if (count[IN_PLANE] == 0) return SPLIT_BY_PLANE;
    int off = 4 - count[IN_PLANE];
    if (count[SAME_SIDE] == off) return SAME_SIDE;
    if (count[OPPOSITE_SIDE] == off) return OPPOSITE_SIDE;
    return SPLIT_BY_PLANE;
}

int IsTriOnPlane(ImdPoly *poly, BspPlane *plane) {
    BSP_CHECK_BLOCK(plane, sizeof(BspPlane), "IsTriOnPlane: invalid plane\n");
    int s[3];
    double dist;
    for (int i = 0; i < 3; i++) s[i] = IsPointOnPlane(plane, Corner(poly, i), &dist);
    return TriFromSides(s);
}

int IsQuadOnPlane(ImdPoly *poly, BspPlane *plane) {
    BSP_CHECK_BLOCK(plane, sizeof(BspPlane), "IsTriOnPlane: invalid plane\n");
    int s[4];
    double dist;
    for (int i = 0; i < 4; i++) s[i] = IsPointOnPlane(plane, Corner(poly, i), &dist);
    return QuadFromSides(s);
}

// The plane check of the split test, one position for both of its forms.
static inline void CheckSplitPlane(BspPlane *plane) {
    BSP_CHECK_BLOCK(plane, sizeof(BspPlane), "IsTriOnPlane: invalid plane\n");
}

int IsPolySplitByPlane(ImdPoly *poly, BspPlane *plane) {
    CheckSplitPlane(plane);
    // Both variants split exactly the polygons with corners on both sides.
    int corners = poly->npnts == 3 ? 3 : 4, seen = 0;
    double dist;
    for (int i = 0; i < corners; i++) {
        seen |= 1 << PointSide(plane, Corner(poly, i), &dist);
        if ((seen & (1 << SAME_SIDE)) && (seen & (1 << OPPOSITE_SIDE))) return 1;
    }
    return 0;
}

// The side bit (1 << side) of point v, classified on its first use.
static inline int SideBit(uint8_t *bits, int v, const BspPlane *plane) {
    int bit = bits[v];
    if (!bit) {
        double dist;
        bit = bits[v] = (uint8_t)(1 << PointSide(plane, GetVertex(v), &dist));
    }
    return bit;
}

int CountPolysSplitByPlane(const PtrList *list, BspPlane *plane, int limit, uint8_t *sides) {
    if (limit <= 0 || !list->head) return 0;
    // The plane record is the same throughout: checked once.
    CheckSplitPlane(plane);
    uint8_t local[256];
    uint8_t *bits = sides;
    if (!bits) {
        memset(local, 0, sizeof local);
        bits = local;
    }
    const int both = (1 << SAME_SIDE) | (1 << OPPOSITE_SIDE);
    int count = 0;
    for (const PtrListNode *n = list->head; n && count < limit; n = n->next) {
        const ImdPoly *poly = (const ImdPoly *)n->item;
        const uint8_t *p = poly->pindex;
        int seen = SideBit(bits, p[0], plane) | SideBit(bits, p[1], plane) |
                   SideBit(bits, p[2], plane);
        if (poly->npnts != 3) seen |= SideBit(bits, p[3], plane);
        count += (seen & both) == both;
    }
    return count;
}

int CountCornersSplitByPlane(const uint8_t (*corners)[4], int count, BspPlane *plane, int limit,
                             uint8_t *sides) {
    if (limit <= 0 || count <= 0) return 0;
    CheckSplitPlane(plane);
    const int both = (1 << SAME_SIDE) | (1 << OPPOSITE_SIDE);
    int split = 0;
    for (int i = 0; i < count && split < limit; i++) {
        const uint8_t *q = corners[i];
        int seen = SideBit(sides, q[0], plane) | SideBit(sides, q[1], plane) |
                   SideBit(sides, q[2], plane) | SideBit(sides, q[3], plane);
        split += (seen & both) == both;
    }
    return split;
}

int PlanesClassifyAlike(const BspPlane *p, const BspPlane *q) {
    // Equal non-zero doubles are equal bit for bit; the sign of a zero
    // component does not matter, as its terms are zeros either way.
    if (!(p->a == q->a && p->b == q->b && p->c == q->c)) return 0;
    return (p->a == 0 || p->point.x == q->point.x) && (p->b == 0 || p->point.y == q->point.y) &&
           (p->c == 0 || p->point.z == q->point.z);
}

int ClassifyPolyBySides(ImdPoly *poly, BspPlane *plane, uint8_t *sides) {
    CheckSplitPlane(plane);
    const uint8_t *p = poly->pindex;
    int quad = poly->npnts != 3;
    int b0 = SideBit(sides, p[0], plane), b1 = SideBit(sides, p[1], plane);
    int b2 = SideBit(sides, p[2], plane), b3 = quad ? SideBit(sides, p[3], plane) : b0;
    int seen = b0 | b1 | b2 | b3;
    // The variants' rules on the marks: corners all on one side give that
    // side; a quad with three corners in the plane is in it; corners on both
    // sides split; otherwise the side of the corners off the plane.
    const int in = 1 << IN_PLANE, same = 1 << SAME_SIDE, oppo = 1 << OPPOSITE_SIDE;
    if (seen == in) return IN_PLANE;
    if (seen == same) return SAME_SIDE;
    if (seen == oppo) return OPPOSITE_SIDE;
    if (quad && (b0 == in) + (b1 == in) + (b2 == in) + (b3 == in) == 3) return IN_PLANE;
    if ((seen & (same | oppo)) == (same | oppo)) return SPLIT_BY_PLANE;
    return seen & same ? SAME_SIDE : OPPOSITE_SIDE;
}

// The intersection itself, with its trace printed when trace is set.
static int Intersect(const BspPlane *plane, const LinePoint *P1, const LinePoint *P2,
                     LinePoint *out, int trace) {
    if (trace) {
        BspSay("LPI:\nP1 x=%f y=%f z=%f\n", P1->x, P1->y, P1->z);
        BspSay("P2 x=%f y=%f z=%f\n", P2->x, P2->y, P2->z);
        BspSay("Plane a=%f b=%f c=%f d=%f\n", plane->a, plane->b, plane->c, plane->d);
    }
    Vector3d D = {P2->x - P1->x, P2->y - P1->y, P2->z - P1->z};
    double du = P2->u - P1->u, dv = P2->v - P1->v;
    if (trace) BspSay("Vector between the two points on the line : x=%f y=%f z=%f\n", D.x, D.y, D.z);
    Vector3d n = {plane->a, plane->b, plane->c};
    Vector3d p1 = {P1->x, P1->y, P1->z};
    double nDotD, nDotP1;
    VecDot(&nDotD, &n, &D);
    VecDot(&nDotP1, &n, &p1);
    if (trace) {
        BspSay("PlaneNormal: x=%f y=%f z=%f\n", plane->a, plane->b, plane->c);
        BspSay("P1 Vector  : x=%f y=%f z=%f\n", P1->x, P1->y, P1->z);
    }
    if (-PLANE_TOLERANCE < nDotD && nDotD < PLANE_TOLERANCE) {
        if (trace)
            BspSay("Dot Product between normal of plane and vector between two points is "
                   "%f\nHence this line is parralel to the plane\n",
                   nDotD);
        return IN_PLANE;
    }
    if (trace) BspSay("nDotP1=%f nDotd=%f\t\n", nDotP1, nDotD);
    double t = (-plane->d - nDotP1) / nDotD;
    out->x = P1->x + t * D.x;
    out->y = P1->y + t * D.y;
    out->z = P1->z + t * D.z;
    out->u = P1->u + t * du;
    out->v = P1->v + t * dv;
    if (trace) BspSay("fraction from start of line to end =%f\n", t);
    if ((out->x == P1->x && out->y == P1->y && out->z == P1->z) ||
        (out->x == P2->x && out->y == P2->y && out->z == P2->z))
        return INTERSECTION_OUTSIDE_LINE_SEGMENT;
    if (PLANE_TOLERANCE < t && t < UPPER_FRACTION) return INTERSECTION_INSIDE_LINE_SEGMENT;
    return INTERSECTION_OUTSIDE_LINE_SEGMENT;
}

int LinePlaneIntersection(BspPlane *plane, const LinePoint *P1, const LinePoint *P2,
                          LinePoint *out) {
    BSP_CHECK_BLOCK(plane, sizeof(BspPlane), "LinePlaneIntersection: invalid plane\n");
    return Intersect(plane, P1, P2, out, VerboseMode);
}

void dumppoly(ImdPoly *poly) {
    const uint8_t *pi = poly->pindex;
    if (poly->npnts == 3) {
        const Vector3d *a = Corner(poly, 0), *b = Corner(poly, 1), *c = Corner(poly, 2);
        BspSay("TRI(%p): a(%f,%f,%f) b(%f,%f,%f) c(%f,%f,%f)\n", (void *)poly, a->x, a->y, a->z,
               b->x, b->y, b->z, c->x, c->y, c->z);
        BspSay("  %p  a(%d) b(%d) c(%d)\n", (void *)pi, pi[0], pi[1], pi[2]);
    } else if (poly->npnts == 4) {
        const Vector3d *a = Corner(poly, 0), *b = Corner(poly, 1), *c = Corner(poly, 2),
                       *d = Corner(poly, 3);
        BspSay("QUAD(%p): a(%f,%f,%f) b(%f,%f,%f) c(%f,%f,%f) d(%f,%f,%f)\n", (void *)poly, a->x,
               a->y, a->z, b->x, b->y, b->z, c->x, c->y, c->z, d->x, d->y, d->z);
        BspSay("  %p  a(%d) b(%d) c(%d) d(%d)\n", (void *)pi, pi[0], pi[1], pi[2], pi[3]);
    } else {
        BspSay("dumppoly: Bad number of points\n");
    }
}

void DumpPlane(const BspPlane *plane) {
    BspSay("PLANE: %fx + %fy + %fz + %f =0\n", plane->a, plane->b, plane->c, plane->d);
}

void DumpVertex(int vertex) {
    const Vector3d *v = GetVertex(vertex);
    BspSay("IMDvec:%d x=%f y=%f z=%f\n", vertex, v->x, v->y, v->z);
}


int BspQuiet = 0;

int BspSay(const char *format, ...) {
    if (BspQuiet) return 0;
    va_list args;
    va_start(args, format);
    int n = vprintf(format, args);
    va_end(args);
    return n;
}

// ---------------------------------------------------------------------------
// Cutting a polygon

static const char *const SideText[3] = {"OPPOSITE_SIDE\n", "IN_PLANE\n", "SAME_SIDE\n"};

static void MakeLinePoint(ImdPoly *poly, int i, LinePoint *p) {
    const Vector3d *v = Corner(poly, i);
    p->x = v->x;
    p->y = v->y;
    p->z = v->z;
    // Texture coordinates are unsigned bytes; a polygon without them has none.
    p->u = poly->texcoord ? (double)poly->texcoord[2 * i] : 0.0;
    p->v = poly->texcoord ? (double)poly->texcoord[2 * i + 1] : 0.0;
}

static void DumpEntries(const SplitEntry *entry, const int *inPlane, int n) {
    for (int i = 0; i < n; i++) {
        const Vector3d *v = GetVertex(entry[i].vertex);
        BspSay("vert %d id=%d Inplane=%d  x=%f y=%f z=%f\n", i, entry[i].vertex, inPlane[i], v->x,
               v->y, v->z);
    }
}

// Deletes entry j; later entries and their marks move down one place.
static void DeleteEntry(SplitEntry *entry, int *inPlane, int *n, int j) {
    for (int i = j; i + 1 < *n; i++) {
        entry[i] = entry[i + 1];
        inPlane[i] = inPlane[i + 1];
    }
    (*n)--;
    inPlane[*n] = 0;
}

int SplitTriangleWithPlane(BspPlane *plane, ImdPoly *poly, PtrList *same, PtrList *oppo) {
    BSP_CHECK_BLOCK(plane, sizeof(BspPlane), "SplitTriangleWithPlane: invalid plane\n");
    SplitEntry entry[MAXNEWVERTEX];
    int inPlane[MAXNEWVERTEX] = {0, 0, 0, 0, 0, 0};
    int sideCount[3] = {0, 0, 0};
    int iNewVert = 0;
    int VertexCount = poly->npnts;
    if (VerboseMode) BspSay("Vertex count=%d\n", VertexCount);
    assert((VertexCount==3) || (VertexCount==4));

    // A polygon whose edges are cut more than twice (a non-planar quad with
    // alternating corners) does not fit the entry list, and a cut point the
    // vertex table cannot take leaves the list incomplete: such a polygon is
    // filed whole on the side holding more of its corners.
    // The edges' intersections are kept for the cut itself, which works them
    // out afresh only to trace them.
    int wholeSide;
    LinePoint start[4], cutAt[4] = {};
    int edgeResult[4];
    {
        int count[3] = {0, 0, 0};
        int cuts = 0;
        for (int i = 0; i < VertexCount; i++) {
            double dist;
            count[PointSide(plane, Corner(poly, i), &dist)]++;
            LinePoint P2;
            MakeLinePoint(poly, i, &start[i]);
            MakeLinePoint(poly, (i + 1) % VertexCount, &P2);
            edgeResult[i] = Intersect(plane, &start[i], &P2, &cutAt[i], 0);
            if (edgeResult[i] == INTERSECTION_INSIDE_LINE_SEGMENT) cuts++;
        }
        wholeSide = count[SAME_SIDE] > count[OPPOSITE_SIDE] ? SAME_SIDE : OPPOSITE_SIDE;
        if (VertexCount + cuts > MAXNEWVERTEX) {
            BspSay("Too many split points in polygon - filed whole\n");
            return wholeSide;
        }
    }

    for (int i = 0; i < VertexCount; i++) {
        assert(iNewVert < MAXNEWVERTEX);
        int vi = poly->pindex[i];
        double dist;
        const Vector3d *pos = GetVertex(vi);
        int side = IsPointOnPlane(plane, pos, &dist);
        if (VerboseMode) {
            BspSay("point %d [%d] (%f,%f,%f)- relative to plane:", i, vi, pos->x, pos->y, pos->z);
            BspSay("%s", SideText[side]);
        }
        if (side == IN_PLANE) inPlane[iNewVert] = 1;
        sideCount[side]++;
        entry[iNewVert].side = side;

        int next = (i + 1) % VertexCount;
        LinePoint P1 = start[i], cut = cutAt[i];
        int result = edgeResult[i];
        if (VerboseMode) {
            LinePoint P2;
            MakeLinePoint(poly, next, &P2);
            result = LinePlaneIntersection(plane, &P1, &P2, &cut);
            BspSay("LinePlaneInter Between vert %d & %d is ", i, next);
            if (result == IN_PLANE)
                BspSay("IN_PLANE !!!! - (i.e. line is paralel to plane)\n");
            else if (result == INTERSECTION_INSIDE_LINE_SEGMENT)
                BspSay("INTERSECTION_INSIDE_LINE_SEGMENT\n");
            else
                BspSay("INTERSECTION_OUTSIDE_LINE_SEGMENT\n");
        }
        entry[iNewVert].vertex = vi;
        entry[iNewVert].u = (int)P1.u;
        entry[iNewVert].v = (int)P1.v;
        iNewVert++;

        if (result == INTERSECTION_INSIDE_LINE_SEGMENT) {
            Vector3d at = {cut.x, cut.y, cut.z};
            int n = AddVertex(&at);
            if (n < 0) {
                BspSay("unable to add a new vertex\n");
                BspSay("Split abandoned - polygon filed whole\n");
                return wholeSide;
            }
            if (VerboseMode) {
                BspSay("New Vertex added - %d   (%f,%f,%f)\n", n, at.x, at.y, at.z);
                DumpVertex(n);
            }
            // Point numbers are one byte: the build refuses such a vertex and
            // reports the limit once it is done. The polygon's later cut
            // points count toward the vertices the build needs too (quietly:
            // the trace stays as it was); the polygon is filed nowhere.
            if (n >= IMD_MAX_POINTS) {
                for (int j = i + 1; j < VertexCount; j++) {
                    if (edgeResult[j] != INTERSECTION_INSIDE_LINE_SEGMENT) continue;
                    Vector3d later = {cutAt[j].x, cutAt[j].y, cutAt[j].z};
                    if (AddVertex(&later) < 0) break;
                }
                return -1;
            }
            double d;
            if (IsPointOnPlane(plane, GetVertex(n), &d) != IN_PLANE) {
                BspSay("New vertex is not in the plane!!!\n");
                DumpPlane(plane);
                DumpVertex(n);
                BspSay("Dot prod = %f\n", d);
            }
            entry[iNewVert].vertex = n;
            entry[iNewVert].u = (int)cut.u;
            entry[iNewVert].v = (int)cut.v;
            entry[iNewVert].side = IN_PLANE;
            inPlane[iNewVert] = 1;
            iNewVert++;
        }
    }
    assert(iNewVert <= MAXNEWVERTEX);
    if (VerboseMode) {
        for (int i = 0; i < iNewVert; i++) {
            const Vector3d *v = GetVertex(entry[i].vertex);
            BspSay("vert %d id=%d Inplane=%d  x=%f y=%f z=%f u=%d v=%d\n", i, entry[i].vertex,
                   inPlane[i], v->x, v->y, v->z, entry[i].u, entry[i].v);
        }
    }

    // The pieces, by the positions of the marks relative to the first mark k.
    int n = iNewVert;
    for (;;) {
        int k = 0;
        while (k < n && !inPlane[k]) k++;
#define MARK(o) inPlane[(k + (o)) % n]
#define E(o) &entry[(k + (o)) % n]
#define TRI(a, b, c) AddSplitPiece(E(a), E(b), E(c), NULL, poly, same, oppo)
#define QUAD(a, b, c, d) AddSplitPiece(E(a), E(b), E(c), E(d), poly, same, oppo)
        if (n == 6) {
            if (MARK(1)) {
                BspSay("two splits consect I\n");
                DumpEntries(entry, inPlane, n);
                BspSay("Removing point %d\n", k + 1);
                DeleteEntry(entry, inPlane, &n, k + 1);
                continue;
            }
            if (MARK(2)) {
                TRI(1, 2, 0);
                QUAD(5, 0, 2, 3);
                TRI(5, 3, 4);
                return SPLIT_BY_PLANE;
            }
            if (MARK(3)) {
                QUAD(1, 2, 3, 0);
                QUAD(4, 5, 0, 3);
                return SPLIT_BY_PLANE;
            }
            if (MARK(4)) {
                TRI(1, 2, 0);
                QUAD(2, 3, 4, 0);
                TRI(5, 0, 4);
                return SPLIT_BY_PLANE;
            }
            BspSay("Generic splitting error A\n");
            return -1;
        }
        if (n == 5) {
            if (MARK(1)) {
                BspSay("two splits consect II\n");
                DumpEntries(entry, inPlane, n);
                BspSay("Removing point %d\n", k + 1);
                DeleteEntry(entry, inPlane, &n, k + 1);
                continue;
            }
            if (MARK(2)) {
                TRI(1, 2, 0);
                QUAD(3, 4, 0, 2);
                return SPLIT_BY_PLANE;
            }
            if (MARK(3)) {
                TRI(4, 0, 3);
                QUAD(1, 2, 3, 0);
                return SPLIT_BY_PLANE;
            }
            BspSay("Generic splitting error B\n");
            return -1;
        }
        if (n == 4) {
            if (MARK(1)) {
                BspSay("two splits consect III\n");
                return SPLIT_BY_PLANE;
            }
            if (MARK(2)) {
                TRI(1, 2, 0);
                TRI(3, 0, 2);
                return SPLIT_BY_PLANE;
            }
            BspSay("Generic splitting error C - Bad number of points on plane(A Quad polygon was "
                   "created by a split)\n");
            for (int i = 0; i < 4; i++)
                if (inPlane[i]) BspSay("vert %d is on the plane\n", i);
            return -1;
        }
#undef MARK
#undef E
#undef TRI
#undef QUAD
        BspSay("No splits found !\n");
        return sideCount[SAME_SIDE] > sideCount[OPPOSITE_SIDE] ? SAME_SIDE : OPPOSITE_SIDE;
    }
}

void AddSplitPiece(const SplitEntry *e0, const SplitEntry *e1, const SplitEntry *e2,
                   const SplitEntry *e3, ImdPoly *poly, PtrList *same, PtrList *oppo) {
    const SplitEntry *e[4] = {e0, e1, e2, e3};
    int count = e3 ? 4 : 3;
    ImdPoly *piece = (ImdPoly *)MALLOC(sizeof(ImdPoly));
    if (!piece) {
        BspSay("no mem for split polygon\n");
        return;
    }
    if (VerboseMode) {
        if (count == 4) {
            BspSay("NewQuad @%p Vertices(%d,%d,%d,%d)\n", (void *)piece, e0->vertex, e1->vertex,
                   e2->vertex, e3->vertex);
            BspSay("NewQuad TexCoord(%d,%d) (%d,%d) (%d,%d) (%d,%d)\n", e0->u, e0->v, e1->u, e1->v,
                   e2->u, e2->v, e3->u, e3->v);
        } else {
            BspSay("NewTri  @%p Vertices(%d,%d,%d)\n", (void *)piece, e0->vertex, e1->vertex,
                   e2->vertex);
            BspSay("NewTri TexCoord(%d,%d) (%d,%d) (%d,%d)\n", e0->u, e0->v, e1->u, e1->v, e2->u,
                   e2->v);
        }
    }
    for (int i = 0; i < count; i++)
        for (int j = i + 1; j < count; j++)
            if (e[i]->vertex == e[j]->vertex) {
                BspSay(count == 4 ? "NewQuad: - duplicate points - not generated!\n"
                                  : "NewTri: - duplicate points - not generated!\n");
                FREE(piece);
                return;
            }
    piece->pindex = (uint8_t *)MALLOC((size_t)count);
    piece->texcoord = (uint8_t *)MALLOC((size_t)count * 2);
    if (!piece->pindex || !piece->texcoord) {
        BspSay("no mem for spliy polygon bits\n");
        if (piece->pindex) FREE(piece->pindex);
        if (piece->texcoord) FREE(piece->texcoord);
        FREE(piece);
        return;
    }
    piece->flags = poly->flags | PF_SPLIT;
    piece->npnts = (uint16_t)count;
    piece->normal = poly->normal;
    piece->bspLink = 0xFFFF;
    for (int i = 0; i < count; i++) {
        piece->pindex[i] = (uint8_t)e[i]->vertex;
        piece->texcoord[2 * i] = (uint8_t)e[i]->u;
        piece->texcoord[2 * i + 1] = (uint8_t)e[i]->v;
    }
    PtrList *list = e0->side == SAME_SIDE ? same : oppo;
    if (!PtrListAddHead(list, piece)) {
        BspSay("no mem for split polygon\n");
        FREE(piece->pindex);
        FREE(piece->texcoord);
        FREE(piece);
    }
}
