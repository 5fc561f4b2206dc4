// Object heap: a pool of equally sized objects with a free list, slot
// headers naming where each object was allocated, and freed-slot checks.
#ifndef FRAMEWORK_HEAP_H
#define FRAMEWORK_HEAP_H

#include "platform.h"

struct BlockHeap;

#define MAXDEBUGHEAPS 32

// The header in front of every object: three words.
struct HeapSlot {
    union {
        const char *file;   // while allocated
        HeapSlot *nextFree; // while free
    };
    int line;
    HeapSlot *nextInUse;
};

struct HeapExtension {
    void *memory;
    HeapExtension *next;
};

struct ObjHeap {
    unsigned slotSize;  // object size + header size
    int init;           // slots of the first allocation
    int ext;            // slots of each extension; 0: the heap never grows
    BlockHeap *blockHeap; // the block heap current at creation
    HeapSlot *free;     // head of the free list
    void *memory;       // the initial slots
    HeapExtension *extensions; // newest first
    int maxUsage;
    int usage;
    HeapSlot *inUse;    // allocated slots, newest first
    const char *file;   // where the heap was created
    int line;
};

void heapSetCallPos(const char *file, int line);
BOOL heapCreate(ObjHeap **heap, unsigned size, int init, int ext);
BOOL heapAlloc(ObjHeap *heap, void **object);
BOOL heapFree(ObjHeap *heap, void *object);
void heapReset(ObjHeap *heap);
void heapDestroy(ObjHeap *heap);
BOOL heapIntegrityCheck(ObjHeap *heap);
void heapReport(void);

#endif
