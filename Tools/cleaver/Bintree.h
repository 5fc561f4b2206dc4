// A small generic binary search tree. Node records begin with the two links
// of BinTreeNode; the tree is reached through a sentinel node whose right
// link holds the real root.
#ifndef CLEAVER_BINTREE_H
#define CLEAVER_BINTREE_H

struct BinTreeNode {
    BinTreeNode *right; // greater or equal; in the sentinel, the root
    BinTreeNode *left;  // less
};

// Negative: the key belongs left of the node; 0: equal; positive: right.
typedef int (*BinTreeCompare)(void *key, BinTreeNode *node);
typedef void (*BinTreeVisit)(BinTreeNode *node, int depth);
typedef void (*BinTreeRelease)(BinTreeNode *node);

struct BinTree {
    BinTreeNode *sentinel;
    BinTreeCompare compare;
    int allowDuplicates; // nonzero: equal keys go to the right
    int nodeSize;
};

#define BINTREE_PREORDER 0
#define BINTREE_INORDER 1
#define BINTREE_POSTORDER 2

// A new node record of the given size with both links none (none when out
// of memory).
BinTreeNode *BinTreeNewNode(int size);
BinTree *BinTreeCreate(BinTreeNode *sentinel, BinTreeCompare compare, int allowDuplicates,
                       int nodeSize);
// 0, or -1 when an equal key exists and duplicates are not allowed.
int BinTreeInsert(BinTree *tree, BinTreeNode *node);
BinTreeNode *BinTreeFind(BinTree *tree, void *key);
// Unlinks the node that compares equal to the key (not released); none if
// there is none.
BinTreeNode *BinTreeRemove(BinTree *tree, void *key);
int BinTreeWalk(BinTree *tree, BinTreeVisit visit, int order);
// Calls release on every node, children before parents, the sentinel last,
// then releases the tree record.
void BinTreeDestroy(BinTree *tree, BinTreeRelease release);

#endif
