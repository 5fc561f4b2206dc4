// Tracked memory: layout, safety zones, pointer checks, reports.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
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

// Has to equal the file name that MALLOC and FREE record for this source, since whole report texts
// are compared with it.
const std::string THIS_FILE = "tests/framework_mem_test.cpp";

// Steps back from a block's first byte to its record. In memory the record comes first, then the
// lower safety zone, the caller's bytes and the upper safety zone. This holds for tracked blocks
// only, not for memory taken from a block heap.
MemRecord *recordOf(void *pointer)
{
    return (MemRecord *)((uint8_t *)pointer - SAFETY_ZONE_SIZE - sizeof(MemRecord));
}

// Fixture for the tracked memory tests. The count taken in SetUp is compared in TearDown, so a
// test must release what it allocates, or adjust blocksAtStart when a block cannot be released.
struct MemTest : ::testing::Test {
    TempDir dir;
    std::string log = dir.file("report.txt");
    ReportCapture reports;
    int blocksAtStart = 0;
    void SetUp() override
    {
        TRACKED_MEMORY_ONLY();
        blocksAtStart = memBlockCount();
    }
    void TearDown() override
    {
        // Output file and debugger output are global settings that a test may have changed; both
        // are put back for the next test.
        dbg_CloseOutputFile();
        dbg_DebuggerOutputOn();
        EXPECT_EQ(memBlockCount(), blocksAtStart) << "a test left tracked blocks behind";
    }
    void capturePrints() { dbg_SetOutputFile(log.c_str()); }
    std::string printed() { return testutil::readFile(log); }
};

TEST_F(MemTest, FreshBlockLayout)
{
    // The allocation shares a line with __LINE__ so that line equals the number MALLOC records.
    // Splitting the statement over two lines would break the comparison. The other tests use the
    // same form.
    int line = __LINE__; uint8_t *p = (uint8_t *)MALLOC(16);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(memBlockCount(), blocksAtStart + 1);
    // New bytes are filled with 0xCD. The zones of 32 bytes on both sides hold 0xAC, and a change
    // to them is what a release looks for.
    EXPECT_TRUE(allBytes(p, 16, 0xCD));
    EXPECT_TRUE(allBytes(p - 32, 32, 0xAC));
    EXPECT_TRUE(allBytes(p + 16, 32, 0xAC));

    MemRecord *record = recordOf(p);
    // The record serves as its own key and data, so the tree orders blocks by address.
    EXPECT_EQ(record->node.key, (void *)record);
    EXPECT_EQ(record->node.data, (void *)record);
    EXPECT_EQ(record->size, 16u);
    EXPECT_STREQ(record->node.file, THIS_FILE.c_str());
    EXPECT_NE(record->node.file, __FILE__) << "the name is a copy";
    EXPECT_EQ(record->node.line, line);
    EXPECT_EQ((uintptr_t)p % alignof(std::max_align_t), 0u);

    FREE(p);
    // FREE also sets the variable it is given to NULL. Tests that need the old address afterwards
    // keep a copy first.
    EXPECT_EQ(p, nullptr);
    EXPECT_TRUE(reports.asserts.empty());
}

TEST_F(MemTest, RecordsShareOneCopyOfEachFileName)
{
    // The caller's text may change or go once the block is made: the record
    // keeps its own copy, one for every block from that file.
    char name[] = "caller.c";
    // mem_Malloc is called directly because MALLOC would pass this source's own name.
    void *a = mem_Malloc(name, 1, 8);
    void *b = mem_Malloc(name, 2, 8);
    strcpy(name, "other.c");
    void *c = mem_Malloc(name, 3, 8);
    EXPECT_STREQ(recordOf(a)->node.file, "caller.c");
    EXPECT_NE(recordOf(a)->node.file, (const char *)name);
    EXPECT_EQ(recordOf(a)->node.file, recordOf(b)->node.file);
    EXPECT_STREQ(recordOf(c)->node.file, "other.c");
    mem_Free("t", 4, a);
    // Released blocks leave the copy to the blocks still alive.
    EXPECT_STREQ(recordOf(b)->node.file, "caller.c");
    mem_Free("t", 5, b);
    mem_Free("t", 6, c);
    EXPECT_TRUE(reports.asserts.empty());
}

