// Model writer, BSP section writer and model release. Models are built by
// hand; the expected file texts are worked out from the file format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "Imd.h"
#include "Mem.h"
#include "Tex.h"
#include "testutil.h"

using testutil::readFile;
using testutil::TempDir;

namespace {

// One polygon as a test wants it. The point numbers and texture coordinates are cut to bytes in
// newLevel, so values above 255 would not survive. There should be one uv pair for each point
// number, or no pairs.
struct PolyDef {
    uint32_t flags;
    std::vector<int> pindex;
    std::vector<std::pair<int, int>> uv; // empty: no texcoord array
};

// A zeroed tracked block, so that gm_IMDRelease can free it.
void *zeroBlock(size_t size)
{
    void *block = MALLOC(size);
    memset(block, 0, size);
    return block;
}

// A level as the reader would leave it: every array its own block, arrays
// of count 0 none.
ImdShape *newLevel(uint32_t flags, const std::vector<Vector3i> &points,
                   const std::vector<PolyDef> &polys)
{
    ImdShape *level = (ImdShape *)zeroBlock(sizeof(ImdShape));
    level->flags = flags;
    // Index 0 is a real registry entry, so the zero fill would name a page; -1 stands for no page.
    level->texpage = -1;
    level->npoints = (int32_t)points.size();
    // With no points the pointer stays null from the zero fill, and the same holds for the polygon
    // array below.
    if (!points.empty()) {
        level->points = (Vector3i *)zeroBlock(points.size() * sizeof(Vector3i));
        memcpy(level->points, points.data(), points.size() * sizeof(Vector3i));
    }
    level->npolys = (int32_t)polys.size();
    if (!polys.empty()) {
        level->polys = (ImdPoly *)zeroBlock(polys.size() * sizeof(ImdPoly));
    }
    for (size_t i = 0; i < polys.size(); i++) {
        ImdPoly *poly = &level->polys[i];
        poly->flags = polys[i].flags;
        poly->npnts = (uint16_t)polys[i].pindex.size();
        // The zero fill would leave 0 here, which is a valid polygon number. Tests that need
        // chains set the links themselves in loadedTree.
        poly->bspLink = 0xFFFF;
        poly->pindex = (uint8_t *)zeroBlock(poly->npnts);
        for (size_t j = 0; j < polys[i].pindex.size(); j++) {
            poly->pindex[j] = (uint8_t)polys[i].pindex[j];
        }
        if (!polys[i].uv.empty()) {
            // Two bytes for each corner, first u and then v: corner 2 uses bytes 4 and 5.
            poly->texcoord = (uint8_t *)zeroBlock(2 * polys[i].uv.size());
            for (size_t j = 0; j < polys[i].uv.size(); j++) {
                poly->texcoord[2 * j] = (uint8_t)polys[i].uv[j].first;
                poly->texcoord[2 * j + 1] = (uint8_t)polys[i].uv[j].second;
            }
        }
    }
    return level;
}

// Call this at most once for a level, and with at least one connector: an array set earlier would
// be overwritten without being freed, and the fixtures count blocks.
void setConnectors(ImdShape *level, const std::vector<Vector3i> &connectors)
{
    level->nconnectors = (int32_t)connectors.size();
    level->connectors = (Vector3i *)zeroBlock(connectors.size() * sizeof(Vector3i));
    memcpy(level->connectors, connectors.data(), connectors.size() * sizeof(Vector3i));
}

// Nodes of a built tree: a plane record and two lists on every node. The
// storage lives in the builder; the model must drop its bsp before release.
struct TreeBuilder {
    // Nodes, lists and links point at each other, so their addresses must not change while the
    // tree grows. A deque keeps its elements in place on push_back, where a vector could move
    // them.
    std::deque<BspNode> nodes;
    std::deque<BspPlane> planes;
    std::deque<PtrList> lists;
    std::deque<PtrListNode> links;

    // Builds a doubly linked list in the order of the items. Empty input gives a real list with
    // count 0, not a null pointer; the writer treats the two differently.
    PtrList *list(const std::vector<ImdPoly *> &items)
    {
        lists.push_back(PtrList{});
        PtrList *list = &lists.back();
        for (ImdPoly *item : items) {
            // The new link takes the old tail as its predecessor. On an empty list the tail is
            // null, and the link then becomes the head as well.
            links.push_back(PtrListNode{list->tail, nullptr, item});
            PtrListNode *link = &links.back();
            if (list->tail) {
                list->tail->next = link;
            } else {
                list->head = link;
            }
            list->tail = link;
            list->count++;
        }
        return list;
    }

    // Children are passed as finished nodes, so a tree has to be built from the leaves up to the
    // root.
    BspNode *node(BspNode *left, const std::vector<ImdPoly *> &same,
                  const std::vector<ImdPoly *> &oppo, BspNode *right)
    {
        planes.push_back(BspPlane{});
        nodes.push_back(BspNode{});
        BspNode *node = &nodes.back();
        node->left = left;
        node->right = right;
        node->plane = &planes.back();
        node->polysSame = list(same);
        node->polysOppo = list(oppo);
        return node;
    }
};

const std::vector<Vector3i> kTriangle = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}};

