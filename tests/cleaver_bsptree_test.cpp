// BSP tree construction: tree shapes worked out by hand, skipped and
// degenerate polygons, traces, the limits of the model format, and the
// release of built trees.
#include <algorithm>
#include <functional>

#include "cleaver_bspfixture.h"

namespace {

using namespace bspfix;

class BspTreeTest : public BspTest {
  protected:
    int blocksBefore = 0;
    ImdShape *level = nullptr;
    void SetUp() override {
        BspTest::SetUp();
        blocksBefore = memBlockCount();
    }
    void TearDown() override {
        if (level) FreeLevel(level);
        EXPECT_EQ(HDvertices, nullptr);
        EXPECT_EQ(memBlockCount(), blocksBefore);
        BspTest::TearDown();
    }
    // Builds the level's tree; returns what was printed.
    std::string Build(int expected = 1) {
        StartCapture();
        int result = BuildModelBsp(level);
        std::string out = EndCapture();
        EXPECT_EQ(result, expected);
        return out;
    }
    // Level polygon numbers of a list (-1 for pieces).
    std::vector<int> Numbers(const PtrList *list) {
        std::vector<int> numbers;
        for (ImdPoly *p : Items(list)) numbers.push_back(PolyNumber(level, p));
        return numbers;
    }
    void ExpectSentinel(const BspNode *sentinel) {
        ASSERT_NE(sentinel, nullptr);
        EXPECT_EQ(sentinel->left, nullptr);
        EXPECT_EQ(sentinel->plane->a, 0.0);
        EXPECT_EQ(sentinel->plane->b, 0.0);
        EXPECT_EQ(sentinel->plane->c, 0.0);
        EXPECT_EQ(sentinel->plane->d, 0.0);
        EXPECT_EQ(PtrListCount(sentinel->polysSame), 0);
        EXPECT_EQ(PtrListCount(sentinel->polysOppo), 0);
    }
};

std::vector<std::vector<int>> PointList(const ImdShape *level) {
    std::vector<std::vector<int>> points;
    for (int i = 0; i < level->npoints; i++)
        points.push_back({level->points[i].x, level->points[i].y, level->points[i].z});
    return points;
}

TEST_F(BspTreeTest, SingleTriangle) {
    level = MakeLevel({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {{{0, 1, 2}}});
    EXPECT_EQ(Build(), "");
    ExpectSentinel(level->bsp);
    BspNode *root = level->bsp->right;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->plane->a, 0.0);
    EXPECT_EQ(root->plane->b, 0.0);
    EXPECT_EQ(root->plane->c, 1.0);
    EXPECT_EQ(root->plane->d, 0.0);
    EXPECT_EQ(Numbers(root->polysSame), std::vector<int>{0});
    EXPECT_EQ(PtrListCount(root->polysOppo), 0);
    EXPECT_EQ(root->left, nullptr);
    EXPECT_EQ(root->right, nullptr);
    EXPECT_EQ(PointList(level), (std::vector<std::vector<int>>{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}));
    EXPECT_EQ(Corners(&level->polys[0]), (std::vector<int>{0, 1, 2}));
}

// Corner i of the cube has x, y, z = +10 where bits 0, 1, 2 of i are set.
std::vector<Vector3i> CubePoints() {
    std::vector<Vector3i> points;
    for (int i = 0; i < 8; i++)
        points.push_back({(int16_t)(i & 1 ? 10 : -10), (int16_t)(i & 2 ? 10 : -10),
                          (int16_t)(i & 4 ? 10 : -10)});
    return points;
}
// Faces +x, -x, +y, -y, +z, -z, wound for outward normals.
const std::vector<Poly> kCubeFaces = {{{1, 3, 7, 5}}, {{0, 4, 6, 2}}, {{2, 6, 7, 3}},
                                      {{0, 1, 5, 4}}, {{4, 5, 7, 6}}, {{0, 2, 3, 1}}};

TEST_F(BspTreeTest, CubeIsChainAlongLeft) {
    level = MakeLevel(CubePoints(), kCubeFaces);
    EXPECT_EQ(Build(), "");
    ExpectSentinel(level->bsp);
    std::vector<BspNode *> chain;
    for (BspNode *n = level->bsp->right; n; n = n->left) chain.push_back(n);
    const int faces[] = {5, 0, 4, 1, 3, 2};
    ASSERT_EQ(chain.size(), 6u);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(Numbers(chain[i]->polysSame), std::vector<int>{faces[i]}) << "node " << i;
        EXPECT_EQ(PtrListCount(chain[i]->polysOppo), 0);
        EXPECT_EQ(chain[i]->right, nullptr);
    }
    EXPECT_EQ(chain[0]->plane->c, -1.0); // face 5 is -z
    EXPECT_EQ(chain[0]->plane->d, -10.0);
    EXPECT_EQ(level->npoints, 8);

