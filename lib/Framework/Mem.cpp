// Tracked memory. One system block per allocation holds the record, the
// lower safety zone, the caller's bytes and the upper safety zone. Records
// sit in a treap ordered by the address range of the caller's bytes.
#include "Mem.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Block.h"
#include "Debug.h"

// Distance from a record's start to the first caller byte.
#define CALLER_OFFSET (sizeof(MemRecord) + SAFETY_ZONE_SIZE)

// Summary table limits.
#define SUMMARY_FILES 32
#define SUMMARY_NAME 128

static TreapNode *allocations = NULL;
static MemRecord *firstRecord = NULL; // the lowest in address order
static BlockHeap *currentHeap = NULL;
static int trackedBlocks = 0;

// The records that pointer checks found last, with the ranges of their
// caller bytes. Every entry is in the allocation treap: a record leaves the
// cache when it leaves the treap. An empty entry's range holds no pointer.
#define FOUND_CACHE_SIZE MEM_FOUND_CACHE_SIZE
static MemRecord *foundRecord[FOUND_CACHE_SIZE];
uintptr_t memFoundFirst[FOUND_CACHE_SIZE] = {UINTPTR_MAX, UINTPTR_MAX, UINTPTR_MAX, UINTPTR_MAX};
uintptr_t memFoundEnd[FOUND_CACHE_SIZE];
static uintptr_t *const foundFirst = memFoundFirst;
static uintptr_t *const foundEnd = memFoundEnd;
static unsigned foundNext = 0;
unsigned memFoundLatest = 0;

static void forgetFoundEntry(int i)
{
    foundRecord[i] = NULL;
    foundFirst[i] = UINTPTR_MAX;
    foundEnd[i] = 0;
}

static void forgetFound(void)
{
    for (int i = 0; i < FOUND_CACHE_SIZE; i++) forgetFoundEntry(i);
}

static void forgetFoundRecord(const MemRecord *record)
{
    for (int i = 0; i < FOUND_CACHE_SIZE; i++)
        if (foundRecord[i] == record) forgetFoundEntry(i);
}

// A record's key is its own address. A lookup probe is a record on the stack
// whose key is set so that its range starts at the probed pointer.
static uintptr_t rangeStart(const MemRecord *record)
{
    return (uintptr_t)record->node.key + CALLER_OFFSET;
}

// The same for a record of the allocation treap, from its address alone.
static inline uintptr_t startOf(const void *record)
{
    return (uintptr_t)record + CALLER_OFFSET;
}

int memRecordCompare(void *probe, void *record)
{
    const MemRecord *a = (const MemRecord *)probe;
    const MemRecord *b = (const MemRecord *)record;
    uintptr_t startA = rangeStart(a), endA = startA + a->size;
    uintptr_t startB = rangeStart(b), endB = startB + b->size;
    if (startB <= startA && endA <= endB) return 0;
    if (startA < startB) return -1;
    return 1;
}

// The allocation treap's own walks. They are the treap's node-level insertion,
// removal and lookup with memRecordCompare taken apart (0: the probe range
// lies inside the record; -1: it starts before it; 1: otherwise), so that each
// step is a containment test and a choice of child without a call or a
// mispredicted branch. The trees they make are the same.

// The probe range [start, end) lies inside the record's caller bytes.
static inline bool rangeInside(uintptr_t start, uintptr_t end, const MemRecord *record)
{
    uintptr_t first = startOf(record);
    return first <= start && end <= first + record->size;
}

static inline TreapNode **childLink(TreapNode *node, bool left)
{
    return left ? &node->left : &node->right;
}

static inline TreapNode *&parentOf(TreapNode *node)
{
    return ((MemRecord *)node)->parent;
}

// Insertion from the top: the record goes where the search path first meets
// a priority above its own (it would be rotated up to there), and the subtree
// found there is split by its key into its two children. Equal keys go right,
// equal priorities cause no rotation, as in treapAddNode.
static void indexInsert(TreapNode **root, MemRecord *record)
{
    TreapNode *node = &record->node;
    uintptr_t start = startOf(record), end = start + record->size;
    TreapNode **link = root, *up = NULL;
    while (*link && (*link)->priority <= node->priority) {
        up = *link;
        link = childLink(up, !rangeInside(start, end, (MemRecord *)up) && start < startOf(up));
    }
    TreapNode *rest = *link;
    *link = node;
    record->parent = up;
    TreapNode **left = &node->left, **right = &node->right;
    TreapNode *leftUp = node, *rightUp = node;
    while (rest) {
        if (!rangeInside(start, end, (MemRecord *)rest) && start < startOf(rest)) {
            // rest sorts after the record: it and its right subtree go right.
            *right = rest;
            parentOf(rest) = rightUp;
            rightUp = rest;
            right = &rest->left;
            rest = rest->left;
        } else {
            *left = rest;
            parentOf(rest) = leftUp;
            leftUp = rest;
            left = &rest->right;
            rest = rest->right;
        }
    }
    *left = *right = NULL;
}