// Gives each test its own folder and checks at the end that as many tracked blocks exist as at the
// start. A test therefore has to release every model it builds, including those whose save was
// refused.
class WriterTest : public ::testing::Test {
protected:
    TempDir dir;
    int blocksBefore = 0;

    void SetUp() override { blocksBefore = memBlockCount(); }
    void TearDown() override { EXPECT_EQ(memBlockCount(), blocksBefore) << "blocks leaked"; }

    // The name is the same on every call, so a second save in one test replaces the file of the
    // first.
    std::string path() const { return dir.file("model.zym"); }

    // Writes the model and returns the file's text; the save must succeed.
    std::string save(ImdShape *model, int zymHeader = 1)
    {
        // A failed expectation does not stop the test here, so the text is read and compared even
        // after a refused save.
        EXPECT_EQ(gm_IMDSave(path().c_str(), model, zymHeader), 1);
        return readFile(path());
    }
};

// ---------------------------------------------------------------------------
// Levels without a tree

TEST_F(WriterTest, PlayStationTriangleLevel)
{
    // The polygon flag 0x8000 is enough to have coordinates written, without 0x200. The level's
    // own flags are 0, so no texture line appears between TYPE and LEVELS.
    ImdShape *model = newLevel(0, kTriangle, {{0x8000, {0, 1, 2}, {{0, 0}, {62, 0}, {0, 62}}}});
    EXPECT_EQ(save(model),
              "ZYM 2\n"
              "TYPE 0\n"
              "LEVELS 1\n"
              "LEVEL 1\n"
              "POINTS 3\n"
              "\t0 0 0\n"
              "\t100 0 0\n"
              "\t0 100 0\n"
              "POLYGONS 1\n"
              "\t    8000 3 0 1 2 0 0 62 0 0 62\n");
    gm_IMDRelease(model);
}

TEST_F(WriterTest, PolygonLineForms)
{
    struct Case {
        PolyDef poly;
        const char *line;
    };
    // Each line holds the flags in hex, the number of corners, the point numbers and, where the
    // flags call for them, one coordinate pair per corner.
    const Case cases[] = {
        // split textured polygon: right-aligned in 8 places
        {{0x10200, {0, 1, 2}, {{1, 2}, {3, 4}, {5, 6}}}, "\t   10200 3 0 1 2 1 2 3 4 5 6\n"},
        // no coordinates without 0x200 or 0x8000
        {{0x2800, {2, 1, 0}, {}}, "\t    2800 3 2 1 0\n"},
        {{0, {3, 2, 1, 0}, {}}, "\t       0 4 3 2 1 0\n"},
        // eight hex digits fill the field; point numbers are unsigned bytes
        {{0x1ff00000, {255, 0}, {}}, "\t1ff00000 2 255 0\n"},
        // coordinates are unsigned bytes as well
        {{0x8200, {0, 1, 2, 3}, {{255, 254}, {0, 1}, {128, 7}, {9, 10}}},
         "\t    8200 4 0 1 2 3 255 254 0 1 128 7 9 10\n"},
    };
    for (const Case &c : cases) {
        // The level has a single point, while the polygons name points up to 255: the writer
        // copies the numbers without looking the points up. The point itself carries both ends of
        // the 16-bit range.
        ImdShape *model = newLevel(0, {{-32768, 32767, -1}}, {c.poly});
        EXPECT_EQ(save(model), std::string("ZYM 2\nTYPE 0\nLEVELS 1\nLEVEL 1\nPOINTS 1\n"
                                           "\t-32768 32767 -1\nPOLYGONS 1\n") +
                                   c.line)
            << c.line;
        gm_IMDRelease(model);
    }
}

TEST_F(WriterTest, HeaderFollowsZymSwitch)
{
    // Only the value 1 selects the ZYM header. The case with 2 shows that the switch is not a test
    // for nonzero.
    const std::pair<int, const char *> cases[] = {{1, "ZYM 2\n"}, {0, "IMD 1\n"}, {2, "IMD 1\n"}};
    for (const auto &c : cases) {
        ImdShape *model = newLevel(0x10, {}, {}); // TYPE written without padding
        std::string text = save(model, c.first);
        EXPECT_EQ(text, std::string(c.second) + "TYPE 10\nLEVELS 1\nLEVEL 1\nPOINTS 0\nPOLYGONS 0\n");
        model->flags = 0; // release the hand-built level array by array
        gm_IMDRelease(model);
    }
}

TEST_F(WriterTest, EmptyLevelHasZeroCounts)
{
    // Both array pointers are null here. The count lines still appear with 0, and nothing follows
    // them.
    ImdShape *model = newLevel(0, {}, {});
    EXPECT_EQ(save(model), "ZYM 2\nTYPE 0\nLEVELS 1\nLEVEL 1\nPOINTS 0\nPOLYGONS 0\n");
    gm_IMDRelease(model);
}

