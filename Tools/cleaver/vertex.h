// The double-precision vertex table of a BSP build. It is filled from a
// level's 16-bit points, grows by one entry per new cut point, and is turned
// back into 16-bit points once the tree is attached to the level.
#ifndef CLEAVER_VERTEX_H
#define CLEAVER_VERTEX_H

#include <cassert>

#include "Imd.h"

// The table (none when no build is running) and its number of entries.
extern Vector3d *HDvertices;
extern int CurrentVertexListCount;

// Copies the level's points into the table, then releases the level's
// points (points none, npoints 0). Returns the level.
ImdShape *BuildVertexTable(ImdShape *imd);
// Address of entry Vertex, which must lie inside the table (else the run
// stops by assertion). Inline: the plane tests call it for every corner.
inline Vector3d *GetVertex(int Vertex) {
    assert((Vertex>=0)&&(Vertex<CurrentVertexListCount));
    return &HDvertices[Vertex];
}
// Number of an exactly equal entry, else of a new entry holding the
// position; -1 when memory ran out (the table unchanged). A full table is
// moved to one of twice its entries (at least 16), so only an entry added to
// a full table can fail.
int AddVertex(const Vector3d *position);
// Rebuilds the level's points from the table (truncating, merging equal
// points), renumbers every polygon of the level's tree and releases the
// table. Returns 1, or 0 when memory ran out (table and level unchanged).
int WriteBackVertices(ImdShape *imd);
// Releases the table without writing it back (a build that failed).
void FreeVertexTable(void);

#endif
