// Tracked memory: every block carries its allocating file and line and is
// guarded by safety zones that are checked when it is released.
#ifndef FRAMEWORK_MEM_H
#define FRAMEWORK_MEM_H

#include <cstddef>
#include <cstdint>
#include "Debug.h"
#include "platform.h"
#include "Treap.h"

struct BlockHeap;

// A treap node extended by the caller's size. Records are ordered by the
// address range of the caller's bytes. The allocation treap also links each
// record to its parent (none at the root), so that a release works where the
// record sits, and to its neighbours in address order (none past either end),
// so that the record before or after one is a single step; block-heap records
// leave these links unset.
struct MemRecord {
    TreapNode node;
    uint32_t size;
    TreapNode *parent;
    MemRecord *prev;
    MemRecord *next;
    void *spare; // keeps the record a multiple of 16 bytes
};

#define SAFETY_ZONE_SIZE 32
#define SAFETY_ZONE_BYTE 0xAC
#define MEM_NEW_BYTE 0xCD
#define MEM_FREE_BYTE 0xDD
// A pointer read from released memory: 0xDD in every byte of pointer width.
#define MEM_FREE_POINTER ((void *)(~(uintptr_t)0 / 0xFF * MEM_FREE_BYTE))

BOOL memInitialise(void);
// Reports what is still allocated and releases it, with the kept file names.
void memShutDown(void);
// A tracked block of size bytes; its record names file by a copy of its own
// (one per distinct name, kept until memShutDown), so the caller's text may
// go. Null, after a report, when the system has no memory.
void *mem_Malloc(const char *file, int line, size_t size);
void mem_Free(const char *file, int line, void *pointer);
// TRUE when [pointer, pointer + size) lies inside one tracked block or one
// block-heap allocation; FALSE for null or anything else. A zero size is
// reported by assertion and checked as 1. Inline below.
inline BOOL memPointerValid(const void *pointer, size_t size);
void memSetBlockHeap(BlockHeap *heap);
BlockHeap *memGetBlockHeap(void);
void memMemoryReport(const char *filename);
void memMemorySummary(void);
void memSummarise(TreapNode *root);
int memListRecords(TreapNode *root);
void memDisplayTreap(const char *filename);

// Range comparison of the allocation treap; also used by the block heaps.
// Each argument is a record whose range starts at its key + record size + 32;
// a lookup probe is a stack record with its key set accordingly.
int memRecordCompare(void *probe, void *record);

// Shared with the block heaps, whose allocations have the same layout:
// writes record, zones and fresh caller bytes at memory (record + size + 64
// bytes) and returns the first caller byte; checks both zones of a record
// that is being released at (file, line).
void *memLayOut(void *memory, const char *file, int line, uint32_t size);
void memCheckZones(MemRecord *record, const char *file, int line);

// Number of tracked blocks currently held (outside block heaps).
int memBlockCount(void);

// Untracked forms: the current block heap when one is set, else a block of
// at least size bytes, aligned as the system allocator's (one of up to 256
// bytes from a free list by size, refilled from slabs kept for the process's
// life; one of 2 MB or more in pages of its own, marked for large pages; any
// other from the system allocator); null when the system has
// no memory. Release to the block heap holding the pointer, else back where
// the block came from; null is ignored. Only pointers these forms gave may
// be released by them. A build defining MEM_UNTRACKED uses them for MALLOC
// and FREE, and there memPointerValid can only reject null.
void *memMallocUntracked(size_t size);
void memFreeUntracked(void *pointer);

// Behind memPointerValid: the size check's recorded assertion position, the
// ranges of caller bytes of the tracked blocks that checks found last (an
// empty entry holds no pointer), the entry of the latest hit, and the whole
// check.
extern const char *const memCheckFile;
extern const int memCheckLine;
#define MEM_FOUND_CACHE_SIZE 4
extern uintptr_t memFoundFirst[MEM_FOUND_CACHE_SIZE];
extern uintptr_t memFoundEnd[MEM_FOUND_CACHE_SIZE];
extern unsigned memFoundLatest;
BOOL memPointerCheck(const void *pointer, size_t size);

// Checks are made at every step of the BSP build, nearly always on the block
// found just before: that answer comes without a call.
inline BOOL memPointerValid(const void *pointer, size_t size)
{
    if (size == 0) return memPointerCheck(pointer, size);
    dbg_AssertFile = memCheckFile;
    dbg_AssertLine = memCheckLine;
#ifdef MEM_UNTRACKED
    return pointer != NULL;
#else
    // No cached range holds null; a probe that wraps past the top of the
    // address space, or is longer than any block, is never answered here.
    uintptr_t start = (uintptr_t)pointer, end = start + size;
    unsigned i = memFoundLatest;
    if ((memFoundFirst[i] <= start) & (end <= memFoundEnd[i]) & (start <= end)) return TRUE;
    return memPointerCheck(pointer, size);
#endif
}

#ifdef MEM_UNTRACKED
#define MALLOC(size) memMallocUntracked(size)
#define FREE(pointer) (memFreeUntracked(pointer), (pointer) = NULL)
#else
#define MALLOC(size) mem_Malloc(__FILE__, __LINE__, (size))
#define FREE(pointer) (mem_Free(__FILE__, __LINE__, (pointer)), (pointer) = NULL)
#endif

#endif