TEST_F(WriterTest, ConnectorsOfFirstLevelOnceAtEnd)
{
    // LEVELS is the length of the chain through next, and the numbers after LEVEL start at 1. When
    // the first level has connectors, its set is the one written, after the last level.
    ImdShape *model = newLevel(0, {{1, 2, 3}}, {{0, {0}, {}}});
    model->next = newLevel(0, {{4, 5, 6}}, {{0, {0}, {}}});
    setConnectors(model, {{10, 20, 30}, {-1, -2, -3}});
    setConnectors(model->next, {{7, 7, 7}}); // later levels' connectors are not written
    EXPECT_EQ(save(model),
              "ZYM 2\n"
              "TYPE 0\n"
              "LEVELS 2\n"
              "LEVEL 1\n"
              "POINTS 1\n"
              "\t1 2 3\n"
              "POLYGONS 1\n"
              "\t       0 1 0\n"
              "LEVEL 2\n"
              "POINTS 1\n"
              "\t4 5 6\n"
              "POLYGONS 1\n"
              "\t       0 1 0\n"
              "CONNECTORS 2\n"
              "\t10 20 30\n"
              "\t-1 -2 -3\n");
    gm_IMDRelease(model);
}

// Reading a file puts its one connector section on the last level; writing
// that model again must keep them.
TEST_F(WriterTest, ConnectorsOfLastLevelWrittenWhenFirstHasNone)
{
    // With none on the first level, the writer has to look further along the chain, or a model
    // read from a file would lose its connectors when saved.
    ImdShape *model = newLevel(0, {{1, 2, 3}}, {{0, {0}, {}}});
    model->next = newLevel(0, {{4, 5, 6}}, {{0, {0}, {}}});
    setConnectors(model->next, {{7, 8, 9}});
    EXPECT_EQ(save(model),
              "ZYM 2\nTYPE 0\nLEVELS 2\n"
              "LEVEL 1\nPOINTS 1\n\t1 2 3\nPOLYGONS 1\n\t       0 1 0\n"
              "LEVEL 2\nPOINTS 1\n\t4 5 6\nPOLYGONS 1\n\t       0 1 0\n"
              "CONNECTORS 1\n\t7 8 9\n");
    gm_IMDRelease(model);
}

// ---------------------------------------------------------------------------
// Texture line

TEST_F(WriterTest, TextureLineFromRegistry)
{
    // The registry keeps 300 as 44, and the texture line below shows the stored value, not the one
    // passed in.
    int page = gm_TexLoadNew("", "page1.pcx", 300, 0, 0);
    ASSERT_GE(page, 0);
    ImdShape *model = newLevel(0x200, kTriangle, {{0x200, {0, 1, 2}, {{0, 0}, {62, 0}, {0, 62}}}});
    model->texpage = page;
    // The version 1 header keeps the same line, which that version reads too.
    for (int zym : {1, 0}) {
        EXPECT_EQ(save(model, zym),
                  std::string(zym ? "ZYM 2\n" : "IMD 1\n") +
                      "TYPE 200\n"
                      "TEXTURE 44 page1.pcx 256 256\n"
                      "LEVELS 1\n"
                      "LEVEL 1\n"
                      "POINTS 3\n"
                      "\t0 0 0\n"
                      "\t100 0 0\n"
                      "\t0 100 0\n"
                      "POLYGONS 1\n"
                      "\t     200 3 0 1 2 0 0 62 0 0 62\n");
    }
    // The test took this entry, so the test gives it back. The fixture counts memory blocks only
    // and would not notice an entry left behind in the registry.
    gm_TexRelease(page);
    gm_IMDRelease(model);
}

TEST_F(WriterTest, TextureLineWithoutPage)
{
    ImdShape *model = newLevel(0x200, {}, {});
    // The value -1 is an accepted state with a line of its own, and the save succeeds. Other
    // indices without an entry make the save fail.
    model->texpage = -1; // read from a NOTEXTURE line
    EXPECT_EQ(save(model),
              "ZYM 2\nTYPE 200\nNOTEXTURE 0 NOTEXTURE 0 0\nLEVELS 1\nLEVEL 1\nPOINTS 0\nPOLYGONS 0\n");

    // An index that names no registered entry cannot give a texture line.
    int page = gm_TexLoadNew("", "gone.pcx", 0, 0, 0);
    ASSERT_GE(page, 0);
    gm_TexRelease(page);
    // The three cases are an entry just given back, the first index past the table, and a negative
    // number other than -1, which must not be taken for "no page".
    for (int index : {page, MAX_TEXPAGES, -2}) {
        model->texpage = index;
        EXPECT_EQ(gm_IMDSave(path().c_str(), model, 1), 0) << index;
    }
    gm_IMDRelease(model);
}

