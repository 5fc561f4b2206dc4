// Object heaps: pools of equal slots. A slot is a header naming where its
// object was allocated, then the object. Free slots are chained through
// their first word and filled with 0xDD elsewhere, which is checked when a
// slot is handed out again.
#include "Heap.h"

#include <cstdint>
#include <cstring>

#include "Block.h"
#include "Debug.h"
#include "Mem.h"

static ObjHeap *registry[MAXDEBUGHEAPS];
static const char *callFile = "None";
static int callLine = 0;

static const size_t HEADER_SIZE = sizeof(HeapSlot);
// While a slot is free its first word is the link; the rest must be 0xDD.
static const size_t LINK_SIZE = sizeof(HeapSlot *);

void heapSetCallPos(const char *file, int line)
{
    callFile = file;
    callLine = line;
}

static HeapSlot *slotAt(void *memory, unsigned slotSize, int index)
{
    return (HeapSlot *)((uint8_t *)memory + (size_t)slotSize * (size_t)index);
}

// Fills a run of slots with 0xDD and chains them in address order after
// *tail; returns the new tail link.
static HeapSlot **chainSlots(HeapSlot **tail, void *memory, unsigned slotSize, int count)
{
    memset(memory, MEM_FREE_BYTE, (size_t)slotSize * (size_t)count);
    for (int i = 0; i < count; i++) {
        HeapSlot *slot = slotAt(memory, slotSize, i);
        *tail = slot;
        tail = &slot->nextFree;
    }
    *tail = NULL;
    return tail;
}

static void buildFreeList(ObjHeap *heap)
{
    HeapSlot **tail = chainSlots(&heap->free, heap->memory, heap->slotSize, heap->init);
    for (HeapExtension *ext = heap->extensions; ext; ext = ext->next)
        tail = chainSlots(tail, ext->memory, heap->slotSize, heap->ext);
}

static bool slotIntact(const ObjHeap *heap, const HeapSlot *slot)
{
    const uint8_t *bytes = (const uint8_t *)slot;
    for (size_t i = LINK_SIZE; i < heap->slotSize; i++)
        if (bytes[i] != MEM_FREE_BYTE) return false;
    return true;
}

// The number of slots the heap owns: a bound for walks of its free list,
// which a slot released twice turns into a cycle.
static long capacity(const ObjHeap *heap)
{
    long slots = heap->init;
    for (HeapExtension *ext = heap->extensions; ext; ext = ext->next) slots += heap->ext;
    return slots;
}

// True when slot is the start of one of the heap's slots.
static bool ownsSlot(const ObjHeap *heap, const HeapSlot *slot)
{
    uintptr_t address = (uintptr_t)slot;
    uintptr_t start = (uintptr_t)heap->memory;
    size_t bytes = (size_t)heap->slotSize * (size_t)heap->init;
    if (address >= start && address < start + bytes) return (address - start) % heap->slotSize == 0;
    bytes = (size_t)heap->slotSize * (size_t)heap->ext;
    for (HeapExtension *ext = heap->extensions; ext; ext = ext->next) {
        start = (uintptr_t)ext->memory;
        if (address >= start && address < start + bytes)
            return (address - start) % heap->slotSize == 0;
    }
    return false;
}

BOOL heapCreate(ObjHeap **heap, unsigned size, int init, int ext)
{
    ASSERT(size >= 4, "heapCreate: object is too small to be stored in free list");

    ObjHeap *made = (ObjHeap *)MALLOC(sizeof(ObjHeap));
    if (!made) {
        DBERROR("heapCreate: Out of memory");
        return FALSE;
    }
    made->slotSize = size + (unsigned)HEADER_SIZE;
    // Slots follow each other in memory, so each must keep the header aligned.
    made->slotSize = (made->slotSize + alignof(HeapSlot) - 1) / alignof(HeapSlot) * alignof(HeapSlot);
    made->memory = init > 0 ? MALLOC((size_t)init * made->slotSize) : NULL;
    if (!made->memory) {
        FREE(made);
        DBERROR("heapCreate: Out of memory");
        return FALSE;
    }
    made->init = init;
    made->ext = ext;
    made->extensions = NULL;
    made->blockHeap = memGetBlockHeap();
    made->maxUsage = 0;
    made->usage = 0;
    made->inUse = NULL;
    made->file = callFile;
    made->line = callLine;

    int i = 0;
    while (i < MAXDEBUGHEAPS && registry[i]) i++;
    if (i < MAXDEBUGHEAPS)
        registry[i] = made;
    else
        DBERROR("heapCreate: MAXDEBUGHEAPS too small");

    buildFreeList(made);
    *heap = made;
    return TRUE;
}

