#include "Bsptree.h"

#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Bspmaths.h"
#include "Debug.h"
#include "Mem.h"
#include "Ptrlist.h"
#include "vertex.h"

int DumpNodeCount = 0;
int DumpPolyCount = 0;

// The level being built, so that split pieces (polygons outside its polys
// array) can be told from the level's own polygons, and whether the build ran
// out of memory on the way.
static ImdShape *BuildLevel = NULL;
static int BuildOutOfMemory = 0;

// ---------------------------------------------------------------------------
// Pieces and lists

static int IsPiece(const ImdShape *level, const ImdPoly *poly) {
    uintptr_t at = (uintptr_t)poly, first = (uintptr_t)level->polys;
    uintptr_t end = first + sizeof(ImdPoly) * (size_t)(level->npolys > 0 ? level->npolys : 0);
    return !(level->polys && at >= first && at < end);
}

static void ReleasePiece(ImdPoly *piece) {
    if (piece->pindex) FREE(piece->pindex);
    if (piece->texcoord) FREE(piece->texcoord);
    FREE(piece);
}

// ---------------------------------------------------------------------------
// Candidate memo

// Neither a polygon's corners nor any vertex position change during a build,
// so a candidate's plane and the side of each point against it are worked out
// once for all the nodes whose lists hold it. The entries hold the level's
// polygons by their numbers, then the pieces, found through a table of entry
// numbers by address (open addressing, at most half full); entries never
// move during a build. A piece leaves the table when it is released, since
// its address may come back for a new piece. Storage of the build serves
// ordinary levels, so that their builds neither allocate nor fill it; larger
// ones get a block sized for them. A polygon without an entry (past the
// room) is scored as without a memo, with the same result. The traces of a
// verbose or warning build show every plane as it is made, so such a build
// keeps no memo.
struct CandidateMemo {
    const ImdPoly *poly;
    int planeKnown;
    BspPlane plane;
    uint8_t sides[256]; // 1 << side per point number; 0 while unknown
};

#define MEMO_ENTRIES 1024
static CandidateMemo MemoStorage[MEMO_ENTRIES];
static int MemoSlotStorage[2 * MEMO_ENTRIES];
static CandidateMemo *Memo = MemoStorage;
static int *MemoSlots = MemoSlotStorage; // entry number, or -1 for a free slot
static int MemoEntries = MEMO_ENTRIES;   // entries
static int MemoPieceRoom = 0;            // entries for pieces in this build
static size_t MemoSlotCount = 1;         // twice the room for pieces: at most half full
static int MemoOn = 0;
static int MemoLevelEntries = 0; // entries of the level's polygons
static int MemoUsed = 0;         // entries in use, pieces included

// The list being scored, as corner numbers.
#define SCORE_CORNERS 4096
static uint8_t ScoreCorners[SCORE_CORNERS][4];

// The distinct planes scored at the node being chosen for (see ScoredBefore).
#define SCORED_SLOTS 2048
struct ScoredPlane {
    int used;
    BspPlane plane;
};
static ScoredPlane Scored[SCORED_SLOTS];
static size_t ScoredMask = 0; // slots in use for this node, less one

static size_t MemoHome(const ImdPoly *poly) {
    return (size_t)(((uint64_t)(uintptr_t)poly * 0x9E3779B97F4A7C15ull) >> 32) % MemoSlotCount;
}

static void MemoStop(void) {
    MemoOn = 0;
    if (Memo != MemoStorage) {
        FREE(Memo);
        FREE(MemoSlots);
    }
    Memo = MemoStorage;
    MemoSlots = MemoSlotStorage;
    MemoEntries = MEMO_ENTRIES;
}