// ---------------------------------------------------------------------------
// Failures

TEST_F(WriterTest, FailedOpenOrWriteReturnsZero)
{
    // This text is short enough to wait in a stream buffer, so on a full device the error may show
    // up only at the flush or close. The writer has to count that result too.
    ImdShape *model = newLevel(0, kTriangle, {{0, {0, 1, 2}, {}}});
    std::string missingDir = dir.file("no/such/dir/model.zym");
    EXPECT_EQ(gm_IMDSave(missingDir.c_str(), model, 1), 0);
    EXPECT_FALSE(testutil::fileExists(missingDir));
    // Opens fine; every write fails for want of space.
    EXPECT_EQ(gm_IMDSave("/dev/full", model, 1), 0);
    EXPECT_EQ(gm_IMDSave(path().c_str(), nullptr, 1), 0);
    gm_IMDRelease(model);
}

TEST_F(WriterTest, FailedWriteOfLargeModelReturnsZero)
{
    // More text than any stream buffer, so writes fail before the close.
    std::vector<PolyDef> polys(20000, PolyDef{0x8000, {0, 1, 2}, {{1, 2}, {3, 4}, {5, 6}}});
    ImdShape *model = newLevel(0, kTriangle, polys);
    EXPECT_EQ(gm_IMDSave("/dev/full", model, 1), 0);
    gm_IMDRelease(model);
}

// A file several times larger than the writer's buffer comes out whole, with
// every field formatted as printf would: negative and extreme coordinates,
// flags of one to eight hex digits, indices and texture coordinates of one
// to three digits.
TEST_F(WriterTest, LargeFileWrittenWhole)
{
    std::vector<Vector3i> points;
    for (int i = 0; i < 256; i++) {
        // x covers the full 16-bit range: i = 0 gives -32768 and i = 255 gives 65535 - 32768 =
        // 32767. y falls from 32767 to 32002, and z runs through -3 to 3.
        points.push_back({(int16_t)(i * 257 - 32768), (int16_t)(32767 - i * 3), (int16_t)(i % 7 - 3)});
    }
    const uint32_t flags[] = {0, 0x8, 0x200, 0x10200, 0xabcdef, 0x8000000f, 0xffffffff};
    const int count = 12000;
    std::vector<PolyDef> polys;
    std::string expected = "ZYM 2\nTYPE 0\nLEVELS 1\nLEVEL 1\nPOINTS 256\n";
    char line[128];
    for (const Vector3i &p : points) {
        snprintf(line, sizeof line, "\t%d %d %d\n", p.x, p.y, p.z);
        expected += line;
    }
    expected += "POLYGONS " + std::to_string(count) + "\n";
    for (int i = 0; i < count; i++) {
        uint32_t f = flags[i % 7];
        // The remainders keep all three numbers within a byte. For i = 40 they are 40, 281 - 256 =
        // 25 and 522 - 512 = 10.
        int a = i % 256, b = (i * 7 + 1) % 256, c = (i * 13 + 2) % 256;
        // Every polygon gets a coordinate array, even when its flags do not call for one. The
        // flags alone therefore decide whether coordinates are written, not the presence of the
        // array.
        polys.push_back({f, {a, b, c}, {{a, 255 - a}, {b, 0}, {c, 9}}});
        int n = snprintf(line, sizeof line, "\t%8x 3 %d %d %d", f, a, b, c);
        // The flags 0x200, 0x10200, 0xabcdef and 0xffffffff pass this test; the other three give
        // lines without coordinates. The second call continues at offset n, over the closing zero
        // of the first.
        if (f & (PF_TEXTURED | PF_PSX)) {
            snprintf(line + n, sizeof line - n, " %d %d %d %d %d %d", a, 255 - a, b, 0, c, 9);
        }
        expected += line;
        expected += "\n";
    }
    ImdShape *model = newLevel(0, points, polys);
    std::string text = save(model);
    // Guards the test itself: if the sample shrank below 262144 bytes, it might no longer force
    // the writer to empty its buffer several times.
    ASSERT_GT(expected.size(), 4u * 65536);
    EXPECT_EQ(text.size(), expected.size());
    // Finds the first differing byte, so that a failure prints a position instead of two huge
    // texts. The search ends with the shorter text, so a file cut off early would pass it; the
    // size comparison above catches that case.
    size_t differ = std::mismatch(text.begin(), text.end(), expected.begin(), expected.end()).first -
                    text.begin();
    EXPECT_EQ(differ, text.size()) << "first difference at byte " << differ;
    gm_IMDRelease(model);
}

// ---------------------------------------------------------------------------
// Levels with a built tree

