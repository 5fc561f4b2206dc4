// A doubly linked list of untyped item pointers with a count and a cursor.
// The list holds pointers only; it never releases an item except through
// PtrListClearAndFree.
#ifndef CLEAVER_PTRLIST_H
#define CLEAVER_PTRLIST_H

#include "Bsp.h"

// Stores a new empty list in *list (none when no memory was available).
void PtrListCreate(PtrList **list);

// Positioning: each returns an item, or none, and moves the cursor.
void *PtrListFirst(PtrList *list);
void *PtrListLast(PtrList *list);
void *PtrListNext(PtrList *list, void *item);
void *PtrListPrev(PtrList *list, void *item);

// The node holding the item, or none. The cursor is not moved.
PtrListNode *PtrListFind(PtrList *list, void *item);

// Adding: each returns the list, or none when no node could be allocated
// (the list is then unchanged).
PtrList *PtrListAddHead(PtrList *list, void *item);
PtrList *PtrListAddTail(PtrList *list, void *item);
PtrList *PtrListInsertBefore(PtrList *list, void *item, void *before);

// Removing: PtrListRemove returns the list, or none when the item is not in
// it; the other two return the removed item, or none when the list is empty.
PtrList *PtrListRemove(PtrList *list, void *item);
void *PtrListRemoveHead(PtrList *list);
void *PtrListRemoveTail(PtrList *list);

// Empty the list; the list record itself stays with its owner.
PtrList *PtrListClear(PtrList *list);
// As PtrListClear, also releasing every item with FREE.
PtrList *PtrListClearAndFree(PtrList *list);

int PtrListCount(PtrList *list);

#endif