// A memo with room for the level's polygons and as many pieces (or as much
// of that as there is room for).
static void MemoStart(int polys) {
    MemoStop();
    MemoOn = !VerboseMode && !WarningsMode;
    if (!MemoOn) return;
    if (polys < 0) polys = 0;
    if (2 * polys + 64 > MEMO_ENTRIES && polys < INT32_MAX / 8) {
        int entries = 2 * polys + 64;
        CandidateMemo *memo = (CandidateMemo *)MALLOC(sizeof(CandidateMemo) * (size_t)entries);
        int *slots = memo ? (int *)MALLOC(sizeof(int) * 2 * (size_t)entries) : NULL;
        if (slots) {
            Memo = memo;
            MemoSlots = slots;
            MemoEntries = entries;
        } else if (memo) {
            FREE(memo);
        }
    }
    MemoLevelEntries = polys < MemoEntries ? polys : MemoEntries;
    for (int i = 0; i < MemoLevelEntries; i++) Memo[i].poly = NULL;
    MemoUsed = MemoLevelEntries;
    // Room for twice as many pieces as polygons (and a few), so that the
    // table to clear stays small.
    MemoPieceRoom = MemoEntries - MemoLevelEntries;
    if (MemoPieceRoom > 2 * MemoLevelEntries + 64) MemoPieceRoom = 2 * MemoLevelEntries + 64;
    MemoSlotCount = 2 * (size_t)MemoPieceRoom;
    for (size_t i = 0; i < MemoSlotCount; i++) MemoSlots[i] = -1;
}

static CandidateMemo *MemoClear(CandidateMemo *entry, const ImdPoly *poly) {
    entry->poly = poly;
    entry->planeKnown = 0;
    memset(entry->sides, 0, sizeof entry->sides);
    return entry;
}

// The polygon's entry, made when missing; none without a memo or room.
static CandidateMemo *MemoEntry(const ImdPoly *poly) {
    if (!MemoOn) return NULL;
    if (!IsPiece(BuildLevel, poly)) {
        ptrdiff_t n = poly - BuildLevel->polys;
        if (n >= MemoLevelEntries) return NULL;
        CandidateMemo *entry = &Memo[n];
        return entry->poly == poly ? entry : MemoClear(entry, poly);
    }
    if (MemoSlotCount < 2) return NULL;
    size_t slots = MemoSlotCount;
    size_t i = MemoHome(poly);
    for (; MemoSlots[i] >= 0; i = (i + 1) % slots)
        if (Memo[MemoSlots[i]].poly == poly) return &Memo[MemoSlots[i]];
    if (MemoUsed == MemoLevelEntries + MemoPieceRoom) return NULL;
    MemoSlots[i] = MemoUsed;
    return MemoClear(&Memo[MemoUsed++], poly);
}

// Removes a piece from the table, moving later slots of its run back so
// that every entry stays reachable from its home slot. Its entry stays
// unused.
static void MemoForget(const ImdPoly *poly) {
    if (!MemoOn || MemoSlotCount < 2) return;
    size_t slots = MemoSlotCount;
    size_t i = MemoHome(poly);
    while (MemoSlots[i] < 0 || Memo[MemoSlots[i]].poly != poly) {
        if (MemoSlots[i] < 0) return;
        i = (i + 1) % slots;
    }
    for (size_t j = (i + 1) % slots; MemoSlots[j] >= 0; j = (j + 1) % slots) {
        size_t home = MemoHome(Memo[MemoSlots[j]].poly);
        if ((j + slots - home) % slots >= (j + slots - i) % slots) {
            MemoSlots[i] = MemoSlots[j];
            i = j;
        }
    }
    MemoSlots[i] = -1;
}

