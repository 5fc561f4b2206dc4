#include "vertex.h"

#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Bspmaths.h"
#include "Mem.h"

Vector3d *HDvertices = NULL;
int CurrentVertexListCount = 0;

// Entries the table has room for. A full table doubles when a vertex is
// added, so that each cut point is not a copy of the whole table (nor a large
// allocation each time).
static int VertexCapacity = 0;

// The first entry of each position, found by a hash of the position: slots
// of entry numbers + 1 (0 for a free slot), at most half full. A table that
// outgrows them is searched from the start instead.
#define VERTEX_SLOTS 1024
static int VertexSlots[VERTEX_SLOTS];
static unsigned VertexSlotCount = VERTEX_SLOTS; // in use for this table
static int VertexIndexed = 0;

static unsigned PositionHome(const Vector3d *p) {
    // Equal doubles hash alike: both zeros count as one value.
    uint64_t h = 0;
    for (double c : {p->x, p->y, p->z}) {
        uint64_t bits = 0;
        if (c != 0) memcpy(&bits, &c, sizeof bits);
        h = (h ^ bits) * 0x9E3779B97F4A7C15ull;
    }
    return (unsigned)(h >> 40) % VertexSlotCount;
}

// The slot holding the first entry equal to the position, or the free slot
// where it would go.
static int *PositionSlot(const Vector3d *p) {
    unsigned i = PositionHome(p);
    for (; VertexSlots[i] != 0; i = (i + 1) % VertexSlotCount) {
        const Vector3d *v = &HDvertices[VertexSlots[i] - 1];
        if (v->x == p->x && v->y == p->y && v->z == p->z) break;
    }
    return &VertexSlots[i];
}

// Indexes entry n unless an equal entry came first; the index is dropped
// once it would be more than half full.
static void IndexVertex(int n) {
    if (!VertexIndexed) return;
    if (2 * (unsigned)(n + 1) > VertexSlotCount) {
        VertexIndexed = 0;
        return;
    }
    int *slot = PositionSlot(&HDvertices[n]);
    if (*slot == 0) *slot = n + 1;
}

ImdShape *BuildVertexTable(ImdShape *imd) {
    // At least one entry, so that a level without points still has a table.
    int entries = imd->npoints > 0 ? imd->npoints : 1;
    HDvertices = (Vector3d *)MALLOC(sizeof(Vector3d) * (size_t)entries);
    assert(HDvertices);
    VertexCapacity = entries;
    CurrentVertexListCount = imd->npoints;
    for (int i = 0; i < imd->npoints; i++) {
        const Vector3i *p = &imd->points[i];
        HDvertices[i].x = (double)p->x;
        HDvertices[i].y = (double)p->y;
        HDvertices[i].z = (double)p->z;
        if (VerboseMode) printf("Vertex %d) (%d,%d,%d,)\n", i, p->x, p->y, p->z);
    }
    // Slots for the points and as many cut points again (a few at least).
    VertexSlotCount = 64;
    while (VertexSlotCount < VERTEX_SLOTS && VertexSlotCount < 4 * (unsigned)(imd->npoints + 16))
        VertexSlotCount *= 2;
    memset(VertexSlots, 0, sizeof(int) * VertexSlotCount);
    VertexIndexed = 1;
    for (int i = 0; i < imd->npoints; i++) IndexVertex(i);
    if (imd->points) FREE(imd->points);
    imd->npoints = 0;
    return imd;
}

int AddVertex(const Vector3d *position) {
    if (VertexIndexed) {
        int found = *PositionSlot(position);
        if (found) return found - 1;
    } else {
        for (int i = 0; i < CurrentVertexListCount; i++) {
            const Vector3d *v = &HDvertices[i];
            if (v->x == position->x && v->y == position->y && v->z == position->z) return i;
        }
    }
    if (CurrentVertexListCount == VertexCapacity) {
        int capacity = CurrentVertexListCount > 8 ? 2 * CurrentVertexListCount : 16;
        Vector3d *table = (Vector3d *)MALLOC(sizeof(Vector3d) * (size_t)capacity);
        if (!table) {
            printf("No mem for vector!\n");
            return -1;
        }
        for (int i = 0; i < CurrentVertexListCount; i++) table[i] = HDvertices[i];
        if (HDvertices) FREE(HDvertices);
        HDvertices = table;
        VertexCapacity = capacity;
    }
    HDvertices[CurrentVertexListCount] = *position;
    IndexVertex(CurrentVertexListCount);
    return CurrentVertexListCount++;
}

