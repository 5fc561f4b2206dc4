// Polygon cutting: the entry list of corners and cut points, each rule that
// makes pieces from it, the pieces' vertices, texture coordinates, flags and
// list order, and the cases that make no pieces.
#include "Block.h"
#include "cleaver_bspfixture.h"

namespace {

using namespace bspfix;

// One expected output polygon. The corners are vertex table ids in winding order, and the uv
// values are pairs in the same order.
struct Piece {
    std::vector<int> corners;
    std::vector<int> uv; // empty: not checked
};

// One polygon and what cutting it must give. Cut points get the ids after the corners, so a
// triangle's cuts are 3 and 4 and a quad's are 4 and 5. When the result is a side instead of
// SPLIT_BY_PLANE, both piece lists stay empty.
struct SplitCase {
    const char *name;
    std::vector<Vector3d> corners; // vertices 0.. in this order
    std::vector<int> uv;           // empty: all 0
    int result;
    std::vector<Piece> same, oppo; // in list order
    int added;                     // cut vertices added to the table
    std::vector<Vector3d> cuts;    // their positions, when checked
    const char *output;            // exact standard output, or none
    std::vector<std::string> fragments;
};

// The plane z = 0; distances from it are the corners' z.
class SplitTest : public BspTest {
  protected:
    ImdShape *level = nullptr;
    ImdPoly *poly = nullptr;
    BspPlane *plane = nullptr;
    PtrList *same = nullptr, *oppo = nullptr;
    int blocksBefore = 0;

