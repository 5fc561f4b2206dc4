// Tracked allocation against the system allocator with many live blocks,
// and node-level treap depth and lookup cost for ascending keys.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Mem.h"
#include "Treap.h"

namespace {

// A fixed pseudo-random sequence, so both allocators see the same work.
struct Sequence {
    uint32_t state = 12345;
    uint32_t next()
    {
        // The product wraps modulo 2^32. The low bits of such a generator repeat quickly, so the
        // lowest eight are dropped, leaving values from 0 to 16777215, enough to reach each index
        // and key drawn below.
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

// Keeps `live` blocks held; each iteration releases a random one and
// allocates a replacement of a random size.
template <typename Alloc, typename Release>
void churn(benchmark::State &state, Alloc alloc, Release release)
{
    size_t live = (size_t)state.range(0);
    Sequence seq;
    std::vector<void *> blocks(live);
    // Sizes run from 16 to 255 bytes. This fill and the final release lie outside the timed loop,
    // so only the replacements are measured.
    for (void *&b : blocks) b = alloc(16 + seq.next() % 240);
    for (auto _ : state) {
        // The remainder needs at least one live block; the smallest registered count is 100.
        size_t i = seq.next() % live;
        release(blocks[i]);
        blocks[i] = alloc(16 + seq.next() % 240);
        benchmark::DoNotOptimize(blocks[i]);
    }
    for (void *b : blocks) release(b);
    state.SetItemsProcessed(state.iterations());
}

void BM_TrackedChurn(benchmark::State &state)
{
    churn(state, [](size_t size) { return MALLOC(size); }, [](void *p) { FREE(p); });
}

void BM_SystemChurn(benchmark::State &state)
{
    churn(state, [](size_t size) { return malloc(size); }, [](void *p) { free(p); });
}

void BM_PointerValid(benchmark::State &state)
{
    size_t live = (size_t)state.range(0);
    Sequence seq;
    std::vector<uint8_t *> blocks(live);
    for (uint8_t *&b : blocks) b = (uint8_t *)MALLOC(64);
    for (auto _ : state) {
        uint8_t *p = blocks[seq.next() % live];
        // Asks about bytes 8 to 23 of a 64-byte block, so the address passed is never the start of
        // a block.
        benchmark::DoNotOptimize(memPointerValid(p + 8, 16));
    }
    for (uint8_t *&b : blocks) FREE(b);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_TrackedChurn)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_SystemChurn)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_PointerValid)->Arg(10000)->Arg(100000);

// An empty tree has depth 0 and a single node depth 1. The recursion goes as deep as the tree
// itself.
int depthOf(const TreapNode *node)
{
    if (!node) return 0;
    int l = depthOf(node->left), r = depthOf(node->right);
    return 1 + (l > r ? l : r);
}

// Node-level treap over keys 1..n inserted in ascending order.
struct AscendingTreap {
    // The tree links these elements by address, so the vector gets its full size up front and must
    // not grow afterwards.
    std::vector<TreapNode> nodes;
    TreapNode *root = NULL;
    explicit AscendingTreap(size_t n) : nodes(n)
    {
        for (size_t i = 0; i < n; i++) {
            nodes[i] = TreapNode{};
            // Keys start at 1, so none is a null pointer.
            nodes[i].key = (void *)(uintptr_t)(i + 1);
            // Random priorities keep the expected depth logarithmic; without them, ascending keys
            // would form a chain of n nodes.
            nodes[i].priority = (uint32_t)rand();
            nodes[i].data = &nodes[i];
            treapAddNode(&root, &nodes[i], treapDefaultCompare);
        }
    }
};

const size_t TREAP_KEYS = 1000000;

void BM_TreapInsertAscending(benchmark::State &state)
{
    int depth = 0;
    for (auto _ : state) {
        AscendingTreap treap(TREAP_KEYS);
        depth = depthOf(treap.root);
        benchmark::DoNotOptimize(treap.root);
    }
    state.counters["depth"] = depth;
    state.SetItemsProcessed(state.iterations() * (int64_t)TREAP_KEYS);
}

void BM_TreapLookupAscending(benchmark::State &state)
{
    // Static because the library may call this function several times while choosing an iteration
    // count; the million inserts then happen once.
    static AscendingTreap treap(TREAP_KEYS);
    Sequence seq;
    for (auto _ : state) {
        // Draws from 1 to 1000000, so each lookup is for a key that is present.
        uintptr_t k = 1 + seq.next() % TREAP_KEYS;
        benchmark::DoNotOptimize(treapFindRec(treap.root, (void *)k, treapDefaultCompare));
    }
    state.counters["depth"] = depthOf(treap.root);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_TreapInsertAscending)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TreapLookupAscending);

} // namespace

BENCHMARK_MAIN();
