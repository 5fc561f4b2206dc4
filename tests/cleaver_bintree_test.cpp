// Binary tree: insertion, search, removal, walks and destruction.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Bintree.h"
#include "Mem.h"
#include "testutil.h"

namespace {

// Checks insertion, search, removal, walks and destruction of a binary tree whose links sit inside
// the caller's own nodes. IntNode starts with its BinTreeNode, so pointers to the two convert by a
// plain cast. The fixture gives each test a new sentinel, whose right link holds the root. Walks
// and destruction report through callbacks into the file-level vectors, which SetUp clears.
// TearDown drops the tree and compares the tracked block count with the one at the start, so a
// test that removes a node must free it.
struct IntNode {
    BinTreeNode links;
    int key;
    int tag;
};

// The key is itself a whole IntNode, which is why searches pass a probe node. Only the sign
// matters: 30 against 50 gives -20, and 30 lies on the left. Keys must be close enough for the
// difference to fit an int.
int CompareKeys(void *key, BinTreeNode *node) {
    return ((IntNode *)key)->key - ((IntNode *)node)->key;
}
int CompareAlwaysEqual(void *, BinTreeNode *) { return 0; }

std::vector<std::pair<int, int>> visited; // (key, depth)
void Record(BinTreeNode *node, int depth) { visited.push_back({((IntNode *)node)->key, depth}); }

std::vector<int> released; // keys in release order
void Release(BinTreeNode *node) {
    // The key is read before FREE, as the node is gone afterwards.
    released.push_back(((IntNode *)node)->key);
    FREE(node);
}

class BinTreeTest : public ::testing::Test {
  protected:
    int blocksBefore = 0;
    IntNode *sentinel = nullptr;
    BinTree *tree = nullptr;
    void SetUp() override {
        // Counted before NewTree, so the sentinel and the tree record must be given back too.
        blocksBefore = memBlockCount();
        NewTree();
        visited.clear();
        released.clear();
    }
    void TearDown() override {
        DropTree();
        EXPECT_EQ(memBlockCount(), blocksBefore);
    }
    void NewTree() {
        sentinel = (IntNode *)BinTreeNewNode(sizeof(IntNode));
        // No test inserts -1, so this key marks the sentinel in the release order.
        sentinel->key = -1;
        tree = BinTreeCreate(&sentinel->links, CompareKeys, 0, sizeof(IntNode));
    }
    void DropTree() {
        if (!tree) return;
        if (sentinel->links.right) {
            BinTreeDestroy(tree, Release);
        } else {
            // Without a root there are just two blocks, freed here by hand. For a tree with a
            // root, BinTreeDestroy gives back both as well as the nodes.
            FREE(tree);
            FREE(sentinel);
        }
        // Makes a second call do nothing, so a test may drop the tree before TearDown does.
        tree = nullptr;
    }
    IntNode *Insert(int key, int expected = 0) {
        IntNode *node = (IntNode *)BinTreeNewNode(sizeof(IntNode));
        node->key = key;
        node->tag = 0;
        EXPECT_EQ(BinTreeInsert(tree, &node->links), expected) << key;
        // A refused node still belongs to the caller. It is freed here, so the pointer returned in
        // that case must not be followed.
        if (expected != 0) FREE(node);
        return node;
    }
    void InsertAll(std::vector<int> keys) {
        for (int k : keys) Insert(k);
    }
    std::vector<int> InOrder() {
        visited.clear();
        BinTreeWalk(tree, Record, BINTREE_INORDER);
        std::vector<int> keys;
        for (auto &v : visited) keys.push_back(v.first);
        return keys;
    }
    IntNode *Find(int key) {
        IntNode probe;
        // Setting the key is enough, since CompareKeys reads no other field.
        probe.key = key;
        return (IntNode *)BinTreeFind(tree, &probe);
    }
    // The returned node is unlinked but not freed; that is left to the caller.
    IntNode *Remove(int key) {
        IntNode probe;
        probe.key = key;
        return (IntNode *)BinTreeRemove(tree, &probe);
    }
};

TEST_F(BinTreeTest, NewNodeAndFirstInsertion) {
    EXPECT_EQ(sentinel->links.right, nullptr);
    EXPECT_EQ(sentinel->links.left, nullptr);
    IntNode *root = Insert(50);
    EXPECT_EQ(sentinel->links.right, &root->links);
    EXPECT_EQ(sentinel->links.left, nullptr);
    EXPECT_EQ(root->links.left, nullptr);
    EXPECT_EQ(root->links.right, nullptr);
}

// The tree 50(30(20,40),70(60,80)), walked in each order with depths.
TEST_F(BinTreeTest, WalkOrdersVisitWithDepths) {
    InsertAll({50, 30, 70, 20, 40, 60, 80});
    struct Case {
        int order;
        std::vector<std::pair<int, int>> visits;
    } cases[] = {
        {BINTREE_PREORDER, {{50, 0}, {30, 1}, {20, 2}, {40, 2}, {70, 1}, {60, 2}, {80, 2}}},
        {BINTREE_INORDER, {{20, 2}, {30, 1}, {40, 2}, {50, 0}, {60, 2}, {70, 1}, {80, 2}}},
        {BINTREE_POSTORDER, {{20, 2}, {40, 2}, {30, 1}, {60, 2}, {80, 2}, {70, 1}, {50, 0}}},
        {3, {}},
    };
    // Order value 3 visits nothing, yet the walk still returns 0.
    for (const Case &c : cases) {
        visited.clear();
        EXPECT_EQ(BinTreeWalk(tree, Record, c.order), 0);
        EXPECT_EQ(visited, c.visits) << "order " << c.order;
    }
}

TEST_F(BinTreeTest, EqualKeyRefusedWithoutDuplicates) {
    InsertAll({50, 30, 70});
    Insert(30, -1);
    EXPECT_EQ(InOrder(), (std::vector<int>{30, 50, 70}));
}

TEST_F(BinTreeTest, DuplicatesWithEqualComparisonFormARightChain) {
    // Swapped while the tree is still empty, so no node was placed by the other comparison.
    tree->compare = CompareAlwaysEqual;
    tree->allowDuplicates = 1;
    IntNode *nodes[4];
    for (int i = 0; i < 4; i++) nodes[i] = Insert(i);
    BinTreeNode *at = sentinel->links.right;
    for (int i = 0; i < 4; i++) {
        ASSERT_EQ(at, &nodes[i]->links);
        EXPECT_EQ(at->left, nullptr);
        at = at->right;
    }
    EXPECT_EQ(at, nullptr);
}

TEST_F(BinTreeTest, FindGoesOnPastEqualNodeWithRightSubtree) {
    tree->allowDuplicates = 1;
    IntNode *first = Insert(50);
    Insert(30);
    IntNode *second = Insert(50); // right of the first
    EXPECT_EQ(first->links.right, &second->links);
    // Both nodes match, but the search must answer with the deeper one, not stop at the root.
    EXPECT_EQ(Find(50), second);
    EXPECT_EQ(Find(30)->key, 30);
    EXPECT_EQ(Find(99), nullptr);
    EXPECT_EQ(Find(10), nullptr);
}

// 50(30(20,40),70(60(55(52(-,53),-),65),80))
TEST_F(BinTreeTest, RemoveKeepsInOrderSequence) {
    struct Case {
        int key;
        std::vector<int> after;
        int root; // key of the root afterwards
    } cases[] = {
        {20, {30, 40, 50, 52, 53, 55, 60, 65, 70, 80}, 50}, // leaf
        {70, {20, 30, 40, 50, 52, 53, 55, 60, 65, 80}, 50}, // right child without left
        {55, {20, 30, 40, 50, 52, 53, 60, 65, 70, 80}, 50}, // no right: its left moves up
        {50, {20, 30, 40, 52, 53, 55, 60, 65, 70, 80}, 52}, // successor three levels down
    };
    for (const Case &c : cases) {
        DropTree();
        NewTree();
        // The order of insertion fixes the shape: 55 goes left of 60, 52 left of 55, and 53 right
        // of 52.
        InsertAll({50, 30, 70, 20, 40, 60, 80, 55, 65, 52, 53});
        IntNode *removed = Remove(c.key);
        ASSERT_NE(removed, nullptr);
        EXPECT_EQ(removed->key, c.key);
        FREE(removed);
        EXPECT_EQ(InOrder(), c.after) << "removing " << c.key;
        EXPECT_EQ(((IntNode *)sentinel->links.right)->key, c.root);
    }
    // The last case: 52 replaced 50 and its right subtree 53 hangs on 55.
    EXPECT_EQ(((IntNode *)Find(55))->links.left, &Find(53)->links);
    EXPECT_EQ(Remove(99), nullptr);
}

TEST_F(BinTreeTest, WalkOfEmptyTreeReportsIt) {
    testutil::ReportCapture reports;
    EXPECT_EQ(BinTreeWalk(tree, Record, BINTREE_INORDER), 0);
    EXPECT_TRUE(visited.empty());
    ASSERT_EQ(reports.asserts.size(), 1u);
    EXPECT_NE(reports.asserts[0].find("Empty Tree\n"), std::string::npos);
    EXPECT_NE(reports.asserts[0].find("Tools/cleaver/Bintree.cpp"), std::string::npos);
}

TEST_F(BinTreeTest, DestroyReleasesChildrenBeforeParentsAndSentinelLast) {
    InsertAll({50, 30, 70, 20});
    BinTreeDestroy(tree, Release);
    // The tree is already freed; null keeps TearDown from destroying it again.
    tree = nullptr;
    EXPECT_EQ(released, (std::vector<int>{20, 30, 70, 50, -1}));
    EXPECT_EQ(memBlockCount(), blocksBefore);
}

} // namespace
