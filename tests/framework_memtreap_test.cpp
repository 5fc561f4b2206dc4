// The allocation treap's shape against the node-level treap's: the same
// records with the same priorities, inserted and removed in the same order,
// make the same tree, equal priorities included.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Debug.h"
#include "Mem.h"
#include "Treap.h"
#include "testutil.h"

// Tracked allocations take their priorities from rand(). This program's rand
// gives few distinct values, so that a new record often meets an equal
// priority on its way down and a released one between two equal children.
static uint32_t randState = 1;
static int randRange = 32768;
extern "C" int rand(void) noexcept
{
    randState = randState * 1103515245u + 12345u;
    return (int)((randState >> 16) % (uint32_t)randRange);
}

namespace {

MemRecord *recordOf(void *pointer)
{
    return (MemRecord *)((uint8_t *)pointer - SAFETY_ZONE_SIZE - sizeof(MemRecord));
}

// Prints a display of the allocation treap and one of the copies' tree.
struct Displays {
    testutil::TempDir dir;
    std::string tracked = dir.file("tracked.txt"), copies = dir.file("copies.txt");
    bool same(TreapNode *copyRoot)
    {
        memDisplayTreap(tracked.c_str());
        dbg_SetOutputFile(copies.c_str());
        dbg_DebuggerOutputOff();
        DBPRINTF("\nMemory Allocation Treap\n\n");
        if (copyRoot) treapDisplayRec(copyRoot, 0);
        dbg_CloseOutputFile();
        dbg_DebuggerOutputOn();
        std::string a = testutil::readFile(tracked), b = testutil::readFile(copies);
        EXPECT_GT(a.size(), 0u);
        return a == b;
    }
};

// Tracked blocks and their copies at node level, made and released alike.
class AllocationTreap : public ::testing::TestWithParam<int> {
  protected:
    struct Live {
        uint8_t *pointer;
        size_t size;
        TreapNode *copy;
    };
    testutil::ReportCapture reports;
    Displays displays;
    std::vector<Live> live;
    std::vector<TreapNode *> copies;
    TreapNode *copyRoot = NULL;
    uint32_t seed = 99;
    int blocksAtStart = 0;

    void SetUp() override
    {
        randRange = GetParam();
        blocksAtStart = memBlockCount();
    }
    void TearDown() override
    {
        for (Live &l : live) FREE(l.pointer);
        EXPECT_EQ(memBlockCount(), blocksAtStart);
        for (TreapNode *copy : copies) delete copy;
        EXPECT_TRUE(reports.asserts.empty());
        randRange = 32768;
    }
    uint32_t next(uint32_t range)
    {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    }
    // A block and its copy, ordered by address as tracked blocks never overlap.
    void allocate(size_t size)
    {
        uint8_t *p = (uint8_t *)MALLOC(size);
        ASSERT_NE(p, nullptr);
        TreapNode *copy = new TreapNode(recordOf(p)->node);
        copy->left = copy->right = NULL;
        copies.push_back(copy);
        treapAddNode(&copyRoot, copy, treapDefaultCompare);
        live.push_back({p, size, copy});
    }
    // Releases block i through the pointer offset bytes into it, which the
    // release finds by range.
    void release(size_t i, size_t offset)
    {
        ASSERT_EQ(treapDelRec(&copyRoot, live[i].copy->key, treapDefaultCompare), live[i].copy);
        uint8_t *at = live[i].pointer + offset;
        FREE(at);
        live[i] = live.back();
        live.pop_back();
    }
};

TEST_P(AllocationTreap, HasTheNodeLevelShape)
{
    TRACKED_MEMORY_ONLY();
    if (memBlockCount() != 0) GTEST_SKIP() << "other tracked blocks would be in the display";
    for (int step = 0; step < 4000; step++) {
        // Grows to a few hundred blocks, then shrinks to none.
        bool grow = live.empty() || (step < 2500 ? next(3) != 0 : next(4) == 0);
        if (grow) {
            ASSERT_NO_FATAL_FAILURE(allocate(2 + next(200)));
        } else {
            size_t i = next((uint32_t)live.size());
            // Now and then through a pointer into the block.
            ASSERT_NO_FATAL_FAILURE(release(i, next(4) == 0 ? 1 : 0));
        }
        if (step % 100 == 0) {
            ASSERT_TRUE(displays.same(copyRoot)) << "step " << step;
        }
    }
}

// Blocks far apart in the address space (large ones come from their own
// mappings) mixed with small ones: each keeps the node-level shape, is found
// by its whole range and by its last byte, not one byte past it, and can be
// released through a pointer into its middle.
TEST_P(AllocationTreap, FarApartBlocksKeepTheShapeAndAreFound)
{
    TRACKED_MEMORY_ONLY();
    if (memBlockCount() != 0) GTEST_SKIP() << "other tracked blocks would be in the display";
    seed = 7;
    for (int step = 0; step < 1200; step++) {
        bool grow = live.empty() || (step < 800 ? next(3) != 0 : next(4) == 0);
        if (grow) {
            ASSERT_NO_FATAL_FAILURE(allocate(next(4) == 0 ? 300000 + next(5000) : 1 + next(300)));
        } else {
            size_t i = next((uint32_t)live.size());
            ASSERT_NO_FATAL_FAILURE(release(i, next(2) == 0 ? live[i].size / 2 : 0));
        }
        if (step % 50 == 0) {
            ASSERT_TRUE(displays.same(copyRoot)) << "step " << step;
            for (const Live &l : live) {
                ASSERT_TRUE(memPointerValid(l.pointer, l.size)) << "step " << step;
                ASSERT_TRUE(memPointerValid(l.pointer + l.size - 1, 1)) << "step " << step;
                ASSERT_FALSE(memPointerValid(l.pointer + l.size, 1)) << "step " << step;
            }
        }
    }
}

// Priorities of 2, 8 and 15 bits.
INSTANTIATE_TEST_SUITE_P(Priorities, AllocationTreap, ::testing::Values(4, 256, 32768));

} // namespace