// The link that holds the record containing [start, end), or the empty link
// where the search ended.
static TreapNode **indexSearch(TreapNode **link, uintptr_t start, uintptr_t end)
{
    while (*link) {
        TreapNode *node = *link;
        if (rangeInside(start, end, (MemRecord *)node)) break;
        link = childLink(node, start < startOf(node));
    }
    return link;
}

// The link that holds a record of the allocation treap.
static inline TreapNode **linkOf(TreapNode *node)
{
    TreapNode *up = parentOf(node);
    if (!up) return &allocations;
    return up->left == node ? &up->left : &up->right;
}

// Asks for a record's lines ahead of their use: the walks below wait mostly
// on records that are not in the cache, and a few such waits can overlap.
// A prefetch of any address is harmless (the address is reckoned as a
// number, so that a null or stray one is no fault either).
static inline void prefetchRecord(uintptr_t record)
{
    __builtin_prefetch((const void *)record);
    __builtin_prefetch((const void *)(record + offsetof(MemRecord, next)));
}

static inline void prefetchRecord(const void *record)
{
    prefetchRecord((uintptr_t)record);
}

// The address-ordered list of the allocation treap's records: record goes
// in right after previous (first when previous is none), or comes out.
static void listInsert(MemRecord *record, MemRecord *previous)
{
    MemRecord *next = previous ? previous->next : firstRecord;
    record->prev = previous;
    record->next = next;
    if (previous)
        previous->next = record;
    else
        firstRecord = record;
    if (next) next->prev = record;
}

static void listRemove(MemRecord *record)
{
    if (record->prev)
        record->prev->next = record->next;
    else
        firstRecord = record->next;
    if (record->next) record->next->prev = record->prev;
    record->prev = record->next = NULL;
}

static void granForget(TreapNode *node);

// Removal as in treapDelRec: the record is rotated down, below the child of
// smaller priority (the left one on a tie), until one side is empty.
static void indexUnlink(TreapNode *node)
{
    granForget(node);
    listRemove((MemRecord *)node);
    TreapNode **link = linkOf(node);
    while (node->left && node->right) {
        TreapNode *child;
        if (node->right->priority < node->left->priority) {
            child = node->right;
            node->right = child->left;
            if (node->right) parentOf(node->right) = node;
            child->left = node;
            *link = child;
            link = &child->left;
        } else {
            child = node->left;
            node->left = child->right;
            if (node->left) parentOf(node->left) = node;
            child->right = node;
            *link = child;
            link = &child->right;
        }
        parentOf(child) = parentOf(node);
        parentOf(node) = child;
    }
    TreapNode *rest = node->left ? node->left : node->right;
    *link = rest;
    if (rest) parentOf(rest) = parentOf(node);
    node->left = node->right = NULL;
    parentOf(node) = NULL;
}

// The allocation treap's record of the highest caller address in each
// 256-byte granule that holds one, kept by region of 4096 granules: a table
// of the granules' top records per region in use, found by an open-addressing
// table (at most a quarter full) of those regions. A new record finds its
// neighbour in address order there, and goes in from below as treapAddNode
// puts it: at the end of the search path, then rotated up while its priority
// is below its parent's. Without a neighbour close by it goes in from the
// top. A release finds its record there too. When a table cannot be
// allocated the granules are dropped, and the treap is searched from the top.
// A top is kept as one byte, the place of its caller bytes in the granule in
// steps of 8 (0 for none), so that the tables stay in the cache and keeping
// them reads no record. Caller bytes in a block from the system allocator
// start on a multiple of 8; a block whose bytes do not drops the granules.
#define GRANULE_SHIFT 8
#define REGION_SHIFT 12 // granules per region: 1 << REGION_SHIFT
#define GRANULES_BELOW 8
#define GRANULE_STEPS 8
#define TOP_STEP 8
typedef uint8_t TopCode;
struct GranuleRegion {
    uintptr_t region; // region number + 1; 0 for a free slot
    TopCode *tops;    // 1 << REGION_SHIFT entries
    size_t used;      // granules with a top
};
static GranuleRegion *regionSlots = NULL;
static size_t regionMask = 0;
static size_t regionCount = 0;
static GranuleRegion *regionLast = NULL; // the one found last
static bool granBroken = false;

