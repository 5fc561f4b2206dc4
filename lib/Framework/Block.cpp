// Block heaps: arenas carved into allocations laid out like tracked blocks
// (record, zone, caller bytes, zone), indexed by a treap of their own and
// emptied all at once.
#include "Block.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Debug.h"
#include "Mem.h"

// Allocations start on the system allocator's alignment so that records
// and caller bytes are as aligned as in tracked blocks. The caller's size
// is still rounded to a multiple of 4 only; the gap to the next allocation
// is left unused.
static const long long PLACEMENT = (long long)alignof(std::max_align_t);

// Head of the chain through BlockHeap.next. blkCreate pushes at the front and blkDestroy unlinks,
// so every walk meets the newest heap first.
static BlockHeap *heapList = NULL;
// A single slot, not a stack: blkSuspendCurrent asserts that it is empty, so suspensions cannot
// nest.
static BlockHeap *suspended = NULL;
// Only the pointer is kept, and heaps copy it again for their creation and release positions. The
// text must therefore outlive every heap that recorded it, as a string literal does.
static const char *callFile = "None";
static int callLine = 0;

// Unlinks entry from a singly linked list, or reports that it is missing.
#define LIST_REMOVE(head, entry, TYPE)                                                      \
    do {                                                                                    \
        TYPE **link_ = &(head);                                                             \
        while (*link_ && *link_ != (entry)) link_ = &(*link_)->next;                        \
        if (*link_)                                                                         \
            *link_ = (entry)->next;                                                         \
        else                                                                                \
            ASSERT(FALSE, "LIST_REMOVE: lib\\Framework\\Block(%d): entry not found", __LINE__); \
    } while (0)

BlockHeap *blkFirstHeap(void)
{
    return heapList;
}

void blkSetCallPos(const char *file, int line)
{
    callFile = file;
    callLine = line;
}

BOOL blkInitialise(void)
{
    ASSERT(heapList == NULL, "blkInitialise: Blocks already initialised");
    heapList = NULL;
    return TRUE;
}

// Builds a heap with its first chunk, stamps it with the current call position and puts it at the
// head of heapList. On failure *heap is left untouched and the list is unchanged.
BOOL blkCreate(BlockHeap **heap, int init, int ext)
{
    printf("BLKCREATE CALLED !!!!!!!!!!!!!!!!!!!!!!\n");

    BlockHeap *made = (BlockHeap *)malloc(sizeof(BlockHeap));
    BlockChunk *chunk = (BlockChunk *)malloc(sizeof(BlockChunk));
    // A size of 0 still requests one byte, so that a NULL result can only mean failure. A negative
    // size skips malloc and ends in the failure branch below.
    uint8_t *memory = init >= 0 ? (uint8_t *)malloc(init > 0 ? (size_t)init : 1) : NULL;
    // All three requests are made before any is tested, so one branch can undo every mix of
    // successes; free accepts NULL.
    if (!made || !chunk || !memory) {
        free(memory);
        free(chunk);
        free(made);
        DBERROR("blkCreate: Out of memory");
        return FALSE;
    }
    chunk->size = init;
    chunk->start = chunk->free = memory;
    chunk->next = NULL;

    made->init = init;
    made->ext = ext;
    made->chunks = chunk;
    made->file = callFile;
    made->line = callLine;
    made->records = NULL;
    made->freed = FALSE;
    made->freeFile = NULL;
    made->freeLine = 0;
    made->total = 0;
    made->next = heapList;
    heapList = made;
    *heap = made;
    return TRUE;
}

// Address one past the chunk's last byte. It is an integer so that pointers from outside the chunk
// can be compared with it too.
static uintptr_t chunkEnd(const BlockChunk *chunk)
{
    return (uintptr_t)chunk->start + (uintptr_t)chunk->size;
}

// Takes needed bytes at the chunk's free address; the free address moves on
// to the next placement boundary, or to the end of the chunk.
static uint8_t *carve(BlockChunk *chunk, long long needed)
{
    // The caller must have checked that needed bytes fit. With a placement of 16, needed = 100
    // gives a step of 112; if only 104 bytes are left, free stops at the end instead. Were it to
    // pass the end, the unsigned subtraction in blkAlloc's fit test would wrap to a huge value and
    // accept anything.
    uint8_t *at = chunk->free;
    long long step = (needed + PLACEMENT - 1) / PLACEMENT * PLACEMENT;
    uintptr_t left = chunkEnd(chunk) - (uintptr_t)at;
    chunk->free = at + ((uintptr_t)step < left ? (uintptr_t)step : left);
    return at;
}