TEST_F(MemTest, PointerValidRanges)
{
    uint8_t *p = (uint8_t *)MALLOC(16);
    uint8_t *neighbour = (uint8_t *)MALLOC(16);
    int onStack = 0;
    static int inStatic = 0;
    // Taken from the system allocator, so it is real heap memory that has no record.
    void *foreign = malloc(16);
    struct Case {
        const void *pointer;
        size_t size;
        BOOL valid;
    } cases[] = {
        {p, 16, TRUE},       {p + 10, 4, TRUE},  {p + 13, 4, FALSE}, {p + 12, 4, TRUE},
        {p + 15, 1, TRUE},   {p + 16, 1, FALSE}, {p, 17, FALSE},     {p - 1, 1, FALSE},
        {p - 1, 2, FALSE},   {neighbour + 8, 8, TRUE}, {&onStack, 1, FALSE},
        {&inStatic, 1, FALSE}, {foreign, 1, FALSE}, {NULL, 1, FALSE},
    };
    // The whole range has to lie within one block. From p + 13, 4 bytes would end at offset 16,
    // one past the last, while from p + 12 they end at 15 and fit.
    for (const Case &c : cases)
        EXPECT_EQ(memPointerValid(c.pointer, c.size), c.valid)
            << "offset " << ((const uint8_t *)c.pointer - p) << " size " << c.size;
    EXPECT_TRUE(reports.asserts.empty());
    free(foreign);
    FREE(p);
    FREE(neighbour);
}

TEST_F(MemTest, PointerValidZeroSizeAsserts)
{
    uint8_t *p = (uint8_t *)MALLOC(4);
    memPointerValid(p, 0);
    ASSERT_EQ(reports.asserts.size(), 1u);
    EXPECT_NE(reports.asserts[0].find("\n\nmemPointerValid: cannot check a pointer with zero size"),
              std::string::npos);
    FREE(p);
}

TEST_F(MemTest, ManyBlocksAllFoundAndReleasedInAnyOrder)
{
    std::vector<uint8_t *> blocks;
    // The sizes run from 1 to 37 and repeat, so blocks of many different lengths lie in the tree
    // together.
    for (int i = 0; i < 2000; i++) blocks.push_back((uint8_t *)MALLOC(1 + i % 37));
    EXPECT_EQ(memBlockCount(), blocksAtStart + 2000);
    for (int i = 0; i < 2000; i++) {
        size_t size = 1 + i % 37;
        ASSERT_TRUE(memPointerValid(blocks[i], size)) << i;
        ASSERT_TRUE(memPointerValid(blocks[i] + size - 1, 1)) << i;
        ASSERT_FALSE(memPointerValid(blocks[i], size + 1)) << i;
    }
    srand(7);
    // Shuffles the pointers so that blocks leave the tree in an order unrelated to their
    // allocation. The fixed seed makes a failure repeatable.
    for (int i = 1999; i > 0; i--) std::swap(blocks[i], blocks[rand() % (i + 1)]);
    for (uint8_t *&p : blocks) {
        uint8_t *copy = p;
        FREE(p);
        // Only the address is compared against the tracked blocks, so asking about a released one
        // is allowed.
        EXPECT_FALSE(memPointerValid(copy, 1));
    }
    EXPECT_TRUE(reports.asserts.empty());
}