TEST_F(WriterTest, BuiltTreeSentinelAndTwoNodes)
{
    // Array order differs from tree order; polygon 2 lies in no node and is
    // not written.
    ImdShape *model = newLevel(0, {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {100, 100, 0}},
                               {{0, {0, 1, 2}, {}}, {0x10000, {1, 3, 2}, {}}, {0, {3, 2, 1}, {}}});
    TreeBuilder tree;
    // A node line holds the left child, the first list closed by -1, the second list closed by -1,
    // and the right child, with -1 for a missing child. The empty root below thus gives -1 -1 -1
    // 1.
    BspNode *node2 = tree.node(nullptr, {&model->polys[1]}, {}, nullptr);
    // The left child's polygons are written before the node's own, so array polygon 1 becomes file
    // polygon 0 and array polygon 0 becomes file polygon 1. The node lines use these new numbers.
    BspNode *node1 = tree.node(node2, {&model->polys[0]}, {}, nullptr);
    model->bsp = tree.node(nullptr, {}, {}, node1);
    EXPECT_EQ(save(model),
              "ZYM 2\n"
              "TYPE 0\n"
              "LEVELS 1\n"
              "LEVEL 1\n"
              "POINTS 4\n"
              "\t0 0 0\n"
              "\t100 0 0\n"
              "\t0 100 0\n"
              "\t100 100 0\n"
              "POLYGONS 2\n"
              "\t   10000 3 1 3 2\n"
              "\t       0 3 0 1 2\n"
              "BSP 3\n"
              "\t-1 -1 -1 1\n"
              "\t2 1 -1 -1 -1\n"
              "\t-1 0 -1 -1 -1\n");
    // The nodes belong to the TreeBuilder, whereas gm_IMDRelease frees the level's tree as a
    // tracked block. The pointer has to be cleared first.
    model->bsp = nullptr;
    gm_IMDRelease(model);
}

TEST_F(WriterTest, BuiltTreeNumbersNodesPreOrderAndPolygonsInOrder)
{
    // root r: left a (left c), right b. Pre-order nodes r a c b = 0 1 2 3;
    // polygons c, a, r (same then oppo), b.
    std::vector<PolyDef> defs(6, PolyDef{0, {0, 1, 2}, {}});
    for (size_t i = 0; i < defs.size(); i++) {
        defs[i].flags = (uint32_t)i; // tells the lines apart
    }
    ImdShape *model = newLevel(0, kTriangle, defs);
    ImdPoly *p = model->polys;
    TreeBuilder tree;
    BspNode *c = tree.node(nullptr, {&p[5]}, {}, nullptr);
    BspNode *a = tree.node(c, {}, {&p[4]}, nullptr);
    BspNode *b = tree.node(nullptr, {&p[0]}, {}, nullptr);
    // Polygons are numbered left subtree, node, right subtree: array polygons 5, 4, 3, 1, 2, 0
    // become 0 to 5. The root's lists {3, 1} and {2} therefore read "2 3 -1" and "4 -1", between
    // left child 1 and right child 3.
    model->bsp = tree.node(a, {&p[3], &p[1]}, {&p[2]}, b);
    std::string text = save(model);
    size_t at = text.find("POLYGONS");
    // Without this check a missing section would make substr throw instead of failing with a clear
    // message.
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(text.substr(at),
              "POLYGONS 6\n"
              "\t       5 3 0 1 2\n"
              "\t       4 3 0 1 2\n"
              "\t       3 3 0 1 2\n"
              "\t       1 3 0 1 2\n"
              "\t       2 3 0 1 2\n"
              "\t       0 3 0 1 2\n"
              "BSP 4\n"
              "\t1 2 3 -1 4 -1 3\n"
              "\t2 -1 1 -1 -1\n"
              "\t-1 0 -1 -1 -1\n"
              "\t-1 5 -1 -1 -1\n");
    model->bsp = nullptr;
    gm_IMDRelease(model);
}

TEST_F(WriterTest, BuiltTreeListThatIsNoneWritesNothing)
{
    ImdShape *model = newLevel(0, kTriangle, {{0, {0, 1, 2}, {}}});
    TreeBuilder tree;
    model->bsp = tree.node(nullptr, {&model->polys[0]}, {}, nullptr);
    // An empty list still writes its closing -1, but a null list writes not even that. The line
    // has four numbers instead of five: no left child, polygon 0, the end of its list, no right
    // child.
    model->bsp->polysOppo = nullptr;
    std::string text = save(model);
    EXPECT_EQ(text.substr(text.find("POLYGONS")), "POLYGONS 1\n\t       0 3 0 1 2\nBSP 1\n\t-1 0 -1 -1\n");
    model->bsp = nullptr;
    gm_IMDRelease(model);
}

