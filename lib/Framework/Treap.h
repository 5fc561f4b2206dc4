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

#endif