// Checks that find a block again and again, interleaved with releases: a
// released block is never found, whichever blocks were found just before.
TEST_F(MemTest, PointerChecksAfterReleases)
{
    std::vector<uint8_t *> blocks;
    for (int i = 0; i < 12; i++) blocks.push_back((uint8_t *)MALLOC(16 + 8 * i));
    for (int round = 0; round < 3; round++)
        for (int i = 0; i < 12; i++) {
            ASSERT_TRUE(memPointerValid(blocks[i], 16 + 8 * i)) << i;
            ASSERT_TRUE(memPointerValid(blocks[i] + 4, 8)) << i;
            // Starting 4 bytes in with the full size goes 4 bytes past the end, even though the
            // start lies in a block that was found just before.
            ASSERT_FALSE(memPointerValid(blocks[i] + 4, 16 + 8 * i)) << i << ": past the end";
        }
    // i takes 11, 9 and so on down to 1. Each released block thus has a neighbour at i - 1 that
    // still has its first size and must still be found.
    for (int i = 11; i >= 0; i -= 2) {
        ASSERT_TRUE(memPointerValid(blocks[i], 1));
        uint8_t *released = blocks[i];
        FREE(blocks[i]);
        EXPECT_FALSE(memPointerValid(released, 1)) << i;
        // The smallest block released here has 24 bytes, at i = 1, so this range was valid before
        // the release.
        EXPECT_FALSE(memPointerValid(released + 8, 8)) << i;
        // A new block, maybe at the same address, is found with its own size.
        blocks[i] = (uint8_t *)MALLOC(4);
        EXPECT_TRUE(memPointerValid(blocks[i], 4));
        EXPECT_FALSE(memPointerValid(blocks[i], 5));
        if (i > 0) {
            EXPECT_TRUE(memPointerValid(blocks[i - 1], 16 + 8 * (i - 1))) << i - 1;
        }
    }
    for (uint8_t *&p : blocks) FREE(p);
    EXPECT_TRUE(reports.asserts.empty());
}

TEST_F(MemTest, OverwriteAboveIsReportedAndBlockStillReleased)
{
    int allocLine = __LINE__; uint8_t *p = (uint8_t *)MALLOC(16);
    uint8_t *copy = p;
    // The byte belongs to the upper safety zone, so the write stays inside the memory obtained for
    // the block.
    p[16] = 0; // one byte past the end, into the upper zone
    int freeLine = __LINE__; FREE(p);
    ASSERT_EQ(reports.asserts.size(), 1u);
    const std::string &text = reports.asserts[0];
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(text.rfind("File: lib/Framework/Mem.cpp\nLine: ", 0), 0u);
    std::string expected =
        "\n\nSafety zone on memory overwritten.\n0 Invalid bytes (of 32) found below memory "
        "buffer.\n1 Invalid bytes (of 32) found above memory buffer.\n\nMemory allocated by:\n"
        "File: " + THIS_FILE + "\nLine: " + std::to_string(allocLine) +
        "\nMemory freed by:\nFile: " + THIS_FILE + "\nLine: " + std::to_string(freeLine) +
        "\n\n\nTERMINATE PROGRAM ?";
    // Comparing from the first blank line on leaves out the line number within Mem.cpp, which is
    // not this test's concern.
    EXPECT_EQ(text.substr(text.find("\n\n")), expected);
    // Continue was answered: the block is gone all the same.
    EXPECT_FALSE(memPointerValid(copy, 1));
}

TEST_F(MemTest, OverwriteBelowCountsBytes)
{
    uint8_t *p = (uint8_t *)MALLOC(8);
    // The bytes changed are the two ends of the lower zone, -1 and -32, and the last byte of the
    // upper zone, 8 + 31. The counts 2 and 1 show that both zones are checked over their full
    // length.
    p[-1] = 1;
    p[-32] = 2;
    p[8 + 31] = 3;
    FREE(p);
    ASSERT_EQ(reports.asserts.size(), 1u);
    EXPECT_NE(reports.asserts[0].find("\n2 Invalid bytes (of 32) found below memory buffer.\n"
                                      "1 Invalid bytes (of 32) found above memory buffer.\n"),
              std::string::npos);
}

TEST_F(MemTest, BadReleases)
{
    uint8_t *p = (uint8_t *)MALLOC(8);
    uint8_t *copy = p;
    FREE(p);
    int onStack = 0;
    // FREE assigns NULL to its argument, so the address has to be held in a variable.
    void *stackPointer = &onStack;
    void *nullPointer = NULL;

    int line1 = __LINE__; FREE(copy);
    int line2 = __LINE__; FREE(stackPointer);
    int line3 = __LINE__; FREE(nullPointer);
    ASSERT_EQ(reports.asserts.size(), 3u);
    // A released pointer and one that was never allocated get the same report, because in both
    // cases no block is found. NULL is told apart and has its own text.
    for (int i = 0; i < 2; i++) {
        int line = i == 0 ? line1 : line2;
        std::string expected = "\n\nInvalid pointer passed to mem_Free by:\nFile: " + THIS_FILE +
                               "\nLine: " + std::to_string(line) +
                               "\n\nAttempt to free already freed pointer?\n\nTERMINATE PROGRAM ?";
        EXPECT_NE(reports.asserts[i].find(expected), std::string::npos) << reports.asserts[i];
    }
    EXPECT_NE(reports.asserts[2].find("\n\nAttempt to free NULL pointer, called by:\nFile: " +
                                      THIS_FILE + "\nLine: " + std::to_string(line3) +
                                      "\n\nTERMINATE PROGRAM ?"),
              std::string::npos);
}

