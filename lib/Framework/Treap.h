// Treap: a binary search tree whose nodes carry random priorities in heap order.
#ifndef FRAMEWORK_TREAP_H
#define FRAMEWORK_TREAP_H

#include <cstdint>
#include "platform.h"

typedef int (*TREAP_CMP)(void *a, void *b);

struct TreapNode {
    void *key;
    uint32_t priority;
    void *data;
    TreapNode *left;
    TreapNode *right;
    const char *file;
    int line;
};

// Node level: caller-owned nodes.
void treapAddNode(TreapNode **root, TreapNode *node, TREAP_CMP compare);
TreapNode *treapDelRec(TreapNode **root, void *key, TREAP_CMP compare);
void *treapFindRec(TreapNode *root, void *key, TREAP_CMP compare);
void treapDisplayRec(TreapNode *node, int depth);

// Object level: a map from keys to data whose nodes come from an object heap.
struct ObjHeap;
struct Treap {
    TREAP_CMP compare;
    ObjHeap *nodes;
    TreapNode *root;
    const char *file; // where the treap was created
    int line;
};

int treapDefaultCompare(void *a, void *b);
int treapStringCompare(void *a, void *b);

// Every call site of treapCreate and treapAdd calls this first with its own position.
void treapSetCallPos(const char *file, int line);
BOOL treapCreate(Treap **treap, TREAP_CMP compare, int init, int ext);
BOOL treapAdd(Treap *treap, void *key, void *data);
BOOL treapDel(Treap *treap, void *key);
void *treapFind(Treap *treap, void *key);
void *treapGetSmallest(Treap *treap);
void treapReset(Treap *treap);
void treapDestroy(Treap *treap);
void treapDisplay(Treap *treap);

#endif