static inline uintptr_t granuleOf(const void *record)
{
    return startOf(record) >> GRANULE_SHIFT;
}

// A record's entry as the top of its granule, and back.
static inline TopCode topCode(const void *record)
{
    return (TopCode)((startOf(record) & (((uintptr_t)1 << GRANULE_SHIFT) - 1)) / TOP_STEP + 1);
}

static inline TreapNode *topRecord(uintptr_t granule, TopCode code)
{
    if (!code) return NULL;
    return (TreapNode *)((granule << GRANULE_SHIFT) + (uintptr_t)(code - 1) * TOP_STEP - CALLER_OFFSET);
}

static inline size_t regionHash(uintptr_t region)
{
    return (size_t)(((uint64_t)region * 0x9E3779B97F4A7C15ull) >> 32) & regionMask;
}

static void granDrop(void)
{
    for (size_t i = 0; regionSlots && i <= regionMask; i++) free(regionSlots[i].tops);
    free(regionSlots);
    regionSlots = NULL;
    regionMask = 0;
    regionCount = 0;
    regionLast = NULL;
}

static inline GranuleRegion *regionFind(uintptr_t region)
{
    if (regionLast && regionLast->region == region) return regionLast;
    if (!regionSlots) return NULL;
    for (size_t i = regionHash(region);; i = (i + 1) & regionMask) {
        if (regionSlots[i].region == region) return regionLast = &regionSlots[i];
        if (!regionSlots[i].region) return NULL;
    }
}

// The top record of a granule, or none.
static inline TreapNode *granTop(uintptr_t granule)
{
    GranuleRegion *r = regionFind((granule >> REGION_SHIFT) + 1);
    return r ? topRecord(granule, r->tops[granule & ((1u << REGION_SHIFT) - 1)]) : NULL;
}

static void regionPlace(const GranuleRegion *from)
{
    size_t i = regionHash(from->region);
    while (regionSlots[i].region) i = (i + 1) & regionMask;
    regionSlots[i] = *from;
}

// The region's entry, made when missing; null when out of memory (the
// granules are then dropped).
static GranuleRegion *regionMake(uintptr_t region)
{
    GranuleRegion *r = regionFind(region);
    if (r) return r;
    GranuleRegion made = {region, (TopCode *)calloc((size_t)1 << REGION_SHIFT, sizeof(TopCode)), 0};
    if (made.tops && (regionCount + 1) * 4 > regionMask + 1) {
        size_t oldSlots = regionSlots ? regionMask + 1 : 0;
        size_t slots = oldSlots ? oldSlots * 2 : 64;
        GranuleRegion *old = regionSlots;
        regionSlots = (GranuleRegion *)calloc(slots, sizeof *regionSlots);
        if (!regionSlots) {
            regionSlots = old;
            free(made.tops);
            made.tops = NULL;
        } else {
            regionMask = slots - 1;
            for (size_t i = 0; i < oldSlots; i++)
                if (old[i].region) regionPlace(&old[i]);
            free(old);
            regionLast = NULL;
        }
    }
    if (!made.tops) {
        granDrop();
        granBroken = true;
        return NULL;
    }
    regionPlace(&made);
    regionCount++;
    return regionFind(region);
}

static void regionErase(GranuleRegion *r)
{
    free(r->tops);
    size_t i = (size_t)(r - regionSlots);
    for (size_t j = (i + 1) & regionMask; regionSlots[j].region; j = (j + 1) & regionMask) {
        size_t home = regionHash(regionSlots[j].region);
        if (((j - home) & regionMask) >= ((j - i) & regionMask)) {
            regionSlots[i] = regionSlots[j];
            i = j;
        }
    }
    regionSlots[i].region = 0;
    regionSlots[i].tops = NULL;
    regionSlots[i].used = 0;
    regionCount--;
    regionLast = NULL;
}

// Makes node the top of its granule when it lies above the present top.
static void granRaise(TreapNode *node)
{
    if (granBroken) return;
    if (startOf(node) % TOP_STEP) {
        granDrop();
        granBroken = true;
        return;
    }
    uintptr_t granule = granuleOf(node);
    GranuleRegion *r = regionMake((granule >> REGION_SHIFT) + 1);
    if (!r) return;
    TopCode *top = &r->tops[granule & ((1u << REGION_SHIFT) - 1)];
    TopCode code = topCode(node);
    if (*top > code) return;
    if (!*top) r->used++;
    *top = code;
}

static void granClear(void)
{
    granDrop();
    granBroken = false;
}