// A pointer into the middle of a block releases the whole block; the
// block's own pointer is then unknown, like any released pointer.
TEST_F(MemTest, ReleaseThroughAPointerIntoTheBlock)
{
    uint8_t *p = (uint8_t *)MALLOC(32);
    uint8_t *other = (uint8_t *)MALLOC(16);
    ASSERT_NE(p, nullptr);
    uint8_t *inside = p + 5;
    // FREE clears inside but not p, so p still holds the old address for the checks below.
    FREE(inside);
    EXPECT_TRUE(reports.asserts.empty());
    EXPECT_EQ(memBlockCount(), blocksAtStart + 1);
    EXPECT_FALSE(memPointerValid(p, 1));
    EXPECT_TRUE(memPointerValid(other, 16));
    int line = __LINE__; FREE(p);
    ASSERT_EQ(reports.asserts.size(), 1u);
    EXPECT_NE(reports.asserts[0].find("\n\nInvalid pointer passed to mem_Free by:\nFile: " +
                                      THIS_FILE + "\nLine: " + std::to_string(line) +
                                      "\n\nAttempt to free already freed pointer?\n"),
              std::string::npos);
    FREE(other);
    EXPECT_EQ(memBlockCount(), blocksAtStart);
}

TEST_F(MemTest, MissingFileName)
{
    // The NULL name can be passed only by calling mem_Malloc directly, as MALLOC fills in the name
    // itself.
    void *p = mem_Malloc(NULL, 5, 8);
    ASSERT_EQ(reports.asserts.size(), 1u);
    EXPECT_NE(reports.asserts[0].find("\n\nNo filename passed to mem_Malloc\n"), std::string::npos);
    ASSERT_NE(p, nullptr) << "continuing allocates as asked";
    EXPECT_TRUE(memPointerValid(p, 8));
    mem_Free(NULL, 6, p);
    ASSERT_EQ(reports.asserts.size(), 2u);
    EXPECT_NE(reports.asserts[1].find("\n\nNo filename passed to mem_Free\n"), std::string::npos);
    // The report about the missing name did not stop the release: the block is gone.
    EXPECT_FALSE(memPointerValid(p, 1));
}

TEST_F(MemTest, ZeroSizeBlockCannotBeReleased)
{
    void *empty = MALLOC(0);
    ASSERT_EQ(reports.asserts.size(), 1u);
    EXPECT_NE(reports.asserts[0].find("\n\nCannot allocate 0 bytes of memory.\n"), std::string::npos);
    ASSERT_NE(empty, nullptr) << "continuing allocates as asked";
    EXPECT_EQ(memBlockCount(), blocksAtStart + 1);
    EXPECT_FALSE(memPointerValid(empty, 1)) << "no byte belongs to it";
    // With no bytes in between, the upper zone begins at the returned pointer itself. Writing
    // through it would damage the zone.
    EXPECT_TRUE(allBytes(empty, 32, 0xAC)) << "the upper zone follows at once";

    // The release probes one byte at the pointer, which the empty range
    // [empty, empty) does not contain: the block is not found.
    void *copy = empty;
    int line = __LINE__; FREE(empty);
    EXPECT_EQ(empty, nullptr);
    ASSERT_EQ(reports.asserts.size(), 2u);
    EXPECT_NE(reports.asserts[1].find("\n\nInvalid pointer passed to mem_Free by:\nFile: " +
                                      THIS_FILE + "\nLine: " + std::to_string(line) +
                                      "\n\nAttempt to free already freed pointer?\n"),
              std::string::npos);
    // Nothing changed: the block stays tracked until the process ends.
    EXPECT_EQ(memBlockCount(), blocksAtStart + 1);
    EXPECT_TRUE(allBytes(copy, 32, 0xAC));
    // The block stays counted, so the number TearDown expects is raised by one.
    blocksAtStart++;
}

