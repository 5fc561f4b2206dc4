/*
 * Keeps caller-defined records in a binary search tree ordered by a caller-supplied compare
 * function. Searches start at the sentinel's right link and turn left on a negative result; walks
 * and destruction recurse over the same links. Nothing rebalances the tree, so input inserted in
 * sorted order makes a chain, and recursion goes as deep as that chain is long.
 */
#include "Bintree.h"

#include "Debug.h"
#include "Mem.h"

// The size must cover at least the two links. Only those are set here, so the caller fills in
// whatever compare reads before inserting the node.
BinTreeNode *BinTreeNewNode(int size) {
    BinTreeNode *node = (BinTreeNode *)MALLOC((size_t)size);
    if (node) {
        node->right = NULL;
        node->left = NULL;
    }
    return node;
}

BinTree *BinTreeCreate(BinTreeNode *sentinel, BinTreeCompare compare, int allowDuplicates,
                       int nodeSize) {
    BinTree *tree = (BinTree *)MALLOC(sizeof(BinTree));
    if (tree) {
        // The sentinel's links are used as they stand, so its right link must already be null or
        // point to a root.
        tree->sentinel = sentinel;
        tree->compare = compare;
        tree->allowDuplicates = allowDuplicates;
        tree->nodeSize = nodeSize;
    }
    return tree;
}

int BinTreeInsert(BinTree *tree, BinTreeNode *node) {
    // Holding the address of a link lets an empty tree and a leaf position be filled by the same
    // store. The new node's own links are not reset, so they must be null beforehand.
    BinTreeNode **link = &tree->sentinel->right;
    while (*link) {
        int result = tree->compare(node, *link);
        if (result == 0 && !tree->allowDuplicates) return -1;
        link = result < 0 ? &(*link)->left : &(*link)->right;
    }
    *link = node;
    return 0;
}

BinTreeNode *BinTreeFind(BinTree *tree, void *key) {
    BinTreeNode *current = tree->sentinel->right;
    while (current) {
        int result = tree->compare(key, current);
        // An equal node with a right subtree sends the search on into it.
        if (result == 0 && !current->right) return current;
        current = result < 0 ? current->left : current->right;
    }
    return NULL;
}

BinTreeNode *BinTreeRemove(BinTree *tree, void *key) {
    BinTreeNode **link = &tree->sentinel->right;
    BinTreeNode *node;
    for (;;) {
        node = *link;
        if (!node) return NULL;
        int result = tree->compare(key, node);
        if (result == 0) break;
        link = result < 0 ? &node->left : &node->right;
    }
    BinTreeNode *replacement;
    if (!node->right) {
        replacement = node->left;
    } else if (!node->right->left) {
        replacement = node->right;
        replacement->left = node->left;
    } else {
        // Leftmost node of the right subtree takes the removed node's place.
        BinTreeNode *parent = node->right;
        replacement = parent->left;
        while (replacement->left) {
            parent = replacement;
            replacement = replacement->left;
        }
        // Detach the replacement before its right link is overwritten. Removing 5 with children 3
        // and 8, where 8 has left child 6 and 6 has right child 7: 8 takes 7 on its left, then 6
        // takes 3 and 8.
        parent->left = replacement->right;
        replacement->left = node->left;
        replacement->right = node->right;
    }
    *link = replacement;
    return node;
}

static void Walk(BinTreeNode *node, BinTreeVisit visit, int order, int depth) {
    if (!node) return;
    // Children are read before the visit so that a visit may release the node.
    BinTreeNode *left = node->left, *right = node->right;
    switch (order) {
    case BINTREE_PREORDER:
        visit(node, depth);
        Walk(left, visit, order, depth + 1);
        Walk(right, visit, order, depth + 1);
        break;
    case BINTREE_INORDER:
        Walk(left, visit, order, depth + 1);
        visit(node, depth);
        Walk(right, visit, order, depth + 1);
        break;
    case BINTREE_POSTORDER:
        Walk(left, visit, order, depth + 1);
        Walk(right, visit, order, depth + 1);
        visit(node, depth);
        break;
    default:
        break;
    }
}

int BinTreeWalk(BinTree *tree, BinTreeVisit visit, int order) {
    ASSERT(tree->sentinel->right != NULL, "Empty Tree\n");
    Walk(tree->sentinel->right, visit, order, 0);
    return 0;
}

// Post-order release walk; returns 0 like BinTreeWalk.
static int ReleaseAll(BinTreeNode *node, BinTreeRelease release) {
    if (!node) return 0;
    BinTreeNode *left = node->left, *right = node->right;
    ReleaseAll(left, release);
    ReleaseAll(right, release);
    release(node);
    return 0;
}

void BinTreeDestroy(BinTree *tree, BinTreeRelease release) {
    ASSERT(tree->sentinel->right != NULL, "BinTreeDestroy: Empty Tree\n");
    // Starting at the sentinel follows its left link too, so that must be null or a valid subtree.
    int walked = ReleaseAll(tree->sentinel, release);
    ASSERT(walked == 0, "BinTreeDestroy: tree not walked ok\n");
    FREE(tree);
}