TEST_F(WriterTest, TreeLimits)
{
    struct Case {
        int polys; // in the root's first list
        int nodes; // a chain along right
        int result;
    };
    // Both limits lie at 256, so the highest number a file can hold is 255. Each limit is tried at
    // its last accepted and its first refused count, with the other quantity kept small.
    const Case cases[] = {{256, 1, 1}, {257, 1, 0}, {0, 256, 1}, {0, 257, 0}};
    for (const Case &c : cases) {
        ImdShape *model = newLevel(0, kTriangle, std::vector<PolyDef>(c.polys, {0, {0, 1, 2}, {}}));
        TreeBuilder tree;
        std::vector<ImdPoly *> all;
        for (int i = 0; i < c.polys; i++) {
            all.push_back(&model->polys[i]);
        }
        BspNode *right = nullptr;
        // Starts at 1 because the root counts as a node too. Each new node takes the previous one
        // as its right child, so the last one made ends up directly below the root.
        for (int i = 1; i < c.nodes; i++) {
            right = tree.node(nullptr, {}, {}, right);
        }
        model->bsp = tree.node(nullptr, all, {}, right);
        EXPECT_EQ(gm_IMDSave(path().c_str(), model, 1), c.result) << c.polys << " " << c.nodes;
        if (c.result == 1) {
            std::string text = readFile(path());
            std::string expected = "POLYGONS " + std::to_string(c.polys) + "\n";
            for (int i = 0; i < c.polys; i++) {
                expected += "\t       0 3 0 1 2\n";
            }
            // The root line has no left child, then all the polygon numbers, the -1 that ends
            // them, the -1 of the empty second list, and the right child.
            expected += "BSP " + std::to_string(c.nodes) + "\n\t-1 ";
            for (int i = 0; i < c.polys; i++) {
                expected += std::to_string(i) + " ";
            }
            expected += "-1 -1 " + std::string(c.nodes > 1 ? "1" : "-1") + "\n";
            // Node i of the chain has no left child and two empty lists, and names node i + 1 on
            // its right; the last one names none.
            for (int i = 1; i < c.nodes; i++) {
                expected += "\t-1 -1 -1 " + (i + 1 < c.nodes ? std::to_string(i + 1) : "-1") + "\n";
            }
            EXPECT_EQ(text.substr(text.find("POLYGONS")), expected);
        }
        model->bsp = nullptr;
        gm_IMDRelease(model);
    }
}

// ---------------------------------------------------------------------------
// Levels with a tree read back from a file

// The node block the reader makes for this section (polygon numbers in file
// order; node 1's left child is node 2):
//   -1 -1 -1 1
//   2 2 3 -1 4 -1 -1
//   -1 0 -1 1 -1 -1
// Each chain holds its polygons in reverse: the head is the last one read,
// and each polygon links to the one read before it (the first to 0).
BspNode *loadedTree(ImdShape *level)
{
    // All nodes share one tracked block, as gm_IMDRelease expects, so no child may be freed alone.
    // The zero fill gives node 0 two counts of 0, so its chain heads of 0 do not mean polygon 0.
    BspNode *nodes = (BspNode *)zeroBlock(3 * sizeof(BspNode));
    nodes[0].right = &nodes[1];
    nodes[1].left = &nodes[2];
    ImdPoly *p = level->polys;
    nodes[1].sameChain = 3; // 3 -> 2
    // The count ends the chain, not the link value. Polygon 2 links to 0, which is also a valid
    // number, so a count of 3 would wrongly add polygon 0.
    nodes[1].sameCount = 2;
    p[3].bspLink = 2;
    p[2].bspLink = 0;
    nodes[1].oppoChain = 4;
    nodes[1].oppoCount = 1;
    p[4].bspLink = 0;
    nodes[2].sameChain = 0;
    nodes[2].sameCount = 1;
    p[0].bspLink = 0;
    nodes[2].oppoChain = 1;
    nodes[2].oppoCount = 1;
    p[1].bspLink = 0;
    return nodes;
}

std::vector<PolyDef> fivePolys()
{
    std::vector<PolyDef> defs(5, PolyDef{0, {0, 1, 2}, {}});
    for (size_t i = 0; i < defs.size(); i++) {
        // Gives the flags 0, 10, 20, 30 and 40 in hex, so each polygon line in the output can be
        // told apart.
        defs[i].flags = 0x10 * (uint32_t)i;
    }
    return defs;
}

TEST_F(WriterTest, LoadedTreeWrittenFromChainsInFileOrder)
{
    // In contrast to a built tree, the polygons keep their array order and numbers. The chain 3 ->
    // 2 has to be turned round to give "2 3" again.
    ImdShape *model = newLevel(0, kTriangle, fivePolys());
    model->bsp = loadedTree(model);
    std::string text = save(model);
    EXPECT_EQ(text.substr(text.find("POLYGONS")),
              "POLYGONS 5\n"
              "\t       0 3 0 1 2\n"
              "\t      10 3 0 1 2\n"
              "\t      20 3 0 1 2\n"
              "\t      30 3 0 1 2\n"
              "\t      40 3 0 1 2\n"
              "BSP 3\n"
              "\t-1 -1 -1 1\n"
              "\t2 2 3 -1 4 -1 -1\n"
              "\t-1 0 -1 1 -1 -1\n");
    gm_IMDRelease(model); // frees the node block with the level
}