TEST_F(MemTest, ExhaustedAllocatorReportsAndReturnsNull)
{
    ::testing::internal::CaptureStdout();
    // Asks for 2^40 bytes, one tebibyte, which the allocator is expected to refuse. This needs a
    // size_t of more than 40 bits.
    int line = __LINE__; void *p = MALLOC((size_t)1 << 40);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(p, nullptr);
    ASSERT_EQ(reports.asserts.size(), 1u);
    std::string where = "[" + THIS_FILE + " - " + std::to_string(line) + "]";
    EXPECT_NE(reports.asserts[0].find("\n\nWarning: malloc returning NULL - " + where + "\n"),
              std::string::npos);
    // 2^40 does not fit in an int, so the printed size is the largest int instead of a cut-off
    // value.
    EXPECT_EQ(out, where + " " + std::to_string(INT_MAX) + " bytes\n");
}

TEST_F(MemTest, ReportListsBlocks)
{
    capturePrints();
    // NULL sends the report to the output file opened above. The exact texts in this test hold
    // only while no other tracked block is alive in the process.
    memMemoryReport(NULL);
    EXPECT_EQ(printed(), "\nMemory Allocation Report\n\nNo memory Allocated\n\n");

    int line = __LINE__; void *p = MALLOC(100);
    // With a name the report opens the file itself and starts it afresh: the text below no longer
    // contains the first report.
    memMemoryReport(log.c_str());
    EXPECT_EQ(printed(), "\nMemory Allocation Report\n\n" + THIS_FILE + ", line " +
                             std::to_string(line) + " : \t100 Bytes\n" +
                             "\nTotal memory allocated : 100 Bytes\n\n");
    FREE(p);
}

TEST_F(MemTest, ReportSizeForms)
{
    // The unit changes at 1024: 1023 is printed in bytes and 1024 as 1 Kb. Kilobytes are rounded
    // down, so the total of 2047 bytes also reads 1 Kb.
    int line1 = __LINE__; void *a = MALLOC(1023);
    int line2 = __LINE__; void *b = MALLOC(1024);
    memMemoryReport(log.c_str());
    std::string text = printed();
    EXPECT_NE(text.find(THIS_FILE + ", line " + std::to_string(line1) + " : \t1023 Bytes\n"),
              std::string::npos);
    EXPECT_NE(text.find(THIS_FILE + ", line " + std::to_string(line2) + " : \t1 Kb\n"),
              std::string::npos);
    // 2047 bytes in all.
    EXPECT_NE(text.find("\nTotal memory allocated : 1 Kb\n\n"), std::string::npos);
    EXPECT_EQ(memListRecords(NULL), 0);
    FREE(a);
    FREE(b);
}

TEST_F(MemTest, ReportToFileLeavesChannelClosedAndDebuggerOn)
{
    // Without a name the report goes to the open output file, then closes it.
    capturePrints();
    DBPRINTF("before\n");
    memMemoryReport(NULL);
    // The report closed the output file, so this line must not appear in it.
    DBPRINTF("after\n");
    std::string text = printed();
    EXPECT_EQ(text.rfind("before\n\nMemory Allocation Report\n\n", 0), 0u);
    EXPECT_EQ(text.find("after"), std::string::npos);
}

TEST_F(MemTest, SummaryGroupsByFile)
{
    // The beta.c block is allocated between those of alpha.c, so the grouping cannot rely on
    // blocks of one file coming in a row. The sums are 10 + 20 + 30 = 60 for alpha.c, and 65 with
    // beta.c.
    void *a1 = mem_Malloc("alpha.c", 1, 10);
    void *a2 = mem_Malloc("alpha.c", 2, 20);
    void *b = mem_Malloc("beta.c", 3, 5);
    void *a3 = mem_Malloc("alpha.c", 4, 30);
    capturePrints();
    memMemorySummary();
    std::string text = printed();
    EXPECT_EQ(text.rfind("----------------\nMemory Summary\n65 Bytes allocated in 4 handy size "
                         "chunks\n\n",
                         0),
              0u);
    EXPECT_NE(text.find("[alpha.c] 3 allocations totalling 60 bytes\n"), std::string::npos);
    EXPECT_NE(text.find("[beta.c] 1 allocations totalling 5 bytes\n"), std::string::npos);
    // There are exactly two numbered entries. Which file gets which number is left open.
    EXPECT_TRUE(text.find("0) [") != std::string::npos && text.find("1) [") != std::string::npos &&
                text.find("2) [") == std::string::npos);
    FREE(a1);
    FREE(a2);
    FREE(b);
    FREE(a3);
}