// The record before node in address order, found in the treap, or none.
// Used when a record went in from the top, before it is on the list.
static TreapNode *treePrevious(TreapNode *node)
{
    if (node->left) {
        node = node->left;
        while (node->right) node = node->right;
        return node;
    }
    TreapNode *up = parentOf(node);
    while (up && up->left == node) {
        node = up;
        up = parentOf(up);
    }
    return up;
}

// A record leaving the treap leaves its granule to the record before it,
// when that one is in the same granule.
static void granForget(TreapNode *node)
{
    uintptr_t granule = granuleOf(node);
    GranuleRegion *r = regionFind((granule >> REGION_SHIFT) + 1);
    if (!r) return;
    TopCode *top = &r->tops[granule & ((1u << REGION_SHIFT) - 1)];
    if (*top != topCode(node)) return;
    MemRecord *previous = ((MemRecord *)node)->prev;
    if (previous && granuleOf(previous) == granule) {
        *top = topCode(previous);
    } else {
        *top = 0;
        if (--r->used == 0) regionErase(r);
    }
}

// The record just below the address of a new record, found through the
// granules; false when none is found close by (previous is then unset).
// *previous is null when the new record goes below every record. Reads
// nothing of the new record, which need not be laid out yet.
static bool findPrevious(const void *node, TreapNode **previous)
{
    if (!regionSlots) return false;
    uintptr_t granule = granuleOf(node);
    TreapNode *at = granTop(granule);
    if (at) {
        for (int steps = 0; (uintptr_t)at > (uintptr_t)node; steps++) {
            if (steps == GRANULE_STEPS) return false;
            at = (TreapNode *)((MemRecord *)at)->prev;
            if (!at) break;
        }
        *previous = at;
        return true;
    }
    for (uintptr_t below = 1; below <= GRANULES_BELOW && below <= granule; below++) {
        at = granTop(granule - below);
        if (at) {
            *previous = at;
            return true;
        }
    }
    return false;
}

// The record whose caller bytes hold the byte at address, found through the
// granules: the record starting last at or below it is the only one that can
// hold it (blocks never overlap). Reads nothing but records of the treap.
// *known is false when the granules nearby cannot tell; the treap can.
static MemRecord *granuleLookup(uintptr_t address, bool *known)
{
    *known = false;
    if (!regionSlots) return NULL;
    uintptr_t granule = address >> GRANULE_SHIFT;
    TreapNode *at = granTop(granule);
    for (uintptr_t below = 1; !at; below++) {
        if (below > GRANULES_BELOW || below > granule) return NULL;
        at = granTop(granule - below);
    }
    for (int steps = 0; at && startOf(at) > address; steps++) {
        if (steps == GRANULE_STEPS) return NULL;
        at = (TreapNode *)((MemRecord *)at)->prev;
    }
    *known = true;
    if (!at) return NULL;
    MemRecord *record = (MemRecord *)at;
    return address - startOf(record) < record->size ? record : NULL;
}

// Raises node above its parent.
static void rotateUp(TreapNode *node)
{
    TreapNode *up = parentOf(node);
    TreapNode **link = linkOf(up);
    if (up->left == node) {
        up->left = node->right;
        if (up->left) parentOf(up->left) = up;
        node->right = up;
    } else {
        up->right = node->left;
        if (up->right) parentOf(up->right) = up;
        node->left = up;
    }
    parentOf(node) = parentOf(up);
    parentOf(up) = node;
    *link = node;
}

// Insertion next to previous, the record before it in address order (none
// when it goes below every record), found by findPrevious in a treap that is
// not empty. The new leaf's place lies between its neighbours: the right link
// of the one before when that is empty, else the left link of the one after
// (the leftmost of that right subtree).
static void insertFromBelow(MemRecord *record, TreapNode *previous)
{
    TreapNode *node = &record->node;
    MemRecord *before = (MemRecord *)previous;
    if (before) {
        prefetchRecord(before->parent);
        prefetchRecord(before->next);
    }
    listInsert(record, before);
    TreapNode *up;
    if (before && !previous->right) {
        up = previous;
        up->right = node;
    } else {
        up = (TreapNode *)record->next;
        up->left = node;
    }
    record->parent = up;
    while (parentOf(node) && node->priority < parentOf(node)->priority) {
        prefetchRecord(parentOf(parentOf(node)));
        rotateUp(node);
    }
}

// Insertion from the top, for a record whose neighbour is not found close by.
static void insertFromTop(MemRecord *record)
{
    indexInsert(&allocations, record);
    listInsert(record, (MemRecord *)treePrevious(&record->node));
}

static uint8_t *callerBytes(MemRecord *record)
{
    return (uint8_t *)record + CALLER_OFFSET;
}

