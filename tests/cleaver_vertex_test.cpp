// The build's vertex table: filling it from a level, adding cut points, and
// writing it back as merged 16-bit points with the tree renumbered.
#include "cleaver_bspfixture.h"

namespace {

using namespace bspfix;

// Each test runs between two readings of the memory block count, so a test that builds a level
// must free it itself. The table is the one thing the fixture frees for it.
class VertexTest : public BspTest {
  protected:
    int blocksBefore = 0;
    void SetUp() override {
        BspTest::SetUp();
        // Read after the base set-up, so that whatever the base allocates belongs to the baseline.
        blocksBefore = memBlockCount();
    }
    void TearDown() override {
        // Must come before the count is compared. It also runs when no table was built, or when
        // WriteBackVertices has already set HDvertices to null.
        FreeVertexTable();
        EXPECT_EQ(memBlockCount(), blocksBefore);
        BspTest::TearDown();
    }
};

// With npoints at 0 the loop does not run, so a level whose points were taken over gives an empty
// list and its null pointer is not read.
std::vector<std::vector<int>> PointList(const ImdShape *level) {
    std::vector<std::vector<int>> points;
    for (int i = 0; i < level->npoints; i++)
        points.push_back({level->points[i].x, level->points[i].y, level->points[i].z});
    return points;
}

TEST_F(VertexTest, TableTakesOverTheLevelsPoints) {
    ImdShape *level = MakeLevel({{1, 2, 3}, {-4, 5, -6}}, {});
    VerboseMode = 1;
    StartCapture();
    EXPECT_EQ(BuildVertexTable(level), level);
    EXPECT_EQ(EndCapture(), "Vertex 0) (1,2,3,)\nVertex 1) (-4,5,-6,)\n");
    EXPECT_EQ(level->points, nullptr);
    EXPECT_EQ(level->npoints, 0);
    // ASSERT, because GetVertex(1) on a shorter table would stop the whole test program.
    ASSERT_EQ(CurrentVertexListCount, 2);
    EXPECT_EQ(GetVertex(1)->x, -4.0);
    EXPECT_EQ(GetVertex(1)->y, 5.0);
    EXPECT_EQ(GetVertex(1)->z, -6.0);
    FreeLevel(level);
}

TEST_F(VertexTest, AddVertexReusesEqualEntries) {
    // Filling the table does not merge: the two equal points stay entries 0 and 1, and the count
    // starts at 2.
    ImdShape *level = MakeLevel({{1, 2, 3}, {1, 2, 3}}, {});
    StartCapture();
    BuildVertexTable(level);
    EXPECT_EQ(EndCapture(), ""); // traced only in verbose mode
    struct Case {
        Vector3d position;
        int number;
        int count;
    } cases[] = {
        {{1, 2, 3}, 0, 2},         // the first of two equal entries
        {{1, 2, 3.5}, 2, 3},       // new
        {{1, 2, 3.5}, 2, 3},       // now existing
        {{1, 2, 3.0000001}, 3, 4}, // equality is exact
    };
    // The cases build on each other and must run in this order: the count goes 2, 3, 3, 4.
    for (const Case &c : cases) {
        EXPECT_EQ(AddVertex(&c.position), c.number);
        EXPECT_EQ(CurrentVertexListCount, c.count);
    }
    EXPECT_EQ(GetVertex(2)->z, 3.5);
    FreeLevel(level);
}

TEST_F(VertexTest, VertexOutsideTheTableStopsTheRun) {
    ImdShape *level = MakeLevel({{1, 2, 3}}, {});
    BuildVertexTable(level);
    // The death check runs in a child process, so this process lives on to free the level. With
    // one entry, 1 is the lowest number past the end.
    EXPECT_DEATH(GetVertex(1), "\\(Vertex>=0\\)&&\\(Vertex<CurrentVertexListCount\\)");
    EXPECT_DEATH(GetVertex(-1), "Vertex>=0");
    FreeLevel(level);
}

// Points (1,2,3) twice and (5,5,5), then cut points that truncate to
// (10,-3,5), onto (5,5,5) and to (0,0,0): vertex i becomes point
// 0, 0, 1, 2, 1, 3.
TEST_F(VertexTest, WriteBackMergesTruncatedPointsAndRenumbersTheTree) {
    // Corners 3 to 5 name entries that exist only once the three cut points below are added.
    ImdShape *level = MakeLevel({{1, 2, 3}, {1, 2, 3}, {5, 5, 5}},
                                {{{1, 2, 3}}, {{4, 5, 0}}, {{2, 1, 5, 4}}, {{1, 4, 5}}});
    BuildVertexTable(level);
    // Truncation goes towards zero: -3.2 becomes -3 and -0.99 becomes 0, where rounding down would
    // give -4 and -1.
    Vector3d cuts[] = {{10.7, -3.2, 5.0}, {5.9, 5.2, 5.99}, {-0.5, 0.9, -0.99}};
    for (int i = 0; i < 3; i++) EXPECT_EQ(AddVertex(&cuts[i]), 3 + i);
    // Sentinel, root A and A's left child B; polygon 3 is in no list.
    BspNode *sentinel = NewBspNode(), *a = NewBspNode(), *b = NewBspNode();
    sentinel->right = a;
    a->left = b;
    PtrListAddHead(a->polysSame, &level->polys[0]);
    PtrListAddHead(a->polysOppo, &level->polys[1]);
    // Reached only through A's left link, so renumbering has to walk down the tree and not stop at
    // the root.
    PtrListAddHead(b->polysSame, &level->polys[2]);
    level->bsp = sentinel;

    EXPECT_EQ(WriteBackVertices(level), 1);
    EXPECT_EQ(HDvertices, nullptr);
    EXPECT_EQ(PointList(level),
              (std::vector<std::vector<int>>{{1, 2, 3}, {5, 5, 5}, {10, -3, 5}, {0, 0, 0}}));
    EXPECT_EQ(Corners(&level->polys[0]), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Corners(&level->polys[1]), (std::vector<int>{1, 3, 0}));
    // Corners 2 and 4 both end as point 1. The repeated corner stays, so the polygon keeps its
    // four corners.
    EXPECT_EQ(Corners(&level->polys[2]), (std::vector<int>{1, 0, 3, 1}));
    EXPECT_EQ(Corners(&level->polys[3]), (std::vector<int>{1, 4, 5})); // not in the tree
    FreeLevel(level);
}

TEST_F(VertexTest, DistinctPointsKeepTheirNumbers) {
    ImdShape *level = MakeLevel({{0, 0, 0}, {7, 0, 0}, {0, -7, 0}}, {{{0, 1, 2}}});
    BuildVertexTable(level);
    Vector3d cut = {3.5, -3.5, 0}; // becomes the new point (3,-3,0)
    EXPECT_EQ(AddVertex(&cut), 3);
    level->bsp = NewBspNode();
    level->bsp->right = NewBspNode();
    PtrListAddHead(level->bsp->right->polysSame, &level->polys[0]);
    EXPECT_EQ(WriteBackVertices(level), 1);
    EXPECT_EQ(PointList(level),
              (std::vector<std::vector<int>>{{0, 0, 0}, {7, 0, 0}, {0, -7, 0}, {3, -3, 0}}));
    // Nothing merges here, so old numbers map to themselves and the cut point goes to the end as
    // 3.
    EXPECT_EQ(Corners(&level->polys[0]), (std::vector<int>{0, 1, 2}));
    FreeLevel(level);
}

TEST_F(VertexTest, WriteBackWithoutTableStopsTheRun) {
    ImdShape *level = MakeLevel({{0, 0, 0}}, {});
    EXPECT_DEATH(WriteBackVertices(level), "HDvertices");
    FreeLevel(level);
}

} // namespace