TEST_F(MemTest, SummaryKeepsAtMost32Files)
{
    std::vector<std::string> names;
    for (int i = 0; i < 40; i++) names.push_back("file" + std::to_string(i) + ".c");
    std::vector<void *> blocks;
    // 40 blocks of 8 bytes from 40 different names make 320 bytes. The heading counts all of them
    // although the list stops at 32 files.
    for (int i = 0; i < 40; i++) blocks.push_back(mem_Malloc(names[i].c_str(), i, 8));
    capturePrints();
    memMemorySummary();
    std::string text = printed();
    EXPECT_EQ(text.rfind("----------------\nMemory Summary\n320 Bytes allocated in 40 handy size "
                         "chunks\n\n",
                         0),
              0u);
    int listed = 0;
    // Counts the list entries by their common ending, moving on one character after each match to
    // find the next.
    for (size_t at = text.find(" allocations totalling 8 bytes\n"); at != std::string::npos;
         at = text.find(" allocations totalling 8 bytes\n", at + 1))
        listed++;
    EXPECT_EQ(listed, 32);
    EXPECT_NE(text.find("31) [file"), std::string::npos);
    EXPECT_EQ(text.find("32) ["), std::string::npos);
    for (void *&p : blocks) FREE(p);
}

TEST_F(MemTest, SummaryComparesNamesUpTo127Characters)
{
    std::string base(127, 'n');
    // The names have 128 characters and differ only in the last one. Cut to 127 they are equal, so
    // both blocks fall into one entry with 2 allocations and 8 bytes.
    std::string one = base + "1", two = base + "2";
    void *a = mem_Malloc(one.c_str(), 1, 4);
    void *b = mem_Malloc(two.c_str(), 2, 4);
    capturePrints();
    // An empty tree gives a summary with zero totals and no entries. The real summary then follows
    // in the same file, which is why two headings are expected at the start.
    memSummarise(NULL);
    memMemorySummary();
    std::string text = printed();
    EXPECT_EQ(text.rfind("----------------\nMemory Summary\n0 Bytes allocated in 0 handy size "
                         "chunks\n\n----------------",
                         0),
              0u);
    EXPECT_NE(text.find("0) [" + base + "] 2 allocations totalling 8 bytes\n"), std::string::npos);
    FREE(a);
    FREE(b);
}

TEST_F(MemTest, DisplayTreap)
{
    memDisplayTreap(log.c_str());
    EXPECT_EQ(printed(), "\nMemory Allocation Treap\n\n");

    int line = __LINE__; void *p = MALLOC(4);
    memDisplayTreap(log.c_str());
    MemRecord *record = recordOf(p);
    char expected[256];
    // The address is printed as an int, which drops the upper half on a 64 bit system, so the
    // expected text needs the same casts. The priority cannot be predicted and is read from the
    // record.
    snprintf(expected, sizeof expected, "\nMemory Allocation Treap\n\n%s, line %d : %d,%d\n",
             THIS_FILE.c_str(), line, (int)(intptr_t)record, (int)record->node.priority);
    EXPECT_EQ(printed(), expected);
    FREE(p);
}