TEST_F(WriterTest, LoadedTreeWithPolygonNumberOutOfRangeIsRefused)
{
    struct Case {
        const char *what;
        void (*spoil)(BspNode *nodes, ImdPoly *polys);
    };
    // Five polygons have the numbers 0 to 4, so 5 is the first one out of range. With the count of
    // 300 the links run 3, 2, 0, 0 and so on, always in range, so there the count itself has to be
    // found wrong.
    const Case cases[] = {
        {"link", [](BspNode *, ImdPoly *p) { p[3].bspLink = 5; }},
        {"head", [](BspNode *n, ImdPoly *) { n[2].oppoChain = 5; }},
        {"count", [](BspNode *n, ImdPoly *) { n[1].sameCount = 300; }},
    };
    for (const Case &c : cases) {
        ImdShape *model = newLevel(0, kTriangle, fivePolys());
        model->bsp = loadedTree(model);
        c.spoil(model->bsp, model->polys);
        EXPECT_EQ(gm_IMDSave(path().c_str(), model, 1), 0) << c.what;
        gm_IMDRelease(model);
    }
}

TEST_F(WriterTest, LoadedTreeWhoseLinksFormCycleIsRefused)
{
    ImdShape *model = newLevel(0, kTriangle, fivePolys());
    model->bsp = loadedTree(model);
    // Closes the ring 0 -> 1 -> 2 -> 0. Every pointer is a valid node of the block, so a walk that
    // only checks for null would never end.
    model->bsp[2].right = &model->bsp[0];
    EXPECT_EQ(gm_IMDSave(path().c_str(), model, 1), 0);
    gm_IMDRelease(model);
}

// ---------------------------------------------------------------------------
// Read and written back

// Files in the form the writer gives them. Texture coordinates are the same
// at every corner, since the reader lowers those that grow along an edge.
TEST_F(WriterTest, ReadAndWrittenBackUnchanged)
{
    struct Case {
        const char *what;
        int zymHeader;
        const char *text;
    };
    // The result is compared byte for byte, so these texts must keep the writer's exact form,
    // including the flags padded to eight places and the -1 marks in the tree.
    const Case cases[] = {
        {"tree, texture and connectors", 1,
         "ZYM 2\n"
         "TYPE 200\n"
         "TEXTURE 0 page1.pcx 256 256\n"
         "LEVELS 1\n"
         "LEVEL 1\n"
         "POINTS 4\n"
         "\t0 0 0\n"
         "\t100 0 0\n"
         "\t0 100 0\n"
         "\t100 -100 -7\n"
         "POLYGONS 5\n"
         "\t     200 3 0 1 2 10 20 10 20 10 20\n"
         "\t       0 3 1 3 2\n"
         "\t   10000 4 0 1 3 2\n"
         "\t    2800 3 2 1 0\n"
         "\t       0 3 3 1 0\n"
         "BSP 3\n"
         "\t-1 -1 -1 1\n"
         "\t2 2 3 -1 4 -1 -1\n"
         "\t-1 0 -1 1 -1 -1\n"
         "CONNECTORS 2\n"
         "\t5 6 7\n"
         "\t-5 -6 -7\n"},
        {"tree on the first of two levels", 1,
         "ZYM 2\n"
         "TYPE 0\n"
         "LEVELS 2\n"
         "LEVEL 1\n"
         "POINTS 3\n"
         "\t0 0 0\n"
         "\t100 0 0\n"
         "\t0 100 0\n"
         "POLYGONS 2\n"
         "\t   10000 3 1 0 2\n"
         "\t       0 3 0 1 2\n"
         "BSP 3\n"
         "\t-1 -1 -1 1\n"
         "\t2 1 -1 -1 -1\n"
         "\t-1 0 -1 -1 -1\n"
         "LEVEL 2\n"
         "POINTS 3\n"
         "\t0 0 0\n"
         "\t10 0 0\n"
         "\t0 10 0\n"
         "POLYGONS 1\n"
         "\t       0 3 0 1 2\n"},
        {"version 1 header", 0,
         "IMD 1\n"
         "TYPE 200\n"
         "TEXTURE 3 page.bmp 256 256\n"
         "LEVELS 1\n"
         "LEVEL 1\n"
         "POINTS 3\n"
         "\t0 0 0\n"
         "\t100 0 0\n"
         "\t0 100 0\n"
         "POLYGONS 1\n"
         "\t    8000 3 0 1 2 9 9 9 9 9 9\n"},
        {"no texture page", 1,
         "ZYM 2\n"
         "TYPE 200\n"
         "NOTEXTURE 0 NOTEXTURE 0 0\n"
         "LEVELS 1\n"
         "LEVEL 1\n"
         "POINTS 3\n"
         "\t0 0 0\n"
         "\t100 0 0\n"
         "\t0 100 0\n"
         "POLYGONS 1\n"
         "\t     200 3 0 1 2 1 1 1 1 1 1\n"},
    };
    for (const Case &c : cases) {
        // The source has a different name from the file that save writes, so the two never
        // overwrite each other.
        std::string source = dir.file("source.zym");
        testutil::writeFile(source, c.text);
        ImdShape *model = (ImdShape *)gm_IMDLoad(source.c_str(), 0);
        ASSERT_NE(model, nullptr) << c.what << ": " << gm_IMDLastError();
        EXPECT_EQ(save(model, c.zymHeader), c.text) << c.what;
        // Reading a TEXTURE line registers a page and leaves its index in the model; after
        // NOTEXTURE the index is negative. The entry must be given back first, since the index is
        // gone once the model is released.
        if (model->texpage >= 0) {
            gm_TexRelease(model->texpage);
        }
        gm_IMDRelease(model);
    }
}

