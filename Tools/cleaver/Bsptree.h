// The polygon BSP tree of a model level: nodes, the choice of partition
// planes, the recursive partitioning and the release of a finished tree.
#ifndef CLEAVER_BSPTREE_H
#define CLEAVER_BSPTREE_H

#include "Imd.h"

// Counters of the verbose tree dump; the caller resets them before a dump.
extern int DumpNodeCount;
extern int DumpPolyCount;

// Builds the tree of one level (the first level of a model) and hangs it on
// level->bsp through a sentinel node; the level's points are rebuilt and the
// tree's polygons renumbered. Any tree the level already had is released
// first. Returns 1, or 0 (after a message) when the result would not fit a
// model (more than 256 vertices, polygons in the tree or nodes) or memory ran
// out; the level then has no tree and its points as before.
int BuildModelBsp(ImdShape *imd);
// Why the latest BuildModelBsp failed within its limits or memory, as it
// printed it (one line, no line end); empty when it did not fail so.
const char *BspBuildFailure(void);
// When the latest BuildModelBsp failed for needing more than 256 vertices:
// how many it needed (the level's points and the distinct cut points of
// every polygon it cut; a polygon whose cut passes the limit is cut no
// further), with the level's points in *modelPoints; counting stops a little
// past 1024. 0 (and 0) otherwise.
int BspBuildVerticesNeeded(int *modelPoints);
// Releases the level's tree: nodes, planes, lists and the split pieces it
// owns (or the single block of a tree read from a file). level->bsp := none.
void FreeBspTree(ImdShape *level);

// A node with a zeroed plane record and two empty lists; none when out of
// memory.
BspNode *NewBspNode(void);
// Chooses the plane of the candidate that splits the fewest polygons of the
// list; *chosen (when given) := that candidate. Returns 1 when a plane was
// chosen, 0 when the scan met a degenerate polygon first (the plane and
// *chosen are then left as they were).
int ChooseBestPartition(PtrList *list, BspPlane *plane, ImdPoly **chosen = nullptr);
// Partitions the list by a chosen plane into the node and its subtrees;
// consumes and releases the list.
void PartitionTriListWithPlane(BspNode *node, PtrList *list);

// Verbose trace of a subtree and of one coplanar list.
void DumpBspTree(BspNode *node);
void DumpPolyList(PtrList *list);

#endif