TEST_F(MemTest, InitialiseForgetsBlocksAndShutDownReleasesThem)
{
    // Both forget or release every tracked block, so they run only when no
    // other block is alive.
    if (blocksAtStart != 0) GTEST_SKIP() << "other tracked blocks are alive";
    // memInitialise will drop this block from the tree without releasing it, after which FREE
    // would no longer find it. The test therefore frees the raw memory itself further down, from
    // the record, where the allocation begins.
    void *kept = MALLOC(12);
    EXPECT_TRUE(memPointerValid(kept, 12)) << "a block found by a check is forgotten too";
    capturePrints();
    EXPECT_TRUE(memInitialise());
    EXPECT_EQ(printed(), "memInitialise: *** WARNING *** : memory still allocated??\n");
    EXPECT_EQ(memBlockCount(), 0);
    EXPECT_FALSE(memPointerValid(kept, 1));
    // Nothing was released: the forgotten block is still intact.
    EXPECT_TRUE(allBytes(kept, 12, 0xCD));
    // Its name is the kept copy of the file's name, which shutdown releases.
    free(recordOf(kept));

    int line = __LINE__; void *a = MALLOC(7);
    void *b = MALLOC(9);
    EXPECT_TRUE(memPointerValid(a, 7));
    EXPECT_TRUE(memPointerValid(b, 9));
    // Opening the log again starts it afresh, so the shutdown report is expected at its very
    // beginning.
    capturePrints();
    // The report is written first and the blocks released afterwards, so both still appear in it:
    // 7 + 9 = 16 bytes. After this call a and b may only be compared as addresses, not read.
    memShutDown();
    std::string text = printed();
    EXPECT_EQ(text.rfind("\nMemory Allocation Report\n\n", 0), 0u);
    EXPECT_NE(text.find(THIS_FILE + ", line " + std::to_string(line) + " : \t7 Bytes\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nTotal memory allocated : 16 Bytes\n\n"), std::string::npos);
    EXPECT_EQ(memBlockCount(), 0);
    EXPECT_FALSE(memPointerValid(a, 1));
    EXPECT_FALSE(memPointerValid(b, 1));
}

TEST_F(MemTest, BlockHeapTakesAllocationsWhileCurrent)
{
    ::testing::internal::CaptureStdout();
    BlockHeap *heap = NULL;
    ASSERT_TRUE(blkCreate(&heap, 4096, 0));
    ::testing::internal::GetCapturedStdout();

    // While a block heap is current, MALLOC takes memory from it and makes no record. The setting
    // is global and has to be cleared again, or later allocations would land there too.
    memSetBlockHeap(heap);
    EXPECT_EQ(memGetBlockHeap(), heap);
    uint8_t *p = (uint8_t *)MALLOC(10);
    memSetBlockHeap(NULL);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(blkFindHeap(p), heap);
    EXPECT_EQ(memBlockCount(), blocksAtStart) << "block-heap memory is not a tracked block";
    // Sizes are rounded up to a multiple of 4. The pointer check accepts memory of a block heap as
    // well as tracked blocks, using the rounded size.
    EXPECT_TRUE(memPointerValid(p, 12)) << "size 10 rounds to 12";
    EXPECT_EQ(heap->total, 12);

    uint8_t *copy = p;
    // No block heap is current any more, so the release has to find the owner from the address.
    FREE(p);
    EXPECT_TRUE(reports.asserts.empty());
    EXPECT_EQ(heap->records, nullptr);
    EXPECT_FALSE(memPointerValid(copy, 1));
    // Reading the released bytes is allowed here because the heap keeps its chunk until
    // blkDestroy.
    EXPECT_TRUE(allBytes(copy, 12, 0xDD)) << "released bytes stay in the chunk, filled";
    blkDestroy(heap);
}

} // namespace

