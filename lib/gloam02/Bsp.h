// BSP tree types shared by the model library (the BSP section of the model
// file) and Cleaver's BSP build.
#ifndef GLOAM02_BSP_H
#define GLOAM02_BSP_H

#include <cstdint>

struct Vector3d {
    double x, y, z;
};

struct BspPlane {
    double a, b, c; // unit normal; all 0 for a degenerate polygon
    double d;       // a*x + b*y + c*z + d = 0 on the plane
    Vector3d point; // first corner of the polygon the plane was made from
};

struct PtrListNode {
    PtrListNode *prev;
    PtrListNode *next;
    void *item;
};

struct PtrList {
    int32_t count;
    PtrListNode *head;
    PtrListNode *tail;
    PtrListNode *cursor;
};

// Plane stored with a tree read back from a model file.
struct BspLoadedPlane {
    float a, b, c, d;
    float x, y; // unused padding to the plane area's 24 bytes
};

struct BspNode {
    BspNode *right; // in front of the plane (SAME_SIDE)
    BspNode *left;  // behind the plane (OPPOSITE_SIDE)
    BspLoadedPlane loadedPlane;
    uint16_t sameChain;
    uint16_t oppoChain;
    BspPlane *plane;
    PtrList *polysSame;
    PtrList *polysOppo;
    // Lengths of the two chains of a tree read back from a file; a chain's
    // end marker (0) is also a valid polygon number.
    uint16_t sameCount;
    uint16_t oppoCount;
};

#endif
