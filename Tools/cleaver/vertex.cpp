#include "vertex.h"

#include <cassert>
#include <cstdio>

#include "Bspmaths.h"
#include "Mem.h"

Vector3d *HDvertices = NULL;
int CurrentVertexListCount = 0;

ImdShape *BuildVertexTable(ImdShape *imd) {
    // At least one entry, so that a level without points still has a table.
    int entries = imd->npoints > 0 ? imd->npoints : 1;
    HDvertices = (Vector3d *)MALLOC(sizeof(Vector3d) * (size_t)entries);
    assert(HDvertices);
    CurrentVertexListCount = imd->npoints;
    for (int i = 0; i < imd->npoints; i++) {
        const Vector3i *p = &imd->points[i];
        HDvertices[i].x = (double)p->x;
        HDvertices[i].y = (double)p->y;
        HDvertices[i].z = (double)p->z;
        if (VerboseMode) printf("Vertex %d) (%d,%d,%d,)\n", i, p->x, p->y, p->z);
    }
    if (imd->points) FREE(imd->points);
    imd->npoints = 0;
    return imd;
}

int AddVertex(const Vector3d *position) {
    for (int i = 0; i < CurrentVertexListCount; i++) {
        const Vector3d *v = &HDvertices[i];
        if (v->x == position->x && v->y == position->y && v->z == position->z) return i;
    }
    Vector3d *table = (Vector3d *)MALLOC(sizeof(Vector3d) * (size_t)(CurrentVertexListCount + 1));
    if (!table) {
        printf("No mem for vector!\n");
        return -1;
    }
    for (int i = 0; i < CurrentVertexListCount; i++) table[i] = HDvertices[i];
    table[CurrentVertexListCount] = *position;
    if (HDvertices) FREE(HDvertices);
    HDvertices = table;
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
    int npoints = 0;
    for (int i = 0; i < CurrentVertexListCount; i++) {
        // Conversion to int truncates toward zero.
        int x = (int)HDvertices[i].x, y = (int)HDvertices[i].y, z = (int)HDvertices[i].z;
        int j = 0;
        while (j < npoints && !(points[j].x == x && points[j].y == y && points[j].z == z)) j++;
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
    return 1;
}

void FreeVertexTable(void) {
    if (HDvertices) FREE(HDvertices);
    CurrentVertexListCount = 0;
}
