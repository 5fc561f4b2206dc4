// Plane and polygon geometry: vectors, normals and planes, classification of
// points, triangles and quads, edge intersection and the trace prints.
#include <cmath>
#include <functional>

#include "cleaver_bspfixture.h"
#include "testutil.h"

namespace {

using namespace bspfix;

// Shared fixture for the geometry tests. Points builds a level and its vertex table, and Polygon
// and Plane hand out heap objects that are recorded in polys and planes so that TearDown can free
// them. A test that allocates anything else has to free it itself, because TearDown compares the
// block count with the one taken in SetUp.
class GeometryTest : public BspTest {
  protected:
    // Stays null in tests that never call Points, so TearDown checks it before freeing.
    ImdShape *level = nullptr;
    std::vector<ImdPoly *> polys;
    std::vector<BspPlane *> planes;
    // Taken after the base SetUp has run and compared before the base TearDown runs, so blocks the
    // base fixture holds for the whole test do not count as leaks.
    int blocksBefore = 0;

    void SetUp() override {
        BspTest::SetUp();
        blocksBefore = memBlockCount();
    }
    void TearDown() override {
        for (ImdPoly *p : polys) {
            // The corner and texture arrays are blocks of their own, and their addresses are held
            // in the polygon, so they go first.
            FREE(p->pindex);
            FREE(p->texcoord);
            FREE(p);
        }
        for (BspPlane *p : planes) FREE(p);
        FreeVertexTable();
        if (level) FreeLevel(level);
        EXPECT_EQ(memBlockCount(), blocksBefore);
        BspTest::TearDown();
    }
    // The vertex table holds these points, numbered in order.
    void Points(const std::vector<Vector3i> &points) {
        // Call this once per test: a second call would overwrite level, and TearDown could then
        // free just the later one.
        level = MakeLevel(points, {});
        BuildVertexTable(level);
    }
    // Builds a polygon whose corners are numbers into the vertex table. They are stored as bytes,
    // so a number above 255 would wrap (256 would become 0). The texture array gets two bytes per
    // corner, which are not filled in here.
    ImdPoly *Polygon(const std::vector<int> &corners) {
        ImdPoly *p = (ImdPoly *)MALLOC(sizeof(ImdPoly));
        memset(p, 0, sizeof(ImdPoly));
        p->npnts = (uint16_t)corners.size();
        p->pindex = (uint8_t *)MALLOC(corners.size());
        p->texcoord = (uint8_t *)MALLOC(2 * corners.size());
        for (size_t i = 0; i < corners.size(); i++) p->pindex[i] = (uint8_t)corners[i];
        polys.push_back(p);
        return p;
    }
    // Stores the coefficients as given, without normalising them or checking that d fits the
    // point, so the caller has to pass values that agree. The plane comes from MALLOC because the
    // geometry functions report planes that lie outside tracked memory.
    BspPlane *Plane(double a, double b, double c, double d, Vector3d point) {
        BspPlane *p = (BspPlane *)MALLOC(sizeof(BspPlane));
        *p = BspPlane{a, b, c, d, point};
        planes.push_back(p);
        return p;
    }
    // Filled with nines rather than zeros, so that a zero found after GetPlane was really written
    // by it.
    BspPlane *EmptyPlane() { return Plane(9, 9, 9, 9, {9, 9, 9}); }
};

TEST_F(GeometryTest, VectorArithmetic) {
    Vector3d v = {3, 0, 4};
    // The length is 5, so the components become 3/5 and 4/5. These are the doubles nearest 0.6 and
    // 0.8, which is why an exact comparison holds.
    VecNormalise(&v);
    EXPECT_EQ(v.x, 0.6);
    EXPECT_EQ(v.y, 0.0);
    EXPECT_EQ(v.z, 0.8);
    Vector3d zero = {0, 0, 0};
    // A zero vector has no direction. It has to come back as zero, since dividing by its length
    // would give 0/0, a NaN that would spread into any plane built from it.
    VecNormalise(&zero);
    EXPECT_EQ(zero.x, 0.0);
    EXPECT_FALSE(std::isnan(zero.y));

    Vector3d a = {1, 2, 3}, b = {4, 5, 6}, r;
    VecCross(&r, &a, &b); // (2*6-3*5, 3*4-1*6, 1*5-2*4)
    EXPECT_EQ(r.x, -3.0);
    EXPECT_EQ(r.y, 6.0);
    EXPECT_EQ(r.z, -3.0);
    double out = 0;
    // The result comes back both ways, as the return value and through the pointer: 1*4 + 2*5 +
    // 3*6 = 32.
    EXPECT_EQ(VecDot(&out, &a, &b), 32.0);
    EXPECT_EQ(out, 32.0);
}

// Summed as y, z, x: with these values only that order gives exactly 1.
TEST_F(GeometryTest, DotProductSumsYThenZThenX) {
    // Doubles near 1e16 are 2 apart, so adding 1 to 1e16 rounds back to 1e16. Summing x first
    // would therefore lose the 1 and end at 0, while cancelling the two large terms first keeps
    // it.
    Vector3d a = {1, 1e16, -1e16}, b = {1, 1, 1};
    double out;
    VecDot(&out, &a, &b); // (1e16 + -1e16) + 1
    EXPECT_EQ(out, 1.0);
}

TEST_F(GeometryTest, NearZeroBoundIsTheSinglePrecisionConstant) {
    // Widening the float gives a value slightly below the double 0.0001, so 0.0001 itself is
    // already not near zero. The comparison is strict: a value equal to the bound, of either sign,
    // gives 0 as well.
    const double bound = (double)0.0001f; // 9.99999974737875e-05
    struct Case {
        double value;
        int expected;
    } cases[] = {
        {0.0, 1},          {9.9999e-05, 1}, {-9.9999e-05, 1}, {bound, 0},
        {-bound, 0},       {0.0001, 0},     {1.0, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(IsNearZero(c.value), c.expected) << c.value;
}

TEST_F(GeometryTest, NormalAndPlaneOfUnitTriangle) {
    Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    ImdPoly *tri = Polygon({0, 1, 2});
    Vector3d n;
    // The edges run from the other corners to corner 0: (-1,0,0) x (0,-1,0) = (0,0,1). Swapping
    // two corners would turn the normal round.
    GetTriangleNormal(tri, &n);
    EXPECT_EQ(n.x, 0.0);
    EXPECT_EQ(n.y, 0.0);
    EXPECT_EQ(n.z, 1.0);
    BspPlane *plane = EmptyPlane();
    GetPlane(tri, plane);
    EXPECT_EQ(plane->a, 0.0);
    EXPECT_EQ(plane->b, 0.0);
    EXPECT_EQ(plane->c, 1.0);
    EXPECT_EQ(plane->d, 0.0);
    // d is the negated dot product of normal and point, so a plane through the origin gets -0.0.
    // EXPECT_EQ treats 0.0 and -0.0 as equal, so the sign bit needs its own check; it also shows
    // in the printed plane as -0.000000.
    EXPECT_TRUE(std::signbit(plane->d)); // negative zero
    EXPECT_EQ(plane->point.x, 0.0);
    EXPECT_EQ(plane->point.z, 0.0);
}

TEST_F(GeometryTest, NormalIsUnnormalisedAndPlaneCarriesOffset) {
    Points({{0, 0, 5}, {2, 0, 5}, {0, 3, 5}, {7, 7, 7}});
    ImdPoly *tri = Polygon({0, 1, 2});
    Vector3d n;
    GetTriangleNormal(tri, &n); // (-2,0,0) x (0,-3,0)
    EXPECT_EQ(n.z, 6.0);
    BspPlane *plane = EmptyPlane();
    GetPlane(tri, plane);
    EXPECT_EQ(plane->c, 1.0);
    // GetPlane scales the normal (0,0,6) to (0,0,1) before it forms d, so d is -(1*5) = -5 and not
    // -30. Distances are then in real units: the point at z = 7 gives 7 - 5 = 2.
    EXPECT_EQ(plane->d, -5.0);
    Vector3d p = {1, 2, 7};
    EXPECT_EQ(PlaneDistance(plane, &p), 2.0);
    // A quad's fourth corner plays no part in its normal.
    ImdPoly *quad = Polygon({0, 1, 2, 3});
    Vector3d q;
    GetTriangleNormal(quad, &q);
    EXPECT_EQ(q.x, 0.0);
    EXPECT_EQ(q.y, 0.0);
    EXPECT_EQ(q.z, 6.0);
}

TEST_F(GeometryTest, CollinearCornersGiveZeroPlaneSilently) {
    Points({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}});
    BspPlane *plane = EmptyPlane();
    StartCapture();
    // The edges (-1,-1,-1) and (-2,-2,-2) are parallel, so their cross product is zero and there
    // is no normal to scale. The caller gets no printed hint and has to recognise the all-zero
    // plane itself.
    GetPlane(Polygon({0, 1, 2}), plane);
    EXPECT_EQ(EndCapture(), "");
    EXPECT_EQ(plane->a, 0.0);
    EXPECT_EQ(plane->b, 0.0);
    EXPECT_EQ(plane->c, 0.0);
    EXPECT_EQ(plane->d, 0.0);
}

// Corners 0 and 1 100 apart on the x axis, corner 2 at height h above their
// middle: the triangle's height over its longest side is h. Below the plane
// tolerance the corners count as one line, as a cut point between two
// corners does, and the plane is the zero plane; above it the plane is z = 0.
TEST_F(GeometryTest, CornersOnOneLineWithinToleranceGiveZeroPlane) {
    struct Case {
        double h;
        double c;
    } cases[] = {
        {0.0, 0.0}, {1e-9, 0.0}, {1e-5, 0.0}, {-1.1e-5, 0.0}, {1.3e-5, 1.0}, {-2e-5, -1.0},
        {1.0, 1.0},
    };
    Points({{0, 0, 0}, {100, 0, 0}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.h);
        Vector3d top = {50, c.h, 0};
        // Each pass adds its own third corner to the table that Points built. The result must be
        // checked before use, because a negative number would wrap to a valid-looking corner when
        // Polygon stores it as a byte.
        int n = AddVertex(&top);
        ASSERT_GE(n, 0);
        BspPlane *plane = EmptyPlane();
        GetPlane(Polygon({0, 1, n}), plane);
        EXPECT_EQ(plane->a, 0.0);
        EXPECT_EQ(plane->b, 0.0);
        // The sign follows the winding: with the third corner below the x axis, as for h = -2e-5,
        // the corners run the other way round and the normal points down.
        EXPECT_EQ(plane->c, c.c);
    }
}

TEST_F(GeometryTest, PointClassificationAtTheToleranceBounds) {
    Points({});
    BspPlane *plane = Plane(0, 0, 1, 0, {0, 0, 0});
    struct Case {
        double z;
        int expected;
    } cases[] = {
        {0.0, IN_PLANE},           {0.0000119, IN_PLANE}, {-0.0000119, IN_PLANE},
        {0.000012, SAME_SIDE},     {-0.000012, OPPOSITE_SIDE}, {5.0, SAME_SIDE},
        {-5.0, OPPOSITE_SIDE},
    };
    for (const Case &c : cases) {
        Vector3d p = {3, -4, c.z};
        // Preset to a value that no case expects, so the check below proves that the distance is
        // written even when the answer is IN_PLANE. It is the raw distance, not one snapped to
        // zero within the tolerance.
        double dist = 99;
        EXPECT_EQ(IsPointOnPlane(plane, &p, &dist), c.expected) << c.z;
        EXPECT_EQ(dist, c.z);
    }
    // Distances are measured from the plane's point along its normal.
    BspPlane *shifted = Plane(0, 1, 0, -2, {5, 2, 5});
    Vector3d p = {0, 7, 0};
    double dist;
    // Measured from (5,2,5) along the y axis: 0*(0-5) + 1*(7-2) + 0*(0-5) = 5. The x and z offsets
    // drop out.
    EXPECT_EQ(IsPointOnPlane(shifted, &p, &dist), SAME_SIDE);
    EXPECT_EQ(dist, 5.0);
}

// Corners on the plane z=0 (I), in front (S) and behind (O).
class ClassificationTest : public GeometryTest {
  protected:
    BspPlane *plane = nullptr;
    void SetUp() override {
        GeometryTest::SetUp();
        std::vector<Vector3i> points;
        // Three points for each of four corner positions, twelve in all. A polygon therefore has
        // distinct corners even when their sides repeat, while polygons with the same side at the
        // same position share a point.
        for (int k = 0; k < 4; k++) {
            points.push_back({(int16_t)k, 0, 0});      // 3k:   I
            points.push_back({(int16_t)k, 1, 1});      // 3k+1: S
            points.push_back({(int16_t)k, 2, -1});     // 3k+2: O
        }
        Points(points);
        plane = Plane(0, 0, 1, 0, {0, 0, 0});
    }
    ImdPoly *FromSides(const std::string &sides) {
        std::vector<int> corners;
        for (size_t k = 0; k < sides.size(); k++)
            corners.push_back(3 * (int)k + (sides[k] == 'I' ? 0 : sides[k] == 'S' ? 1 : 2));
        return Polygon(corners);
    }
};

// Corners in the plane are neutral for a triangle: the remaining corners decide the side, and one
// in front with one behind makes a split. IN_PLANE needs all three corners in the plane.
TEST_F(ClassificationTest, Triangles) {
    struct Case {
        const char *sides;
        int expected;
    } cases[] = {
        {"III", IN_PLANE},       {"SSS", SAME_SIDE},      {"OOO", OPPOSITE_SIDE},
        {"IIO", OPPOSITE_SIDE},  {"ISI", SAME_SIDE},      {"ISS", SAME_SIDE},
        {"OIO", OPPOSITE_SIDE},  {"ISO", SPLIT_BY_PLANE}, {"SSO", SPLIT_BY_PLANE},
        {"OSI", SPLIT_BY_PLANE},
    };
    for (const Case &c : cases) EXPECT_EQ(IsTriOnPlane(FromSides(c.sides), plane), c.expected) << c.sides;
}

// Quads differ from triangles in one respect: three corners in the plane are enough for IN_PLANE,
// wherever the fourth lies, as in IIIS and OIII. With two or fewer in the plane, the other corners
// decide as they do for triangles.
TEST_F(ClassificationTest, Quads) {
    struct Case {
        const char *sides;
        int expected;
    } cases[] = {
        {"IIII", IN_PLANE},       {"IIIS", IN_PLANE},       {"OIII", IN_PLANE},
        {"SSSS", SAME_SIDE},      {"OOOO", OPPOSITE_SIDE},  {"IISS", SAME_SIDE},
        {"OIIO", OPPOSITE_SIDE},  {"IISO", SPLIT_BY_PLANE}, {"ISSS", SAME_SIDE},
        {"OOIO", OPPOSITE_SIDE},  {"ISSO", SPLIT_BY_PLANE}, {"SSSO", SPLIT_BY_PLANE},
        {"SOSO", SPLIT_BY_PLANE}, {"ISIO", SPLIT_BY_PLANE},
    };
    for (const Case &c : cases) EXPECT_EQ(IsQuadOnPlane(FromSides(c.sides), plane), c.expected) << c.sides;
}

// The split test used for scoring, over every mix of corner sides: split
// exactly when a corner is in front and another behind, as the variants say.
TEST_F(ClassificationTest, SplitTestAgreesWithTheVariants) {
    const char sides[] = "ISO";
    for (int corners = 3; corners <= 4; corners++)
        for (int mix = 0; mix < (corners == 3 ? 27 : 81); mix++) {
            std::string text;
            // The digits of mix in base 3 choose the letters, lowest digit first, so 27 or 81
            // values cover all patterns. For three corners, mix = 5 has the digits 2, 1, 0 and
            // gives "OSI".
            for (int k = 0, m = mix; k < corners; k++, m /= 3) text += sides[m % 3];
            ImdPoly *poly = FromSides(text);
            bool split = text.find('S') != std::string::npos && text.find('O') != std::string::npos;
            int variant = corners == 3 ? IsTriOnPlane(poly, plane) : IsQuadOnPlane(poly, plane);
            EXPECT_EQ(IsPolySplitByPlane(poly, plane), split ? 1 : 0) << text;
            // The quad rule that three corners in the plane mean IN_PLANE cannot upset this,
            // because a single remaining corner cannot be in front and behind at once.
            EXPECT_EQ(variant == SPLIT_BY_PLANE, split) << text;
        }
}

// Scoring a plane against a list: polygons sharing points, so that a side
// remembered for the wrong point would change the count.
TEST_F(ClassificationTest, SplitCountOverAListStopsAtItsLimit) {
    PtrList *list;
    PtrListCreate(&list);
    ASSERT_NE(list, nullptr);
    // Split: ISO, SOSO, OSI, SSSO. Not split: SSS, IIO, IISS, OOIO.
    const char *polys[] = {"ISO", "SSS", "SOSO", "IIO", "OSI", "IISS", "SSSO", "OOIO"};
    // The list borrows the polygons, which stay recorded in the fixture and are freed by TearDown.
    // That is why the list is emptied with PtrListClear below and then freed by itself. ISO and
    // SSS, for instance, share point 4.
    for (const char *sides : polys) ASSERT_NE(PtrListAddHead(list, FromSides(sides)), nullptr);
    struct Case {
        int limit, expected;
    } cases[] = {{9999, 4}, {4, 4}, {3, 3}, {1, 1}, {0, 0}};
    for (const Case &c : cases) {
        reports.clear();
        // The result is the smaller of the limit and the true count of 4. A result equal to the
        // limit therefore means at least that many splits, and a limit of 0 gives 0.
        EXPECT_EQ(CountPolysSplitByPlane(list, plane, c.limit), c.expected) << c.limit;
        EXPECT_TRUE(reports.asserts.empty());
    }
    PtrListClear(list);
    EXPECT_EQ(CountPolysSplitByPlane(list, plane, 9999), 0) << "empty list";
    FREE(list);
}

// The build's memoised scoring: counts over corner numbers with the side
// marks kept from call to call, and classification from those marks, against
// the list forms and the variants.
TEST_F(ClassificationTest, KeptSideMarksGiveTheListAnswers) {
    const char *polys[] = {"ISO", "SSS", "SOSO", "IIO", "OSI", "IISS", "SSSO", "OOIO"};
    PtrList *list;
    PtrListCreate(&list);
    ASSERT_NE(list, nullptr);
    std::vector<uint8_t> corners;
    for (const char *sides : polys) {
        ImdPoly *poly = FromSides(sides);
        ASSERT_NE(PtrListAddHead(list, poly), nullptr);
    }
    for (PtrListNode *n = list->head; n; n = n->next) {
        const ImdPoly *poly = (const ImdPoly *)n->item;
        // The table has four bytes per polygon, so a triangle fills its last slot with its first
        // corner again: ISO becomes 0, 4, 8, 0. A repeated corner brings no new side and cannot
        // change the split answer.
        for (int k = 0; k < 4; k++) corners.push_back(poly->pindex[k < poly->npnts ? k : 0]);
    }
    // Views the flat bytes as eight rows of four. The vector must not grow after this, since a
    // reallocation would leave the pointer dangling.
    const uint8_t(*table)[4] = (const uint8_t(*)[4])corners.data();
    // One mark per possible corner number, which is why 256 entries suffice for byte indices. Zero
    // means the point has no mark yet. The marks hold for a single plane, so scoring another plane
    // needs a cleared array.
    uint8_t sides[256] = {0};
    for (int limit : {9999, 4, 3, 1, 0}) {
        // The first pass classifies the points; later passes reuse the marks.
        for (int pass = 0; pass < 2; pass++)
            EXPECT_EQ(CountCornersSplitByPlane(table, 8, plane, limit, sides),
                      CountPolysSplitByPlane(list, plane, limit))
                << limit;
    }
    EXPECT_EQ(CountCornersSplitByPlane(table, 0, plane, 9999, sides), 0);
    uint8_t kept[256] = {0};
    EXPECT_EQ(CountPolysSplitByPlane(list, plane, 9999, kept), 4);
    // The arrays can be compared whole because both forms have made a full pass: with a limit of
    // 9999 and just 4 splits, neither stopped early and left points unmarked.
    EXPECT_EQ(memcmp(kept, sides, sizeof kept), 0) << "both forms keep the same marks";
    PtrListClear(list);
    FREE(list);

    // Every side pattern of a triangle and a quad, from fresh and from kept marks.
    uint8_t marks[256] = {0};
    for (int corners = 3; corners <= 4; corners++)
        for (int code = 0; code < (corners == 3 ? 27 : 81); code++) {
            std::string text;
            for (int k = 0, c = code; k < corners; k++, c /= 3) text += "ISO"[c % 3];
            ImdPoly *poly = FromSides(text);
            int variant = corners == 3 ? IsTriOnPlane(poly, plane) : IsQuadOnPlane(poly, plane);
            // marks is shared by all the patterns, so the early ones classify points and the later
            // ones read what was kept. The answer has to match the variant for the corner count,
            // including IN_PLANE for a quad with three corners in the plane.
            EXPECT_EQ(ClassifyPolyBySides(poly, plane, marks), variant) << text;
        }
}

TEST_F(GeometryTest, PlanesThatClassifyAlike) {
    // Negative zero in a normal must count as equal to plain zero, so a comparison of the raw
    // bytes would be too strict here.
    const double z = -0.0;
    struct Case {
        BspPlane p, q;
        int alike;
    } cases[] = {
        // Axis planes: only the coordinate along the normal matters.
        {{0, 0, 1, -5, {0, 0, 5}}, {0, 0, 1, -5, {7, -3, 5}}, 1},
        {{z, 0, 1, -5, {0, 0, 5}}, {0, z, 1, -5, {2, 9, 5}}, 1},
        {{0, 0, 1, -5, {0, 0, 5}}, {0, 0, 1, -6, {0, 0, 6}}, 0},
        {{0, 0, 1, -5, {0, 0, 5}}, {0, 0, -1, 5, {0, 0, 5}}, 0},
        // A normal in the xy plane: z does not matter, x and y do, even for a
        // corner of the same plane (its distances round otherwise).
        {{0.6, 0.8, 0, -2.2, {1, 2, 9}}, {0.6, 0.8, 0, -2.2, {1, 2, -4}}, 1},
        {{0.6, 0.8, 0, -2.2, {1, 2, 0}}, {0.6, 0.8, 0, -2.2, {-1, 3.5, 0}}, 0},
        // Normals that differ in the last bit.
        {{0.6, 0.8, 0, 0, {0, 0, 0}}, {0.6, std::nextafter(0.8, 1.0), 0, 0, {0, 0, 0}}, 0},
    };
    // 210 points around the planes under test, with some on each side and some exactly on them,
    // such as those with z = 5 or those with x = 1 and y = 2.
    std::vector<Vector3i> grid;
    for (int x = -3; x <= 3; x++)
        for (int y = -3; y <= 6; y++)
            for (int w = 4; w <= 6; w++) grid.push_back({(int16_t)x, (int16_t)y, (int16_t)w});
    Points(grid);
    for (const Case &c : cases) {
        BspPlane *p = Plane(c.p.a, c.p.b, c.p.c, c.p.d, c.p.point);
        BspPlane *q = Plane(c.q.a, c.q.b, c.q.c, c.q.d, c.q.point);
        EXPECT_EQ(PlanesClassifyAlike(p, q), c.alike) << &c - cases;
        // The relation has to be symmetric, so each pair is asked both ways round.
        EXPECT_EQ(PlanesClassifyAlike(q, p), c.alike) << &c - cases;
        // A 0 does not promise that the planes differ on some point: two descriptions of the same
        // plane can get it just because their distances round differently. Hence there is nothing
        // more to check for such pairs.
        if (!c.alike) continue;
        for (int v = 0; v < (int)grid.size(); v++) {
            double dp, dq;
            EXPECT_EQ(IsPointOnPlane(p, GetVertex(v), &dp), IsPointOnPlane(q, GetVertex(v), &dq));
            // A 1 is a strong promise: the distances agree exactly, not just within the tolerance,
            // so results worked out for one plane can stand in for the other.
            EXPECT_EQ(dp, dq) << &c - cases << " point " << v;
        }
    }
}

TEST_F(GeometryTest, IntersectionInsideEdgeInterpolatesTextureCoordinates) {
    Points({});
    BspPlane *plane = Plane(0, 0, 1, 0, {0, 0, 0});
    LinePoint p1 = {0, 0, -1, 0, 20}, p2 = {4, 8, 3, 100, 60}, out;
    // The edge rises from z = -1 to z = 3 and meets z = 0 after 1/4 of its length. The same
    // fraction applies to the texture coordinates: u = 0 + 0.25*100 = 25 and v = 20 + 0.25*40 =
    // 30.
    EXPECT_EQ(LinePlaneIntersection(plane, &p1, &p2, &out), INTERSECTION_INSIDE_LINE_SEGMENT);
    EXPECT_EQ(out.x, 1.0); // t = 0.25
    EXPECT_EQ(out.y, 2.0);
    EXPECT_EQ(out.z, 0.0);
    EXPECT_EQ(out.u, 25.0);
    EXPECT_EQ(out.v, 30.0);
}

// A crossing at an end, or within the tolerance of one, counts as outside the segment. The last
// two cases bracket the bound at the start: the edge spans 1 in z, so the start's depth below the
// plane is also the fraction t.
TEST_F(GeometryTest, IntersectionAtOrOutsideTheEnds) {
    Points({});
    BspPlane *plane = Plane(0, 0, 1, 0, {0, 0, 0});
    struct Case {
        double z1, z2;
        int expected;
        double outZ;
    } cases[] = {
        {0, 5, INTERSECTION_OUTSIDE_LINE_SEGMENT, 0},        // t = 0: at the start
        {-2, 0, INTERSECTION_OUTSIDE_LINE_SEGMENT, 0},       // t = 1: at the end
        {1, 3, INTERSECTION_OUTSIDE_LINE_SEGMENT, 0},        // t = -0.5
        {-0.00001, 0.99999, INTERSECTION_OUTSIDE_LINE_SEGMENT, 0}, // t = 0.00001
        {-0.00002, 0.99998, INTERSECTION_INSIDE_LINE_SEGMENT, 0},  // t = 0.00002
    };
    for (const Case &c : cases) {
        LinePoint p1 = {0, 0, c.z1, 0, 0}, p2 = {10, 0, c.z2, 0, 0}, out;
        EXPECT_EQ(LinePlaneIntersection(plane, &p1, &p2, &out), c.expected) << c.z1;
        // The point is filled in for outside answers too, on the line extended beyond the edge:
        // for 1 to 3, t = -0.5 gives 1 - 0.5*2 = 0. The small margin allows for rounding in the
        // interpolation.
        EXPECT_NEAR(out.z, c.outZ, 1e-15);
    }
}

// IN_PLANE here means that the edge runs parallel to the plane, not that it lies in it: these
// edges are at height 1. A height change of 0.0000119 still counts as parallel. The sevens in out
// show that no point is written, so a caller must test the result before reading it.
TEST_F(GeometryTest, ParallelEdgeLeavesResultUntouched) {
    Points({});
    BspPlane *plane = Plane(0, 0, 1, 0, {0, 0, 0});
    struct Case {
        double z2;
    } cases[] = {{1.0}, {1.0000119}, {0.9999881}};
    for (const Case &c : cases) {
        LinePoint p1 = {0, 0, 1, 0, 0}, p2 = {5, 3, c.z2, 9, 9};
        LinePoint out = {7, 7, 7, 7, 7};
        EXPECT_EQ(LinePlaneIntersection(plane, &p1, &p2, &out), IN_PLANE);
        EXPECT_EQ(out.x, 7.0);
        EXPECT_EQ(out.u, 7.0);
    }
}

TEST_F(GeometryTest, IntersectionTrace) {
    Points({});
    BspPlane *plane = Plane(0, 0, 1, 0, {0, 0, 0});
    LinePoint p1 = {0, 0, -1, 0, 20}, p2 = {4, 8, 3, 100, 60}, out;
    VerboseMode = 1;
    StartCapture();
    LinePlaneIntersection(plane, &p1, &p2, &out);
    // The fraction follows from the two dot products printed before it: -(-1)/4 = 0.25, with d
    // being zero.
    EXPECT_EQ(EndCapture(), "LPI:\nP1 x=0.000000 y=0.000000 z=-1.000000\n"
                            "P2 x=4.000000 y=8.000000 z=3.000000\n"
                            "Plane a=0.000000 b=0.000000 c=1.000000 d=0.000000\n"
                            "Vector between the two points on the line : x=4.000000 y=8.000000 z=4.000000\n"
                            "PlaneNormal: x=0.000000 y=0.000000 z=1.000000\n"
                            "P1 Vector  : x=0.000000 y=0.000000 z=-1.000000\n"
                            "nDotP1=-1.000000 nDotd=4.000000\t\n"
                            "fraction from start of line to end =0.250000\n");
    LinePoint q1 = {0, 0, 1, 0, 0}, q2 = {2, 0, 1, 0, 0};
    StartCapture();
    LinePlaneIntersection(plane, &q1, &q2, &out);
    std::string text = EndCapture();
    ExpectInOrder(text, {"P1 Vector  : x=0.000000 y=0.000000 z=1.000000\n",
                         "Dot Product between normal of plane and vector between two points is "
                         "0.000000\nHence this line is parralel to the plane\n"});
    // The parallel case returns before the fraction is worked out, so nothing is divided by the
    // zero dot product.
    EXPECT_EQ(text.find("fraction"), std::string::npos);
}

// The quad (0,0,0) (1,0,0) (1,1,0) (0,1,1): its plane is z=0 and corner 3
// lies 1 above it.
TEST_F(GeometryTest, NonCoplanarQuadWarningOnlyWhenAsked) {
    Points({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 1}, {1, 1, 0}});
    ImdPoly *bent = Polygon({0, 1, 2, 3});
    // Point 4 repeats the position of point 2, so this quad has four corners in z = 0 and must
    // stay silent even with warnings on.
    ImdPoly *flat = Polygon({0, 1, 4, 2});
    BspPlane *plane = EmptyPlane();
    // The expected text contains the addresses of the polygon and of its corner array, so it has
    // to be built at run time.
    std::string warning =
        "WARNING- NON-COPLANAR QUAD!:Dist to point 3 = 1.000000 " +
        Format("QUAD(%p): a(0.000000,0.000000,0.000000) b(1.000000,0.000000,0.000000) "
               "c(1.000000,1.000000,0.000000) d(0.000000,1.000000,1.000000)\n",
               bent) +
        Format("  %p  a(0) b(1) c(2) d(3)\n", bent->pindex);
    struct Case {
        ImdPoly *poly;
        int warnings;
        std::string expected;
    } cases[] = {
        {bent, 0, ""},
        {bent, 1, warning},
        {flat, 1, ""},
    };
    for (const Case &c : cases) {
        WarningsMode = c.warnings;
        StartCapture();
        GetPlane(c.poly, plane);
        EXPECT_EQ(EndCapture(), c.expected);
        // The warning is a notice and nothing more: the plane still comes from the first three
        // corners and is the same in all cases.
        EXPECT_EQ(plane->c, 1.0);
    }
    // In verbose mode the warning follows the trace of the new plane.
    WarningsMode = 0;
    // Verbose mode alone is enough to bring out the warning, with WarningsMode off.
    VerboseMode = 1;
    StartCapture();
    GetPlane(bent, plane);
    std::string text = EndCapture();
    // Searching backwards from position 0 can match just at the start, so this checks that the
    // text begins with the trace heading.
    EXPECT_EQ(text.rfind("plane created :\n", 0), 0u);
    ExpectInOrder(text, {"PLANE: 0.000000x + 0.000000y + 1.000000z + -0.000000 =0\n", warning});
}

TEST_F(GeometryTest, DumpPrints) {
    Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-4, 5, -6}});
    ImdPoly *tri = Polygon({0, 1, 3});
    // dumppoly prints triangles and quads; five corners make it print its complaint instead of the
    // corners.
    ImdPoly *five = Polygon({0, 1, 2, 3, 0});
    BspPlane *plane = Plane(0, 0.5, 1, -5, {0, 0, 0});
    StartCapture();
    dumppoly(tri);
    dumppoly(five);
    DumpPlane(plane);
    DumpVertex(3);
    EXPECT_EQ(EndCapture(),
              Format("TRI(%p): a(0.000000,0.000000,0.000000) b(1.000000,0.000000,0.000000) "
                     "c(-4.000000,5.000000,-6.000000)\n",
                     tri) +
                  Format("  %p  a(0) b(1) c(3)\n", tri->pindex) +
                  "dumppoly: Bad number of points\n"
                  "PLANE: 0.000000x + 0.500000y + 1.000000z + -5.000000 =0\n"
                  "IMDvec:3 x=-4.000000 y=5.000000 z=-6.000000\n");
}