    void SetUp() override {
        BspTest::SetUp();
        // Counted after the base class has set up and before anything is allocated here. TearDown
        // compares in the mirrored place, before the base class tears down, so only this fixture's
        // blocks and those of the split are covered.
        blocksBefore = memBlockCount();
        // The level has no geometry. It is there because the vertex table is built from a level,
        // and an empty one gives a table that starts at id 0.
        level = MakeLevel({}, {});
        BuildVertexTable(level);
        plane = (BspPlane *)MALLOC(sizeof(BspPlane));
        *plane = BspPlane{0, 0, 1, 0, {0, 0, 0}};
        PtrListCreate(&same);
        PtrListCreate(&oppo);
    }
    void TearDown() override {
        FreePieces(same);
        FreePieces(oppo);
        FREE(same);
        FREE(oppo);
        FreePoly();
        FREE(plane);
        FreeVertexTable();
        FreeLevel(level);
        EXPECT_EQ(memBlockCount(), blocksBefore);
        BspTest::TearDown();
    }
    // Each piece owns three blocks: its indices, its texture coordinates and its record. They are
    // freed before the list is cleared, because clearing releases only the nodes and would lose
    // the pointers.
    void FreePieces(PtrList *list) {
        for (ImdPoly *p : Items(list)) {
            FREE(p->pindex);
            FREE(p->texcoord);
            FREE(p);
        }
        PtrListClear(list);
    }
    void FreePoly() {
        // TearDown also calls this when no polygon was made, and the lines below read through the
        // pointer.
        if (!poly) return;
        FREE(poly->pindex);
        FREE(poly->texcoord);
        FREE(poly);
    }
    void MakePoly(const std::vector<Vector3d> &corners, const std::vector<int> &uv) {
        FreePoly();
        // A fresh table makes the corners' ids equal to their positions, which the expected pieces
        // rely on. The corners must be distinct for this, since a point already in the table gets
        // its old id back.
        FreeVertexTable();
        BuildVertexTable(level);
        size_t n = corners.size();
        poly = (ImdPoly *)MALLOC(sizeof(ImdPoly));
        // PF_SPLIT is left out, so finding it on a piece shows that the split added it.
        poly->flags = PF_TEXTURED | PF_TWOSIDED;
        poly->npnts = (uint16_t)n;
        // A recognisable value that does not fit the corners, so pieces carrying it must have
        // copied it from the polygon and not worked it out again.
        poly->normal = Vector3i{1, 2, 3};
        poly->bspLink = 0xFFFF;
        poly->pindex = (uint8_t *)MALLOC(n);
        poly->texcoord = (uint8_t *)MALLOC(2 * n);
        for (size_t i = 0; i < n; i++) {
            poly->pindex[i] = (uint8_t)AddVertex(&corners[i]);
            poly->texcoord[2 * i] = uv.empty() ? 0 : (uint8_t)uv[2 * i];
            poly->texcoord[2 * i + 1] = uv.empty() ? 0 : (uint8_t)uv[2 * i + 1];
        }
    }
    void ExpectPieces(const char *name, const char *side, PtrList *list,
                      const std::vector<Piece> &expected) {
        std::vector<ImdPoly *> pieces = Items(list);
        // Leaves this helper at once on a wrong count, so the loop cannot index past the end of
        // expected. The rest of Run still goes ahead.
        ASSERT_EQ(pieces.size(), expected.size()) << name << ": " << side;
        for (size_t i = 0; i < pieces.size(); i++) {
            ImdPoly *p = pieces[i];
            EXPECT_EQ(Corners(p), expected[i].corners) << name << ": " << side << " piece " << i;
            if (!expected[i].uv.empty()) {
                EXPECT_EQ(TexCoords(p), expected[i].uv) << name << ": " << side << " piece " << i;
            }
            EXPECT_EQ(p->flags, PF_TEXTURED | PF_TWOSIDED | PF_SPLIT) << name;
            EXPECT_EQ(p->npnts, expected[i].corners.size()) << name;
            EXPECT_EQ(p->normal.x, 1);
            EXPECT_EQ(p->normal.y, 2);
            EXPECT_EQ(p->normal.z, 3);
        }
    }
    void Run(const SplitCase &c) {
        // Pieces of the previous row go first, as the split appends to lists that may already hold
        // some.
        FreePieces(same);
        FreePieces(oppo);
        MakePoly(c.corners, c.uv);
        // Taken after the corners are in the table, so the difference counts cut points only, and
        // this is also the id of the first cut.
        int before = CurrentVertexListCount;
        StartCapture();
        int result = SplitTriangleWithPlane(plane, poly, same, oppo);
        std::string out = EndCapture();
        EXPECT_EQ(result, c.result) << c.name;
        ExpectPieces(c.name, "same", same, c.same);
        ExpectPieces(c.name, "oppo", oppo, c.oppo);
        EXPECT_EQ(CurrentVertexListCount - before, c.added) << c.name;
        for (size_t i = 0; i < c.cuts.size(); i++) {
            const Vector3d *v = GetVertex(before + (int)i);
            EXPECT_EQ(v->x, c.cuts[i].x) << c.name << " cut " << i;
            EXPECT_EQ(v->y, c.cuts[i].y) << c.name << " cut " << i;
            EXPECT_EQ(v->z, c.cuts[i].z) << c.name << " cut " << i;
        }
        // An empty string demands silence, while a null pointer leaves the output to the fragments
        // check.
        if (c.output) {
            EXPECT_EQ(out, c.output) << c.name;
        }
        ExpectInOrder(out, c.fragments);
    }
};

// Ten times the x and y of the square (0,0) to (4,4), so a cut at (4,2,0) must carry (40,20).
const std::vector<int> kSquareUv = {0, 0, 40, 0, 40, 40, 0, 40};

// Walking round the triangle, each piece takes its own corners and both cut points, so pieces keep
// the winding of the original. A lone corner gives a triangle on its side and a quad on the other.
TEST_F(SplitTest, TrianglePieces) {
    // In the first row edge 0-1 runs from z = 1 to -1 and is cut halfway, at (2,0,0) with u = 20.
    // Edge 2-0 runs from -3 to 1 and is cut three quarters along, at (0,1,0) with v = 80 / 4 = 20.
    // These are ids 3 and 4. Where no cut is found, the side with more corners is returned, and
    // behind on a tie.
    const SplitCase cases[] = {
        {"lone corner in front",
         {{0, 0, 1}, {4, 0, -1}, {0, 4, -3}},
         {0, 0, 40, 0, 0, 80},
         SPLIT_BY_PLANE,
         {{{0, 3, 4}, {0, 0, 20, 0, 0, 20}}},
         {{{1, 2, 4, 3}, {40, 0, 0, 80, 0, 20, 20, 0}}},
         2,
         {{2, 0, 0}, {0, 1, 0}},
         "",
         {}},
        // Cut at 0.255 of the edge: u = 25.5 and v = 10.2, truncated.
        {"lone corner behind, coordinates truncated",
         {{0, 0, -0.255}, {10, 0, 0.745}, {0, 10, 0.745}},
         {0, 0, 100, 40, 0, 0},
         SPLIT_BY_PLANE,
         {{{1, 2, 4, 3}, {100, 40, 0, 0, 0, 0, 25, 10}}},
         {{{0, 3, 4}, {0, 0, 25, 10, 0, 0}}},
         2,
         {},
         "",
         {}},
        {"one corner in the plane",
         {{0, 0, 0}, {4, 0, 2}, {4, 4, -2}},
         {0, 0, 40, 0, 40, 40},
         SPLIT_BY_PLANE,
         {{{1, 3, 0}, {40, 0, 40, 20, 0, 0}}},
         {{{2, 0, 3}, {40, 40, 0, 0, 40, 20}}},
         1,
         {{4, 2, 0}},
         "",
         {}},
        // Both crossings lie within the tolerance of corner 0's end.
        {"no cut inside the edges",
         {{0, 0, 0.00002}, {10, 0, -10}, {0, 10, -10}},
         {},
         OPPOSITE_SIDE, {}, {}, 0, {},
         "No splits found !\n",
         {}},
        {"no cut, more corners in front",
         {{0, 0, -0.00002}, {10, 0, 10}, {0, 10, 10}},
         {},
         SAME_SIDE, {}, {}, 0, {},
         "No splits found !\n",
         {}},
        {"no cut, one corner on each side: behind",
         {{0, 0, 0}, {10, 0, 0.00002}, {0, 10, -10}},
         {},
         OPPOSITE_SIDE, {}, {}, 0, {},
         "No splits found !\n",
         {}},
        // The cut on edge 1-2 is corner 0 itself: both triangles would repeat it.
        {"cut merged with a corner",
         {{4, 2, 0}, {4, 0, 2}, {4, 4, -2}},
         {},
         SPLIT_BY_PLANE, {}, {}, 0, {},
         "NewTri: - duplicate points - not generated!\n"
         "NewTri: - duplicate points - not generated!\n",
         {}},
    };
    for (const SplitCase &c : cases) Run(c);
}

// A piece has at most four corners. With one corner cut off, five points remain on the other side,
// and they are shared between a quad and a triangle. Which of the two comes first in the list
// depends on which corner was alone.
TEST_F(SplitTest, QuadPieces) {
    // With corner 0 alone in front, the rear outline is 1, 2, 3, 5, 4: the quad 2, 3, 5, 4 and the
    // triangle 1, 2, 4 cover it, sharing edge 2-4. In the printed entry lists, vert is the
    // position in the list and id the table index, so a cut is listed between the corners of its
    // edge, as id 4 before id 3.
    const SplitCase cases[] = {
        {"two corners on each side",
         {{0, 0, 1}, {4, 0, 1}, {4, 4, -1}, {0, 4, -1}},
         kSquareUv,
         SPLIT_BY_PLANE,
         {{{0, 1, 4, 5}, {0, 0, 40, 0, 40, 20, 0, 20}}},
         {{{2, 3, 5, 4}, {40, 40, 0, 40, 0, 20, 40, 20}}},
         2,
         {{4, 2, 0}, {0, 2, 0}},
         "",
         {}},
        {"lone first corner in front",
         {{0, 0, 1}, {4, 0, -1}, {4, 4, -1}, {0, 4, -1}},
         kSquareUv,
         SPLIT_BY_PLANE,
         {{{0, 4, 5}, {0, 0, 20, 0, 0, 20}}},
         {{{2, 3, 5, 4}, {40, 40, 0, 40, 0, 20, 20, 0}}, {{1, 2, 4}, {40, 0, 40, 40, 20, 0}}},
         2,
         {{2, 0, 0}, {0, 2, 0}},
         "",
         {}},
        {"lone third corner in front",
         {{0, 0, -1}, {4, 0, -1}, {4, 4, 1}, {0, 4, -1}},
         kSquareUv,
         SPLIT_BY_PLANE,
         {{{2, 5, 4}, {40, 40, 20, 40, 40, 20}}},
         {{{1, 3, 0}, {40, 0, 0, 40, 0, 0}}, {{1, 4, 5, 3}, {40, 0, 40, 20, 20, 40, 0, 40}}},
         2,
         {{4, 2, 0}, {2, 4, 0}},
         "",
         {}},
        {"one corner in the plane and one cut",
         {{0, 0, 0}, {4, 0, 1}, {4, 4, -1}, {0, 4, -1}},
         kSquareUv,
         SPLIT_BY_PLANE,
         {{{1, 4, 0}, {40, 0, 40, 20, 0, 0}}},
         {{{2, 3, 0, 4}, {40, 40, 0, 40, 0, 0, 40, 20}}},
         1,
         {{4, 2, 0}},
         "",
         {}},
        {"opposite corners in the plane",
         {{0, 0, 0}, {4, 0, 1}, {4, 4, 0}, {0, 4, -1}},
         kSquareUv,
         SPLIT_BY_PLANE,
         {{{1, 2, 0}, {40, 0, 40, 40, 0, 0}}},
         {{{3, 0, 2}, {0, 40, 0, 0, 40, 40}}},
         0, {}, "", {}},
        // An edge in the plane: its second corner is deleted.
        {"two splits consect II",
         {{0, 0, 0}, {4, 0, 0}, {4, 4, 1}, {0, 4, -1}},
         kSquareUv,
         SPLIT_BY_PLANE,
         {{{2, 4, 0}, {40, 40, 20, 40, 0, 0}}},
         {{{3, 0, 4}, {0, 40, 0, 0, 20, 40}}},
         1,
         {{2, 4, 0}},
         "two splits consect II\n"
         "vert 0 id=0 Inplane=1  x=0.000000 y=0.000000 z=0.000000\n"
         "vert 1 id=1 Inplane=1  x=4.000000 y=0.000000 z=0.000000\n"
         "vert 2 id=2 Inplane=0  x=4.000000 y=4.000000 z=1.000000\n"
         "vert 3 id=4 Inplane=1  x=2.000000 y=4.000000 z=0.000000\n"
         "vert 4 id=3 Inplane=0  x=0.000000 y=4.000000 z=-1.000000\n"
         "Removing point 1\n",
         {}},
        // Corner 0 is in the plane, yet its outgoing edge is cut at t = 1/11:
        // the cut after it is deleted, then the five-entry rule applies.
        {"two splits consect I",
         {{0, 0, 0.00001}, {10, 0, -0.0001}, {10, 10, 1}, {0, 10, 1}},
         {},
         SPLIT_BY_PLANE,
         {{{2, 3, 0, 5}, {}}},
         {{{1, 5, 0}, {}}},
         2, {}, nullptr,
         {"two splits consect I\n", "vert 0 id=0 Inplane=1  ", "vert 1 id=4 Inplane=1  ",
          "vert 2 id=1 Inplane=0  ", "vert 3 id=5 Inplane=1  ", "Removing point 1\n"}},
        {"two splits consect III",
         {{0, 0, 0}, {4, 0, 0}, {4, 4, 1}, {0, 4, 1}},
         kSquareUv,
         SPLIT_BY_PLANE, {}, {}, 0, {},
         "two splits consect III\n",
         {}},
        {"cut merged with the in-plane corner",
         {{0, 0, 0}, {4, 0, 1}, {4, 4, -1}, {4, 2, 0}},
         {0, 0, 40, 0, 40, 40, 40, 20},
         SPLIT_BY_PLANE,
         {{{1, 3, 0}, {40, 0, 40, 20, 0, 0}}},
         {},
         0, {},
         "NewQuad: - duplicate points - not generated!\n",
         {}},
    };
    // SPLIT_BY_PLANE tells which path was taken, not that both lists gained a piece: some rows
    // expect it with one list empty, or both.
    for (const SplitCase &c : cases) Run(c);
}

// The entry list needs two suitable marks for a piece to be made. A result of -1 is neither of the
// sides nor SPLIT_BY_PLANE, so callers can tell this case apart.
TEST_F(SplitTest, MarksMatchingNoRuleMakeNothing) {
    // In the first row edge 0-1 is cut at t = 2/3, while edge 3-0 crosses at about 0.0000065, too
    // near its end to count. That leaves five entries with a single mark, and the one cut vertex
    // stays in the table. In the second row the two corners in the plane are neighbours; the quad
    // rule needs them opposite each other.
    const SplitCase cases[] = {
        // Corner 3 lies just beyond the tolerance and its edge's crossing
        // within it: one cut, no other mark.
        {"five entries",
         {{0, 0, 2}, {4, 0, -1}, {4, 4, -1}, {0, 4, -0.000013}},
         {},
         -1, {}, {}, 1, {},
         "Generic splitting error B\n",
         {}},
        {"four entries",
         {{0, 0, 0}, {4, 0, 1}, {4, 4, 1}, {0, 4, 0}},
         {},
         -1, {}, {}, 0, {},
         "Generic splitting error C - Bad number of points on plane(A Quad polygon was created by "
         "a split)\nvert 0 is on the plane\nvert 3 is on the plane\n",
         {}},
    };
    for (const SplitCase &c : cases) Run(c);
}

// A non-planar quad whose corners alternate sides has four cuts: it is filed
// whole on the side with more corners, behind on a tie, and adds no vertex.
TEST_F(SplitTest, AlternatingQuadIsFiledWhole) {
    // In the second row corner 3 is within the tolerance at -0.00001, so it counts for neither
    // side and the front wins two to one. Its edges are still cut: towards corner 0 the crossing
    // is at 0.00001 / 0.00011 = 1/11, well inside the edge.
    const SplitCase cases[] = {
        {"two and two",
         {{0, 0, 1}, {4, 0, -1}, {4, 4, 1}, {0, 4, -1}},
         {},
         OPPOSITE_SIDE, {}, {}, 0, {},
         "Too many split points in polygon - filed whole\n",
         {}},
        {"two in front, one behind, one in the plane",
         {{0, 0, 0.0001}, {4, 0, -0.0001}, {4, 4, 0.0001}, {0, 4, -0.00001}},
         {},
         SAME_SIDE, {}, {}, 0, {},
         "Too many split points in polygon - filed whole\n",
         {}},
    };
    for (const SplitCase &c : cases) Run(c);
}

// The plane record's point lies on z = 1 while d describes z = 0: cuts are
// made on z = 0, classified against z = 1, reported and used.
TEST_F(SplitTest, CutOffThePlaneIsReportedAndUsed) {
    // Only the point moves. The plane's d stays 0 from SetUp, so the two descriptions now disagree
    // by 1 along z.
    plane->point = Vector3d{0, 0, 1};
    // Against z = 1 corner 0 lies 2 in front and the others 2 behind, so the sides are clear. Edge
    // 0-1 runs from z = 3 to -1 and reaches z = 0 at t = 3/4, the point (3,0,0). That point is 1
    // below z = 1, which is the printed product of -1.
    Run({"cut off the plane",
         {{0, 0, 3}, {4, 0, -1}, {0, 4, -1}},
         {},
         SPLIT_BY_PLANE,
         {{{0, 3, 4}, {}}},
         {{{1, 2, 4, 3}, {}}},
         2,
         {{3, 0, 0}, {0, 3, 0}},
         "New vertex is not in the plane!!!\n"
         "PLANE: 0.000000x + 0.000000y + 1.000000z + 0.000000 =0\n"
         "IMDvec:3 x=3.000000 y=0.000000 z=0.000000\n"
         "Dot prod = -1.000000\n"
         "New vertex is not in the plane!!!\n"
         "PLANE: 0.000000x + 0.000000y + 1.000000z + 0.000000 =0\n"
         "IMDvec:4 x=0.000000 y=3.000000 z=0.000000\n"
         "Dot prod = -1.000000\n",
         {}});
}

// With no memory for the cut point the polygon is filed whole.
TEST_F(SplitTest, CutPointWithoutMemoryFilesPolygonWhole) {
    MakePoly({{0, 0, 1}, {4, 0, -1}, {0, 4, -3}}, {});
    // Far points fill the table to its first 16 entries, so that the cut
    // point needs a larger table.
    for (int i = 3; i < 16; i++) {
        // Each x differs, so no point is merged with an earlier one and the ids run on from 3 to
        // 15.
        Vector3d far = {1000.0 + i, 1000, 1000};
        ASSERT_EQ(AddVertex(&far), i);
    }
    BlockHeap *full = nullptr;
    StartCapture();
    ASSERT_TRUE(blkCreate(&full, 16, 0));
    EndCapture();
    // This heap is in force for the split alone. The polygon, the table and the lists were
    // allocated before it, and it is switched off again before the output is collected and the
    // heap destroyed.
    memSetBlockHeap(full);
    StartCapture();
    int result = SplitTriangleWithPlane(plane, poly, same, oppo);
    memSetBlockHeap(nullptr);
    std::string out = EndCapture();
    blkDestroy(full);
    // One corner is in front and two are behind, so the whole polygon goes behind.
    EXPECT_EQ(result, OPPOSITE_SIDE);
    EXPECT_EQ(out, "No mem for vector!\nunable to add a new vertex\n"
                   "Split abandoned - polygon filed whole\n");
    // The failed addition must leave the table as it was, with no half-added vertex.
    EXPECT_EQ(CurrentVertexListCount, 16);
    EXPECT_EQ(PtrListCount(same) + PtrListCount(oppo), 0);
    ASSERT_EQ(reports.asserts.size(), 1u); // the allocator's own report
    reports.clear();
}

TEST_F(SplitTest, VerboseTrace) {
    MakePoly({{0, 0, 1}, {4, 0, -1}, {0, 4, -3}}, {0, 0, 40, 0, 0, 80});
    VerboseMode = 1;
    StartCapture();
    SplitTriangleWithPlane(plane, poly, same, oppo);
    std::string out = EndCapture();
    std::vector<ImdPoly *> tri = Items(same), quad = Items(oppo);
    // Both counts are checked first because the expected text below uses tri[0] and quad[0].
    ASSERT_EQ(tri.size(), 1u);
    ASSERT_EQ(quad.size(), 1u);
    // The trace goes corner by corner: the corner's side, then the edge leaving it, then the
    // vertex added if that edge is cut. Edge 1-2 lies wholly behind, so its crossing falls outside
    // the segment and adds nothing. The piece addresses change from run to run, so those lines are
    // formatted from the actual pointers.
    ExpectInOrder(out, {
        "Vertex count=3\n",
        "point 0 [0] (0.000000,0.000000,1.000000)- relative to plane:SAME_SIDE\n",
        "LPI:\n",
        "fraction from start of line to end =0.500000\n",
        "LinePlaneInter Between vert 0 & 1 is INTERSECTION_INSIDE_LINE_SEGMENT\n",
        "New Vertex added - 3   (2.000000,0.000000,0.000000)\n",
        "IMDvec:3 x=2.000000 y=0.000000 z=0.000000\n",
        "point 1 [1] (4.000000,0.000000,-1.000000)- relative to plane:OPPOSITE_SIDE\n",
        "LinePlaneInter Between vert 1 & 2 is INTERSECTION_OUTSIDE_LINE_SEGMENT\n",
        "point 2 [2] (0.000000,4.000000,-3.000000)- relative to plane:OPPOSITE_SIDE\n",
        "LinePlaneInter Between vert 2 & 0 is INTERSECTION_INSIDE_LINE_SEGMENT\n",
        "New Vertex added - 4   (0.000000,1.000000,0.000000)\n",
        "vert 4 id=4 Inplane=1  x=0.000000 y=1.000000 z=0.000000 u=0 v=20\n",
        Format("NewTri  @%p Vertices(0,3,4)\n", tri[0]),
        "NewTri TexCoord(0,0) (20,0) (0,20)\n",
        Format("NewQuad @%p Vertices(1,2,4,3)\n", quad[0]),
        "NewQuad TexCoord(40,0) (0,80) (0,20) (20,0)\n",
    });
    // An edge parallel to the plane.
    FreePieces(same);
    // From here on the pointers in tri and quad are stale, as the pieces they name have been
    // freed.
    FreePieces(oppo);
    // Edge 0-1 has both ends at z = 1. The line through it never crosses z = 0, so there is no
    // fraction to compute and the trace names the parallel case.
    MakePoly({{0, 0, 1}, {4, 0, 1}, {4, 4, -1}, {0, 4, -1}}, {});
    StartCapture();
    SplitTriangleWithPlane(plane, poly, same, oppo);
    out = EndCapture();
    ExpectInOrder(out, {"Vertex count=4\n", "LinePlaneInter Between vert 0 & 1 is IN_PLANE !!!! - "
                                            "(i.e. line is paralel to plane)\n"});
}

} // namespace