static int countDamaged(const uint8_t *zone)
{
    static const uint8_t intact[SAFETY_ZONE_SIZE] = {
#define ZONE8 SAFETY_ZONE_BYTE, SAFETY_ZONE_BYTE, SAFETY_ZONE_BYTE, SAFETY_ZONE_BYTE, \
              SAFETY_ZONE_BYTE, SAFETY_ZONE_BYTE, SAFETY_ZONE_BYTE, SAFETY_ZONE_BYTE
        ZONE8, ZONE8, ZONE8, ZONE8
#undef ZONE8
    };
    if (memcmp(zone, intact, SAFETY_ZONE_SIZE) == 0) return 0;
    int damaged = 0;
    for (int i = 0; i < SAFETY_ZONE_SIZE; i++)
        if (zone[i] != SAFETY_ZONE_BYTE) damaged++;
    return damaged;
}

// The damaged bytes of a record's lower and upper zones.
static void countZones(MemRecord *record, int *below, int *above)
{
    uint8_t *bytes = callerBytes(record);
    *below = countDamaged(bytes - SAFETY_ZONE_SIZE);
    *above = countDamaged(bytes + record->size);
}

// The report on a record released at (file, line) with damaged zones.
static void reportZones(MemRecord *record, int below, int above, const char *file, int line)
{
    ASSERT(below == 0 && above == 0,
           "Safety zone on memory overwritten.\n%d Invalid bytes (of %d) found below memory "
           "buffer.\n%d Invalid bytes (of %d) found above memory buffer.\n\nMemory allocated "
           "by:\nFile: %s\nLine: %d\nMemory freed by:\nFile: %s\nLine: %d\n",
           below, SAFETY_ZONE_SIZE, above, SAFETY_ZONE_SIZE, record->node.file,
           record->node.line, file, line);
}

// Checks both safety zones of a record; shared with the block heaps.
void memCheckZones(MemRecord *record, const char *file, int line)
{
    int below, above;
    countZones(record, &below, &above);
    reportZones(record, below, above, file, line);
}

// Lays out a record with its zones and fresh caller bytes at memory.
void *memLayOut(void *memory, const char *file, int line, uint32_t size)
{
    MemRecord *record = (MemRecord *)memory;
    record->node.key = record;
    record->node.priority = (uint32_t)rand();
    record->node.data = record;
    record->node.left = record->node.right = NULL;
    record->node.file = file;
    record->node.line = line;
    record->size = size;
    record->parent = NULL;
    record->prev = record->next = NULL;
    record->spare = NULL;
    uint8_t *bytes = callerBytes(record);
    memset(bytes - SAFETY_ZONE_SIZE, SAFETY_ZONE_BYTE, SAFETY_ZONE_SIZE);
    memset(bytes, MEM_NEW_BYTE, size);
    memset(bytes + size, SAFETY_ZONE_BYTE, SAFETY_ZONE_SIZE);
    return bytes;
}

BOOL memInitialise(void)
{
    if (allocations) DBPRINTF("memInitialise: *** WARNING *** : memory still allocated??\n");
    allocations = NULL;
    firstRecord = NULL;
    currentHeap = NULL;
    trackedBlocks = 0;
    forgetFound();
    granClear();
    return TRUE;
}

// ---------------------------------------------------------------------------
// Allocating file names
//
// A record names the file of the call that made it. The names are a few
// dozen source paths, so each distinct one is copied once and kept until
// shutdown, instead of a copy per block: one system allocation per tracked
// block. The copy outlives the caller's text, whatever becomes of it.

#define NAME_SLOTS 256 // a power of two

struct InternedName {
    InternedName *next;
    char text[1];
};

static InternedName *nameTable[NAME_SLOTS];

static unsigned nameHash(const char *text, size_t *length)
{
    uint32_t h = 2166136261u;
    const char *p = text;
    for (; *p; p++) h = (h ^ (uint8_t)*p) * 16777619u;
    *length = (size_t)(p - text);
    return h & (NAME_SLOTS - 1);
}

// The kept copy of file's text, made on its first use; null when out of memory.
static const char *internName(const char *file)
{
    size_t length;
    unsigned slot = nameHash(file, &length);
    for (InternedName *n = nameTable[slot]; n; n = n->next)
        if (memcmp(n->text, file, length + 1) == 0) return n->text;
    InternedName *n = (InternedName *)malloc(offsetof(InternedName, text) + length + 1);
    if (!n) return NULL;
    memcpy(n->text, file, length + 1);
    n->next = nameTable[slot];
    nameTable[slot] = n;
    return n->text;
}