// Carves record, zones and caller bytes from the first chunk with room, growing the heap if ext
// allows, then indexes the record in the treap. Returns NULL for a size that is not positive or
// too large, for a full heap that may not grow, and when malloc fails.
void *blkAlloc(BlockHeap *heap, int size)
{
    // Computed in long long so that the addition cannot overflow. Size 5 becomes 8; INT_MAX
    // becomes 2147483648, which the next test rejects.
    long long rounded = ((long long)size + 3) / 4 * 4;
    if (size <= 0 || rounded > INT_MAX) {
        ASSERT(FALSE, "blkAlloc: cannot allocate 0 bytes");
        return NULL;
    }

    // Reports the first allocation after a release, with both positions, and then clears the flag
    // so that further allocations stay quiet. The allocation itself goes ahead.
    if (heap->freed) {
        DBPRINTF("Block Heap: %s at %d: Alloc after free:\n  free %s at %d\n  alloc %s at %d\n",
                 heap->file, heap->line, heap->freeFile, heap->freeLine, callFile, callLine);
        heap->freed = FALSE;
    }

    heap->total += (int)rounded;
    long long needed = (long long)sizeof(MemRecord) + rounded + 2 * SAFETY_ZONE_SIZE;

    // First fit, oldest chunk first.
    uint8_t *at = NULL;
    // Trails the walk as the address of the link that led to the current chunk. If nothing fits,
    // it ends on the final NULL link, so a new chunk is appended without a second walk and the
    // order stays oldest first.
    BlockChunk **last = &heap->chunks;
    for (BlockChunk *chunk = heap->chunks; chunk; chunk = chunk->next) {
        if (chunkEnd(chunk) - (uintptr_t)chunk->free >= (uintptr_t)needed) {
            at = carve(chunk, needed);
            break;
        }
        last = &chunk->next;
    }

    if (!at) {
        if (heap->ext == 0) {
            ASSERT(FALSE, "Warning: malloc returning NULL - [%s - %d] %d bytes", callFile,
                   callLine, (int)needed);
            return NULL;
        }
        // A request larger than ext gets a chunk of exactly its own size: ext = 4096 with needed =
        // 10000 allocates 10000 bytes.
        long long chunkSize = heap->ext > needed ? heap->ext : needed;
        BlockChunk *chunk = NULL;
        uint8_t *memory = NULL;
        // BlockChunk.size is an int, so a larger chunk could not be described. Both pointers then
        // stay NULL and the failure branch is taken.
        if (chunkSize <= INT_MAX) {
            chunk = (BlockChunk *)malloc(sizeof(BlockChunk));
            memory = (uint8_t *)malloc((size_t)chunkSize);
        }
        if (!chunk || !memory) {
            free(memory);
            free(chunk);
            ASSERT(FALSE, "blkAlloc: warning out of memory");
            return NULL;
        }
        chunk->size = (int)chunkSize;
        chunk->start = chunk->free = memory;
        chunk->next = NULL;
        *last = chunk;
        at = carve(chunk, needed);
    }

    void *bytes = memLayOut(at, callFile, callLine, (uint32_t)rounded);
    // The record must be laid out before it is inserted, because the treap places it by comparing
    // records. The node lives in the chunk itself, so the index needs no memory of its own.
    treapAddNode(&heap->records, (TreapNode *)at, memRecordCompare);
    return bytes;
}

// A stack record whose range starts at pointer, for lookups.
static void makeProbe(MemRecord *probe, const void *pointer, size_t size)
{
    memset(probe, 0, sizeof *probe);
    // Steps back from the caller's bytes over the front zone and the record, giving the address
    // where the record would start. Integer arithmetic lets this work for arbitrary pointers.
    probe->node.key = (void *)((uintptr_t)pointer - sizeof(MemRecord) - SAFETY_ZONE_SIZE);
    probe->size = size > UINT32_MAX ? UINT32_MAX : (uint32_t)size;
}

// Takes the record out of the treap, checks its zones and overwrites the caller bytes. The chunk's
// free address does not move, so the space is not reused until blkReset. A second release of the
// same pointer finds no record and ends in the assertion.
void blkFree(BlockHeap *heap, void *pointer)
{
    heap->freed = TRUE;
    heap->freeFile = callFile;
    heap->freeLine = callLine;

    MemRecord probe;
    makeProbe(&probe, pointer, 1);
    MemRecord *record = (MemRecord *)treapDelRec(&heap->records, &probe, memRecordCompare);
    if (!record) {
        ASSERT(FALSE,
               "Invalid pointer passed to mem_Free by:\nFile: %s\nLine: %d\n\nAttempt to free "
               "already freed pointer?",
               callFile, callLine);
        return;
    }
    memCheckZones(record, callFile, callLine);
    memset((uint8_t *)record + sizeof(MemRecord) + SAFETY_ZONE_SIZE, MEM_FREE_BYTE, record->size);
}

