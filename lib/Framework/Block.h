// Block heap: an arena whose allocations are carved one after another from
// large chunks and released all at once.
#ifndef FRAMEWORK_BLOCK_H
#define FRAMEWORK_BLOCK_H

#include <cstddef>

#include "platform.h"
#include "Treap.h"

struct BlockChunk {
    int size;          // bytes of memory
    uint8_t *free;     // first unused byte
    uint8_t *start;    // the memory
    BlockChunk *next;
};

struct BlockHeap {
    int init;          // bytes of the first chunk
    int ext;           // bytes of each further chunk; 0: the heap never grows
    BlockChunk *chunks; // oldest first
    const char *file;  // where the heap was created
    int line;
    TreapNode *records; // live allocations (MemRecord nodes)
    BOOL freed;        // set by a release, cleared by the next allocation
    const char *freeFile; // position of the last release
    int freeLine;
    int total;         // bytes handed out since creation or the last reset
    BlockHeap *next;   // list of all block heaps
};

BOOL blkInitialise(void);
void blkShutDown(void);
BOOL blkCreate(BlockHeap **heap, int init, int ext);
void blkDestroy(BlockHeap *heap);
void blkReset(BlockHeap *heap);
void *blkAlloc(BlockHeap *heap, int size);
void blkFree(BlockHeap *heap, void *pointer);
void blkSetCallPos(const char *file, int line);
BlockHeap *blkFindHeap(const void *pointer);
BOOL blkPointerValid(BlockHeap *heap, const void *pointer, size_t size);
void blkSuspendCurrent(void);
void blkResumeCurrent(void);
void blkReport(void);
void blkReportCurrent(void);

// The list of all block heaps, newest first (follow BlockHeap.next).
BlockHeap *blkFirstHeap(void);

#endif