static void releaseNames(void)
{
    for (int i = 0; i < NAME_SLOTS; i++) {
        while (nameTable[i]) {
            InternedName *next = nameTable[i]->next;
            free(nameTable[i]);
            nameTable[i] = next;
        }
    }
}

static void releaseAll(TreapNode *node)
{
    if (!node) return;
    releaseAll(node->left);
    releaseAll(node->right);
    free(node);
}

void memShutDown(void)
{
    memMemoryReport(NULL);
    releaseAll(allocations);
    releaseNames();
    allocations = NULL;
    firstRecord = NULL;
    trackedBlocks = 0;
    forgetFound();
    granClear();
}

void *mem_Malloc(const char *file, int line, size_t size)
{
    ASSERT(file != NULL, "No filename passed to mem_Malloc");
    ASSERT(size != 0, "Cannot allocate 0 bytes of memory.");
    if (!file) file = "(null)";

    if (currentHeap) {
        blkSetCallPos(file, line);
        return blkAlloc(currentHeap, size > INT32_MAX ? -1 : (int)size);
    }

    // The record holds a 32-bit size; anything larger cannot be tracked.
    void *memory = NULL;
    if (size <= UINT32_MAX) memory = malloc(sizeof(MemRecord) + size + 2 * SAFETY_ZONE_SIZE);
    if (!memory) {
        ASSERT(FALSE, "Warning: malloc returning NULL - [%s - %d]", file, line);
        printf("[%s - %d] %d bytes\n", file, line, size > INT32_MAX ? INT32_MAX : (int)size);
        return NULL;
    }
    // The record's place is found before the block is laid out, so that its
    // neighbour's record is on its way meanwhile.
    TreapNode *previous = NULL;
    bool fromBelow = allocations && findPrevious(memory, &previous);
    if (fromBelow && previous) prefetchRecord(previous);

    const char *name = internName(file);
    if (!name) {
        free(memory);
        DBMB("Warning: malloc returning NULL");
        return NULL;
    }

    void *bytes = memLayOut(memory, name, line, (uint32_t)size);
    MemRecord *record = (MemRecord *)memory;
    if (fromBelow)
        insertFromBelow(record, previous);
    else
        insertFromTop(record);
    granRaise(&record->node);
    trackedBlocks++;
    return bytes;
}

void mem_Free(const char *file, int line, void *pointer)
{
    ASSERT(file != NULL, "No filename passed to mem_Free");
    if (!file) file = "(null)";
    ASSERT(pointer != NULL, "Attempt to free NULL pointer, called by:\nFile: %s\nLine: %d", file,
           line);
    if (!pointer) return;
    prefetchRecord((uintptr_t)pointer - CALLER_OFFSET);

    // A block of 0 bytes (allocated after its assertion was continued) holds
    // no byte for this probe, so it is never found here and stays allocated.
    bool known;
    MemRecord *record = granuleLookup((uintptr_t)pointer, &known);
    if (!record) {
        // Block-heap memory is never inside a tracked block.
        BlockHeap *heap = blkFindHeap(pointer);
        if (heap) {
            blkSetCallPos(file, line);
            blkFree(heap, pointer);
            return;
        }
        if (!known)
            record = (MemRecord *)*indexSearch(&allocations, (uintptr_t)pointer,
                                               (uintptr_t)pointer + 1);
        if (!record) {
            ASSERT(FALSE,
                   "Invalid pointer passed to mem_Free by:\nFile: %s\nLine: %d\n\nAttempt to free "
                   "already freed pointer?",
                   file, line);
            return;
        }
    }
    // The records the removal steps to are asked for, and the zones are
    // counted (they are those of the whole block, also for a pointer into its
    // middle) while those arrive; the report follows the removal.
    prefetchRecord(record->prev);
    prefetchRecord(record->next);
    prefetchRecord(record->parent);
    prefetchRecord(record->node.left);
    prefetchRecord(record->node.right);
    int below, above;
    countZones(record, &below, &above);
    indexUnlink(&record->node);
    trackedBlocks--;
    forgetFoundRecord(record);
    reportZones(record, below, above, file, line);
    memset(callerBytes(record), MEM_FREE_BYTE, record->size);
    free(record);
}

// The position memPointerValid's size check records on every call.
const char *const memCheckFile = __FILE__;
const int memCheckLine = __LINE__;

