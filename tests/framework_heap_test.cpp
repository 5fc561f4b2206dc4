// Object heaps: slots, free list checks, extensions, registry report.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Block.h"
#include "Debug.h"
#include "Heap.h"
#include "Mem.h"
#include "testutil.h"

using testutil::ReportCapture;
using testutil::TempDir;
using testutil::allBytes;

namespace {

const std::string THIS_FILE = "tests/framework_heap_test.cpp";
// The pointer handed out by heapAlloc lies HEADER bytes past its HeapSlot. Subtracting HEADER from
// an object gives its slot, and an object of 16 bytes makes slots of 16 + HEADER bytes.
const unsigned HEADER = sizeof(HeapSlot);

// Fixture for the object heap tests. Members are initialised in declaration order, so dir must
// come before log, which is a path inside it, and blocksAtStart is read before the test body makes
// any heap. A test has to destroy each heap it creates: TearDown compares the tracked block count
// with the starting one.
struct HeapTest : ::testing::Test {
    ReportCapture reports;
    TempDir dir;
    std::string log = dir.file("prints.txt");
    int blocksAtStart = memBlockCount();

    void TearDown() override
    {
        // The output file lies in dir, so it is closed here, before the fixture's members are
        // destroyed.
        dbg_CloseOutputFile();
        EXPECT_EQ(memBlockCount(), blocksAtStart) << "tracked blocks left behind";
    }
    // heapCreate has no file or line argument; it uses the position set by heapSetCallPos just
    // before, which later shows up in reports as "create.c, line N". The slot count init is taken
    // at once and ext is the number added when the heap is full, with 0 for a heap that cannot
    // grow. The check is an EXPECT because an ASSERT cannot be used in a function that returns a
    // value.
    ObjHeap *create(unsigned size, int init, int ext, int line = 1)
    {
        heapSetCallPos("create.c", line);
        ObjHeap *heap = NULL;
        EXPECT_TRUE(heapCreate(&heap, size, init, ext));
        return heap;
    }
    // Turns a failed allocation into NULL, so a test can compare the result directly. The line
    // goes into the slot's header and identifies the object in later checks.
    void *alloc(ObjHeap *heap, int line = 2)
    {
        heapSetCallPos("alloc.c", line);
        void *object = NULL;
        return heapAlloc(heap, &object) ? object : NULL;
    }
    void capturePrints() { dbg_SetOutputFile(log.c_str()); }
    std::string printed() { return testutil::readFile(log); }
};

TEST_F(HeapTest, FixedHeapRunsOut)
{
    ObjHeap *heap = create(16, 2, 0);
    EXPECT_EQ(heap->slotSize, 16 + HEADER);
    void *a = alloc(heap, 10);
    void *b = alloc(heap, 11);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // Both slots are taken and ext is 0, so the third request fails, and it must leave usage at 2.
    EXPECT_EQ(alloc(heap), nullptr);
    EXPECT_EQ(heap->usage, 2);
    EXPECT_EQ(heap->maxUsage, 2);

    // A new object is not cleared; its header names the allocation.
    EXPECT_TRUE(allBytes(a, 16, 0xDD));
    HeapSlot *slot = (HeapSlot *)((uint8_t *)a - HEADER);
    EXPECT_STREQ(slot->file, "alloc.c");
    EXPECT_EQ(slot->line, 10);
    EXPECT_EQ(heap->inUse, (HeapSlot *)((uint8_t *)b - HEADER)) << "newest first";

    EXPECT_TRUE(heapFree(heap, a));
    EXPECT_EQ(heap->usage, 1);
    // The free list works last in, first out: a was the latest slot released, so it heads the
    // list.
    EXPECT_EQ(alloc(heap), a) << "the released slot is handed out next";
    EXPECT_TRUE(reports.asserts.empty());
    heapFree(heap, a);
    heapFree(heap, b);
    heapDestroy(heap);
}

TEST_F(HeapTest, FreshSlotsAreChainedInAddressOrder)
{
    ObjHeap *heap = create(8, 3, 0);
    uint8_t *first = (uint8_t *)alloc(heap);
    uint8_t *second = (uint8_t *)alloc(heap);
    uint8_t *third = (uint8_t *)alloc(heap);
    // The first slot sits at the very start of the heap's memory, so the first object's header
    // address equals heap->memory. The following objects are exactly slotSize apart.
    EXPECT_EQ(first - HEADER, (uint8_t *)heap->memory);
    EXPECT_EQ(second - first, (long)heap->slotSize);
    EXPECT_EQ(third - second, (long)heap->slotSize);
    // A reset takes back all three objects without a heapFree for each, and rebuilds the chain
    // from the first slot.
    heapReset(heap);
    EXPECT_EQ(heap->usage, 0);
    EXPECT_EQ(heap->maxUsage, 3) << "kept by a reset";
    EXPECT_EQ(heap->inUse, nullptr);
    EXPECT_EQ(alloc(heap), first);
    heapReset(heap);
    heapDestroy(heap);
}

TEST_F(HeapTest, ExtensionAddsSlotsAndReportCountsInitialOnly)
{
    ObjHeap *heap = create(16, 2, 3, 44);
    std::vector<void *> objects;
    // Five objects use up the 2 initial slots and the 3 of one extension. The sixth, below,
    // therefore has to add a second extension.
    for (int i = 0; i < 5; i++) objects.push_back(alloc(heap));
    for (void *o : objects) ASSERT_NE(o, nullptr);
    ASSERT_NE(heap->extensions, nullptr);
    EXPECT_EQ(heap->extensions->next, nullptr) << "three slots were added once";
    EXPECT_TRUE(memPointerValid(heap->extensions->memory, 3 * heap->slotSize));
    void *sixth = alloc(heap);
    ASSERT_NE(sixth, nullptr);
    ASSERT_NE(heap->extensions->next, nullptr) << "a second extension";
    // Releasing the sixth object makes current and maximum usage differ, 5 against 6, so the
    // report cannot pass by printing one number twice.
    heapFree(heap, sixth);

    capturePrints();
    heapReport();
    // The "mem taken" figure covers the 2 initial slots only, 2 * (16 + HEADER), although the two
    // extensions hold 6 more.
    unsigned slot = 16 + HEADER;
    EXPECT_EQ(printed(), "\nheapReport\n==========\nHeap: create.c, line 44 size=" +
                             std::to_string(slot) + " mem taken=" + std::to_string(2 * slot) +
                             "\n Current Usage=5  Max usage 6 (Init 2 Ext 3)\n");

    // A reset makes all slots of all extensions free again.
    heapReset(heap);
    // 2 initial slots plus 2 extensions of 3 make 8, so eight objects must fit with no further
    // growth.
    for (int i = 0; i < 8; i++) ASSERT_NE(alloc(heap), nullptr) << i;
    EXPECT_EQ(heap->extensions->next->next, nullptr) << "no new extension was needed";
    heapReset(heap);
    heapDestroy(heap);
}

TEST_F(HeapTest, ResetChainsInitialSlotsThenExtensionsNewestFirst)
{
    // One slot at first and one per extension: b comes from the first
    // extension and c from the second, which heads the extension list.
    ObjHeap *heap = create(16, 1, 1);
    void *a = alloc(heap), *b = alloc(heap), *c = alloc(heap);
    ASSERT_TRUE(a && b && c);
    heapReset(heap);
    struct Case {
        void *expected;
        const char *from;
    } order[] = {{a, "initial memory"}, {c, "newest extension"}, {b, "oldest extension"}};
    // Each allocation removes the head of the free list, so the cases have to stay in the order
    // the slots are chained.
    for (const Case &o : order) EXPECT_EQ(alloc(heap), o.expected) << o.from;
    heapReset(heap);
    heapDestroy(heap);
    EXPECT_TRUE(reports.asserts.empty());
}

TEST_F(HeapTest, WriteAfterFreeIsCaughtAtNextAlloc)
{
    ObjHeap *heap = create(16, 2, 0);
    uint8_t *a = (uint8_t *)alloc(heap);
    heapFree(heap, a);
    a[5] = 1; // through a stale pointer
    // The damaged slot is still handed out once the report has been answered; the check raises a
    // report but does not refuse the allocation.
    EXPECT_EQ(alloc(heap), (void *)a);
    ASSERT_EQ(reports.asserts.size(), 1u);
    EXPECT_NE(reports.asserts[0].find("\n\nheapAlloc: unallocated object memory has been "
                                      "overwritten\n"),
              std::string::npos);
    heapFree(heap, a);
    heapDestroy(heap);
}

TEST_F(HeapTest, IntegrityCheckReportsEachDamagedSlot)
{
    ObjHeap *heap = create(16, 3, 0);
    uint8_t *a = (uint8_t *)alloc(heap);
    uint8_t *b = (uint8_t *)alloc(heap);
    heapFree(heap, a);
    heapFree(heap, b);
    EXPECT_TRUE(heapIntegrityCheck(heap));
    EXPECT_TRUE(reports.asserts.empty());
    // The first byte of one object and the last byte of the other are changed, which shows that
    // the check covers all 16 bytes.
    a[0] = 0;
    b[15] = 0;
    // The result is TRUE even with damaged slots. The damage shows only in the reports, one for
    // each slot.
    EXPECT_TRUE(heapIntegrityCheck(heap));
    ASSERT_EQ(reports.asserts.size(), 2u);
    for (const std::string &text : reports.asserts)
        EXPECT_NE(text.find("\n\nheapIntegrityCheck: unallocated object memory has been "
                            "overwritten\n"),
                  std::string::npos);

    // Cleared so that the count below holds only what heapDestroy raises. The integrity check
    // repaired nothing, so both slots are still damaged at this point.
    reports.clear();
    heapDestroy(heap);
    ASSERT_EQ(reports.asserts.size(), 1u) << "one report for the whole heap";
    EXPECT_NE(reports.asserts[0].find("\n\nheapDestroy: unallocated memory has been overwritten\n"),
              std::string::npos);
}

TEST_F(HeapTest, DoubleReleaseRaisesBothReports)
{
    ObjHeap *heap = create(16, 2, 0);
    void *a = alloc(heap);
    void *b = alloc(heap);
    heapFree(heap, a);
    // The second release still returns TRUE. It raises two reports in a fixed order: the object is
    // not among those in use, and then its memory already looks freed.
    EXPECT_TRUE(heapFree(heap, a));
    ASSERT_EQ(reports.asserts.size(), 2u);
    EXPECT_NE(reports.asserts[0].find("\n\nheapFree: object not allocated on this heap\n"),
              std::string::npos);
    EXPECT_NE(reports.asserts[1].find("\n\nheapFree: Object has already been freed\n"),
              std::string::npos);
    // The heap stays usable and can be destroyed.
    reports.clear();
    heapFree(heap, b);
    heapDestroy(heap);
    EXPECT_TRUE(reports.asserts.empty());
}

TEST_F(HeapTest, ForeignObjectIsRefusedAndLeftAlone)
{
    ObjHeap *heap = create(16, 1, 0);
    ObjHeap *other = create(16, 1, 0);
    uint8_t *theirs = (uint8_t *)alloc(other, 9);
    // The object is live on the other heap, so only the first of the two double-release reports
    // appears.
    heapFree(heap, theirs);
    ASSERT_EQ(reports.asserts.size(), 1u);
    EXPECT_NE(reports.asserts[0].find("\n\nheapFree: object not allocated on this heap\n"),
              std::string::npos);
    HeapSlot *slot = (HeapSlot *)(theirs - HEADER);
    EXPECT_EQ(slot->line, 9) << "the other heap's slot is untouched";
    EXPECT_EQ(other->usage, 1);
    heapFree(other, theirs);
    heapDestroy(heap);
    heapDestroy(other);
}

TEST_F(HeapTest, InvalidHeapPointer)
{
    TRACKED_MEMORY_ONLY();
    // A zeroed ObjHeap on the stack lies in no tracked block, which is what the pointer check has
    // to notice.
    ObjHeap fake{};
    void *object = NULL;
    EXPECT_FALSE(heapAlloc(&fake, &object));
    ASSERT_EQ(reports.asserts.size(), 1u);
    EXPECT_NE(reports.asserts[0].find("\n\nheapAlloc: Invalid heap pointer\n"), std::string::npos);
}

TEST_F(HeapTest, TooSmallObjectAsserts)
{
    ObjHeap *heap = create(3, 2, 0);
    ASSERT_EQ(reports.asserts.size(), 1u);
    EXPECT_NE(reports.asserts[0].find("\n\nheapCreate: object is too small to be stored in free "
                                      "list\n"),
              std::string::npos);
    ASSERT_NE(heap, nullptr) << "continuing creates the heap";
    void *a = alloc(heap);
    EXPECT_NE(a, nullptr);
    heapFree(heap, a);
    heapDestroy(heap);
    // The count is still 1: allocating, releasing and destroying add no report to the one from
    // creation.
    EXPECT_EQ(reports.asserts.size(), 1u);
}

TEST_F(HeapTest, DestroyListsObjectsInUse)
{
    ObjHeap *heap = create(16, 4, 0, 5);
    alloc(heap, 100);
    alloc(heap, 200);
    capturePrints();
    heapDestroy(heap);
    EXPECT_EQ(printed(), "heapDestroy: create.c, line 5 : 2 objects in use\n"
                         "             alloc.c, line 200\n"
                         "             alloc.c, line 100\n");
}

TEST_F(HeapTest, ExtensionsLiveInTheCreationBlockHeap)
{
    ::testing::internal::CaptureStdout();
    BlockHeap *first = NULL, *second = NULL;
    ASSERT_TRUE(blkCreate(&first, 8192, 0));
    ASSERT_TRUE(blkCreate(&second, 8192, 0));
    ::testing::internal::GetCapturedStdout();

    // The current block heap is global state read at creation. inFirst is made while first is
    // current, and tracked while none is.
    memSetBlockHeap(first);
    ObjHeap *inFirst = create(16, 1, 2);
    memSetBlockHeap(NULL);
    ObjHeap *tracked = create(16, 1, 2);
    EXPECT_EQ(blkFindHeap(inFirst), first);
    EXPECT_EQ(blkFindHeap(inFirst->memory), first);
    EXPECT_EQ(blkFindHeap(tracked), nullptr);

    memSetBlockHeap(second);
    // With one initial slot each, a and c come from the original memory, while b and d force an
    // extension. This happens while second is current, so an extension that followed the current
    // block heap rather than the creation one would land there.
    void *a = alloc(inFirst), *b = alloc(inFirst);
    void *c = alloc(tracked), *d = alloc(tracked);
    EXPECT_EQ(memGetBlockHeap(), second) << "the current heap is restored";
    memSetBlockHeap(NULL);
    ASSERT_NE(inFirst->extensions, nullptr);
    ASSERT_NE(tracked->extensions, nullptr);
    EXPECT_EQ(blkFindHeap(b), first);
    EXPECT_EQ(blkFindHeap(inFirst->extensions->memory), first);
    EXPECT_EQ(blkFindHeap(d), nullptr);
    EXPECT_TRUE(memPointerValid(tracked->extensions->memory, 1));
    EXPECT_EQ(second->records, nullptr) << "nothing went to the other block heap";

    heapFree(inFirst, a);
    heapFree(inFirst, b);
    heapFree(tracked, c);
    heapFree(tracked, d);
    heapDestroy(inFirst);
    heapDestroy(tracked);
    EXPECT_EQ(first->records, nullptr);
    EXPECT_TRUE(reports.asserts.empty());
    blkDestroy(first);
    blkDestroy(second);
}

TEST_F(HeapTest, FailedExtensionRestoresCurrentHeap)
{
    ::testing::internal::CaptureStdout();
    BlockHeap *small = NULL;
    ASSERT_TRUE(blkCreate(&small, 2048, 0));
    ::testing::internal::GetCapturedStdout();
    memSetBlockHeap(small);
    // One slot fits in 2048 bytes, but an extension of 1000 slots needs at least 16000 bytes for
    // the objects alone.
    ObjHeap *heap = create(16, 1, 1000); // an extension cannot fit in the arena
    memSetBlockHeap(NULL);
    void *a = alloc(heap);
    reports.clear();
    EXPECT_EQ(alloc(heap), nullptr);
    EXPECT_FALSE(reports.asserts.empty()) << "the arena reported";
    // The extension had to switch the current block heap to small; the failing path must put back
    // NULL as well.
    EXPECT_EQ(memGetBlockHeap(), nullptr);
    EXPECT_EQ(heap->extensions, nullptr);
    heapFree(heap, a);
    heapDestroy(heap);
    blkDestroy(small);
}

TEST_F(HeapTest, RegistryHolds32Heaps)
{
    std::vector<ObjHeap *> heaps;
    for (int i = 0; i < MAXDEBUGHEAPS; i++) heaps.push_back(create(4, 1, 0, i));
    EXPECT_TRUE(reports.errors.empty());
    ObjHeap *extra = create(4, 1, 0, 99);
    ASSERT_NE(extra, nullptr);
    ASSERT_EQ(reports.errors.size(), 1u);
    EXPECT_NE(reports.errors[0].find("\n\nheapCreate: MAXDEBUGHEAPS too small"), std::string::npos);
    EXPECT_NE(alloc(extra), nullptr) << "an unlisted heap still works";
    capturePrints();
    heapReport();
    std::string text = printed();
    // The space after the number keeps the search from matching a longer number that starts with
    // the same digits.
    EXPECT_EQ(text.find("line 99 "), std::string::npos);
    EXPECT_NE(text.find("Heap: create.c, line 31 "), std::string::npos);
    heapReset(extra);
    heapDestroy(extra);

    // A destroyed heap frees its registry slot.
    heapDestroy(heaps[3]);
    ObjHeap *again = create(4, 1, 0, 77);
    // The count stays at 1, so the new heap found a free place in the registry, the one that
    // heaps[3] gave up.
    EXPECT_EQ(reports.errors.size(), 1u);
    // Replaces the pointer to the destroyed heap, so that the loop below destroys each heap
    // exactly once.
    heaps[3] = again;
    for (ObjHeap *heap : heaps) heapDestroy(heap);
}

} // namespace
