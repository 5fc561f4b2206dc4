/*
 * Keeps a doubly linked list of untyped item pointers, with a count and a cursor in the list
 * record. Items are identified by address: lookups walk from the head and stop at the first match,
 * so an item listed twice is found at its earlier place. The list owns its nodes but not the
 * items, which stay allocated unless the list is cleared through PtrListClearAndFree. Functions
 * that add return NULL when no node can be allocated, with links and count unchanged.
 */
#include "Ptrlist.h"

#include "Mem.h"

// Stores NULL in *list when allocation fails, so callers must test it before use.
void PtrListCreate(PtrList **list) {
    PtrList *l = (PtrList *)MALLOC(sizeof(PtrList));
    if (l) {
        l->count = 0;
        l->head = NULL;
        l->tail = NULL;
        l->cursor = NULL;
    }
    *list = l;
}

void *PtrListFirst(PtrList *list) {
    list->cursor = list->head;
    return list->head ? list->head->item : NULL;
}

void *PtrListLast(PtrList *list) {
    list->cursor = list->tail;
    return list->tail ? list->tail->item : NULL;
}

PtrListNode *PtrListFind(PtrList *list, void *item) {
    for (PtrListNode *n = list->head; n; n = n->next)
        if (n->item == item) return n;
    return NULL;
}

// Searches for item again on each call instead of resuming at the cursor, so a full walk takes
// quadratic time. With a repeated item it can loop: in A, B, A, C the successor of A is always B,
// and C is never reached.
void *PtrListNext(PtrList *list, void *item) {
    PtrListNode *n = PtrListFind(list, item);
    list->cursor = n;
    if (!n || !n->next) return NULL;
    list->cursor = n->next;
    return n->next->item;
}

void *PtrListPrev(PtrList *list, void *item) {
    PtrListNode *n = PtrListFind(list, item);
    list->cursor = n;
    if (!n || !n->prev) return NULL;
    list->cursor = n->prev;
    return n->prev->item;
}

static PtrListNode *NewNode(void *item) {
    PtrListNode *n = (PtrListNode *)MALLOC(sizeof(PtrListNode));
    if (n) {
        n->prev = NULL;
        n->next = NULL;
        n->item = item;
    }
    return n;
}

PtrList *PtrListAddHead(PtrList *list, void *item) {
    PtrListNode *n = NewNode(item);
    if (!n) return NULL;
    n->next = list->head;
    if (list->head) list->head->prev = n;
    list->head = n;
    list->cursor = n;
    if (!list->tail) list->tail = n;
    list->count++;
    return list;
}

// Unlike PtrListAddHead, this moves the cursor only when the list was empty.
PtrList *PtrListAddTail(PtrList *list, void *item) {
    PtrListNode *n = NewNode(item);
    if (!n) return NULL;
    n->prev = list->tail;
    if (list->tail) list->tail->next = n;
    list->tail = n;
    if (!list->head) {
        list->head = n;
        list->cursor = n;
    }
    list->count++;
    return list;
}

PtrList *PtrListInsertBefore(PtrList *list, void *item, void *before) {
    PtrListNode *at = PtrListFind(list, before);
    list->cursor = at;
    // An absent before item is no error: the new item goes to the head.
    if (!at) return PtrListAddHead(list, item);
    PtrListNode *n = NewNode(item);
    if (!n) return NULL;
    n->next = at;
    n->prev = at->prev;
    if (at->prev)
        at->prev->next = n;
    else
        list->head = n;
    at->prev = n;
    list->cursor = n;
    list->count++;
    return list;
}

// Unlinks the first match only and leaves the item itself allocated; an absent item gives NULL and
// clears the cursor.
PtrList *PtrListRemove(PtrList *list, void *item) {
    PtrListNode *n = PtrListFind(list, item);
    list->cursor = n;
    if (!n) return NULL;
    if (n->prev)
        n->prev->next = n->next;
    else
        list->head = n->next;
    if (n->next)
        n->next->prev = n->prev;
    else
        list->tail = n->prev;
    // The cursor moves to the successor, or to the predecessor at the tail.
    list->cursor = n->next ? n->next : n->prev;
    FREE(n);
    list->count--;
    return list;
}

void *PtrListRemoveHead(PtrList *list) {
    PtrListNode *n = list->head;
    if (!n) return NULL;
    list->head = n->next;
    list->cursor = n->next;
    if (n->next)
        n->next->prev = NULL;
    else
        list->tail = NULL;
    void *item = n->item;
    FREE(n);
    list->count--;
    return item;
}

void *PtrListRemoveTail(PtrList *list) {
    PtrListNode *n = list->tail;
    if (!n) return NULL;
    list->tail = n->prev;
    if (n->prev) {
        n->prev->next = NULL;
        // A cursor on the removed node would dangle, so it is cleared; elsewhere it stays put.
        if (list->cursor == n) list->cursor = NULL;
    } else {
        list->head = NULL;
        list->cursor = NULL;
    }
    void *item = n->item;
    FREE(n);
    list->count--;
    return item;
}

// Empties the list but keeps its record, which the caller still has to free. With freeItems set,
// FREE runs once per node, so an item must not be listed twice.
static PtrList *ClearList(PtrList *list, int freeItems) {
    PtrListNode *n = list->head;
    list->head = NULL;
    list->tail = NULL;
    list->cursor = NULL;
    while (n) {
        // The successor is read first because the node is gone after FREE.
        PtrListNode *next = n->next;
        if (freeItems && n->item) FREE(n->item);
        FREE(n);
        n = next;
    }
    list->count = 0;
    return list;
}

PtrList *PtrListClear(PtrList *list) { return ClearList(list, 0); }

PtrList *PtrListClearAndFree(PtrList *list) { return ClearList(list, 1); }

int PtrListCount(PtrList *list) { return list->count; }
