// Plane and polygon geometry of the BSP build, and the cutting of a polygon
// by a partition plane. All positions come from the vertex table.
#ifndef CLEAVER_BSPMATHS_H
#define CLEAVER_BSPMATHS_H

#include "Debug.h"
#include "Imd.h"
#include "Mem.h"

struct PtrList;

// Reports a pointer that does not lie in a tracked block of at least the
// given size. The check runs before the report position is recorded, so the
// report names this caller rather than the allocator.
#define BSP_CHECK_BLOCK(pointer, size, message)           \
    do {                                                  \
        int valid_ = memPointerValid((pointer), (size)); \
        ASSERT(valid_, message);                          \
    } while (0)

// Trace switches of the whole BSP build.
extern int VerboseMode;
extern int WarningsMode;

// While set, the build's messages are not printed: a build past the vertex
// limit goes on only to count the vertices it needs.
extern int BspQuiet;
// The build's own formatted print to standard output, silent while BspQuiet.
int BspSay(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Classification of a point, polygon or edge against a plane.
#define OPPOSITE_SIDE 0
#define IN_PLANE 1
#define SAME_SIDE 2
#define SPLIT_BY_PLANE 3
#define INTERSECTION_INSIDE_LINE_SEGMENT 4
#define INTERSECTION_OUTSIDE_LINE_SEGMENT 5

// Corners and cut points a polygon may be laid out in when it is cut.
#define MAXNEWVERTEX 6

// One end of an edge for intersection: position and texture coordinates.
struct LinePoint {
    double x, y, z;
    double u, v;
};

// One corner or cut point of a polygon being cut.
struct SplitEntry {
    int vertex; // vertex table number
    int u, v;
    int side; // the corner's classification; IN_PLANE for a cut point
};

void VecNormalise(Vector3d *v);
void VecCross(Vector3d *result, const Vector3d *A, const Vector3d *B);
// A.y*B.y + A.z*B.z + A.x*B.x, stored in *out and returned.
double VecDot(double *out, const Vector3d *A, const Vector3d *B);
double PlaneDistance(const BspPlane *plane, const Vector3d *point);
// Whether the value lies strictly inside (-0.0001, 0.0001), the bound taken
// as a float. Inline: every candidate plane is tested with it.
inline int IsNearZero(double value) {
    const double nearZero = (double)0.0001f;
    return -nearZero < value && value < nearZero;
}

// Unnormalised normal of the polygon's first three corners.
void GetTriangleNormal(ImdPoly *poly, Vector3d *result);
void GetPlane(ImdPoly *poly, BspPlane *plane);
// OPPOSITE_SIDE, IN_PLANE or SAME_SIDE; the signed distance in *dist.
int IsPointOnPlane(BspPlane *plane, const Vector3d *point, double *dist);
// Triangle variant (3 corners) and quad variant (4 corners): OPPOSITE_SIDE,
// IN_PLANE, SAME_SIDE or SPLIT_BY_PLANE.
int IsTriOnPlane(ImdPoly *poly, BspPlane *plane);
int IsQuadOnPlane(ImdPoly *poly, BspPlane *plane);
// 1 when the variant for the polygon's corner count (3: triangle, else quad)
// would return SPLIT_BY_PLANE, else 0: it has a corner on each side. The
// same corner tests, ending at the first corner that settles it; for scoring
// candidate planes.
int IsPolySplitByPlane(ImdPoly *poly, BspPlane *plane);
// Number of the list's polygons that IsPolySplitByPlane counts as split;
// counting stops once it reaches limit. The plane gets IsPolySplitByPlane's
// check, once, when there is anything to count; a point shared by several
// polygons is classified once. sides, when given, holds 256 side marks of
// points against this same plane (1 << side, 0 while not yet classified),
// kept from earlier calls and brought up to date; without it the marks last
// for this call only.
int CountPolysSplitByPlane(const PtrList *list, BspPlane *plane, int limit,
                           uint8_t *sides = nullptr);
// CountPolysSplitByPlane for a list given as corner numbers: four point
// numbers per polygon (a triangle's first corner once more); sides as there,
// required.
int CountCornersSplitByPlane(const uint8_t (*corners)[4], int count, BspPlane *plane, int limit,
                             uint8_t *sides);
// Whether two planes put every point on the same side: equal normals, and
// the same corner coordinate along each axis where the normal is not zero
// (terms of a zero component are zero, so the distance of every point comes
// out the same).
int PlanesClassifyAlike(const BspPlane *p, const BspPlane *q);
// What the variant for the polygon's corner count (IsTriOnPlane or
// IsQuadOnPlane) returns for this plane, with the side marks of the points
// taken from (and added to) sides as CountPolysSplitByPlane keeps them.
int ClassifyPolyBySides(ImdPoly *poly, BspPlane *plane, uint8_t *sides);
// IN_PLANE (edge parallel, *out untouched), INTERSECTION_INSIDE_LINE_SEGMENT
// or INTERSECTION_OUTSIDE_LINE_SEGMENT (*out holds the point on the line).
int LinePlaneIntersection(BspPlane *plane, const LinePoint *P1, const LinePoint *P2,
                          LinePoint *out);

// Trace prints.
void dumppoly(ImdPoly *poly);
void DumpPlane(const BspPlane *plane);
void DumpVertex(int vertex);

// Cuts the polygon by the plane, filing its pieces at the head of the
// same-side or opposite-side list. SPLIT_BY_PLANE when it was handled by
// cutting; SAME_SIDE or OPPOSITE_SIDE when the caller must file it whole on
// that side; -1 on a splitting error (nothing filed).
int SplitTriangleWithPlane(BspPlane *plane, ImdPoly *poly, PtrList *same, PtrList *oppo);
// Makes one triangle (e3 none) or quad from the entries and files it.
void AddSplitPiece(const SplitEntry *e0, const SplitEntry *e1, const SplitEntry *e2,
                   const SplitEntry *e3, ImdPoly *poly, PtrList *same, PtrList *oppo);

#endif