// The bits of a value, with both zeros alike.
static uint64_t BitsOf(double value) {
    uint64_t bits = 0;
    if (value != 0) memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Equal for planes that PlanesClassifyAlike takes as alike.
static size_t ScoredHash(const BspPlane *p) {
    double x = p->a == 0 ? 0.0 : p->point.x, y = p->b == 0 ? 0.0 : p->point.y;
    double z = p->c == 0 ? 0.0 : p->point.z;
    uint64_t h = BitsOf(p->a) * 0x9E3779B97F4A7C15ull;
    h = (h ^ BitsOf(p->b)) * 0xC2B2AE3D27D4EB4Full;
    h = (h ^ BitsOf(p->c)) * 0x165667B19E3779F9ull;
    h = (h ^ BitsOf(x)) * 0x9E3779B97F4A7C15ull;
    h = (h ^ BitsOf(y)) * 0xC2B2AE3D27D4EB4Full;
    h = (h ^ BitsOf(z)) * 0x165667B19E3779F9ull;
    return (size_t)(h >> 32) & ScoredMask;
}

// An empty table for a list of count polygons; false when it has no room.
static int ScoredStart(int count) {
    size_t slots = 16;
    while (slots < 2 * (size_t)count) slots *= 2;
    if (slots > SCORED_SLOTS) return 0;
    ScoredMask = slots - 1;
    for (size_t i = 0; i < slots; i++) Scored[i].used = 0;
    return 1;
}

// Whether an alike plane was scored before at this node; if not, the plane
// is added. A candidate whose plane classifies every point as an earlier
// one's does scores the same, so it cannot win (ties go to the earlier
// candidate) and need not be scored.
static int ScoredBefore(const BspPlane *plane) {
    size_t i = ScoredHash(plane);
    for (; Scored[i].used; i = (i + 1) & ScoredMask)
        if (PlanesClassifyAlike(&Scored[i].plane, plane)) return 1;
    Scored[i].used = 1;
    Scored[i].plane = *plane;
    return 0;
}

// The list as corner numbers in ScoreCorners; false when it has no room.
static int ScoreListOf(const PtrList *list) {
    if (list->count > SCORE_CORNERS) return 0;
    int n = 0;
    for (const PtrListNode *at = list->head; at; at = at->next, n++) {
        const ImdPoly *poly = (const ImdPoly *)at->item;
        const uint8_t *p = poly->pindex;
        uint8_t *q = ScoreCorners[n];
        q[0] = p[0];
        q[1] = p[1];
        q[2] = p[2];
        q[3] = poly->npnts == 3 ? p[0] : p[3];
    }
    return 1;
}

// A polygon that leaves the tree during the build: a piece is released, a
// polygon of the level stays in its array.
static void DropPoly(ImdPoly *poly) {
    if (BuildLevel && IsPiece(BuildLevel, poly)) {
        MemoForget(poly);
        ReleasePiece(poly);
    }
}

// Releases a list record, dropping the polygons it still holds.
static void DropList(PtrList *list) {
    if (!list) return;
    for (PtrListNode *n = list->head; n; n = n->next) DropPoly((ImdPoly *)n->item);
    PtrListClear(list);
    FREE(list);
}

static void FilePoly(PtrList *list, ImdPoly *poly) {
    if (!PtrListAddHead(list, poly)) {
        BspSay("PartitionTriListWithPlane: no memory to file a polygon\n");
        BuildOutOfMemory = 1;
        DropPoly(poly);
    }
}

// A build that needs more vertices than a model may hold is refused once it
// is finished; the vertex count can only grow, so the refusal is the same
// however far the build goes. Past the limit it goes on without a word, only
// to count the vertices it needs, until it has counted BSP_COUNTED_VERTICES
// (which bounds its time and memory). A verbose build is made whole, for its
// trace.
#define BSP_COUNTED_VERTICES (4 * IMD_MAX_POINTS)
static int PassedVertexLimit(void) {
    if (VerboseMode || CurrentVertexListCount <= IMD_MAX_POINTS) return 0;
    BspQuiet = 1;
    return CurrentVertexListCount > BSP_COUNTED_VERTICES;
}

static int ClassifyPoly(ImdPoly *poly, BspPlane *plane) {
    return poly->npnts == 3 ? IsTriOnPlane(poly, plane) : IsQuadOnPlane(poly, plane);
}

// ---------------------------------------------------------------------------
// Building

BspNode *NewBspNode(void) {
    BspNode *node = (BspNode *)MALLOC(sizeof(BspNode));
    if (!node) return NULL;
    memset(node, 0, sizeof(BspNode));
    node->right = NULL;
    node->left = NULL;
    node->plane = (BspPlane *)MALLOC(sizeof(BspPlane));
    PtrListCreate(&node->polysSame);
    PtrListCreate(&node->polysOppo);
    if (!node->plane || !node->polysSame || !node->polysOppo) {
        if (node->plane) FREE(node->plane);
        if (node->polysSame) FREE(node->polysSame);
        if (node->polysOppo) FREE(node->polysOppo);
        FREE(node);
        return NULL;
    }
    // A defined plane, for a node whose list offers no usable candidate.
    memset(node->plane, 0, sizeof(BspPlane));
    return node;
}

int ChooseBestPartition(PtrList *list, BspPlane *plane, ImdPoly **chosenPoly) {
    int best = 9999;
    int chosen = 0;
    BspPlane *trial = (BspPlane *)MALLOC(sizeof(BspPlane));
    if (!trial) {
        BspSay("ChooseBestPartition: no memory for a plane\n");
        BuildOutOfMemory = 1;
        return 0;
    }
    // With a memo, the list is scored as corner numbers; in a list of a few
    // polygons, scoring costs less than looking for an alike plane.
    int asCorners = MemoOn && ScoreListOf(list);
    int dedupe = asCorners && list->count >= 8 && ScoredStart(list->count);
    PtrListNode *candidate = list->head;
    for (int tried = 0; candidate && tried < 99999; tried++) {
        ImdPoly *poly = (ImdPoly *)candidate->item;
        CandidateMemo *memo = MemoEntry(poly);
        // Once a plane splits nothing, no later candidate can win; one whose
        // plane is known is not degenerate either (a degenerate polygon
        // leaves the tree on its first scan), so it would change nothing.
        if (best == 0 && memo && memo->planeKnown) {
            candidate = candidate->next;
            continue;
        }
        if (memo && memo->planeKnown) {
            *trial = memo->plane;
        } else {
            GetPlane(poly, trial);
            if (memo) {
                memo->plane = *trial;
                memo->planeKnown = 1;
            }
        }
        if (IsNearZero(trial->a) && IsNearZero(trial->b) && IsNearZero(trial->c)) {
            BspSay("Zero plane equation !!!!!!! %f,%f,%f\n", trial->a, trial->b, trial->c);
            dumppoly(poly);
            BspSay("Removing the polygon ...\n");
            PtrListRemove(list, poly);
            DropPoly(poly);
            // The removed candidate has no successor in the list: the scan ends.
            break;
        }
        // Polygons the plane splits; counting stops once it cannot win.
        int score;
        if (asCorners && memo) {
            score = best > 0 && dedupe && ScoredBefore(trial)
                        ? best
                        : CountCornersSplitByPlane(ScoreCorners, list->count, trial, best,
                                                   memo->sides);
        } else {
            score = CountPolysSplitByPlane(list, trial, best, memo ? memo->sides : NULL);
        }
        if (score < best) {
            *plane = *trial;
            best = score;
            chosen = 1;
            if (chosenPoly) *chosenPoly = poly;
        }
        candidate = candidate->next;
    }
    FREE(trial);
    return chosen;
}

void PartitionTriListWithPlane(BspNode *node, PtrList *list) {
    BSP_CHECK_BLOCK(node, sizeof(BspNode), "PartitionTriListWithPlane: invalid node\n");
    BSP_CHECK_BLOCK(list, sizeof(PtrList), "PartitionTriListWithPlane: invalid list\n");
    if (VerboseMode) BspSay("partition started - %d triangles in list %p\n", list->count, (void *)list);
    if (list->count == 0) {
        FREE(list);
        return;
    }
    if (PassedVertexLimit()) {
        DropList(list);
        return;
    }
    if (VerboseMode) BspSay("Getting best partition\n");
    // A scan that meets a degenerate polygon before scoring any candidate
    // removes it; choose again among the rest.
    ImdPoly *chosen = NULL;
    for (;;) {
        int before = list->count;
        if (ChooseBestPartition(list, node->plane, &chosen)) break;
        if (list->count == before || list->count == 0) break;
    }
    if (VerboseMode) BspSay("finished getting best partition\n");
    // The chosen candidate's point sides, for classifying the list against
    // its plane.
    uint8_t *sides = NULL;
    if (chosen) {
        CandidateMemo *memo = MemoEntry(chosen);
        if (memo && memo->planeKnown) sides = memo->sides;
    }

    PtrList *same, *oppo;
    PtrListCreate(&same);
    PtrListCreate(&oppo);
    if (!same || !oppo) {
        BspSay("PartitionTriListWithPlane: no memory for a list\n");
        BuildOutOfMemory = 1;
        if (same) FREE(same);
        if (oppo) FREE(oppo);
        DropList(list);
        return;
    }
    if (VerboseMode) {
        BspSay("\n\nPartition Plane selected :\n");
        DumpPlane(node->plane);
    }

    ImdPoly *poly;
    for (int count = 0; (poly = (ImdPoly *)PtrListFirst(list)) != NULL; count++) {
        if (VerboseMode) BspSay("Tri %d) ", count);
        // The candidate whose plane was chosen lies in it by definition: its own
        // corners cannot put it on one side, which would hand it alone to a
        // child that chooses the same plane again, without end.
        int cls = poly == chosen ? IN_PLANE
                  : sides        ? ClassifyPolyBySides(poly, node->plane, sides)
                                 : ClassifyPoly(poly, node->plane);
        if (VerboseMode) {
            switch (cls) {
            case OPPOSITE_SIDE: BspSay("poly %p is on opposite side to plane. ", (void *)poly); break;
            case IN_PLANE: BspSay("poly %p in coplanar with plane. ", (void *)poly); break;
            case SAME_SIDE: BspSay("poly %p is on same side to plane. ", (void *)poly); break;
            default: BspSay("poly %p is split by plane. ", (void *)poly); break;
            }
        }
        if (cls == SPLIT_BY_PLANE) {
            if (VerboseMode) BspSay("Splitting triangle\n");
            cls = SplitTriangleWithPlane(node->plane, poly, same, oppo);
            if (VerboseMode) BspSay("Splitting triangle result=%d\n", cls);
        }
        PtrListRemove(list, poly);
        if (cls == OPPOSITE_SIDE) {
            if (VerboseMode) BspSay("adding to opposite side list %p\n", (void *)oppo);
            FilePoly(oppo, poly);
        } else if (cls == SAME_SIDE) {
            if (VerboseMode) BspSay("adding to same side list %p\n", (void *)same);
            FilePoly(same, poly);
        } else if (cls == IN_PLANE) {
            Vector3d normal, planeNormal = {node->plane->a, node->plane->b, node->plane->c};
            double dot;
            GetTriangleNormal(poly, &normal);
            VecNormalise(&normal);
            VecDot(&dot, &planeNormal, &normal);
            if (VerboseMode) BspSay("Co-planar dotproduct %f, ", dot);
            if (dot > 0) {
                if (VerboseMode) BspSay("adding to co-planar list - same direction as plane\n");
                FilePoly(node->polysSame, poly);
            } else {
                if (VerboseMode) BspSay("adding to co-planar list - opposite direction to plane\n");
                FilePoly(node->polysOppo, poly);
            }
        } else {
            // Cut (its pieces are filed) or failed to cut: it leaves the tree.
            DropPoly(poly);
        }
        if (PassedVertexLimit()) {
            DropList(list);
            DropList(same);
            DropList(oppo);
            return;
        }
    }
    if (VerboseMode) BspSay("freeing input list\n");
    FREE(list);

    if (oppo->count > 0) {
        if (VerboseMode) BspSay("processing left list\n");
        node->left = NewBspNode();
        if (node->left) {
            PartitionTriListWithPlane(node->left, oppo);
        } else {
            BspSay("PartitionTriListWithPlane: no memory for a node\n");
            BuildOutOfMemory = 1;
            DropList(oppo);
        }
    } else {
        if (VerboseMode) BspSay("empty left list\n");
        FREE(oppo);
    }
    if (same->count > 0) {
        if (VerboseMode) BspSay("processing right list\n");
        node->right = NewBspNode();
        if (node->right) {
            PartitionTriListWithPlane(node->right, same);
        } else {
            BspSay("PartitionTriListWithPlane: no memory for a node\n");
            BuildOutOfMemory = 1;
            DropList(same);
        }
    } else {
        if (VerboseMode) BspSay("empty right list\n");
        FREE(same);
    }
    if (VerboseMode) BspSay("partition complete\n");
}

static int HasRepeatedPoint(const ImdPoly *poly) {
    for (int i = 0; i < poly->npnts; i++)
        for (int j = i + 1; j < poly->npnts; j++)
            if (poly->pindex[i] == poly->pindex[j]) return 1;
    return 0;
}

static int CountTreeNodes(const BspNode *node) {
    return node ? 1 + CountTreeNodes(node->left) + CountTreeNodes(node->right) : 0;
}

static int CountTreePolys(const BspNode *node) {
    if (!node) return 0;
    int count = node->polysSame ? node->polysSame->count : 0;
    count += node->polysOppo ? node->polysOppo->count : 0;
    return count + CountTreePolys(node->left) + CountTreePolys(node->right);
}

static const char *LastBuildFailure;
// The vertices a build past the vertex limit needed, and the level's points.
static int LastVerticesNeeded, LastModelPoints;

const char *BspBuildFailure(void) {
    return LastBuildFailure ? LastBuildFailure : "";
}

int BspBuildVerticesNeeded(int *modelPoints) {
    if (modelPoints) *modelPoints = LastModelPoints;
    return LastVerticesNeeded;
}

int BuildModelBsp(ImdShape *imd) {
    assert(imd);
    FreeBspTree(imd);
    LastVerticesNeeded = LastModelPoints = 0;

    // The vertex table takes over the points; a copy lets a failed build
    // leave the level as it was.
    int savedCount = imd->npoints;
    Vector3i *saved = NULL;
    if (savedCount > 0 && imd->points) {
        saved = (Vector3i *)MALLOC(sizeof(Vector3i) * (size_t)savedCount);
        if (!saved) {
            LastBuildFailure = "BuildModelBsp: no memory - BSP not built";
            BspSay("%s\n", LastBuildFailure);
            return 0;
        }
        memcpy(saved, imd->points, sizeof(Vector3i) * (size_t)savedCount);
    }
    BuildLevel = imd;
    BuildOutOfMemory = 0;
    BuildVertexTable(imd);
    MemoStart(imd->npolys);

    PtrList *list;
    PtrListCreate(&list);
    if (list) {
        for (int i = 0; i < imd->npolys; i++) {
            ImdPoly *poly = &imd->polys[i];
            if (poly->npnts == 3 || poly->npnts == 4) {
                if (HasRepeatedPoint(poly))
                    BspSay("Duplicate points in polygon %d - skipping it\n", i);
                else
                    FilePoly(list, poly);
            } else {
                BspSay("Bad number of points in a polygon (%d) ... skipping it\n", i);
            }
        }
        BspNode *sentinel = NewBspNode();
        if (sentinel) {
            imd->bsp = sentinel;
            sentinel->right = NewBspNode();
        }
        if (sentinel && sentinel->right) {
            PartitionTriListWithPlane(sentinel->right, list);
        } else {
            BuildOutOfMemory = 1;
            DropList(list);
        }
    } else {
        BuildOutOfMemory = 1;
    }

    MemoStop();
    BspQuiet = 0;
    const char *failure = NULL;
    if (BuildOutOfMemory)
        failure = "BuildModelBsp: out of memory - BSP not built";
    else if (CurrentVertexListCount > IMD_MAX_POINTS) {
        failure = "BuildModelBsp: needs more than 256 vertices - BSP not built";
        LastVerticesNeeded = CurrentVertexListCount;
        LastModelPoints = savedCount;
    }
    else if (CountTreePolys(imd->bsp) > gm_IMD_MAX_POLYS)
        failure = "BuildModelBsp: more than 256 polygons in the tree - BSP not built";
    else if (CountTreeNodes(imd->bsp) > IMD_MAX_BSP_NODES)
        failure = "BuildModelBsp: more than 256 BSP nodes - BSP not built";
    else if (!WriteBackVertices(imd))
        failure = "BuildModelBsp: out of memory - BSP not built";
    LastBuildFailure = failure;
    if (failure) {
        BspSay("%s\n", failure);
        FreeBspTree(imd);
        FreeVertexTable();
        if (imd->points) FREE(imd->points);
        imd->points = saved;
        imd->npoints = savedCount;
        BuildLevel = NULL;
        return 0;
    }
    // At most one point per vertex, and there are no more than 256 vertices.
    assert(imd->npoints <= IMD_MAX_POINTS);
    if (saved) FREE(saved);
    BuildLevel = NULL;
    return 1;
}

// ---------------------------------------------------------------------------
// Releasing

static void FreeTreeList(const ImdShape *level, PtrList *list) {
    if (!list) return;
    for (PtrListNode *n = list->head; n; n = n->next) {
        ImdPoly *poly = (ImdPoly *)n->item;
        if (IsPiece(level, poly)) ReleasePiece(poly);
    }
    PtrListClear(list);
    FREE(list);
}

static void FreeTreeNode(const ImdShape *level, BspNode *node) {
    if (!node) return;
    FreeTreeNode(level, node->left);
    FreeTreeNode(level, node->right);
    FreeTreeList(level, node->polysSame);
    FreeTreeList(level, node->polysOppo);
    if (node->plane) FREE(node->plane);
    FREE(node);
}

void FreeBspTree(ImdShape *level) {
    BspNode *root = level->bsp;
    if (!root) return;
    // A tree read back from a file is one block of nodes without planes or
    // lists (possibly of no nodes at all).
    if (!memPointerValid(root, sizeof(BspNode)) ||
        (!root->plane && !root->polysSame && !root->polysOppo)) {
        FREE(level->bsp);
        level->bspMisnamed = 0;
        return;
    }
    FreeTreeNode(level, root);
    level->bsp = NULL;
}

// ---------------------------------------------------------------------------
// Trace

void DumpPolyList(PtrList *list) {
    if (!list) {
        BspSay("None - null list\n");
        return;
    }
    if (!list->head) {
        BspSay("None - no nodes\n");
        return;
    }
    for (PtrListNode *n = list->head; n; n = n->next) {
        BspSay("Poly %d) @ $%p\n", DumpPolyCount, n->item);
        DumpPolyCount++;
    }
}

void DumpBspTree(BspNode *node) {
    if (!node) return;
    DumpBspTree(node->left);
    BspSay("BSP Node %d @ $%p\n", DumpNodeCount, (void *)node);
    DumpNodeCount++;
    BspSay(" Polys on same side :");
    DumpPolyList(node->polysSame);
    BspSay(" Polys on oppo side :");
    DumpPolyList(node->polysOppo);
    DumpBspTree(node->right);
}