BOOL memPointerCheck(const void *pointer, size_t size)
{
    dbg_AssertFile = memCheckFile;
    dbg_AssertLine = memCheckLine;
    if (size == 0) {
        dbg_Assert(0, "memPointerValid: cannot check a pointer with zero size");
        size = 1;
    }
    if (!pointer) return FALSE;

#ifdef MEM_UNTRACKED
    return TRUE;
#endif
    if (size <= UINT32_MAX) {
        // The treap's containment test, on the ranges of the cached records.
        uintptr_t start = (uintptr_t)pointer, end = start + (uint32_t)size;
        // (A probe that wraps past the top of the address space goes to the
        // treap, whose answer does not depend on what the cache holds.)
        if (start <= end)
            for (unsigned i = 0; i < FOUND_CACHE_SIZE; i++)
                if (foundFirst[i] <= start && end <= foundEnd[i]) {
                    memFoundLatest = i;
                    return TRUE;
                }
        bool known = false;
        MemRecord *record = start <= end ? granuleLookup(start, &known) : NULL;
        if (record && end - startOf(record) > record->size) record = NULL;
        if (!known) record = (MemRecord *)*indexSearch(&allocations, start, end);
        if (record) {
            unsigned i = foundNext++ % FOUND_CACHE_SIZE;
            foundRecord[i] = record;
            foundFirst[i] = startOf(record);
            foundEnd[i] = foundFirst[i] + record->size;
            memFoundLatest = i;
            return TRUE;
        }
    }
    for (BlockHeap *heap = blkFirstHeap(); heap; heap = heap->next)
        if (blkPointerValid(heap, pointer, size)) return TRUE;
    return FALSE;
}

// ---------------------------------------------------------------------------
// Untracked blocks
//
// The BSP build makes and drops hundreds of small blocks per model (list
// nodes, split polygons and their arrays). Untracked blocks of up to
// SMALL_LIMIT bytes therefore come from free lists by size, in steps of
// SMALL_STEP, refilled from slabs that the system allocator gives and that
// are kept for the process's life; a released small block goes back on its
// list. Each block starts with a header naming its size class (0 for a
// block of the system allocator's own), so that a release needs no search.
// Nothing here is shared between threads, as with the tracked forms.

#define SMALL_STEP 16
#define SMALL_LIMIT 256
#define SMALL_CLASSES (SMALL_LIMIT / SMALL_STEP)
#define SLAB_SIZE (64 * 1024)

// Blocks of LARGE_BLOCK bytes or more are pages of their own, which the
// system fills in large pages where it can (a level of a million polygons
// is read into a few such blocks).
#define LARGE_BLOCK ((size_t)2 << 20)
#define LARGE_CLASS SIZE_MAX

// A header of one step keeps the caller's bytes as aligned as the system's.
union UntrackedHeader {
    struct {
        size_t sizeClass; // a small class, 0 (system block) or LARGE_CLASS
        size_t pages;     // for LARGE_CLASS: the size the pages were taken for
    } block;
    max_align_t align;
};
#define UNTRACKED_HEADER sizeof(UntrackedHeader)

struct FreeBlock {
    FreeBlock *next;
};

static FreeBlock *freeBlocks[SMALL_CLASSES + 1]; // by class, 1 to SMALL_CLASSES
static char *slabCursor = NULL, *slabEnd = NULL; // the part of the newest slab not yet given

// A block of the class from the newest slab, or from a new one; null when
// the system has no memory.
static UntrackedHeader *carveSmall(size_t sizeClass)
{
    size_t bytes = UNTRACKED_HEADER + sizeClass * SMALL_STEP;
    if ((size_t)(slabEnd - slabCursor) < bytes) {
        // The rest of the old slab (less than one block) is left unused.
        char *slab = (char *)malloc(SLAB_SIZE);
        if (slab == NULL) {
            return NULL;
        }
        slabCursor = slab;
        slabEnd = slab + SLAB_SIZE;
    }
    UntrackedHeader *header = (UntrackedHeader *)slabCursor;
    slabCursor += bytes;
    return header;
}

void *memMallocUntracked(size_t size)
{
    if (currentHeap) {
        blkSetCallPos(__FILE__, __LINE__);
        return blkAlloc(currentHeap, size > INT32_MAX ? -1 : (int)size);
    }
    UntrackedHeader *header;
    if (size <= SMALL_LIMIT) {
        size_t sizeClass = size == 0 ? 1 : (size + SMALL_STEP - 1) / SMALL_STEP;
        FreeBlock *block = freeBlocks[sizeClass];
        if (block != NULL) {
            freeBlocks[sizeClass] = block->next;
            header = (UntrackedHeader *)block - 1;
        } else {
            header = carveSmall(sizeClass);
            if (header == NULL) {
                return NULL;
            }
        }
        header->block.sizeClass = sizeClass;
        return header + 1;
    }
    if (size > SIZE_MAX - UNTRACKED_HEADER) {
        return NULL;
    }
    size_t bytes = UNTRACKED_HEADER + size;
    if (bytes >= LARGE_BLOCK) {
        header = (UntrackedHeader *)platformPagesTake(bytes);
        if (header != NULL) {
            header->block.sizeClass = LARGE_CLASS;
            header->block.pages = bytes;
            return header + 1;
        }
    }
    header = (UntrackedHeader *)malloc(bytes);
    if (header == NULL) {
        return NULL;
    }
    header->block.sizeClass = 0;
    return header + 1;
}