    // The dump: sentinel first, then the chain from its deepest node.
    std::string expected;
    char line[128];
    snprintf(line, sizeof line, "BSP Node 0 @ $%p\n", (void *)level->bsp);
    expected += std::string(line) + " Polys on same side :None - no nodes\n" +
                " Polys on oppo side :None - no nodes\n";
    for (int i = 0; i < 6; i++) {
        BspNode *n = chain[5 - i];
        snprintf(line, sizeof line, "BSP Node %d @ $%p\n Polys on same side :Poly %d) @ $%p\n", i + 1,
                 (void *)n, i, (void *)&level->polys[faces[5 - i]]);
        expected += std::string(line) + " Polys on oppo side :None - no nodes\n";
    }
    DumpNodeCount = 0;
    DumpPolyCount = 0;
    StartCapture();
    DumpBspTree(level->bsp);
    EXPECT_EQ(EndCapture(), expected);
    EXPECT_EQ(DumpNodeCount, 7);
    EXPECT_EQ(DumpPolyCount, 6);
}

TEST_F(BspTreeTest, DumpOfListsThatAreMissingOrEmpty) {
    StartCapture();
    DumpPolyList(nullptr);
    PtrList *empty;
    PtrListCreate(&empty);
    DumpPolyList(empty);
    DumpBspTree(nullptr);
    EXPECT_EQ(EndCapture(), "None - null list\nNone - no nodes\n");
    FREE(empty);
}

// Polygon 1 faces -z, polygon 0 +z; polygon 1 is the first candidate.
TEST_F(BspTreeTest, CoplanarTrianglesFacingOppositeWays) {
    level = MakeLevel({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}}, {{{0, 1, 2}}, {{1, 2, 3}}});
    EXPECT_EQ(Build(), "");
    BspNode *root = level->bsp->right;
    EXPECT_EQ(root->plane->c, -1.0);
    EXPECT_EQ(Numbers(root->polysSame), std::vector<int>{1});
    EXPECT_EQ(Numbers(root->polysOppo), std::vector<int>{0});
    EXPECT_EQ(root->left, nullptr);
    EXPECT_EQ(root->right, nullptr);
}

// Point 3 repeats point 0, so the write-back renumbers: only the polygon in
// the tree follows it.
TEST_F(BspTreeTest, PolygonsWithRepeatedPointsOrBadCountsAreSkipped) {
    level = MakeLevel({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 0},
                       {0, 0, 10}, {10, 0, 10}, {0, 10, 10}, {10, 10, 10}},
                      {{{3, 1, 2}}, {{3, 7, 3}}, {{4, 5, 6, 5}}, {{4, 5, 6, 7, 1}}, {{4, 5}}});
    EXPECT_EQ(Build(), "Duplicate points in polygon 1 - skipping it\n"
                       "Duplicate points in polygon 2 - skipping it\n"
                       "Bad number of points in a polygon (3) ... skipping it\n"
                       "Bad number of points in a polygon (4) ... skipping it\n");
    BspNode *root = level->bsp->right;
    EXPECT_EQ(Numbers(root->polysSame), std::vector<int>{0});
    EXPECT_EQ(root->left, nullptr);
    EXPECT_EQ(root->right, nullptr);
    EXPECT_EQ(level->npoints, 7);
    EXPECT_EQ(Corners(&level->polys[0]), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Corners(&level->polys[1]), (std::vector<int>{3, 7, 3})); // untouched
}