TEST_F(GeometryTest, PlanesAndPolygonsOutsideTrackedMemoryAreReported) {
    TRACKED_MEMORY_ONLY();
    Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    ImdPoly *tri = Polygon({0, 1, 2});
    // A plane on the stack has good values but an address that did not come from MALLOC, which is
    // what the pointer checks report.
    BspPlane local = {0, 0, 1, 0, {0, 0, 0}};
    Vector3d p = {0, 0, 1};
    double dist;
    LinePoint a = {0, 0, -1, 0, 0}, b = {0, 0, 1, 0, 0}, out;
    // A shallow copy that shares its corner and texture arrays with tri. It is not recorded in
    // polys, so those arrays are freed once, through tri.
    ImdPoly stackPoly = *tri;
    Vector3d n;
    PtrList *same, *oppo;
    PtrListCreate(&same);
    PtrListCreate(&oppo);
    // Each row pairs a call with the text its first report must contain. The IsQuadOnPlane row
    // expects the IsTriOnPlane wording, which both functions use.
    struct Case {
        const char *message;
        std::function<void()> call;
    } cases[] = {
        {"GetTriangleNormal: invalid triangle\n", [&] { GetTriangleNormal(&stackPoly, &n); }},
        {"GetPlane: invalid plane\n", [&] { GetPlane(tri, &local); }},
        {"IsPointOnPlane: invalid plane\n", [&] { IsPointOnPlane(&local, &p, &dist); }},
        {"IsTriOnPlane: invalid plane\n", [&] { IsTriOnPlane(tri, &local); }},
        {"IsTriOnPlane: invalid plane\n", [&] { IsQuadOnPlane(Polygon({0, 1, 2, 0}), &local); }},
        {"LinePlaneIntersection: invalid plane\n", [&] { LinePlaneIntersection(&local, &a, &b, &out); }},
        {"SplitTriangleWithPlane: invalid plane\n",
         [&] { SplitTriangleWithPlane(&local, tri, same, oppo); }},
    };
    for (const Case &c : cases) {
        reports.clear();
        StartCapture();
        c.call();
        EndCapture();
        // Reports are collected and the call carries on after them, so one call can leave several;
        // the first is the one compared. The check must stop the test when there is none, because
        // element 0 is read next.
        ASSERT_FALSE(reports.asserts.empty()) << c.message;
        EXPECT_NE(reports.asserts[0].find(c.message), std::string::npos) << reports.asserts[0];
        EXPECT_NE(reports.asserts[0].find("Tools/cleaver/Bspmaths.cpp"), std::string::npos) << reports.asserts[0];
    }
    reports.clear();

    // A quad's fourth corner is classified even with both switches off, so
    // its plane check reports after GetPlane's own.
    struct QuadCase {
        int verbose, warnings;
    } quadCases[] = {{0, 0}, {0, 1}};
    for (const QuadCase &c : quadCases) {
        VerboseMode = c.verbose;
        WarningsMode = c.warnings;
        reports.clear();
        StartCapture();
        // Corner 3 repeats corner 0 and so lies in the plane, which keeps the non-coplanar case
        // out of this check. The polygon itself is valid, so both reports concern the plane.
        GetPlane(Polygon({0, 1, 2, 0}), &local);
        EndCapture();
        ASSERT_EQ(reports.asserts.size(), 2u) << c.warnings;
        EXPECT_NE(reports.asserts[0].find("GetPlane: invalid plane\n"), std::string::npos);
        EXPECT_NE(reports.asserts[1].find("IsPointOnPlane: invalid plane\n"), std::string::npos);
    }
    VerboseMode = 0;
    WarningsMode = 0;
    reports.clear();
    // Emptying a list does not release the list block itself, so each also needs its own FREE or
    // the block count in TearDown would not match.
    PtrListClearAndFree(same);
    PtrListClearAndFree(oppo);
    FREE(same);
    FREE(oppo);
}

} // namespace