// Empties the heap but keeps all its chunks, including those added by growth, so refilling it
// needs no new memory. Every pointer handed out earlier becomes invalid.
void blkReset(BlockHeap *heap)
{
    // Leftover allocations must be listed before the fill below, which overwrites their records.
    if (heap->records) {
        DBPRINTF("blkReset: %s at %d: memory allocated :\n", heap->file, heap->line);
        memListRecords(heap->records);
    }
    // Dropping the root is enough, since the nodes lie inside the chunks.
    heap->records = NULL;
    heap->freed = FALSE;
    heap->total = 0;

    DBPRINTF("blkReset: %s at %d: memory usage:\n", heap->file, heap->line);
    long long chunkBytes = 0, usedBytes = 0;
    for (BlockChunk *chunk = heap->chunks; chunk; chunk = chunk->next) {
        chunkBytes += chunk->size;
        // Counts records, zones and alignment gaps as well, unlike heap->total, and must be read
        // before free is rewound.
        usedBytes += chunk->free - chunk->start;
        memset(chunk->start, MEM_FREE_BYTE, (size_t)chunk->size);
        chunk->free = chunk->start;
    }
    DBPRINTF("    Blocks allocated %dk, Memory allocated %dk\n", (int)(chunkBytes / 1024),
             (int)(usedBytes / 1024));
}

void blkDestroy(BlockHeap *heap)
{
    if (heap->records) {
        DBPRINTF("blkDestroy: %s at %d: memory allocated :\n", heap->file, heap->line);
        memListRecords(heap->records);
    }
    LIST_REMOVE(heapList, heap, BlockHeap);
    BlockChunk *chunk = heap->chunks;
    while (chunk) {
        // The link has to be read before the chunk that holds it is freed.
        BlockChunk *next = chunk->next;
        free(chunk->start);
        free(chunk);
        chunk = next;
    }
    free(heap);
}

void blkShutDown(void)
{
    // Each blkDestroy unlinks the head, which is what lets the loop below end.
    if (heapList) DBPRINTF("blkShutDown: blocks still allocated:\n");
    while (heapList) blkDestroy(heapList);
}

// Matches the whole span of a chunk, so records, zones, released allocations and unused space
// count too. A hit does not prove that the pointer is a live allocation; blkPointerValid consults
// the records for that.
BlockHeap *blkFindHeap(const void *pointer)
{
    uintptr_t address = (uintptr_t)pointer;
    for (BlockHeap *heap = heapList; heap; heap = heap->next)
        for (BlockChunk *chunk = heap->chunks; chunk; chunk = chunk->next)
            if ((uintptr_t)chunk->start <= address && address < chunkEnd(chunk)) return heap;
    return NULL;
}

BOOL blkPointerValid(BlockHeap *heap, const void *pointer, size_t size)
{
    ASSERT(size != 0, "blkPointerValid: cannot check a pointer with zero size");
    if (!pointer) return FALSE;
    // makeProbe would clamp such a size and so look up a shorter range than was asked for.
    if (size > UINT32_MAX) return FALSE;
    MemRecord probe;
    makeProbe(&probe, pointer, size);
    return treapFindRec(heap->records, &probe, memRecordCompare) != NULL ? TRUE : FALSE;
}

void blkSuspendCurrent(void)
{
    ASSERT(suspended == NULL, "a memory block is already suspended");
    suspended = memGetBlockHeap();
    memSetBlockHeap(NULL);
}

void blkResumeCurrent(void)
{
    // Without a preceding suspension this sets the current heap to NULL.
    memSetBlockHeap(suspended);
    suspended = NULL;
}

static void printHeapLine(BlockHeap *heap)
{
    if (!heap) {
        DBPRINTF("NULL POINTER IN BLOCK LIST\n");
        return;
    }
    // Start, Free and Left describe the oldest chunk only, while used covers the whole heap.
    // blkCreate guarantees that this chunk exists.
    BlockChunk *first = heap->chunks;
    DBPRINTF("ptr=%p init=%d ext=%d used=%d (Start=$%x Free=$%x Left=%d)\n", (void *)heap,
             heap->init, heap->ext, heap->total, (unsigned)(uintptr_t)first->start,
             (unsigned)(uintptr_t)first->free, (int)(chunkEnd(first) - (uintptr_t)first->free));
}

void blkReport(void)
{
    DBPRINTF("\n\nBlock Report. Current Block=%x:\n", (unsigned)(uintptr_t)memGetBlockHeap());
    int i = 0;
    for (BlockHeap *heap = heapList; heap; heap = heap->next, i++) {
        DBPRINTF("Block %d) ", i);
        printHeapLine(heap);
        memSummarise(heap->records);
    }
    DBPRINTF("\n\n");
}

void blkReportCurrent(void)
{
    BlockHeap *current = memGetBlockHeap();
    if (!current) {
        printf("*** No current block defined\n");
        return;
    }
    printHeapLine(current);
}
