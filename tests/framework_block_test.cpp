// Block heaps: first-fit arenas with tracked-block layout.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Block.h"
#include "Debug.h"
#include "Mem.h"
#include "testutil.h"

using testutil::ReportCapture;
using testutil::TempDir;
using testutil::allBytes;

namespace {

// Allocations here use caller sizes whose record, zones and bytes add up to
// a multiple of 16, so no placement gap arises between them.
static_assert(sizeof(MemRecord) % 16 == 0, "record size keeps 16-byte steps");
// An allocation of n bytes takes n + OVERHEAD bytes of a chunk: the record, a zone below the
// caller's bytes, and a zone above them. The tests use this to work out chunk sizes that fill up
// exactly.
const int OVERHEAD = (int)sizeof(MemRecord) + 2 * SAFETY_ZONE_SIZE;

// Reverses the layout in a chunk, which runs record, lower zone, caller's bytes, upper zone. It
// only makes sense for the exact pointer blkAlloc returned, not for one into the middle of a
// block.
MemRecord *recordOf(void *pointer)
{
    return (MemRecord *)((uint8_t *)pointer - SAFETY_ZONE_SIZE - sizeof(MemRecord));
}

// The block module keeps its heaps in one process-wide list, so each test must start and end with
// that list empty. Heaps made through create() are remembered in heaps and destroyed in TearDown.
// A test that gets rid of its heaps itself must clear that vector first, or they would be
// destroyed twice.
struct BlockTest : ::testing::Test {
    // Collects the text of failed assertions and answers them so that the code under test carries
    // on. That is how the tests can look at return values after a failure.
    ReportCapture reports;
    TempDir dir;
    std::string log = dir.file("prints.txt");
    std::vector<BlockHeap *> heaps;