static void RenumberList(PtrList *list, const int *map) {
    if (!list) return;
    for (PtrListNode *n = list->head; n; n = n->next) {
        ImdPoly *poly = (ImdPoly *)n->item;
        for (int i = 0; i < poly->npnts; i++)
            poly->pindex[i] = (uint8_t)map[poly->pindex[i]];
    }
}

// Left subtree, the node's two coplanar lists, right subtree.
static void RenumberTree(BspNode *node, const int *map) {
    if (!node) return;
    RenumberTree(node->left, map);
    RenumberList(node->polysSame, map);
    RenumberList(node->polysOppo, map);
    RenumberTree(node->right, map);
}

int WriteBackVertices(ImdShape *imd) {
    assert(HDvertices);
    int entries = CurrentVertexListCount > 0 ? CurrentVertexListCount : 1;
    int *map = (int *)MALLOC(sizeof(int) * (size_t)entries);
    Vector3i *points = (Vector3i *)MALLOC(sizeof(Vector3i) * (size_t)entries);
    if (!map || !points) {
        printf("WriteBackVertices: no memory for the points\n");
        if (map) FREE(map);
        if (points) FREE(points);
        return 0;
    }
    // The points written so far are found by a hash of their coordinates
    // (the first of equal points, as a search from the start would find);
    // tables past the model limit are searched in full.
    enum { SLOTS = 2 * IMD_MAX_POINTS };
    int slots[SLOTS];
    int hashed = CurrentVertexListCount <= IMD_MAX_POINTS;
    if (hashed)
        for (int k = 0; k < SLOTS; k++) slots[k] = -1;
    int npoints = 0;
    for (int i = 0; i < CurrentVertexListCount; i++) {
        // Conversion to int truncates toward zero.
        int x = (int)HDvertices[i].x, y = (int)HDvertices[i].y, z = (int)HDvertices[i].z;
        int j = 0;
        if (hashed) {
            // Hashed as stored, so that a point is found wherever the search
            // from the start would find it.
            unsigned h = (unsigned)(int16_t)x * 73856093u ^ (unsigned)(int16_t)y * 19349663u ^
                         (unsigned)(int16_t)z * 83492791u;
            int k = (int)(h % SLOTS);
            for (; slots[k] >= 0; k = (k + 1) % SLOTS) {
                const Vector3i *p = &points[slots[k]];
                if (p->x == x && p->y == y && p->z == z) break;
            }
            if (slots[k] < 0) slots[k] = npoints;
            j = slots[k];
        } else {
            while (j < npoints && !(points[j].x == x && points[j].y == y && points[j].z == z)) j++;
        }
        map[i] = j;
        if (j == npoints) {
            points[j].x = (int16_t)x;
            points[j].y = (int16_t)y;
            points[j].z = (int16_t)z;
            npoints++;
        }
    }
    RenumberTree(imd->bsp, map);
    FREE(map);
    if (imd->points) FREE(imd->points);
    if (npoints > 0) {
        imd->points = points;
    } else {
        FREE(points);
        imd->points = NULL;
    }
    imd->npoints = npoints;
    FREE(HDvertices);
    CurrentVertexListCount = 0;
    VertexCapacity = 0;
    VertexIndexed = 0;
    return 1;
}

void FreeVertexTable(void) {
    if (HDvertices) FREE(HDvertices);
    CurrentVertexListCount = 0;
    VertexCapacity = 0;
    VertexIndexed = 0;
}
