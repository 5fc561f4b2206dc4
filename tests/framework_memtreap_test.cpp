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

class AllocationTreap : public ::testing::TestWithParam<int> {};

TEST_P(AllocationTreap, HasTheNodeLevelShape)
{
    TRACKED_MEMORY_ONLY();
    if (memBlockCount() != 0) GTEST_SKIP() << "other tracked blocks would be in the display";
    testutil::ReportCapture reports;
    randRange = GetParam();
    Displays displays;
    struct Live {
        uint8_t *pointer;
        TreapNode *copy;
    };
    std::vector<Live> live;
    std::vector<TreapNode *> copies;
    TreapNode *copyRoot = NULL;
    uint32_t seed = 99;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    for (int step = 0; step < 4000; step++) {
        // Grows to a few hundred blocks, then shrinks to none.
        bool grow = live.empty() || (step < 2500 ? next(3) != 0 : next(4) == 0);
        if (grow) {
            uint8_t *p = (uint8_t *)MALLOC(2 + next(200));
            ASSERT_NE(p, nullptr);
            // Ordered by address, as tracked blocks never overlap.
            TreapNode *copy = new TreapNode(recordOf(p)->node);
            copy->left = copy->right = NULL;
            copies.push_back(copy);
            treapAddNode(&copyRoot, copy, treapDefaultCompare);
            live.push_back({p, copy});
        } else {
            size_t i = next((uint32_t)live.size());
            ASSERT_EQ(treapDelRec(&copyRoot, live[i].copy->key, treapDefaultCompare), live[i].copy);
            // Now and then through a pointer into the block, which the
            // release finds by range.
            uint8_t *release = live[i].pointer + (next(4) == 0 ? 1 : 0);
            FREE(release);
            live[i] = live.back();
            live.pop_back();
        }
        if (step % 100 == 0) {
            ASSERT_TRUE(displays.same(copyRoot)) << "step " << step;
        }
    }
    for (Live &l : live) FREE(l.pointer);
    EXPECT_EQ(memBlockCount(), 0);
    for (TreapNode *copy : copies) delete copy;
    EXPECT_TRUE(reports.asserts.empty());
    randRange = 32768;
}

// Blocks far apart in the address space (large ones come from their own
// mappings) mixed with small ones: each keeps the node-level shape, is found
// by its whole range and by its last byte, not one byte past it, and can be
// released through a pointer into its middle.
TEST_P(AllocationTreap, FarApartBlocksKeepTheShapeAndAreFound)
{
    TRACKED_MEMORY_ONLY();
    if (memBlockCount() != 0) GTEST_SKIP() << "other tracked blocks would be in the display";
    testutil::ReportCapture reports;
    randRange = GetParam();
    Displays displays;
    struct Live {
        uint8_t *pointer;
        size_t size;
        TreapNode *copy;
    };
    std::vector<Live> live;
    std::vector<TreapNode *> copies;
    TreapNode *copyRoot = NULL;
    uint32_t seed = 7;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    for (int step = 0; step < 1200; step++) {
        bool grow = live.empty() || (step < 800 ? next(3) != 0 : next(4) == 0);
        if (grow) {
            size_t size = next(4) == 0 ? 300000 + next(5000) : 1 + next(300);
            uint8_t *p = (uint8_t *)MALLOC(size);
            ASSERT_NE(p, nullptr);
            TreapNode *copy = new TreapNode(recordOf(p)->node);
            copy->left = copy->right = NULL;
            copies.push_back(copy);
            treapAddNode(&copyRoot, copy, treapDefaultCompare);
            live.push_back({p, size, copy});
        } else {
            size_t i = next((uint32_t)live.size());
            ASSERT_EQ(treapDelRec(&copyRoot, live[i].copy->key, treapDefaultCompare), live[i].copy);
            uint8_t *release = live[i].pointer + (next(2) == 0 ? live[i].size / 2 : 0);
            FREE(release);
            live[i] = live.back();
            live.pop_back();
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
    for (Live &l : live) FREE(l.pointer);
    EXPECT_EQ(memBlockCount(), 0);
    for (TreapNode *copy : copies) delete copy;
    EXPECT_TRUE(reports.asserts.empty());
    randRange = 32768;
}

// Priorities of 2, 8 and 15 bits.
INSTANTIATE_TEST_SUITE_P(Priorities, AllocationTreap, ::testing::Values(4, 256, 32768));

} // namespace