    // A fatal failure in SetUp keeps the test body from running, so a heap left over from an
    // earlier test cannot distort the list checks.
    void SetUp() override { ASSERT_EQ(blkFirstHeap(), nullptr); }
    // The current heap is unset first, so nothing still points at a heap while it is being
    // destroyed. The output file is closed last, because blkDestroy may still print into it, and
    // the fixture's members, dir among them, outlive this call.
    void TearDown() override
    {
        memSetBlockHeap(NULL);
        for (BlockHeap *heap : heaps) blkDestroy(heap);
        dbg_CloseOutputFile();
        EXPECT_EQ(blkFirstHeap(), nullptr);
    }
    BlockHeap *create(int init, int ext, const char *file = "create.c", int line = 1)
    {
        // The call position is module state that the next block call picks up, so it has to be set
        // directly before blkCreate. It ends up in heap->file and heap->line.
        blkSetCallPos(file, line);
        BlockHeap *heap = NULL;
        ::testing::internal::CaptureStdout();
        // blkCreate writes a banner to standard output. It is captured here both to check it and
        // to keep it out of the test log.
        BOOL made = blkCreate(&heap, init, ext);
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(made);
        EXPECT_EQ(out, "BLKCREATE CALLED !!!!!!!!!!!!!!!!!!!!!!\n");
        heaps.push_back(heap);
        return heap;
    }
    // Sets the position that blkAlloc stores in the new record. The defaults differ from those of
    // create() and release(), so a report shows which call a position came from.
    void *alloc(BlockHeap *heap, int size, const char *file = "alloc.c", int line = 2)
    {
        blkSetCallPos(file, line);
        return blkAlloc(heap, size);
    }
    void release(BlockHeap *heap, void *pointer, const char *file = "free.c", int line = 3)
    {
        blkSetCallPos(file, line);
        blkFree(heap, pointer);
    }
    // Opening the file empties it, so printed() returns only what was printed since the latest
    // call of this method. Tests call it after their set-up steps to leave out earlier prints.
    void capturePrints() { dbg_SetOutputFile(log.c_str()); }
    std::string printed() { return testutil::readFile(log); }
    // Follows the chunk list from its head. New chunks are added at the end, so the sizes come out
    // oldest first.
    std::vector<int> chunkSizes(BlockHeap *heap)
    {
        std::vector<int> sizes;
        for (BlockChunk *c = heap->chunks; c; c = c->next) sizes.push_back(c->size);
        return sizes;
    }
};

TEST_F(BlockTest, CreateSetsUpFirstChunk)
{
    BlockHeap *heap = create(1000, 0, "made.c", 77);
    EXPECT_EQ(blkFirstHeap(), heap);
    EXPECT_EQ(heap->init, 1000);
    EXPECT_EQ(heap->ext, 0);
    EXPECT_STREQ(heap->file, "made.c");
    EXPECT_EQ(heap->line, 77);
    EXPECT_EQ(heap->total, 0);
    EXPECT_EQ(heap->records, nullptr);
    ASSERT_NE(heap->chunks, nullptr);
    EXPECT_EQ(heap->chunks->size, 1000);
    // With free equal to start nothing has been handed out yet. The chunk's room is start + size -
    // free.
    EXPECT_EQ(heap->chunks->free, heap->chunks->start);
    EXPECT_EQ(heap->chunks->next, nullptr);
    BlockHeap *second = create(64, 0);
    EXPECT_EQ(blkFirstHeap(), second) << "newest first";
    EXPECT_EQ(second->next, heap);
}

TEST_F(BlockTest, AllocationLayoutAndRounding)
{
    BlockHeap *heap = create(4096, 0);
    const char *file = "where.c";
    // Sizes are rounded up to a multiple of 4, so 5 becomes 8. The record and the heap's total
    // both hold the rounded size, not the requested one.
    uint8_t *p = (uint8_t *)alloc(heap, 5, file, 42);
    ASSERT_NE(p, nullptr);
    MemRecord *record = recordOf(p);
    EXPECT_EQ((uint8_t *)record, heap->chunks->start);
    EXPECT_EQ(record->size, 8u);
    EXPECT_EQ(heap->total, 8);
    // Comparing two const char pointers this way compares addresses, not text. Because the record
    // keeps the pointer itself, the file name must live at least as long as the allocation.
    EXPECT_EQ(record->node.file, file) << "the caller's own text, no copy";
    EXPECT_EQ(record->node.line, 42);
    // Fresh bytes are filled with 0xCD and the 32 bytes on either side with 0xAC. A later change
    // to the 0xAC bytes is what reveals a write out of bounds.
    EXPECT_TRUE(allBytes(p, 8, 0xCD));
    EXPECT_TRUE(allBytes(p - 32, 32, 0xAC));
    EXPECT_TRUE(allBytes(p + 8, 32, 0xAC));
    EXPECT_EQ((uintptr_t)p % alignof(std::max_align_t), 0u);

    // The first block took 8 + OVERHEAD bytes, which is 8 more than a multiple of 16. Where
    // max_align_t needs 16, the second block must therefore skip 8 bytes to be aligned. The total
    // of 24 is 8 + 16: neither gap nor overhead counts.
    uint8_t *q = (uint8_t *)alloc(heap, 16);
    EXPECT_EQ(heap->total, 24);
    EXPECT_EQ((uintptr_t)q % alignof(std::max_align_t), 0u);
    EXPECT_TRUE(memPointerValid(p, 8));
    // The range p + 4 to p + 8 ends exactly at the end of the block and passes. Starting at p + 5,
    // the same 4 bytes run one past it and fail.
    EXPECT_TRUE(blkPointerValid(heap, p + 4, 4));
    EXPECT_FALSE(blkPointerValid(heap, p + 5, 4));
    EXPECT_TRUE(reports.asserts.empty());
}

TEST_F(BlockTest, BadSizes)
{
    BlockHeap *heap = create(4096, 4096);
    // The two large values cannot be rounded up to a multiple of 4 within an int: INT_MAX - 2 is
    // 2147483645 and would become 2147483648. It is the smallest size with that problem, since
    // INT_MAX - 3 is already a multiple of 4. They are refused with the same 0 bytes message as
    // zero and negative sizes.
    int sizes[] = {0, -4, INT_MAX, INT_MAX - 2};
    for (int size : sizes) {
        // Cleared on each round so that every size has to raise its own single assertion.
        reports.clear();
        EXPECT_EQ(alloc(heap, size), nullptr) << size;
        ASSERT_EQ(reports.asserts.size(), 1u) << size;
        EXPECT_NE(reports.asserts[0].find("\n\nblkAlloc: cannot allocate 0 bytes\n"),
                  std::string::npos);
    }
    EXPECT_EQ(heap->total, 0);
}

TEST_F(BlockTest, FixedHeapFitsUntilFull)
{
    // Four allocations of 96 bytes need 4 * (96 + overhead); then one of 16
    // fills the chunk exactly.
    int init = 4 * (96 + OVERHEAD) + 16 + OVERHEAD;
    BlockHeap *heap = create(init, 0);
    for (int i = 0; i < 4; i++) ASSERT_NE(alloc(heap, 96), nullptr) << i;
    ASSERT_NE(alloc(heap, 16), nullptr);
    // Filling the chunk to its last byte is allowed: free may reach the end, which leaves no room
    // but is not an error.
    EXPECT_EQ(heap->chunks->free, heap->chunks->start + init);
    EXPECT_TRUE(reports.asserts.empty());

    // An extension size of 0 means the heap may not grow, so even one byte fails. The warning
    // gives the full need, 1 rounded up to 4 plus the overhead, and the position of the failing
    // call.
    EXPECT_EQ(alloc(heap, 1, "late.c", 9), nullptr);
    ASSERT_EQ(reports.asserts.size(), 1u);
    EXPECT_NE(reports.asserts[0].find("\n\nWarning: malloc returning NULL - [late.c - 9] " +
                                      std::to_string(4 + OVERHEAD) + " bytes\n"),
              std::string::npos)
        << reports.asserts[0];
    EXPECT_EQ(chunkSizes(heap), std::vector<int>{init});
}

TEST_F(BlockTest, GrowingHeapFirstFit)
{
    BlockHeap *heap = create(256, 4096);
    // Too big for the first chunk and the extension size: a chunk of exactly that size.
    uint8_t *big = (uint8_t *)alloc(heap, 10000 - OVERHEAD);
    ASSERT_NE(big, nullptr);
    // The request takes 10000 - OVERHEAD + OVERHEAD = 10000 bytes. That is more than the extension
    // size of 4096, so the new chunk is made to measure and is full at once.
    EXPECT_EQ(chunkSizes(heap), (std::vector<int>{256, 10000}));
    EXPECT_EQ(heap->chunks->next->start, (uint8_t *)recordOf(big));

    // A small one still goes into the oldest chunk that has room.
    uint8_t *small = (uint8_t *)alloc(heap, 96);
    EXPECT_EQ((uint8_t *)recordOf(small), heap->chunks->start);

    // No chunk has room: a chunk of the extension size.
    uint8_t *third = (uint8_t *)alloc(heap, 96);
    // Two blocks of 96 bytes need at least 2 * (96 + 64) = 320 bytes for contents and zones alone,
    // so the second cannot fit in the first chunk's 256. The 10000 byte chunk is full too, which
    // forces a third one.
    EXPECT_EQ(chunkSizes(heap), (std::vector<int>{256, 10000, 4096}));
    EXPECT_EQ((uint8_t *)recordOf(third), heap->chunks->next->next->start);
    EXPECT_EQ(blkFindHeap(big), heap);
    EXPECT_EQ(blkFindHeap(third), heap);
    EXPECT_EQ(heap->total, 10000 - OVERHEAD + 96 + 96);
    EXPECT_TRUE(reports.asserts.empty());
}

TEST_F(BlockTest, AllocAfterFreeIsPrintedOnce)
{
    BlockHeap *heap = create(4096, 0, "create.c", 1);
    void *a = alloc(heap, 16, "a.c", 2);
    capturePrints();
    release(heap, a, "free.c", 3);
    // blkFree sets this flag and keeps its position. The next allocation prints both positions and
    // clears the flag, so the allocation after that stays silent until something is freed again.
    EXPECT_TRUE(heap->freed);
    alloc(heap, 16, "b.c", 4);
    alloc(heap, 16, "c.c", 5);
    EXPECT_EQ(printed(),
              "Block Heap: create.c at 1: Alloc after free:\n  free free.c at 3\n  alloc b.c at 4\n");
    EXPECT_FALSE(heap->freed);
}

TEST_F(BlockTest, ReleaseChecksAndFills)
{
    BlockHeap *heap = create(4096, 0);
    uint8_t *p = (uint8_t *)alloc(heap, 16, "a.c", 10);
    // p[16] is the first byte of the upper zone and p[-3] lies in the lower one. With one damaged
    // byte on each side, the report has to count the sides separately.
    p[16] = 0;
    p[-3] = 0;
    release(heap, p, "f.c", 20);
    ASSERT_EQ(reports.asserts.size(), 1u);
    EXPECT_NE(reports.asserts[0].find(
                  "\n\nSafety zone on memory overwritten.\n1 Invalid bytes (of 32) found below "
                  "memory buffer.\n1 Invalid bytes (of 32) found above memory buffer.\n\nMemory "
                  "allocated by:\nFile: a.c\nLine: 10\nMemory freed by:\nFile: f.c\nLine: 20\n"),
              std::string::npos)
        << reports.asserts[0];
    // Damage is reported, but the release still goes through: the bytes are filled with 0xDD and
    // the record leaves the heap. They can still be read here because the chunk itself stays
    // allocated.
    EXPECT_TRUE(allBytes(p, 16, 0xDD));
    EXPECT_FALSE(blkPointerValid(heap, p, 1));
    EXPECT_EQ(heap->freeFile, std::string("f.c"));
    EXPECT_EQ(heap->freeLine, 20);

    reports.clear();
    // The heap has no record for p any more, so a second release ends in the invalid pointer
    // message and not in a zone check.
    release(heap, p, "again.c", 30);
    ASSERT_EQ(reports.asserts.size(), 1u);
    EXPECT_NE(reports.asserts[0].find("\n\nInvalid pointer passed to mem_Free by:\nFile: again.c\n"
                                      "Line: 30\n\nAttempt to free already freed pointer?\n"),
              std::string::npos);
}

TEST_F(BlockTest, ResetListsAndEmpties)
{
    BlockHeap *heap = create(4096, 0, "create.c", 1);
    // With its overhead this block takes exactly 1024 bytes of the chunk. The usage line below
    // says 1k for that reason, while the listing gives the smaller size of the block alone.
    uint8_t *p = (uint8_t *)alloc(heap, 1024 - OVERHEAD, "a.c", 2);
    capturePrints();
    blkReset(heap);
    EXPECT_EQ(printed(), "blkReset: create.c at 1: memory allocated :\n"
                         "a.c, line 2 : \t" + std::to_string(1024 - OVERHEAD) + " Bytes\n"
                         "blkReset: create.c at 1: memory usage:\n"
                         "    Blocks allocated 4k, Memory allocated 1k\n");
    EXPECT_EQ(heap->records, nullptr);
    EXPECT_EQ(heap->total, 0);
    EXPECT_FALSE(blkPointerValid(heap, p, 1));
    EXPECT_EQ(blkFindHeap(p), heap) << "the chunk is kept";
    // The fill covers the whole chunk, including the part that was never handed out, so stale
    // pointers into a reset heap read 0xDD until the memory is used again.
    EXPECT_TRUE(allBytes(heap->chunks->start, 4096, 0xDD));
    uint8_t *again = (uint8_t *)alloc(heap, 8);
    EXPECT_EQ(again, p) << "allocation starts over at the chunk's start";
}

TEST_F(BlockTest, FindHeapBounds)
{
    BlockHeap *heap = create(1024, 0);
    BlockHeap *other = create(1024, 0);
    uint8_t *start = heap->chunks->start;
    int onStack = 0;
    // A chunk covers start up to but not including start + size. With 1024 bytes, offset 1023
    // still belongs to the heap and offset 1024 does not.
    struct Case {
        const void *pointer;
        BlockHeap *found;
    } cases[] = {{start, heap},
                 {start + 1023, heap},
                 {start + 1024, nullptr}, // the end is outside
                 {start - 1, nullptr},
                 {other->chunks->start + 5, other},
                 {&onStack, nullptr},
                 {NULL, nullptr}};
    for (const Case &c : cases) EXPECT_EQ(blkFindHeap(c.pointer), c.found);
    EXPECT_FALSE(blkPointerValid(heap, NULL, 1));
    // A size of zero raises an assertion. Only the report matters here, so the result is ignored.
    blkPointerValid(heap, start, 0);
    ASSERT_EQ(reports.asserts.size(), 1u);
    EXPECT_NE(reports.asserts[0].find("\n\nblkPointerValid: cannot check a pointer with zero size\n"),
              std::string::npos);
}

TEST_F(BlockTest, DestroyListsLiveAllocations)
{
    BlockHeap *heap = create(4096, 0, "create.c", 1);
    alloc(heap, 100, "a.c", 7);
    capturePrints();
    // The test destroys the heap itself, so TearDown must not find it in the vector.
    heaps.clear();
    blkDestroy(heap);
    EXPECT_EQ(printed(), "blkDestroy: create.c at 1: memory allocated :\na.c, line 7 : \t100 Bytes\n");
    EXPECT_EQ(blkFirstHeap(), nullptr);
}

TEST_F(BlockTest, DestroyOfUnlistedHeapReports)
{
    // A heap record made by hand, never put in the list.
    BlockHeap *stray = (BlockHeap *)calloc(1, sizeof(BlockHeap));
    BlockChunk *chunk = (BlockChunk *)calloc(1, sizeof(BlockChunk));
    chunk->start = chunk->free = (uint8_t *)malloc(16);
    chunk->size = 16;
    stray->chunks = chunk;
    // Gives the list one real entry, so that the search for stray passes over something and the
    // test can see that this entry survives.
    BlockHeap *listed = create(64, 0);
    blkDestroy(stray);
    ASSERT_EQ(reports.asserts.size(), 1u);
    const std::string &text = reports.asserts[0];
    EXPECT_EQ(text.rfind("File: lib/Framework/Block.cpp\nLine: ", 0), 0u);
    // The line number is read out of the report's header and expected again inside the message.
    // The test therefore keeps working when lines move in Block.cpp. The 6 skips the length of
    // "Line: ".
    int line = atoi(text.c_str() + text.find("Line: ") + 6);
    EXPECT_NE(text.find("\n\nLIST_REMOVE: lib\\Framework\\Block(" + std::to_string(line) +
                        "): entry not found\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(blkFirstHeap(), listed) << "nothing was unlinked";
}

TEST_F(BlockTest, ShutDownDestroysAllAndInitialiseChecks)
{
    create(64, 0);
    create(64, 0);
    heaps.clear();
    capturePrints();
    blkShutDown();
    // Both heaps are empty, so only the heading is printed, with no allocation lines after it.
    EXPECT_EQ(printed(), "blkShutDown: blocks still allocated:\n");
    EXPECT_EQ(blkFirstHeap(), nullptr);
    EXPECT_TRUE(blkInitialise());
    EXPECT_TRUE(reports.asserts.empty());

    // With a heap still present the check fires and the list is emptied anyway.
    BlockHeap *left = create(64, 0);
    heaps.clear();
    EXPECT_TRUE(blkInitialise());
    ASSERT_EQ(reports.asserts.size(), 1u);
    EXPECT_NE(reports.asserts[0].find("\n\nblkInitialise: Blocks already initialised\n"),
              std::string::npos);
    EXPECT_EQ(blkFirstHeap(), nullptr);
    // blkInitialise dropped the heap from the list without freeing it, so its three pieces are
    // released by hand. They go from the inside out, because each pointer is read from the piece
    // freed after it.
    free(left->chunks->start);
    free(left->chunks);
    free(left);
}

TEST_F(BlockTest, SuspendLetsOneAllocationEscape)
{
    TRACKED_MEMORY_ONLY();
    BlockHeap *heap = create(4096, 0);
    memSetBlockHeap(heap);
    blkSuspendCurrent();
    EXPECT_EQ(memGetBlockHeap(), nullptr);
    int tracked = memBlockCount();
    // With the heap suspended, MALLOC takes an ordinary tracked block. The count of tracked blocks
    // therefore rises by one and no heap contains the pointer.
    void *outside = MALLOC(10);
    EXPECT_EQ(memBlockCount(), tracked + 1);
    EXPECT_EQ(blkFindHeap(outside), nullptr);
    blkResumeCurrent();
    EXPECT_EQ(memGetBlockHeap(), heap);
    EXPECT_TRUE(reports.asserts.empty());

    blkSuspendCurrent();
    // There is one slot for the suspended heap. The first call stores heap and leaves none
    // current; the second asserts and then stores that empty value over it, so the resume below
    // brings back nothing.
    blkSuspendCurrent(); // one level only
    ASSERT_EQ(reports.asserts.size(), 1u);
    EXPECT_NE(reports.asserts[0].find("\n\na memory block is already suspended\n"),
              std::string::npos);
    blkResumeCurrent();
    EXPECT_EQ(memGetBlockHeap(), nullptr) << "the second suspend replaced the first";
    memSetBlockHeap(NULL);
    FREE(outside);
}

TEST_F(BlockTest, Reports)
{
    BlockHeap *heap = create(1000, 0, "create.c", 1);
    alloc(heap, 96, "a.c", 2);
    capturePrints();
    blkReport();
    char line[256];
    // The same text serves both reports below. Start and Free show the addresses cut to unsigned,
    // so on a 64-bit system only their low 32 bits appear. Left is the chunk size minus contents
    // and overhead, 1000 - 96 - OVERHEAD.
    snprintf(line, sizeof line, "ptr=%p init=1000 ext=0 used=96 (Start=$%x Free=$%x Left=%d)\n",
             (void *)heap, (unsigned)(uintptr_t)heap->chunks->start,
             (unsigned)(uintptr_t)(heap->chunks->start + 96 + OVERHEAD), 1000 - 96 - OVERHEAD);
    EXPECT_EQ(printed(), std::string("\n\nBlock Report. Current Block=0:\nBlock 0) ") + line +
                             "----------------\nMemory Summary\n96 Bytes allocated in 1 handy "
                             "size chunks\n\n0) [a.c] 1 allocations totalling 96 bytes\n\n\n");

    ::testing::internal::CaptureStdout();
    // Without a current heap the message goes to standard output and not to the debug output file,
    // so it has to be captured separately.
    blkReportCurrent();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "*** No current block defined\n");

    // Reopening the file drops the full report printed above, leaving just the line for the
    // current heap.
    capturePrints();
    memSetBlockHeap(heap);
    blkReportCurrent();
    memSetBlockHeap(NULL);
    EXPECT_EQ(printed(), line);
}

} // namespace