// ---------------------------------------------------------------------------
// Release

class ReleaseTest : public ::testing::Test {
protected:
    // The tests below compare against this count themselves, often after each single release, so
    // the fixture has no check of its own at the end.
    int blocksBefore = 0;
    void SetUp() override { blocksBefore = memBlockCount(); }
};

TEST_F(ReleaseTest, NoneDoesNothing)
{
    gm_IMDRelease(nullptr);
    EXPECT_EQ(memBlockCount(), blocksBefore);
}

TEST_F(ReleaseTest, SingleBlockRecordsFreeOnlyTheirBlock)
{
    TRACKED_MEMORY_ONLY();
    // Effect, projectile, and a one-block model whose pointers lie inside it.
    ImdEffect *effect = (ImdEffect *)zeroBlock(sizeof(ImdEffect));
    // Each record is handed over as an ImdShape, so its flags have to tell what it really is. The
    // projectile carries the effect flag as well as its own.
    effect->flags = IMD_XEFFECT;
    ImdProjectile *projectile = (ImdProjectile *)zeroBlock(sizeof(ImdProjectile));
    projectile->flags = IMD_XEFFECT | IMD_PROJECTILE;
    // The points follow the shape within the same block. Freeing them as an array of their own
    // would pass on an address that was never allocated, which IMD_ONEBLOCK has to prevent.
    char *block = (char *)zeroBlock(sizeof(ImdShape) + 2 * sizeof(Vector3i));
    ImdShape *oneBlock = (ImdShape *)block;
    oneBlock->flags = IMD_ONEBLOCK | IMD_TEXTURED;
    oneBlock->npoints = 2;
    oneBlock->points = (Vector3i *)(block + sizeof(ImdShape));
    EXPECT_EQ(memBlockCount(), blocksBefore + 3);

    gm_IMDRelease((ImdShape *)effect);
    EXPECT_EQ(memBlockCount(), blocksBefore + 2);
    gm_IMDRelease((ImdShape *)projectile);
    EXPECT_EQ(memBlockCount(), blocksBefore + 1);
    gm_IMDRelease(oneBlock);
    EXPECT_EQ(memBlockCount(), blocksBefore);
}

TEST_F(ReleaseTest, LevelsFreeEveryArray)
{
    TRACKED_MEMORY_ONLY();
    struct Case {
        const char *what;
        int levels;
        bool connectors;
        bool bsp;
    };
    const Case cases[] = {
        {"one level, all arrays", 1, true, true},
        {"one level, no connectors or tree", 1, false, false},
        {"three levels", 3, true, true},
    };
    for (const Case &c : cases) {
        ImdShape *model = nullptr;
        for (int i = 0; i < c.levels; i++) {
            // One polygon has texture coordinates and the other has none, so the release meets
            // both a set and a null pointer. With connectors and tree a level takes 8 blocks: the
            // shape, points, polygons, two index arrays, one coordinate array, connectors and
            // nodes. Three levels make 24.
            ImdShape *level = newLevel(0x200, kTriangle,
                                       {{0x200, {0, 1, 2}, {{0, 0}, {1, 1}, {2, 2}}}, {0, {2, 1, 0}, {}}});
            if (c.connectors) {
                setConnectors(level, {{1, 1, 1}});
            }
            if (c.bsp) {
                level->bsp = (BspNode *)zeroBlock(2 * sizeof(BspNode));
            }
            // Each new level goes in front of the earlier ones, so model is the head of the chain
            // and one release call has to reach them all.
            level->next = model;
            model = level;
        }
        // Makes sure that the blocks were counted at all; otherwise the equality below would hold
        // without proving anything.
        EXPECT_GT(memBlockCount(), blocksBefore);
        gm_IMDRelease(model);
        EXPECT_EQ(memBlockCount(), blocksBefore) << c.what;
    }
}

TEST_F(ReleaseTest, EmptyLevelWithoutArrays)
{
    // The shape is the only block here, and the release has to cope with array pointers that are
    // all null.
    ImdShape *model = newLevel(0, {}, {});
    gm_IMDRelease(model);
    EXPECT_EQ(memBlockCount(), blocksBefore);
}

} // namespace
