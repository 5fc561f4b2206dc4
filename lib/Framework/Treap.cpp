// Treap: binary search tree in key order, heap order of random priorities
// (smallest at the root). Node level works on caller-owned nodes; the object
// level takes its nodes from an object heap.
#include "Treap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Debug.h"
#include "Heap.h"
#include "Mem.h"

// ---------------------------------------------------------------- node level

// Raises the left child of *root.
static void rotateRight(TreapNode **root)
{
    TreapNode *node = *root;
    TreapNode *child = node->left;
    node->left = child->right;
    child->right = node;
    *root = child;
}

// Raises the right child of *root.
static void rotateLeft(TreapNode **root)
{
    TreapNode *node = *root;
    TreapNode *child = node->right;
    node->right = child->left;
    child->left = node;
    *root = child;
}

void treapAddNode(TreapNode **root, TreapNode *node, TREAP_CMP compare)
{
    TreapNode *top = *root;
    if (!top) {
        *root = node;
        return;
    }
    // Equal keys go to the right; equal priorities cause no rotation.
    if (compare(node->key, top->key) < 0) {
        treapAddNode(&top->left, node, compare);
        if (top->left->priority < top->priority) rotateRight(root);
    } else {
        treapAddNode(&top->right, node, compare);
        if (top->right->priority < top->priority) rotateLeft(root);
    }
}

TreapNode *treapDelRec(TreapNode **root, void *key, TREAP_CMP compare)
{
    TreapNode *node = *root;
    if (!node) return NULL;

    int r = compare(key, node->key);
    if (r == -1) return treapDelRec(&node->left, key, compare);
    if (r == 1) return treapDelRec(&node->right, key, compare);
    if (r != 0) {
        ASSERT(FALSE, "treapDelRec: invalid return from comparison");
        return NULL;
    }

    if (!node->left || !node->right) {
        // At most one child: it takes the node's place.
        *root = node->left ? node->left : node->right;
        node->left = node->right = NULL;
        return node;
    }
    // Two children: raise the one with the smaller priority and follow the
    // node down.
    if (node->right->priority < node->left->priority) {
        rotateLeft(root);
        return treapDelRec(&(*root)->left, key, compare);
    }
    rotateRight(root);
    return treapDelRec(&(*root)->right, key, compare);
}

void *treapFindRec(TreapNode *root, void *key, TREAP_CMP compare)
{
    while (root) {
        int r = compare(key, root->key);
        if (r == 0) return root->data;
        if (r == 1)
            root = root->right;
        else if (r == -1)
            root = root->left;
        else {
            ASSERT(FALSE, "treapFindRec: invalid return from comparison");
            return NULL;
        }
    }
    return NULL;
}

void treapDisplayRec(TreapNode *node, int depth)
{
    DBPRINTF("%s, line %d : %d,%d\n", node->file ? node->file : "(null)", node->line,
             (int)(intptr_t)node->key, (int)node->priority);
    if (node->left) {
        for (int i = 0; i < depth; i++) DBPRINTF("   ");
        DBPRINTF("L ");
        treapDisplayRec(node->left, depth + 1);
    }
    if (node->right) {
        for (int i = 0; i < depth; i++) DBPRINTF("   ");
        DBPRINTF("R ");
        treapDisplayRec(node->right, depth + 1);
    }
}

// -------------------------------------------------------------- object level

int treapDefaultCompare(void *a, void *b)
{
    uintptr_t x = (uintptr_t)a, y = (uintptr_t)b;
    if (x < y) return -1;
    if (x > y) return 1;
    return 0;
}

int treapStringCompare(void *a, void *b)
{
    int r = strcmp((const char *)a, (const char *)b);
    if (r < 0) return -1;
    if (r > 0) return 1;
    return 0;
}

// The position for the next treapCreate or treapAdd. It is a tracked copy
// handed over to the treap or node that takes it, or the constant below.
static const char NO_POSITION[] = "None";
static const char *callFile = NO_POSITION;
static int callLine = 0;

static void releasePosition(const char *file)
{
    if (file != NO_POSITION) {
        void *copy = (void *)file;
        FREE(copy);
    }
}

void treapSetCallPos(const char *file, int line)
{
    // A copy nobody took (a failed create or add) is released here.
    releasePosition(callFile);
    callFile = NO_POSITION;
    callLine = line;
    if (!file) return;
    char *copy = (char *)MALLOC(strlen(file) + 1);
    if (copy) {
        strcpy(copy, file);
        callFile = copy;
    }
}

// Hands the call position over; a later taker without a new position gets "None".
static const char *takePosition(void)
{
    const char *file = callFile;
    callFile = NO_POSITION;
    return file;
}

BOOL treapCreate(Treap **treap, TREAP_CMP compare, int init, int ext)
{
    Treap *made = (Treap *)MALLOC(sizeof(Treap));
    if (!made) {
        DBERROR("treapCreate: Out of memory");
        return FALSE;
    }
    heapSetCallPos(__FILE__, __LINE__);
    if (!heapCreate(&made->nodes, sizeof(TreapNode), init, ext)) {
        DBERROR("treapCreate: Out of memory");
        FREE(made);
        *treap = made;
        return FALSE;
    }
    made->compare = compare ? compare : treapDefaultCompare;
    made->root = NULL;
    made->line = callLine;
    made->file = takePosition();
    *treap = made;
    return TRUE;
}

BOOL treapAdd(Treap *treap, void *key, void *data)
{
    void *slot = NULL;
    heapSetCallPos(__FILE__, __LINE__);
    if (!heapAlloc(treap->nodes, &slot)) return FALSE;
    TreapNode *node = (TreapNode *)slot;
    node->priority = (uint32_t)rand();
    node->key = key;
    node->data = data;
    node->left = node->right = NULL;
    node->line = callLine;
    node->file = takePosition();
    treapAddNode(&treap->root, node, treap->compare);
    return TRUE;
}

BOOL treapDel(Treap *treap, void *key)
{
    TreapNode *node = treapDelRec(&treap->root, key, treap->compare);
    if (!node) return FALSE;
    releasePosition(node->file);
    heapFree(treap->nodes, node);
    return TRUE;
}

void *treapFind(Treap *treap, void *key)
{
    return treapFindRec(treap->root, key, treap->compare);
}

void *treapGetSmallest(Treap *treap)
{
    TreapNode *node = treap->root;
    if (!node) return NULL;
    while (node->left) node = node->left;
    return node->data;
}

// Releases a subtree children first.
static void releaseNodes(Treap *treap, TreapNode *node)
{
    if (!node) return;
    releaseNodes(treap, node->left);
    releaseNodes(treap, node->right);
    releasePosition(node->file);
    heapFree(treap->nodes, node);
}

void treapReset(Treap *treap)
{
    releaseNodes(treap, treap->root);
    treap->root = NULL;
}

static void listNodes(TreapNode *node)
{
    if (!node) return;
    DBPRINTF("   %s, line %d\n", node->file, node->line);
    listNodes(node->left);
    listNodes(node->right);
}

void treapDestroy(Treap *treap)
{
    if (treap->root) {
        DBPRINTF("treapDestroy: %s, line %d : nodes still in the tree\n", treap->file,
                 treap->line);
        listNodes(treap->root);
    }
    releasePosition(treap->file);
    treap->file = NO_POSITION;
    treapReset(treap);
    heapDestroy(treap->nodes);
    FREE(treap);
}

void treapDisplay(Treap *treap)
{
    if (treap->root) treapDisplayRec(treap->root, 0);
}
