// Treap: node level (caller-owned nodes) and object level (Treap map).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Block.h"
#include "Debug.h"
#include "Mem.h"
#include "Treap.h"
#include "testutil.h"

using testutil::ReportCapture;
using testutil::TempDir;

namespace {

// Expected positions are compared with what __FILE__ gives, so these tests need the compiler to be
// handed this source by exactly this relative path; an absolute path would break the string
// matches.
const std::string THIS_FILE = "tests/framework_treap_test.cpp";

// The number itself becomes the pointer value and is not an address to read from. key(0) is
// therefore a null pointer, which serves below as a key that is not in the tree.
void *key(intptr_t k) { return (void *)k; }

// Caller-owned nodes with fixed priorities.
struct Nodes {
    // Sized once in the constructor and not grown afterwards, because the tree links straight to
    // the elements and a reallocation would leave those links dangling.
    std::vector<TreapNode> nodes;
    explicit Nodes(size_t n) : nodes(n) {}
    // Resets slot i before filling it, so the node starts without children. i must be below the
    // size given to the constructor, and the pointer is good as long as this Nodes object lives.
    // The line matters only to tests that print positions.
    TreapNode *make(size_t i, intptr_t k, uint32_t priority, int line = 0)
    {
        TreapNode &node = nodes[i];
        node = TreapNode{};
        node.key = key(k);
        node.priority = priority;
        node.data = &node;
        node.file = "f.c";
        node.line = line;
        return &node;
    }
};

// Checks search order (left < node <= right) and heap order; returns the depth.
int checkTree(TreapNode *node, intptr_t low, intptr_t high, bool &ok)
{
    if (!node) return 0;
    // The allowed range is low <= key < high. A node with key 5 passes [low, 5) to its left and
    // [5, high) to its right, so a second 5 is accepted on the right but not on the left. A
    // rotation can move an equal key to the left, so use this on trees with distinct keys. ok is
    // only ever cleared: the caller sets it to true first, and one flag can collect several
    // checks.
    intptr_t k = (intptr_t)node->key;
    if (k < low || k >= high) ok = false;
    // The smaller priority belongs nearer the root; equal priorities between parent and child are
    // accepted.
    if (node->left && node->left->priority < node->priority) ok = false;
    if (node->right && node->right->priority < node->priority) ok = false;
    int l = checkTree(node->left, low, k, ok);
    int r = checkTree(node->right, k, high, ok);
    return 1 + (l > r ? l : r);
}

// Shape as text: key(left,right).
std::string shape(TreapNode *node)
{
    if (!node) return "-";
    std::string s = std::to_string((intptr_t)node->key);
    // A leaf is written as its bare key, while a node with one child shows the missing side as
    // "-": 2 with only a left child 1 gives "2(1,-)".
    if (node->left || node->right) s += "(" + shape(node->left) + "," + shape(node->right) + ")";
    return s;
}

struct TreapTest : ::testing::Test {
    ReportCapture reports;
    TempDir dir;
    // Member initialisers run in declaration order, so dir has to stay above this line.
    std::string log = dir.file("prints.txt");
    int blocksAtStart = memBlockCount();
    void TearDown() override
    {
        dbg_CloseOutputFile();
        EXPECT_EQ(memBlockCount(), blocksAtStart) << "tracked blocks left behind";
    }
    void capturePrints() { dbg_SetOutputFile(log.c_str()); }
    // Reads the log while it is still the debug output file; closing it is left to TearDown.
    std::string printed() { return testutil::readFile(log); }
};

TEST_F(TreapTest, AscendingKeysStayShallowAndAreFound)
{
    // All nodes exist before the first insertion, since the tree keeps pointers into this vector.
    std::vector<TreapNode> nodes(1000);
    TreapNode *root = NULL;
    for (int i = 0; i < 1000; i++) {
        nodes[i] = TreapNode{};
        nodes[i].key = key(i + 1);
        // Ascending keys without rotations would form a chain 1000 deep. Random priorities are
        // what keep the depth below the generous limit of 100.
        nodes[i].priority = (uint32_t)rand();
        nodes[i].data = &nodes[i];
        treapAddNode(&root, &nodes[i], treapDefaultCompare);
    }
    bool ok = true;
    int depth = checkTree(root, INTPTR_MIN, INTPTR_MAX, ok);
    EXPECT_TRUE(ok);
    EXPECT_LT(depth, 100);
    for (int i = 0; i < 1000; i++)
        ASSERT_EQ(treapFindRec(root, key(i + 1), treapDefaultCompare), &nodes[i]);
    // The two probes lie just outside the stored range 1 to 1000, one at each end.
    EXPECT_EQ(treapFindRec(root, key(0), treapDefaultCompare), nullptr);
    EXPECT_EQ(treapFindRec(root, key(1001), treapDefaultCompare), nullptr);

    // Remove every other key; the rest stay found and ordered.
    for (int i = 0; i < 1000; i += 2)
        ASSERT_EQ(treapDelRec(&root, key(i + 1), treapDefaultCompare), &nodes[i]);
    // ok still carries the result of the first check, so a failure in either tree shows here.
    checkTree(root, INTPTR_MIN, INTPTR_MAX, ok);
    EXPECT_TRUE(ok);
    // Index i holds key i + 1, so the even indexes, keys 1, 3, 5 and so on, are gone and the odd
    // ones must still return their own node.
    for (int i = 0; i < 1000; i++)
        ASSERT_EQ(treapFindRec(root, key(i + 1), treapDefaultCompare),
                  i % 2 ? &nodes[i] : nullptr);
    EXPECT_TRUE(reports.asserts.empty());
}

TEST_F(TreapTest, InsertionRotations)
{
    struct Step {
        intptr_t key;
        uint32_t priority;
    };
    // In the first case the tree goes from "2" to "1(-,2)", as 3 is below 5, and then key 3 with
    // priority 4 passes 2 but stops under 1. In the last case a signed comparison would see
    // 0x80000000 as negative and leave key 1 on top, giving "1(-,2)".
    struct Case {
        std::vector<Step> steps;
        const char *shape;
    } cases[] = {
        // 1 rises over 2, then 3 rises over 2 but not over 1.
        {{{2, 5}, {1, 3}, {3, 4}}, "1(-,3(2,-))"},
        // Equal priorities: no rotation.
        {{{1, 7}, {2, 7}}, "1(-,2)"},
        // Equal keys go right; a smaller priority still rises.
        {{{5, 1}, {5, 2}}, "5(-,5)"},
        // Priorities compare unsigned.
        {{{1, 0x80000000u}, {2, 1}}, "2(1,-)"},
    };
    for (const Case &c : cases) {
        Nodes nodes(c.steps.size());
        TreapNode *root = NULL;
        for (size_t i = 0; i < c.steps.size(); i++)
            treapAddNode(&root, nodes.make(i, c.steps[i].key, c.steps[i].priority),
                         treapDefaultCompare);
        EXPECT_EQ(shape(root), c.shape);
    }
}

TEST_F(TreapTest, EqualKeysFindWhicheverIsMetFirst)
{
    // In the first pass b has the larger priority and stays to the right of a. In the second b
    // goes right, then rises over a, which leaves a as its left child. The search stops at the
    // first match from the root, so the result follows the priorities and not the insertion order.
    for (int secondFirst = 0; secondFirst < 2; secondFirst++) {
        Nodes nodes(2);
        TreapNode *root = NULL;
        TreapNode *a = nodes.make(0, 5, secondFirst ? 2 : 1);
        TreapNode *b = nodes.make(1, 5, secondFirst ? 1 : 2);
        treapAddNode(&root, a, treapDefaultCompare);
        treapAddNode(&root, b, treapDefaultCompare);
        TreapNode *expected = secondFirst ? b : a;
        EXPECT_EQ(root, expected);
        EXPECT_EQ(treapFindRec(root, key(5), treapDefaultCompare), expected);
        EXPECT_EQ(secondFirst ? b->left : a->right, secondFirst ? a : b);
    }
}

TEST_F(TreapTest, Removal)
{
    struct Case {
        uint32_t p1, p2, p3; // priorities of keys 1, 2, 3; 2 is the root
        intptr_t removed;
        const char *shape;
    } cases[] = {
        {5, 1, 3, 2, "3(1,-)"}, // right child has the smaller priority: it comes up
        {3, 1, 5, 2, "1(-,3)"},
        {4, 1, 4, 2, "1(-,3)"}, // tie: the left child comes up
        {5, 1, 3, 1, "2(-,3)"}, // leaf
        {5, 1, 3, 9, "2(1,3)"}, // absent: unchanged
    };
    for (const Case &c : cases) {
        Nodes nodes(3);
        TreapNode *root = NULL;
        // Key 2 goes in first with the smallest priority, so neither later node rises over it and
        // each case starts from "2(1,3)".
        treapAddNode(&root, nodes.make(1, 2, c.p2), treapDefaultCompare);
        treapAddNode(&root, nodes.make(0, 1, c.p1), treapDefaultCompare);
        treapAddNode(&root, nodes.make(2, 3, c.p3), treapDefaultCompare);
        ASSERT_EQ(shape(root), "2(1,3)");
        TreapNode *gone = treapDelRec(&root, key(c.removed), treapDefaultCompare);
        // Key k sits in slot k - 1, so removing 2 must return nodes[1]. Key 9 was not inserted and
        // must give null.
        TreapNode *expected = c.removed <= 3 ? &nodes.nodes[c.removed - 1] : nullptr;
        EXPECT_EQ(gone, expected);
        EXPECT_EQ(shape(root), c.shape) << "removing " << c.removed;
    }
    TreapNode *empty = NULL;
    EXPECT_EQ(treapDelRec(&empty, key(1), treapDefaultCompare), nullptr);
}

// A result outside -1, 0 and 1, to see how each operation treats it.
int compareTwo(void *, void *) { return 2; }

TEST_F(TreapTest, InvalidComparisonResult)
{
    Nodes nodes(2);
    TreapNode *root = NULL;
    // Insertion accepts the odd result without an assert and puts the second node on the right;
    // its larger priority 3 keeps it below the first.
    treapAddNode(&root, nodes.make(0, 1, 2), compareTwo);
    treapAddNode(&root, nodes.make(1, 2, 3), compareTwo);
    EXPECT_TRUE(reports.asserts.empty());
    EXPECT_EQ(shape(root), "1(-,2)");

    // Lookup and removal each raise one assert, return null and leave the tree as it was, even
    // though key 1 is present.
    EXPECT_EQ(treapFindRec(root, key(1), compareTwo), nullptr);
    EXPECT_EQ(treapDelRec(&root, key(1), compareTwo), nullptr);
    ASSERT_EQ(reports.asserts.size(), 2u);
    EXPECT_NE(reports.asserts[0].find("\n\ntreapFindRec: invalid return from comparison\n"),
              std::string::npos);
    EXPECT_NE(reports.asserts[1].find("\n\ntreapDelRec: invalid return from comparison\n"),
              std::string::npos);
    EXPECT_EQ(shape(root), "1(-,2)");
}

TEST_F(TreapTest, DisplayShape)
{
    Nodes nodes(4);
    TreapNode *root = NULL;
    // Priorities grow from parent to child, so nothing rotates and the shape is 2(1,4(3,-)). Line
    // numbers are ten times the keys, which makes each printed row easy to match to its node.
    treapAddNode(&root, nodes.make(0, 2, 1, 20), treapDefaultCompare);
    treapAddNode(&root, nodes.make(1, 1, 2, 10), treapDefaultCompare);
    treapAddNode(&root, nodes.make(2, 4, 3, 40), treapDefaultCompare);
    treapAddNode(&root, nodes.make(3, 3, 5, 30), treapDefaultCompare);
    capturePrints();
    treapDisplayRec(root, 0);
    // A row shows position, key and priority, parent before children. The root has no side letter,
    // its children have L or R without indentation, and the next level is indented by three
    // spaces.
    EXPECT_EQ(printed(), "f.c, line 20 : 2,1\n"
                         "L f.c, line 10 : 1,2\n"
                         "R f.c, line 40 : 4,3\n"
                         "   L f.c, line 30 : 3,5\n");
}

TEST_F(TreapTest, Comparisons)
{
    struct Case {
        intptr_t a, b;
        int expected;
    } numbers[] = {{1, 2, -1}, {2, 1, 1}, {7, 7, 0}, {-1, 1, 1}}; // -1 is the largest unsigned
    for (const Case &c : numbers) EXPECT_EQ(treapDefaultCompare(key(c.a), key(c.b)), c.expected);

    // The result must be exactly -1, 0 or 1, whereas strcmp promises only a sign; treapFindRec
    // rejects other values such as 2. As signed characters, "\x80" would sort before "a".
    struct Text {
        const char *a, *b;
        int expected;
    } texts[] = {{"abc", "abd", -1}, {"b", "abc", 1}, {"same", "same", 0}, {"ab", "abc", -1},
                 {"\x80", "a", 1}}; // bytes compare unsigned
    for (const Text &c : texts)
        EXPECT_EQ(treapStringCompare((void *)c.a, (void *)c.b), c.expected) << c.a << " " << c.b;
}

TEST_F(TreapTest, ObjectLevelMap)
{
    Treap *treap = NULL;
    int line = __LINE__; treapSetCallPos(__FILE__, line);
    // With 2 and 2 the three adds below succeed, while the treap made with 1 and 0 in
    // FullNodeHeapRefusesAdd refuses its second node. The NULL comparison selects
    // treapDefaultCompare.
    ASSERT_TRUE(treapCreate(&treap, NULL, 2, 2));
    EXPECT_EQ(treap->compare, treapDefaultCompare);
    EXPECT_STREQ(treap->file, THIS_FILE.c_str());
    EXPECT_EQ(treap->line, line);
    EXPECT_EQ(treapGetSmallest(treap), nullptr);

    // Left uninitialised on purpose of use: the treap hands back the addresses, and the values are
    // not read.
    int data[3];
    intptr_t keys[3] = {5, 3, 9};
    for (int i = 0; i < 3; i++) {
        treapSetCallPos(__FILE__, 100 + i);
        ASSERT_TRUE(treapAdd(treap, key(keys[i]), &data[i]));
    }
    // The result is the data stored with the smallest key, not the key: 3 was added second, hence
    // data[1]. Once 3 is deleted the smallest is 5, hence data[0].
    EXPECT_EQ(treapGetSmallest(treap), &data[1]);
    EXPECT_EQ(treapFind(treap, key(9)), &data[2]);
    EXPECT_EQ(treapFind(treap, key(4)), nullptr);
    EXPECT_FALSE(treapDel(treap, key(4)));
    EXPECT_TRUE(treapDel(treap, key(3)));
    EXPECT_EQ(treapFind(treap, key(3)), nullptr);
    EXPECT_EQ(treapGetSmallest(treap), &data[0]);

    // Reset keeps the node heap; its slots are used again.
    treapReset(treap);
    EXPECT_EQ(treap->root, nullptr);
    EXPECT_EQ(treapGetSmallest(treap), nullptr);
    treapSetCallPos(__FILE__, 200);
    ASSERT_TRUE(treapAdd(treap, key(1), &data[0]));
    EXPECT_EQ(treapFind(treap, key(1)), &data[0]);

    capturePrints();
    treapDestroy(treap);
    EXPECT_EQ(printed(), "treapDestroy: " + THIS_FILE + ", line " + std::to_string(line) +
                             " : nodes still in the tree\n   " + THIS_FILE + ", line 200\n");
    EXPECT_TRUE(reports.asserts.empty());
}

TEST_F(TreapTest, StringKeys)
{
    Treap *treap = NULL;
    treapSetCallPos(__FILE__, __LINE__);
    ASSERT_TRUE(treapCreate(&treap, treapStringCompare, 4, 0));
    const char *names[] = {"pear", "apple", "fig"};
    for (const char *name : names) {
        treapSetCallPos(__FILE__, __LINE__);
        ASSERT_TRUE(treapAdd(treap, (void *)name, (void *)name));
    }
    // An array of its own, at a different address from the stored key, so the lookup can succeed
    // only by comparing text. What comes back is the stored data pointer, not the probe.
    char probe[] = "fig";
    EXPECT_EQ(treapFind(treap, probe), names[2]);
    EXPECT_EQ(treapGetSmallest(treap), names[1]);
    treapDestroy(treap);
}

TEST_F(TreapTest, DestroyListsRemainingNodes)
{
    Treap *treap = NULL;
    int line = __LINE__; treapSetCallPos(__FILE__, line);
    ASSERT_TRUE(treapCreate(&treap, NULL, 4, 0));
    treapSetCallPos("first.c", 11);
    ASSERT_TRUE(treapAdd(treap, key(1), NULL));
    treapSetCallPos("second.c", 22);
    ASSERT_TRUE(treapAdd(treap, key(2), NULL));
    // treapAdd takes no priority from the caller, so either node may end up as root. The order is
    // read here because the tree is gone after treapDestroy.
    bool firstOnTop = treap->root->key == key(1);
    capturePrints();
    treapDestroy(treap);
    std::string heading = "treapDestroy: " + THIS_FILE + ", line " + std::to_string(line) +
                          " : nodes still in the tree\n";
    std::string first = "   first.c, line 11\n", second = "   second.c, line 22\n";
    // Pre-order: the root first.
    EXPECT_EQ(printed(), heading + (firstOnTop ? first + second : second + first));
}

TEST_F(TreapTest, FullNodeHeapRefusesAdd)
{
    Treap *treap = NULL;
    int line = __LINE__; treapSetCallPos(__FILE__, line);
    ASSERT_TRUE(treapCreate(&treap, NULL, 1, 0));
    treapSetCallPos(__FILE__, __LINE__);
    EXPECT_TRUE(treapAdd(treap, key(1), NULL));
    // A refused add does not use up its position. No new one is set before the add of key 2 that
    // succeeds, so the destroy report must name this line.
    int refused = __LINE__; treapSetCallPos(__FILE__, refused);
    EXPECT_FALSE(treapAdd(treap, key(2), NULL));
    EXPECT_EQ(shape(treap->root), "1");
    // The refused add's position is still there for the next add.
    EXPECT_TRUE(treapDel(treap, key(1)));
    // Succeeds because deleting key 1 gave the single slot back.
    EXPECT_TRUE(treapAdd(treap, key(2), NULL));
    capturePrints();
    treapDestroy(treap);
    EXPECT_EQ(printed(), "treapDestroy: " + THIS_FILE + ", line " + std::to_string(line) +
                             " : nodes still in the tree\n   " + THIS_FILE + ", line " +
                             std::to_string(refused) + "\n");
    EXPECT_TRUE(reports.asserts.empty());
}

TEST_F(TreapTest, PositionWithoutSetCallPosIsNone)
{
    Treap *treap = NULL;
    treapSetCallPos(__FILE__, __LINE__);
    ASSERT_TRUE(treapCreate(&treap, NULL, 2, 0));
    // A position serves one call: the create used it, and this add, with none pending, records
    // "None".
    ASSERT_TRUE(treapAdd(treap, key(1), NULL)); // the position was taken by the create
    EXPECT_STREQ(treap->root->file, "None");
    treapDestroy(treap);
}

// Leaves exactly `leave` bytes free in the first chunk of an arena whose
// free space and `leave` are multiples of 16.
void fillArena(BlockHeap *heap, long leave)
{
    // Looks at the first chunk only. A failed ASSERT in this helper ends the helper and not the
    // calling test, which then goes on with an arena that is not filled as planned.
    BlockChunk *chunk = heap->chunks;
    long left = (long)(chunk->start + chunk->size - chunk->free);
    // What one allocation costs beyond its data: its record and a safety zone on both sides.
    // Subtracting it from the request makes the whole allocation take left - leave bytes, so
    // exactly leave bytes remain.
    long overhead = (long)sizeof(MemRecord) + 2 * SAFETY_ZONE_SIZE;
    ASSERT_EQ(left % 16, 0);
    ASSERT_GT(left - leave - overhead, 0);
    blkSetCallPos("filler", 1);
    ASSERT_NE(blkAlloc(heap, (int)(left - leave - overhead)), nullptr);
    ASSERT_EQ(chunk->start + chunk->size - chunk->free, leave);
}

TEST_F(TreapTest, CreateReportsOutOfMemory)
{
    static_assert(sizeof(MemRecord) % 16 == 0, "allocations keep 16-byte steps");
    // The space the Treap record takes in the arena. The size is first rounded up to 4 and the sum
    // then to 16, so 81 would become 96; fillArena needs a multiple of 16 to hit its target
    // exactly.
    long treapStep = ((long)sizeof(MemRecord) + (long)((sizeof(Treap) + 3) / 4 * 4) + 64 + 15) / 16 * 16;
    for (int heapFails = 0; heapFails < 2; heapFails++) {
        ::testing::internal::CaptureStdout();
        BlockHeap *arena = NULL;
        ASSERT_TRUE(blkCreate(&arena, 4096, 0));
        ::testing::internal::GetCapturedStdout();
        memSetBlockHeap(arena);
        // Has to come after the arena is made current and before it is filled: the position copy
        // takes arena space too, and fillArena measures what is left after it.
        treapSetCallPos(__FILE__, __LINE__);
        // Room for nothing, or for the Treap record but not its node heap.
        fillArena(arena, heapFails ? treapStep : 0);
        reports.clear();
        // Starting from a non-null value shows that the failing create itself stored the null
        // checked below. The first pass makes no claim about the pointer.
        Treap *treap = (Treap *)&reports; // any non-null value
        EXPECT_FALSE(treapCreate(&treap, NULL, 4, 0));
        // Back to ordinary memory before the checks, so that later allocations do not land in the
        // exhausted arena.
        memSetBlockHeap(NULL);
        if (heapFails) {
            EXPECT_EQ(treap, nullptr);
        }

        std::vector<std::string> expected = {"treapCreate: Out of memory"};
        // When the node heap is what fails, its own report comes first and the treap's follows, so
        // the pass expects two messages in that order.
        if (heapFails) expected.insert(expected.begin(), "heapCreate: Out of memory");
        ASSERT_EQ(reports.errors.size(), expected.size());
        for (size_t i = 0; i < expected.size(); i++) {
            const std::string &text = reports.errors[i];
            EXPECT_EQ(text.substr(text.find("\n\n") + 2), expected[i]);
        }
        // rfind with start 0 can match only at the beginning, so this tests that the report starts
        // with the treap source as its position.
        EXPECT_EQ(reports.errors.back().rfind("File: lib/Framework/Treap.cpp\nLine: ", 0), 0u);
        EXPECT_FALSE(reports.asserts.empty()) << "the arena reported its exhaustion";
        // The position copy nobody took lives in the arena: replace it before
        // the arena goes.
        treapSetCallPos(__FILE__, __LINE__);
        blkDestroy(arena);
    }
    // A treap that works takes the last copy.
    Treap *treap = NULL;
    ASSERT_TRUE(treapCreate(&treap, NULL, 1, 0));
    treapDestroy(treap);
}

} // namespace