// Adds ext slots, allocated in the heap's own block heap (or none).
static BOOL extend(ObjHeap *heap)
{
    BlockHeap *saved = memGetBlockHeap();
    memSetBlockHeap(heap->blockHeap);
    HeapExtension *ext = (HeapExtension *)MALLOC(sizeof(HeapExtension));
    void *memory = NULL;
    if (ext) {
        memory = MALLOC((size_t)heap->ext * heap->slotSize);
        if (!memory) FREE(ext);
    }
    memSetBlockHeap(saved);
    if (!ext || !memory) return FALSE;

    ext->memory = memory;
    ext->next = heap->extensions;
    heap->extensions = ext;
    chainSlots(&heap->free, memory, heap->slotSize, heap->ext);
    return TRUE;
}

BOOL heapAlloc(ObjHeap *heap, void **object)
{
    ASSERT(memPointerValid(heap, sizeof(ObjHeap)), "heapAlloc: Invalid heap pointer");
    if (!heap->free) {
        if (heap->ext <= 0) return FALSE;
        if (!extend(heap)) return FALSE;
    }

    HeapSlot *slot = heap->free;
    heap->free = slot->nextFree;
    heap->usage++;
    if (heap->usage > heap->maxUsage) heap->maxUsage = heap->usage;

    ASSERT(slotIntact(heap, slot), "heapAlloc: unallocated object memory has been overwritten");

    slot->file = callFile;
    slot->line = callLine;
    slot->nextInUse = heap->inUse;
    heap->inUse = slot;
    *object = (uint8_t *)slot + HEADER_SIZE;
    return TRUE;
}

BOOL heapFree(ObjHeap *heap, void *object)
{
    ASSERT(memPointerValid(heap, sizeof(ObjHeap)), "heapFree: Invalid heap pointer");

    HeapSlot *slot = (HeapSlot *)((uint8_t *)object - HEADER_SIZE);
    HeapSlot **link = &heap->inUse;
    while (*link && *link != slot) link = &(*link)->nextInUse;
    bool found = *link != NULL;
    if (found) *link = slot->nextInUse;
    ASSERT(found, "heapFree: object not allocated on this heap");

    long bound = capacity(heap);
    bool onFreeList = false;
    for (HeapSlot *free = heap->free; free && bound-- > 0; free = free->nextFree)
        if (free == slot) {
            onFreeList = true;
            break;
        }
    ASSERT(!onFreeList, "heapFree: Object has already been freed");

    // Memory that is no slot of this heap is left alone.
    if (!ownsSlot(heap, slot)) return TRUE;

    memset(slot, MEM_FREE_BYTE, heap->slotSize);
    if (found) heap->usage--;
    slot->nextFree = heap->free;
    heap->free = slot;
    return TRUE;
}

void heapReset(ObjHeap *heap)
{
    heap->usage = 0;
    heap->inUse = NULL;
    buildFreeList(heap);
}

BOOL heapIntegrityCheck(ObjHeap *heap)
{
    long bound = capacity(heap);
    for (HeapSlot *slot = heap->free; slot && bound-- > 0; slot = slot->nextFree)
        if (!slotIntact(heap, slot))
            ASSERT(FALSE, "heapIntegrityCheck: unallocated object memory has been overwritten");
    return TRUE;
}

void heapDestroy(ObjHeap *heap)
{
    ASSERT(memPointerValid(heap, sizeof(ObjHeap)), "heapDestroy: invalid heap pointer");

    if (heap->usage != 0) {
        DBPRINTF("heapDestroy: %s, line %d : %d objects in use\n", heap->file, heap->line,
                 heap->usage);
        for (HeapSlot *slot = heap->inUse; slot; slot = slot->nextInUse)
            DBPRINTF("             %s, line %d\n", slot->file, slot->line);
    }

    bool intact = true;
    long bound = capacity(heap);
    for (HeapSlot *slot = heap->free; slot && bound-- > 0; slot = slot->nextFree)
        if (!slotIntact(heap, slot)) intact = false;
    ASSERT(intact, "heapDestroy: unallocated memory has been overwritten");

    for (int i = 0; i < MAXDEBUGHEAPS; i++)
        if (registry[i] == heap) registry[i] = NULL;

    HeapExtension *ext = heap->extensions;
    while (ext) {
        HeapExtension *next = ext->next;
        FREE(ext->memory);
        FREE(ext);
        ext = next;
    }
    FREE(heap->memory);
    FREE(heap);
}

void heapReport(void)
{
    DBPRINTF("\nheapReport\n==========\n");
    for (int i = 0; i < MAXDEBUGHEAPS; i++) {
        ObjHeap *heap = registry[i];
        if (!heap) continue;
        DBPRINTF("Heap: %s, line %d size=%d mem taken=%d\n", heap->file, heap->line,
                 (int)heap->slotSize, (int)(heap->init * heap->slotSize));
        DBPRINTF(" Current Usage=%d ", heap->usage);
        DBPRINTF(" Max usage %d (Init %d Ext %d)\n", heap->maxUsage,
                 heap->init, heap->ext);
    }
}