// Polygon 2 lies in x=0 and splits polygon 0 (which splits nothing);
// polygon 1 is degenerate. Candidates run 2, 1: the scan ends at 1, so
// polygon 2's plane is used and polygon 0 is cut at (0,0,-20).
TEST_F(BspTreeTest, DegenerateLaterCandidateEndsTheScan) {
    level = MakeLevel({{0, 0, 0}, {0, 10, 0}, {0, 0, 10}, {-5, 0, -20}, {5, 0, -20}, {0, 10, -20},
                       {1, 1, 1}, {2, 2, 2}, {3, 3, 3}},
                      {{{3, 4, 5}}, {{6, 7, 8}}, {{0, 1, 2}}});
    std::string out = Build();
    EXPECT_EQ(out, "Zero plane equation !!!!!!! 0.000000,0.000000,0.000000\n" +
                       Format("TRI(%p): a(1.000000,1.000000,1.000000) b(2.000000,2.000000,2.000000) "
                              "c(3.000000,3.000000,3.000000)\n",
                              &level->polys[1]) +
                       Format("  %p  a(6) b(7) c(8)\n", level->polys[1].pindex) +
                       "Removing the polygon ...\n");
    BspNode *root = level->bsp->right;
    EXPECT_EQ(root->plane->a, 1.0);
    EXPECT_EQ(Numbers(root->polysSame), std::vector<int>{2});
    ASSERT_NE(root->left, nullptr);
    ASSERT_NE(root->right, nullptr);
    std::vector<ImdPoly *> behind = Items(root->left->polysSame), front = Items(root->right->polysSame);
    ASSERT_EQ(behind.size(), 1u);
    ASSERT_EQ(front.size(), 1u);
    EXPECT_EQ(Corners(behind[0]), (std::vector<int>{3, 9, 5}));
    EXPECT_EQ(Corners(front[0]), (std::vector<int>{4, 5, 9}));
    EXPECT_EQ(front[0]->flags, PF_TEXTURED | PF_SPLIT);
    EXPECT_EQ(PointList(level)[9], (std::vector<int>{0, 0, -20}));
    EXPECT_EQ(level->npoints, 10);
}

// Polygon 0 is degenerate too but lies in the chosen plane z=0, after the
// scan ended: its zero normal gives a dot product of 0, so it is filed as
// facing the other way.
TEST_F(BspTreeTest, UnscannedDegeneratePolygonInThePlaneFacesTheOtherWay) {
    level = MakeLevel({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0},
                       {1, 1, 1}, {2, 2, 2}, {3, 3, 3}},
                      {{{3, 4, 5}}, {{6, 7, 8}}, {{0, 1, 2}}});
    Build();
    BspNode *root = level->bsp->right;
    EXPECT_EQ(Numbers(root->polysSame), std::vector<int>{2});
    EXPECT_EQ(Numbers(root->polysOppo), std::vector<int>{0});
}

// A degenerate first candidate leaves nothing scored: the choice is made
// again among the remaining polygons.
TEST_F(BspTreeTest, DegenerateFirstCandidateIsRemovedAndChoiceRepeated) {
    level = MakeLevel({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}},
                      {{{0, 1, 2}}, {{3, 4, 5}}});
    std::string out = Build();
    ExpectInOrder(out, {"Zero plane equation !!!!!!! ", "Removing the polygon ...\n"});
    BspNode *root = level->bsp->right;
    EXPECT_EQ(root->plane->c, 1.0);
    EXPECT_EQ(Numbers(root->polysSame), std::vector<int>{0});
    EXPECT_EQ(PtrListCount(root->polysOppo), 0);
}