void memFreeUntracked(void *pointer)
{
    if (pointer == NULL) {
        return;
    }
    BlockHeap *heap = blkFindHeap(pointer);
    if (heap) {
        blkSetCallPos(__FILE__, __LINE__);
        blkFree(heap, pointer);
        return;
    }
    UntrackedHeader *header = (UntrackedHeader *)pointer - 1;
    size_t sizeClass = header->block.sizeClass;
    if (sizeClass == 0) {
        free(header);
        return;
    }
    if (sizeClass == LARGE_CLASS) {
        platformPagesRelease(header, header->block.pages);
        return;
    }
    FreeBlock *block = (FreeBlock *)pointer;
    block->next = freeBlocks[sizeClass];
    freeBlocks[sizeClass] = block;
}

void memSetBlockHeap(BlockHeap *heap)
{
    currentHeap = heap;
}

BlockHeap *memGetBlockHeap(void)
{
    return currentHeap;
}

int memBlockCount(void)
{
    return trackedBlocks;
}

int memListRecords(TreapNode *root)
{
    if (!root) return 0;
    MemRecord *record = (MemRecord *)root;
    DBPRINTF("%s, line %d : \t", root->file, root->line);
    if (record->size < 1024)
        DBPRINTF("%d Bytes\n", (int)record->size);
    else
        DBPRINTF("%d Kb\n", (int)(record->size / 1024));
    int total = (int)record->size;
    total += memListRecords(root->left);
    total += memListRecords(root->right);
    return total;
}

// Sends the report to the named file alone, or leaves the channel as it is.
static void reportStart(const char *filename)
{
    if (filename) {
        dbg_SetOutputFile(filename);
        dbg_DebuggerOutputOff();
    }
}

static void reportEnd(void)
{
    dbg_CloseOutputFile();
    dbg_DebuggerOutputOn();
}

void memMemoryReport(const char *filename)
{
    reportStart(filename);
    DBPRINTF("\nMemory Allocation Report\n\n");
    if (!allocations) {
        DBPRINTF("No memory Allocated\n\n");
    } else {
        int total = memListRecords(allocations);
        DBPRINTF("\nTotal memory allocated : ");
        if (total < 1024)
            DBPRINTF("%d Bytes\n\n", total);
        else
            DBPRINTF("%d Kb\n\n", total / 1024);
    }
    reportEnd();
}

struct SummaryEntry {
    char name[SUMMARY_NAME];
    long count;
    long total;
};

static SummaryEntry summary[SUMMARY_FILES];
static int summaryEntries;
static int summaryCount;
static int summaryTotal;

static void summariseRec(TreapNode *node)
{
    if (!node) return;
    MemRecord *record = (MemRecord *)node;
    summaryCount++;
    summaryTotal += (int)record->size;
    const char *file = node->file ? node->file : "";
    int i = 0;
    while (i < summaryEntries && strncmp(summary[i].name, file, SUMMARY_NAME - 1) != 0) i++;
    if (i < summaryEntries) {
        summary[i].count++;
        summary[i].total += record->size;
    } else if (summaryEntries < SUMMARY_FILES) {
        snprintf(summary[i].name, sizeof summary[i].name, "%s", file);
        summary[i].count = 1;
        summary[i].total = record->size;
        summaryEntries++;
    }
    summariseRec(node->left);
    summariseRec(node->right);
}

void memSummarise(TreapNode *root)
{
    summaryEntries = 0;
    summaryCount = 0;
    summaryTotal = 0;
    summariseRec(root);
    DBPRINTF("----------------\nMemory Summary\n%d Bytes allocated in %d handy size chunks\n\n",
             summaryTotal, summaryCount);
    for (int i = 0; i < summaryEntries; i++)
        DBPRINTF("%d) [%s] %ld allocations totalling %ld bytes\n", i, summary[i].name,
                 summary[i].count, summary[i].total);
}

void memMemorySummary(void)
{
    memSummarise(allocations);
}

void memDisplayTreap(const char *filename)
{
    reportStart(filename);
    DBPRINTF("\nMemory Allocation Treap\n\n");
    if (allocations) treapDisplayRec(allocations, 0);
    reportEnd();
}