namespace {

// Small blocks come from free lists by size and big ones from the system:
// blocks of every size, live together, each keep their own bytes, however
// many are released and asked for again in between.
TEST(MemUntracked, BlocksOfEverySizeKeepTheirBytes)
{
    // The sizes include values just below, at and just above 16 and 256, plus two large ones, to
    // cover the places where rounding to a size class could go wrong.
    const size_t sizes[] = {1, 3, 15, 16, 17, 24, 32, 255, 256, 257, 4096, 70000};
    // What is needed to verify a block later: where it is, how long it is and the byte it was
    // filled with.
    struct Live {
        unsigned char *at;
        size_t size;
        unsigned char fill;
    };
    std::vector<Live> live;
    unsigned char fill = 1;
    for (int round = 0; round < 3; round++) {
        for (size_t size : sizes) {
            for (int k = 0; k < 50; k++) {
                unsigned char *at = (unsigned char *)memMallocUntracked(size);
                ASSERT_NE(at, nullptr) << size;
                EXPECT_EQ((uintptr_t)at % alignof(max_align_t), 0u) << size;
                memset(at, fill, size);
                live.push_back({at, size, fill});
                // The fill runs from 1 to 250 and then starts again, so blocks allocated one after
                // the other hold different bytes and an overlap between them shows up.
                fill = (unsigned char)(fill % 250 + 1);
            }
        }
        // Every other block goes back before the next round asks again.
        std::vector<Live> kept;
        for (size_t i = 0; i < live.size(); i++) {
            // The first round leaves 300 of its 600 blocks. The next rounds add 600 each and leave
            // 450 and then 525, so new blocks are placed among survivors of different ages.
            if (i % 2 == 0) {
                memFreeUntracked(live[i].at);
            } else {
                kept.push_back(live[i]);
            }
        }
        live.swap(kept);
    }
    for (const Live &b : live) {
        EXPECT_TRUE(allBytes(b.at, b.size, b.fill)) << b.size;
    }
    for (const Live &b : live) {
        memFreeUntracked(b.at);
    }
    // Blocks of pages of their own, from just at the size that takes them.
    const size_t large[] = {(2u << 20) - 64, (2u << 20) - 16, (5u << 20) + 3};
    unsigned char *big[3];
    for (int i = 0; i < 3; i++) {
        big[i] = (unsigned char *)memMallocUntracked(large[i]);
        ASSERT_NE(big[i], nullptr) << large[i];
        EXPECT_EQ((uintptr_t)big[i] % alignof(max_align_t), 0u) << large[i];
        // Each large block gets its own value and all three are filled before one is checked, so
        // an overlap would spoil an earlier block.
        memset(big[i], 0x40 + i, large[i]);
    }
    for (int i = 0; i < 3; i++) {
        EXPECT_TRUE(allBytes(big[i], large[i], 0x40 + i)) << large[i];
        memFreeUntracked(big[i]);
    }
    // A released small block is what the next request of its size gets.
    void *first = memMallocUntracked(20);
    memFreeUntracked(first);
    void *again = memMallocUntracked(24);
    // Requests for 20 and 24 bytes share a free list, so the block just released is the one handed
    // out again.
    EXPECT_EQ(again, first);
    memFreeUntracked(again);
}

TEST(MemUntracked, SystemOrBlockHeap)
{
    ReportCapture reports;
    int tracked = memBlockCount();
    void *plain = memMallocUntracked(24);
    ASSERT_NE(plain, nullptr);
    // Untracked memory leaves the count of tracked blocks unchanged.
    EXPECT_EQ(memBlockCount(), tracked);
#ifndef MEM_UNTRACKED
    EXPECT_FALSE(memPointerValid(plain, 1)) << "not tracked";
#endif
    memFreeUntracked(plain);

    ::testing::internal::CaptureStdout();
    BlockHeap *heap = NULL;
    ASSERT_TRUE(blkCreate(&heap, 1024, 0));
    ::testing::internal::GetCapturedStdout();
    memSetBlockHeap(heap);
    // The current block heap also serves untracked requests. The 6 bytes are rounded up to 8, the
    // size checked below.
    void *inHeap = memMallocUntracked(6);
    memSetBlockHeap(NULL);
    EXPECT_EQ(blkFindHeap(inHeap), heap);
    EXPECT_TRUE(blkPointerValid(heap, inHeap, 8));
    // The current heap has already been cleared, so the block must be returned to the heap that
    // contains its address.
    memFreeUntracked(inHeap);
    EXPECT_EQ(heap->records, nullptr) << "released to its block heap";
    EXPECT_TRUE(reports.asserts.empty());
    blkDestroy(heap);
}

} // namespace

namespace {

TEST(MemFreePattern, FillsEveryByteOfAPointer)
{
    void *pointer;
    // Filling the pointer byte by byte gives the expected value for whatever size a pointer has,
    // so the constant must match the pattern on each platform built.
    memset(&pointer, MEM_FREE_BYTE, sizeof pointer);
    EXPECT_EQ(pointer, MEM_FREE_POINTER);
}

} // namespace