TEST_F(BspTreeTest, VerboseTraceOfABuild) {
    level = MakeLevel({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {{{0, 1, 2}}});
    VerboseMode = 1;
    std::string out = Build();
    ImdPoly *tri = &level->polys[0];
    ExpectInOrder(out, {
        "Vertex 0) (0,0,0,)\nVertex 1) (10,0,0,)\nVertex 2) (0,10,0,)\n",
        "partition started - 1 triangles in list ",
        "Getting best partition\nplane created :\n",
        Format("TRI(%p): a(0.000000,0.000000,0.000000) b(10.000000,0.000000,0.000000) "
               "c(0.000000,10.000000,0.000000)\n",
               tri),
        "PLANE: 0.000000x + 0.000000y + 1.000000z + -0.000000 =0\n",
        "finished getting best partition\n\n\nPartition Plane selected :\n"
        "PLANE: 0.000000x + 0.000000y + 1.000000z + -0.000000 =0\n",
        Format("Tri 0) poly %p in coplanar with plane. ", tri),
        "Co-planar dotproduct 1.000000, adding to co-planar list - same direction as plane\n",
        "freeing input list\nempty left list\nempty right list\npartition complete\n",
    });
}

// The quad's corners alternate about z=0, the plane of polygon 1, which
// wins the tie with the quad's own plane (each splits the other).
TEST_F(BspTreeTest, AlternatingQuadIsFiledWholeBehind) {
    level = MakeLevel({{-100, -100, 0}, {100, -100, 0}, {0, 100, 0},
                       {0, 0, 1}, {4, 0, -1}, {4, 4, 1}, {0, 4, -1}},
                      {{{3, 4, 5, 6}}, {{0, 1, 2}}});
    EXPECT_EQ(Build(), "Too many split points in polygon - filed whole\n");
    BspNode *root = level->bsp->right;
    EXPECT_EQ(root->plane->c, 1.0);
    EXPECT_EQ(Numbers(root->polysSame), std::vector<int>{1});
    ASSERT_NE(root->left, nullptr);
    EXPECT_EQ(Numbers(root->left->polysSame), std::vector<int>{0});
    EXPECT_EQ(root->right, nullptr);
    EXPECT_EQ(level->npoints, 7);
}

// Polygon 4 in x=0 separates two crossing pairs: 0 and 1 behind it, 2 and 3
// in front. In each pair the first one's plane z=0 cuts the second on y=0.
// The pair behind is cut first, so its cut points are numbered 15 and 16.
TEST_F(BspTreeTest, LeftSubtreeIsBuiltFirst) {
    level = MakeLevel({{-30, -10, 0}, {-10, -10, 0}, {-20, 10, 0},
                       {-30, 0, -10}, {-10, 0, -10}, {-20, 0, 10},
                       {10, -10, 0}, {30, -10, 0}, {20, 10, 0},
                       {10, 0, -10}, {30, 0, -10}, {20, 0, 10},
                       {0, 0, 0}, {0, 10, 0}, {0, 0, 10}},
                      {{{0, 1, 2}}, {{3, 4, 5}}, {{6, 7, 8}}, {{9, 10, 11}}, {{12, 13, 14}}});
    EXPECT_EQ(Build(), "");
    BspNode *root = level->bsp->right;
    EXPECT_EQ(Numbers(root->polysSame), std::vector<int>{4});
    BspNode *behind = root->left, *front = root->right;
    ASSERT_NE(behind, nullptr);
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(Numbers(behind->polysSame), std::vector<int>{0});
    EXPECT_EQ(Numbers(front->polysSame), std::vector<int>{2});
    ASSERT_NE(behind->left, nullptr);
    ASSERT_NE(behind->right, nullptr);
    EXPECT_EQ(Corners(Items(behind->left->polysSame).at(0)), (std::vector<int>{3, 4, 15, 16}));
    EXPECT_EQ(Corners(Items(behind->right->polysSame).at(0)), (std::vector<int>{5, 16, 15}));
    ASSERT_NE(front->left, nullptr);
    EXPECT_EQ(Corners(Items(front->left->polysSame).at(0)), (std::vector<int>{9, 10, 17, 18}));
    std::vector<std::vector<int>> points = PointList(level);
    ASSERT_EQ(points.size(), 19u);
    EXPECT_EQ(points[15], (std::vector<int>{-15, 0, 0}));
    EXPECT_EQ(points[16], (std::vector<int>{-25, 0, 0}));
    EXPECT_EQ(points[17], (std::vector<int>{25, 0, 0}));
    EXPECT_EQ(points[18], (std::vector<int>{15, 0, 0}));
}

// ---------------------------------------------------------------------------
// Limits of the model format

// Polygon 1 in x=0 and polygon 0 cut by it at the new point (0,0,-20), with
// the level padded to the given number of points.
ImdShape *OneCutLevel(int npoints) {
    std::vector<Vector3i> points = {{0, 0, -30}, {0, 10, -30}, {0, 0, 10},
                                    {-5, 0, -20}, {5, 0, -20}, {0, 10, -20}};
    for (int i = (int)points.size(); i < npoints; i++) points.push_back({(int16_t)(1000 + i), 1000, 1000});
    return MakeLevel(points, {{{3, 4, 5}}, {{0, 1, 2}}});
}

ImdShape *CopiesLevel(int copies) {
    return MakeLevel({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, std::vector<Poly>(copies, Poly({0, 1, 2})));
}

// A cone over a parabola arc: 255 base points, the apex, 255 sides and
// optionally one base triangle. Convex, so every polygon gets its own node.
ImdShape *ConeLevel(bool withBase) {
    std::vector<Vector3i> points;
    for (int i = 0; i < 255; i++) points.push_back({(int16_t)(i - 127), (int16_t)((i - 127) * (i - 127)), 0});
    points.push_back({0, 8000, 1000});
    std::vector<Poly> polys;
    for (int i = 0; i < 255; i++) polys.push_back(Poly({255, i, (i + 1) % 255}));
    if (withBase) polys.push_back(Poly({0, 127, 254}));
    return MakeLevel(points, polys);
}

// Triangles between random points of 256: cut so often that the build
// passes the vertex limit early on (and would take seconds to finish).
ImdShape *SoupLevel(int triangles) {
    uint32_t seed = 7;
    auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        return (int)((seed >> 8) % (uint32_t)range);
    };
    std::vector<Vector3i> points;
    for (int i = 0; i < 256; i++)
        points.push_back({(int16_t)(next(2000) - 1000), (int16_t)(next(2000) - 1000), (int16_t)(next(2000) - 1000)});
    std::vector<Poly> polys;
    while ((int)polys.size() < triangles) {
        int a = next(256), b = next(256), c = next(256);
        if (a != b && b != c && a != c) polys.push_back(Poly({a, b, c}));
    }
    return MakeLevel(points, polys);
}

TEST_F(BspTreeTest, BuildsPastTheModelLimitsFailAndLeaveTheLevelAsItWas) {
    struct Case {
        const char *name;
        ImdShape *(*make)(int);
        int arg;
        int result;
        const char *output;
        int npointsAfter;
    } cases[] = {
        {"255 points and a cut", OneCutLevel, 255, 1, "", 256},
        {"256 points and a cut", OneCutLevel, 256, 0,
         "BuildModelBsp: needs more than 256 vertices - BSP not built\n", 256},
        {"256 polygons in the tree", CopiesLevel, 256, 1, "", 3},
        {"257 polygons in the tree", CopiesLevel, 257, 0,
         "BuildModelBsp: more than 256 polygons in the tree - BSP not built\n", 3},
        {"256 nodes", [](int) { return ConeLevel(false); }, 0, 1, "", 256},
        {"257 nodes", [](int) { return ConeLevel(true); }, 0, 0,
         "BuildModelBsp: more than 256 BSP nodes - BSP not built\n", 256},
        {"soup of 3000 triangles", SoupLevel, 3000, 0,
         "BuildModelBsp: needs more than 256 vertices - BSP not built\n", 256},
    };
    for (const Case &c : cases) {
        level = c.make(c.arg);
        std::vector<std::vector<int>> points = PointList(level), corners;
        for (int i = 0; i < level->npolys; i++) corners.push_back(Corners(&level->polys[i]));
        int blocks = memBlockCount();
        EXPECT_EQ(Build(c.result), c.output) << c.name;
        EXPECT_EQ(level->npoints, c.npointsAfter) << c.name;
        if (c.result) {
            EXPECT_NE(level->bsp, nullptr) << c.name;
        } else {
            EXPECT_EQ(level->bsp, nullptr) << c.name;
            EXPECT_EQ(PointList(level), points) << c.name;
            for (int i = 0; i < level->npolys; i++) EXPECT_EQ(Corners(&level->polys[i]), corners[i]);
            EXPECT_EQ(memBlockCount(), blocks) << c.name;
        }
        FreeLevel(level);
        level = nullptr;
    }
}

// k crossing pairs stacked along z, pair j at heights 3j to 3j + 1: A_j in
// the plane x = 0 at (0,-1,3j), (0,1,3j), (0,1,3j+1) and B_j in the plane
// y = 0 at (-1,0,3j), (1,0,3j), (1,0,3j+1), numbered A_0, B_0, A_1, ...
// Each plane cuts every polygon of the other family (k apiece), so the first
// plane taken cuts the k polygons of the other, each at (0,0,3j) and
// (0,0,3j+0.5), points of no polygon: 6k points and 2k cut points. The
// pieces lie in one plane on each side and are not cut again.
ImdShape *CrossingPairsLevel(int k) {
    std::vector<Vector3i> points;
    std::vector<Poly> polys;
    for (int j = 0; j < k; j++) {
        int16_t z = (int16_t)(3 * j);
        int base = (int)points.size();
        points.insert(points.end(), {{0, -1, z}, {0, 1, z}, {0, 1, (int16_t)(z + 1)},
                                     {-1, 0, z}, {1, 0, z}, {1, 0, (int16_t)(z + 1)}});
        polys.push_back(Poly({base, base + 1, base + 2}));
        polys.push_back(Poly({base + 3, base + 4, base + 5}));
    }
    return MakeLevel(points, polys);
}

TEST_F(BspTreeTest, AFailedVertexLimitSaysHowManyVerticesTheBuildNeeded) {
    struct Case {
        const char *name;
        ImdShape *level;
        int result;
        int needed, points; // 0, 0 when the build does not pass the vertex limit
    } cases[] = {
        // 192 points and 64 cut points: 256, just within.
        {"32 crossing pairs", CrossingPairsLevel(32), 1, 0, 0},
        // 198 + 66 and 240 + 80: the cuts past the 256th vertex count too,
        // both of each polygon.
        {"33 crossing pairs", CrossingPairsLevel(33), 0, 264, 198},
        {"40 crossing pairs", CrossingPairsLevel(40), 0, 320, 240},
        // The plane x = 0 cuts triangle 3 4 5 once, at (0,0,-20), a point of
        // no polygon; the other corners it meets lie in the plane.
        {"256 points and a cut", OneCutLevel(256), 0, 257, 256},
        {"257 polygons in the tree", CopiesLevel(257), 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        level = c.level;
        std::string out = Build(c.result);
        int points = -1;
        EXPECT_EQ(BspBuildVerticesNeeded(&points), c.needed);
        EXPECT_EQ(points, c.points);
        if (c.needed) {
            EXPECT_EQ(out, "BuildModelBsp: needs more than 256 vertices - BSP not built\n");
        }
        FreeLevel(level);
        level = nullptr;
    }
    // A soup the first plane cuts all over: counting stops soon after 1024
    // vertices (each cut polygon adds at most a few), without a word more.
    level = SoupLevel(3000);
    EXPECT_EQ(Build(0), "BuildModelBsp: needs more than 256 vertices - BSP not built\n");
    int points = 0, needed = BspBuildVerticesNeeded(&points);
    EXPECT_GT(needed, 1024);
    EXPECT_LE(needed, 1024 + 4);
    EXPECT_EQ(points, 256);
    FreeLevel(level);
    level = nullptr;
}

// ---------------------------------------------------------------------------
// Releasing trees

TEST_F(BspTreeTest, RebuildingAndFreeingTreesLeavesNoBlocks) {
    level = OneCutLevel(6);
    int blocks = memBlockCount();
    for (int i = 0; i < 20; i++) {
        Build(); // releases the previous tree first
        BspNode *root = level->bsp->right;
        ASSERT_EQ(PtrListCount(root->left->polysSame) + PtrListCount(root->right->polysSame), 2);
    }
    FreeBspTree(level);
    EXPECT_EQ(level->bsp, nullptr);
    EXPECT_EQ(memBlockCount(), blocks);
    FreeBspTree(level); // no tree: nothing to do
    EXPECT_EQ(memBlockCount(), blocks);

    // A level without polygons still gets a sentinel and an empty root.
    ImdShape *bare = MakeLevel({{1, 1, 1}}, {});
    int bareBlocks = memBlockCount();
    StartCapture();
    EXPECT_EQ(BuildModelBsp(bare), 1);
    EndCapture();
    ASSERT_NE(bare->bsp->right, nullptr);
    EXPECT_EQ(PtrListCount(bare->bsp->right->polysSame), 0);
    FreeBspTree(bare);
    EXPECT_EQ(memBlockCount(), bareBlocks);
    FreeLevel(bare);
}

// A tree read back from a file is one block of nodes without planes or lists.
TEST_F(BspTreeTest, TreeReadFromFileIsFreedAsOneBlockAndReplacedByABuild) {
    level = MakeLevel({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {{{0, 1, 2}}});
    int blocks = memBlockCount();
    struct Case {
        bool rebuild;
    } cases[] = {{false}, {true}};
    for (const Case &c : cases) {
        BspNode *loaded = (BspNode *)MALLOC(3 * sizeof(BspNode));
        memset(loaded, 0, 3 * sizeof(BspNode));
        loaded[0].right = &loaded[1];
        loaded[1].left = &loaded[2];
        level->bsp = loaded;
        if (c.rebuild) {
            Build();
            EXPECT_EQ(Numbers(level->bsp->right->polysSame), std::vector<int>{0});
            FreeBspTree(level);
        } else {
            FreeBspTree(level);
        }
        EXPECT_EQ(level->bsp, nullptr);
        EXPECT_EQ(memBlockCount(), blocks);
    }
}

// The driver's release: the tree, then the model itself.
TEST_F(BspTreeTest, BuiltModelIsReleasedCompletely) {
    ImdShape *model = OneCutLevel(6);
    StartCapture();
    EXPECT_EQ(BuildModelBsp(model), 1);
    EndCapture();
    FreeBspTree(model);
    gm_IMDRelease(model);
}

} // namespace

// ---------------------------------------------------------------------------
// The memoised build

// The whole tree as text: nodes in pre-order with their planes bit for bit,
// the corners and texture coordinates of their polygons, and the points.
std::string TreeText(const ImdShape *level) {
    std::string text;
    char line[256];
    std::function<void(const BspNode *)> node = [&](const BspNode *n) {
        if (!n) {
            text += "-\n";
            return;
        }
        snprintf(line, sizeof line, "node %a %a %a %a\n", n->plane->a, n->plane->b, n->plane->c,
                 n->plane->d);
        text += line;
        for (const PtrList *list : {n->polysSame, n->polysOppo}) {
            for (ImdPoly *p : Items(list)) {
                text += " [";
                for (int c : Corners(p)) text += std::to_string(c) + " ";
                for (int t : TexCoords(p)) text += std::to_string(t) + " ";
                text += std::to_string(p->flags) + "]";
            }
            text += "\n";
        }
        node(n->left);
        node(n->right);
    };
    if (level->bsp) node(level->bsp);
    for (int i = 0; i < level->npoints; i++)
        text += std::to_string(level->points[i].x) + " " + std::to_string(level->points[i].y) + " " +
                std::to_string(level->points[i].z) + "\n";
    return text;
}

// Levels that exercise the memo: coplanar candidates on axis planes (boxes
// cut into quads, overlapping so that they cut each other), dense soups whose
// pieces are released while the build goes on, tilted non-planar quads, and
// a soup of more polygons than the memo holds.
ImdShape *MemoLevel(int kind, uint32_t seed) {
    auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        return (int)((seed >> 8) % (uint32_t)range);
    };
    std::vector<Vector3i> points;
    std::vector<Poly> polys;
    auto point = [&](int x, int y, int z) {
        for (size_t i = 0; i < points.size(); i++)
            if (points[i].x == x && points[i].y == y && points[i].z == z) return (int)i;
        points.push_back({(int16_t)x, (int16_t)y, (int16_t)z});
        return (int)points.size() - 1;
    };
    if (kind == 0) {
        for (int box = 0; box < 2; box++) {
            int o = box * (10 + next(20)), s = 20 + next(10);
            for (int axis = 0; axis < 3; axis++)
                for (int sign = -1; sign <= 1; sign += 2)
                    for (int i = 0; i < 2; i++)
                        for (int j = 0; j < 2; j++) {
                            std::vector<int> c;
                            const int di[4] = {0, 1, 1, 0}, dj[4] = {0, 0, 1, 1};
                            for (int k = 0; k < 4; k++) {
                                int v[3];
                                int u = (axis + 1) % 3, w = (axis + 2) % 3;
                                if (sign < 0) std::swap(u, w);
                                v[axis] = o + sign * s;
                                v[u] = o - s + s * (i + di[k]);
                                v[w] = o - s + s * (j + dj[k]);
                                c.push_back(point(v[0], v[1], v[2]));
                            }
                            polys.push_back(Poly(c, {next(256), next(256), next(256), next(256),
                                                     next(256), next(256), next(256), next(256)}));
                        }
        }
    } else {
        int n = kind == 2 ? 16 : 24, polys3 = kind == 1 ? 30 : kind == 3 ? 1100 : 12;
        for (int i = 0; i < n; i++) points.push_back({(int16_t)(next(41) - 20), (int16_t)(next(41) - 20), (int16_t)(next(41) - 20)});
        for (int k = 0; k < polys3; k++) {
            std::vector<int> c;
            while ((int)c.size() < (kind == 2 ? 4 : 3)) {
                int v = next(n);
                if (std::find(c.begin(), c.end(), v) == c.end()) c.push_back(v);
            }
            polys.push_back(Poly(c));
        }
    }
    return MakeLevel(points, polys);
}

TEST_F(BspTreeTest, MemoisedBuildMakesTheSameTreeAsAPlainOne) {
    // Warnings turn the memo off; they print only for non-planar quads.
    for (int kind = 0; kind < 4; kind++)
        for (uint32_t seed = 1; seed <= (kind < 3 ? 40u : 2u); seed++) {
            std::string tree[2], out[2];
            int result[2];
            for (int memo = 0; memo < 2; memo++) {
                WarningsMode = !memo;
                level = MemoLevel(kind, seed);
                StartCapture();
                result[memo] = BuildModelBsp(level);
                out[memo] = EndCapture();
                tree[memo] = TreeText(level);
                FreeLevel(level);
                level = nullptr;
            }
            WarningsMode = 0;
            EXPECT_EQ(result[1], result[0]) << kind << " " << seed;
            EXPECT_EQ(tree[1], tree[0]) << kind << " " << seed;
            if (kind != 2) {
                EXPECT_EQ(out[1], out[0]) << kind << " " << seed;
            }
        }
}
