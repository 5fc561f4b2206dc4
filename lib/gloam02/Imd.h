// The in-memory model: levels, points, polygons, connectors and BSP tree.
#ifndef GLOAM02_IMD_H
#define GLOAM02_IMD_H

#include <cstddef>
#include <cstdint>
#include "Bsp.h"

struct Vector3i {
    int16_t x, y, z;
};

// Polygon flag bits.
#define PF_TEXTURED 0x200u
#define PF_TRANSLUCENT 0x800u
#define PF_TWOSIDED 0x2000u
#define PF_TEXANIM 0x4000u
#define PF_PSX 0x8000u
#define PF_SPLIT 0x10000u

// Model type flag bits.
#define IMD_XEFFECT 0x1u
#define IMD_PROJECTILE 0x8u
#define IMD_ONEBLOCK 0x10u
#define IMD_TEXTURED 0x200u

#define MAXPOLYPOINTS 4
#define gm_IMD_MAX_POLYS 256
#define IMD_MAX_POINTS 256
#define IMD_MAX_BSP_NODES 256
#define MAX_TEXPAGES 48
// Characters of a versions 2 to 4 page name before its ".pcx" that the
// reader takes.
#define IMD_PAGE_NAME_CHARS 80

// The 16-bit fields come first, so that a polygon takes 32 bytes, not 40.
struct ImdPoly {
    uint32_t flags;
    uint16_t npnts;
    uint16_t bspLink;
    Vector3i normal;
    uint8_t *pindex;   // npnts point numbers
    uint8_t *texcoord; // npnts (u, v) pairs
};

struct ImdShape {
    uint32_t flags;
    int32_t texpage;
    int32_t oradius;
    int32_t sradius;
    int32_t radius;
    int32_t bandRadius;
    int32_t xmin, xmax, ymin, ymax, zmin, zmax;
    Vector3i ocen;
    int32_t npoints;
    int32_t npolys;
    int32_t nconnectors;
    Vector3i *points;
    ImdPoly *polys;
    Vector3i *connectors;
    int16_t tpageAux;
    int16_t tpageNum;
    ImdShape *next;
    BspNode *bsp;
    // For a tree read from a file: how many of the level's polygons it names
    // other than exactly once (twice or more, or not at all). Such a tree
    // cannot be written back without losing or doubling polygons.
    int32_t bspMisnamed;
    // The reader's one block for the point numbers and texture coordinates
    // of all the level's polygons, cornerBytes long (none when the arrays
    // were allocated one by one). Release frees the arrays that lie outside
    // it one by one, then the block once.
    uint8_t *corners;
    size_t cornerBytes;
};

struct ImdEffect {
    uint32_t flags;
    uint32_t imageHash;
    uint16_t imageNumber;
    int16_t effectParam[3];
};

struct ImdProjectile {
    uint32_t flags;
    uint8_t projectileParam[3][3];
};

// Reader (Imdload). Returns an ImdShape, an ImdEffect or an ImdProjectile
// (tell them apart by bit 0x1 of the first word), or none on failure.
void *gm_IMDLoad(const char *path, int reserved);
// The latest failure message recorded by the reader.
const char *gm_IMDLastError(void);
// How many texture coordinates the latest load lowered along growing edges
// (each read of a model lowers them once more).
int gm_IMDLoweredTexCoords(void);
// The page width and height that the latest load's TEXTURE line declared
// (the reader uses neither); 0 and 0 when the model had no such line.
void gm_IMDDeclaredPageSize(int32_t *width, int32_t *height);
// Empties the last-error record, so that a caller can tell whether a failed
// load recorded a reason.
void gm_IMDClearLastError(void);
// Checks a model file before gm_IMDLoad, without the framework's reports:
// 1 when the file opens, holds bytes and its first word (after white
// space) is IMD or ZYM, or could be; otherwise 0 with the reason in why
// (inputCheck's, or "not a model file: it starts with \"\x89PNG\"").
int gm_IMDCheckFile(const char *path, char *why, size_t whySize);

// Supplied by the program that links the library.
int gm_TranslateTexCoords(int u, int v, int16_t *page, int16_t *aux, uint8_t *outU,
                          uint8_t *outV, int texpage, uint32_t flags);

// Whether gm_IMDSave with the same header argument can write the model as a
// file that the reader reads back whole: the texture page name fits the
// texture line of that header (ZYM 2: at most 79 characters without a full
// stop or byte 255, then ".pcx"; IMD 1: one word), every
// polygon to be written with texture coordinates has at most MAXPOLYPOINTS
// corners, and every stored tree names each polygon of its level once.
// Returns 1, or 0 with one line saying why (no line end) in reason (size
// bytes, truncated to fit; may be none).
int gm_IMDCanSave(const ImdShape *model, int zymHeader, char *reason, size_t size);

// The number of polygons gm_IMDSave writes for the level: those of its tree
// when it has one, else npolys. -1 when the tree cannot be written.
int gm_IMDWrittenPolyCount(const ImdShape *level);

// Writer (Imd). Returns 1 when the whole file was written, 0 otherwise; a
// model that gm_IMDCanSave refuses is not written at all (the file is not
// touched).
int gm_IMDSave(const char *path, ImdShape *model, int zymHeader);
// Releases a model, an effect or a projectile record. Accepts none.
void gm_IMDRelease(ImdShape *shape);

#endif
