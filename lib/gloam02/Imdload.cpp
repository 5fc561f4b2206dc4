// Model file reader: scans a model text file in place and builds the level
// chain, an effect record or a projectile record. Also rebuilds a stored BSP
// tree and derives each level's bounds and each polygon's normal.
//
// Scanning follows scanf's rules (white space skipped before every
// conversion, optional signs, optional 0x on hex numbers, numbers end at the
// first character that cannot continue them) but works on (cursor, end), so
// a whole load costs time linear in the file's size.
#include "Imd.h"

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "Debug.h"
#include "Frame.h"
#include "InputFile.h"
#include "Mem.h"
#include "Tex.h"

// Longest word, path, model name or directory the reader keeps.
#define IMD_WORD_MAX 255
// Level number recorded with every message of the reader.
#define IMD_ERROR_LEVEL 255

// Fewest bytes one item of a list can take in the file; bounds counts so
// that no count can ask for more memory than the rest of the file could
// fill. A decimal needs a digit and, after a number, a blank or its sign
// ("-1-1" is two numbers); hex flags may start with a letter right after
// the digits before them ("a 0" is a whole polygon).
#define MIN_POINT_BYTES 6    // " 0 0 0"
#define MIN_POLY_BYTES 3     // "a 0"
#define MIN_INDEX_BYTES 2    // " 0"
#define MIN_BSP_NODE_BYTES 8 // "-1-1-1-1"

// ---------------------------------------------------------------------------
// Reader state (one load at a time)

struct ImdScan {
    const char *cursor;
    const char *end;
    int wordTooLong; // the latest conversion failed on an over-long word
};

static ImdScan scan;
static char modelName[IMD_WORD_MAX + 1];
static char modelDir[IMD_WORD_MAX + 1];
static const char texDir[] = ""; // the library's texture directory; nothing sets it
static uint8_t pointMap[IMD_MAX_POINTS];
static int declaredPoints; // point count of the level being read, as in the file
static uint32_t typeFlags;
static char pageName[IMD_WORD_MAX + 1];

static int loweredCoords; // texture coordinates lowered by the latest load
// Page size the latest load's TEXTURE line declared; 0 when it had none.
static int32_t declaredPageWidth, declaredPageHeight;

static char lastError[512] = "";
static int lastErrorLevel = 0;

static void imdError(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(lastError, sizeof(lastError), format, args);
    va_end(args);
    lastErrorLevel = IMD_ERROR_LEVEL;
}

// The message of a failed scan, unless the scan already recorded that a
// word was too long.
static void imdScanError(const char *format, ...)
{
    if (scan.wordTooLong) {
        return;
    }
    va_list args;
    va_start(args, format);
    vsnprintf(lastError, sizeof(lastError), format, args);
    va_end(args);
    lastErrorLevel = IMD_ERROR_LEVEL;
}

void gm_IMDClearLastError(void)
{
    lastError[0] = 0;
}

const char *gm_IMDLastError(void)
{
    return lastError;
}

int gm_IMDLoweredTexCoords(void)
{
    return loweredCoords;
}

void gm_IMDDeclaredPageSize(int32_t *width, int32_t *height)
{
    *width = declaredPageWidth;
    *height = declaredPageHeight;
}

// ---------------------------------------------------------------------------
// Scanning

// Space, or one of '\t', '\n', '\v', '\f', '\r' (9 to 13).
static inline int isBlank(char c)
{
    unsigned u = (unsigned char)c;
    return u == ' ' || u - '\t' <= (unsigned)('\r' - '\t');
}

// The scans work on local copies of the cursor: a character read through the
// cursor could otherwise alias the cursor itself, and keep it in memory.
static inline const char *blanksFrom(const char *c, const char *end)
{
    while (c < end && isBlank(*c)) {
        c++;
    }
    return c;
}

static void skipBlanks(void)
{
    scan.cursor = blanksFrom(scan.cursor, scan.end);
}

static size_t remainingBytes(void)
{
    return (size_t)(scan.end - scan.cursor);
}

// True when only white space is left.
static int atEnd(void)
{
    skipBlanks();
    return scan.cursor >= scan.end;
}

// "%s" into a buffer of IMD_WORD_MAX + 1 bytes. A longer word is consumed
// and refused with a recorded message.
static int scanWord(char *out)
{
    scan.wordTooLong = 0;
    skipBlanks();
    const char *start = scan.cursor;
    while (scan.cursor < scan.end && !isBlank(*scan.cursor)) {
        scan.cursor++;
    }
    size_t length = (size_t)(scan.cursor - start);
    if (length == 0) {
        return FALSE;
    }
    if (length > IMD_WORD_MAX) {
        scan.wordTooLong = 1;
        imdError("(IMDLoad) word of more than %d characters", IMD_WORD_MAX);
        return FALSE;
    }
    memcpy(out, start, length);
    out[length] = 0;
    return TRUE;
}

static int hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The start of a number's conversion: white space skipped, then an
// optional sign, which is consumed whether or not digits follow.
static inline const char *scanSign(int *negative)
{
    scan.wordTooLong = 0;
    const char *c = blanksFrom(scan.cursor, scan.end);
    *negative = c < scan.end && *c == '-';
    if (c < scan.end && (*c == '+' || *c == '-')) {
        c++;
    }
    return c;
}

// "%x": optionally signed hex digits, with an optional 0x, wrapping to 32
// bits. The sign stays consumed when no digit follows it.
static int scanHex(uint32_t *out)
{
    int negative;
    const char *c = scanSign(&negative), *end = scan.end;
    if (end - c >= 3 && c[0] == '0' && (c[1] == 'x' || c[1] == 'X') && hexDigit(c[2]) >= 0) {
        c += 2;
    }
    const char *first = c;
    uint32_t value = 0;
    while (c < end) {
        int digit = hexDigit(*c);
        if (digit < 0) {
            break;
        }
        value = value * 16 + (uint32_t)digit;
        c++;
    }
    scan.cursor = c;
    if (c == first) {
        return FALSE;
    }
    *out = negative ? 0u - value : value;
    return TRUE;
}

// "%d" (and "%ld": 32-bit here too), by the same rules in base 10: nearly
// every number of a model, kept small enough to be inlined into the loops
// that read points and polygons.
static inline int scanInt(int32_t *out)
{
    int negative;
    const char *c = scanSign(&negative), *end = scan.end;
    const char *first = c;
    uint32_t value = 0;
    while (c < end) {
        uint32_t digit = (uint32_t)(unsigned char)*c - '0';
        if (digit > 9) {
            break;
        }
        value = value * 10 + digit;
        c++;
    }
    scan.cursor = c;
    if (c == first) {
        return FALSE;
    }
    *out = (int32_t)(negative ? 0u - value : value);
    return TRUE;
}

// "%s %d": the form of every directive.
static int scanDirective(char *word, int32_t *number)
{
    return scanWord(word) && scanInt(number);
}

// ---------------------------------------------------------------------------
// Bounds and normals

static int maxInt(int a, int b)
{
    return a > b ? a : b;
}

static void imdBounds(ImdShape *level)
{
    struct PointF {
        float x, y, z;
    };

    int xmin = 4096, ymin = 4096, zmin = 4096;
    int xmax = -4096, ymax = -4096, zmax = -4096;
    int bandXmin = 4096, bandZmin = 4096, bandXmax = -4096, bandZmax = -4096;
    // Extreme points: least x, greatest x, least y, greatest y, least z,
    // greatest z. The coordinates not named by a start value begin at 0.
    PointF xLow = {4096, 0, 0}, xHigh = {-4096, 0, 0};
    PointF yLow = {0, 4096, 0}, yHigh = {0, -4096, 0};
    PointF zLow = {0, 0, 4096}, zHigh = {0, 0, -4096};

    for (int i = 0; i < level->npoints; i++) {
        const Vector3i *p = &level->points[i];
        PointF f = {(float)p->x, (float)p->y, (float)p->z};
        if (p->x < xmin) xmin = p->x;
        if (p->x > xmax) xmax = p->x;
        if (p->y < ymin) ymin = p->y;
        if (p->y > ymax) ymax = p->y;
        if (p->z < zmin) zmin = p->z;
        if (p->z > zmax) zmax = p->z;
        if (p->y > 10 && p->y < 100) {
            if (p->x > bandXmax) bandXmax = p->x;
            if (p->x < bandXmin) bandXmin = p->x;
            if (p->z > bandZmax) bandZmax = p->z;
            if (p->z < bandZmin) bandZmin = p->z;
        }
        if (f.x < xLow.x) xLow = f;
        if (f.x > xHigh.x) xHigh = f;
        if (f.y < yLow.y) yLow = f;
        if (f.y > yHigh.y) yHigh = f;
        if (f.z < zLow.z) zLow = f;
        if (f.z > zHigh.z) zHigh = f;
    }

    level->xmin = xmin;
    level->xmax = xmax;
    level->ymin = ymin;
    level->ymax = ymax;
    level->zmin = zmin;
    level->zmax = zmax;

    int dx = maxInt(-xmin, xmax);
    int dy = maxInt(-ymin, ymax);
    int dz = maxInt(-zmin, zmax);
    level->radius = maxInt(dx, maxInt(dy, dz));
    level->sradius = (int32_t)sqrt((double)dx * dx + (double)dy * dy + (double)dz * dz);
    level->bandRadius = maxInt(maxInt(bandXmax, -bandXmin), maxInt(bandZmax, -bandZmin));

    // A level without points has no sphere.
    if (level->npoints == 0) {
        level->ocen.x = level->ocen.y = level->ocen.z = 0;
        level->oradius = 0;
        return;
    }

    // Ritter's bounding sphere: start from the widest pair of extreme points.
    double xSpan = ((double)xHigh.x - xLow.x) * ((double)xHigh.x - xLow.x) +
                   ((double)xHigh.y - xLow.y) * ((double)xHigh.y - xLow.y) +
                   ((double)xHigh.z - xLow.z) * ((double)xHigh.z - xLow.z);
    double ySpan = ((double)yHigh.x - yLow.x) * ((double)yHigh.x - yLow.x) +
                   ((double)yHigh.y - yLow.y) * ((double)yHigh.y - yLow.y) +
                   ((double)yHigh.z - yLow.z) * ((double)yHigh.z - yLow.z);
    double zSpan = ((double)zHigh.x - zLow.x) * ((double)zHigh.x - zLow.x) +
                   ((double)zHigh.y - zLow.y) * ((double)zHigh.y - zLow.y) +
                   ((double)zHigh.z - zLow.z) * ((double)zHigh.z - zLow.z);
    PointF low = xLow, high = xHigh;
    double span = xSpan;
    if (ySpan > span) {
        low = yLow;
        high = yHigh;
        span = ySpan;
    }
    if (zSpan > span) {
        low = zLow;
        high = zHigh;
    }
    PointF centre = {(low.x + high.x) / 2.0f, (low.y + high.y) / 2.0f, (low.z + high.z) / 2.0f};
    double rx = (double)high.x - centre.x, ry = (double)high.y - centre.y,
           rz = (double)high.z - centre.z;
    double rad2 = rx * rx + ry * ry + rz * rz;
    double rad = sqrt(rad2);

    // Grow the sphere over every point outside it.
    for (int i = 0; i < level->npoints; i++) {
        const Vector3i *p = &level->points[i];
        double ex = (double)p->x - centre.x, ey = (double)p->y - centre.y,
               ez = (double)p->z - centre.z;
        double d2 = ex * ex + ey * ey + ez * ez;
        if (d2 > rad2) {
            double d = sqrt(d2);
            rad = (rad + d) / 2.0;
            rad2 = rad * rad;
            double shift = d - rad;
            centre.x = (float)((rad * centre.x + shift * p->x) / d);
            centre.y = (float)((rad * centre.y + shift * p->y) / d);
            centre.z = (float)((rad * centre.z + shift * p->z) / d);
        }
    }
    level->ocen.x = (int16_t)centre.x;
    level->ocen.y = (int16_t)centre.y;
    level->ocen.z = (int16_t)centre.z;
    level->oradius = (int32_t)rad;
}

static int absInt(int v)
{
    return v < 0 ? -v : v;
}

// Scales a fixed-point vector to length 4096, by an approximate length.
static void imdNormalise(Vector3i *v)
{
    int ax = absInt(v->x), ay = absInt(v->y), az = absInt(v->z);
    int length;
    if (ay > ax) {
        length = ay > az ? ay + (ax >> 2) + (az >> 2) : az + (ay >> 2) + (ax >> 2);
    } else {
        length = az < ax ? ax + (ay >> 2) + (az >> 2) : az + (ay >> 2) + (ax >> 2);
    }
    if (length > 0) {
        v->x = (int16_t)((v->x * 4096) / length);
        v->y = (int16_t)((v->y * 4096) / length);
        v->z = (int16_t)((v->z * 4096) / length);
    }
}

// The normalised edges from one point of the level being read to another,
// by (from, to): each is worked out once per level, since the polygons of a
// large level share their edges many times over. An entry counts for the
// level whose stamp it carries.
struct EdgeEntry {
    Vector3i edge;
    uint16_t stamp;
};
static EdgeEntry edgeCache[IMD_MAX_POINTS * IMD_MAX_POINTS];
static uint16_t edgeStamp;

// A new level's points: every entry of the cache is out of date.
static void imdEdgesForget(void)
{
    if (++edgeStamp == 0) {
        memset(edgeCache, 0, sizeof(edgeCache));
        edgeStamp = 1;
    }
}

// points[to] - points[from], each component cut to 16 bits, normalised.
static Vector3i imdEdge(const ImdShape *level, uint8_t from, uint8_t to)
{
    EdgeEntry *entry = &edgeCache[from * IMD_MAX_POINTS + to];
    if (entry->stamp != edgeStamp) {
        const Vector3i *p = &level->points[from], *q = &level->points[to];
        Vector3i e = {(int16_t)(q->x - p->x), (int16_t)(q->y - p->y), (int16_t)(q->z - p->z)};
        imdNormalise(&e);
        entry->edge = e;
        entry->stamp = edgeStamp;
    }
    return entry->edge;
}

// Fixed-point unit normal of corners 0, 1 and the last corner.
static void imdPolyNormal(const ImdShape *level, ImdPoly *poly)
{
    uint8_t i0 = poly->pindex[0];
    Vector3i a = imdEdge(level, i0, poly->pindex[poly->npnts - 1]);
    Vector3i b = imdEdge(level, i0, poly->pindex[1]);
    Vector3i n;
    n.x = (int16_t)((a.y * b.z - b.y * a.z) >> 12);
    n.y = (int16_t)((a.z * b.x - b.z * a.x) >> 12);
    n.z = (int16_t)((a.x * b.y - a.y * b.x) >> 12);
    imdNormalise(&n);
    poly->normal = n;
}

// ---------------------------------------------------------------------------
// BSP section

// The plane of a polygon as the BSP build computes it, from the level's
// points: normal (p0 - p1) x (p0 - p2) made unit length, offset through p0.
// A polygon with fewer than three corners leaves the plane zero.
static void imdLoadedPlane(const ImdShape *level, const ImdPoly *poly, BspLoadedPlane *plane)
{
    if (poly->npnts < 3) {
        return;
    }
    const Vector3i *q0 = &level->points[poly->pindex[0]];
    const Vector3i *q1 = &level->points[poly->pindex[1]];
    const Vector3i *q2 = &level->points[poly->pindex[2]];
    double p0x = q0->x, p0y = q0->y, p0z = q0->z;
    double ax = p0x - q1->x, ay = p0y - q1->y, az = p0z - q1->z;
    double bx = p0x - q2->x, by = p0y - q2->y, bz = p0z - q2->z;
    double nx = ay * bz - az * by;
    double ny = az * bx - ax * bz;
    double nz = ax * by - ay * bx;
    if (nx != 0.0 || ny != 0.0 || nz != 0.0) {
        double len = sqrt(nz * nz + ny * ny + nx * nx);
        nx /= len;
        ny /= len;
        nz /= len;
    }
    double d = -(p0x * nx + (p0y * ny + p0z * nz));
    plane->a = (float)nx;
    plane->b = (float)ny;
    plane->c = (float)nz;
    plane->d = (float)d;
}

// A child's node number: -1 or a node of the block.
static int bspChild(int32_t number, int count, BspNode *nodes, BspNode **child)
{
    if (number < -1 || number >= count) {
        imdError("(_load_bsp) - bad node number");
        return FALSE;
    }
    *child = number == -1 ? NULL : &nodes[number];
    return TRUE;
}

// One polygon list of a node, ended by -1, chained through bspLink.
static int bspChain(ImdShape *level, uint16_t *head, uint16_t *count, int32_t *first)
{
    *first = -1;
    for (;;) {
        int32_t number;
        if (!scanInt(&number)) {
            imdScanError("(_load_bsp) - needed a polygon number");
            return FALSE;
        }
        if (number == -1) {
            return TRUE;
        }
        if (number < 0 || number >= level->npolys) {
            imdError("(_load_bsp) - bad polygon number");
            return FALSE;
        }
        if (*first == -1) {
            *first = number;
        }
        ImdPoly *poly = &level->polys[number];
        if (poly->bspLink != 0xFFFF) {
            imdError("(_load_bsp) - Polygon is mentioned more than once in the BSP");
            level->bspMisnamed++;
        }
        poly->bspLink = *head;
        *head = (uint16_t)number;
        (*count)++;
    }
}

static int _load_bsp(ImdShape *level, BspNode *nodes, int count)
{
    for (int i = 0; i < count; i++) {
        BspNode *node = &nodes[i];
        int32_t number;
        if (!scanInt(&number)) {
            imdScanError("(_load_bsp) - needed a left node!");
            return FALSE;
        }
        if (!bspChild(number, count, nodes, &node->left)) {
            return FALSE;
        }
        int32_t first;
        if (!bspChain(level, &node->sameChain, &node->sameCount, &first)) {
            return FALSE;
        }
        if (first != -1) {
            imdLoadedPlane(level, &level->polys[first], &node->loadedPlane);
        }
        if (!bspChain(level, &node->oppoChain, &node->oppoCount, &first)) {
            return FALSE;
        }
        if (!scanInt(&number)) {
            imdScanError("(_load_bsp) - needed a right node!");
            return FALSE;
        }
        if (!bspChild(number, count, nodes, &node->right)) {
            return FALSE;
        }
    }
    return TRUE;
}

// Reads a BSP section of the level's polygons; its root, or none.
static BspNode *_imd_load_bsp(ImdShape *level, int32_t count)
{
    if (level->npolys > 65534) {
        imdError("(_imd_load_bsp) Too many polygons in IMD for BSP to handle");
    }
    // The count is a 16-bit value: 65537 and -65535 both mean one node.
    int nodeCount = (uint16_t)count;
    if (nodeCount == 0) {
        imdError("(_imd_load_bsp) - no nodes");
        return NULL;
    }
    if ((size_t)nodeCount > remainingBytes() / MIN_BSP_NODE_BYTES) {
        imdError("(_imd_load_bsp) - bad node count %d", count);
        return NULL;
    }
    BspNode *nodes = (BspNode *)MALLOC((size_t)nodeCount * sizeof(BspNode));
    if (nodes == NULL) {
        imdError("(_imd_load_bsp) memory alloc fail");
        return NULL;
    }
    memset(nodes, 0, (size_t)nodeCount * sizeof(BspNode));
    level->bspMisnamed = 0;
    if (!_load_bsp(level, nodes, nodeCount)) {
        FREE(nodes);
        level->bspMisnamed = 0;
        return NULL;
    }
    for (int i = 0; i < level->npolys; i++) {
        if (level->polys[i].bspLink == 0xFFFF) {
            level->bspMisnamed++; // named nowhere
        }
    }
    return nodes;
}

// ---------------------------------------------------------------------------
// Levels

// Reads "%ld %ld %ld" into a point, each component cut to 16 bits; the
// values as read are returned too.
static int scanPoint(int32_t value[3])
{
    return scanInt(&value[0]) && scanInt(&value[1]) && scanInt(&value[2]);
}

static int _load_points(ImdShape *level)
{
    int count = level->npoints;
    if (count > 0) {
        level->points = (Vector3i *)MALLOC((size_t)count * sizeof(Vector3i));
        if (level->points == NULL) {
            imdError("(_load_points) memory alloc fail");
            return FALSE;
        }
    }
    int stored = 0;
    for (int j = 0; j < count; j++) {
        int32_t value[3];
        if (!scanPoint(value)) {
            imdScanError("(_load_points) file corrupt -K");
            return FALSE;
        }
        int k;
        for (k = 0; k < stored; k++) {
            const Vector3i *p = &level->points[k];
            if (p->x == value[0] && p->y == value[1] && p->z == value[2]) {
                break;
            }
        }
        if (k == stored) {
            level->points[stored].x = (int16_t)value[0];
            level->points[stored].y = (int16_t)value[1];
            level->points[stored].z = (int16_t)value[2];
            stored++;
        }
        pointMap[j] = (uint8_t)k;
    }
    for (int j = count; j < IMD_MAX_POINTS; j++) {
        pointMap[j] = 255;
    }
    level->npoints = stored;
    imdBounds(level);
    return TRUE;
}

// Texture coordinates of polygon i: read, lowered along growing edges and
// handed to the host's translation hook.
static int imdLoadTexCoords(ImdShape *level, ImdPoly *poly, int i)
{
    if (poly->npnts > MAXPOLYPOINTS) {
        imdError("(_load_polys) [poly %d] too many points (%d) for a textured polygon", i,
                 poly->npnts);
        return FALSE;
    }
    uint32_t u[MAXPOLYPOINTS], v[MAXPOLYPOINTS];
    int n = poly->npnts;
    for (int j = 0; j < n; j++) {
        int32_t readU, readV;
        if (!scanInt(&readU) || !scanInt(&readV)) {
            imdScanError("(_load_polys) [poly %d] error reading tex outline", i);
            printf("IMD name=%s poly %d  point %d\n", modelName, i, j);
            return FALSE;
        }
        u[j] = (uint32_t)readU > 255 ? 255 : (uint32_t)readU;
        v[j] = (uint32_t)readV > 255 ? 255 : (uint32_t)readV;
        // An edge along which a coordinate grows ends one texel lower.
        if (j > 0) {
            if (u[j - 1] < u[j]) u[j]--, loweredCoords++;
            if (v[j - 1] < v[j]) v[j]--, loweredCoords++;
        }
    }
    if (n > 0) {
        if (u[n - 1] < u[0]) u[0]--, loweredCoords++;
        if (v[n - 1] < v[0]) v[0]--, loweredCoords++;
    }
    int16_t firstPage = 0;
    for (int j = 0; j < n; j++) {
        int16_t page = 0, aux = 0;
        uint8_t outU = 0, outV = 0;
        if (gm_TranslateTexCoords((int)u[j], (int)v[j], &page, &aux, &outU, &outV,
                                  level->texpage, poly->flags)) {
            poly->texcoord[2 * j] = outU;
            poly->texcoord[2 * j + 1] = outV;
            level->tpageNum = page;
            level->tpageAux = aux;
            if (firstPage == 0) {
                firstPage = page;
            } else if (page != firstPage) {
                printf("WARNING: Polygon tpage mismatch ...\n");
            }
        } else {
            printf("ERROR translating texture coords (%d,%d)\n", (int)u[j], (int)v[j]);
        }
    }
    return TRUE;
}

// Room for bytes more corner bytes in the corner block of a level of count
// polygons, of which the first polys polygons use the first used bytes. A
// move to a larger block takes their arrays along. FALSE when there is no
// memory (the old block and the arrays in it stay as they were).
static int imdCornerRoom(ImdShape *level, int count, int polys, size_t used, size_t bytes)
{
    if (used + bytes <= level->cornerBytes) {
        return TRUE;
    }
    // Enough for triangles to begin with, half as much again at each move.
    size_t capacity = level->cornerBytes + level->cornerBytes / 2;
    if (capacity < 9 * (size_t)count) capacity = 9 * (size_t)count;
    if (capacity < used + bytes) capacity = used + bytes;
    uint8_t *block = (uint8_t *)MALLOC(capacity);
    if (block == NULL) {
        return FALSE;
    }
    uint8_t *old = level->corners;
    if (old != NULL) {
        memcpy(block, old, used);
        for (int i = 0; i < polys; i++) {
            ImdPoly *poly = &level->polys[i];
            if (poly->pindex != NULL) { // none for a polygon of no corners
                poly->pindex = block + (poly->pindex - old);
                poly->texcoord = block + (poly->texcoord - old);
            }
        }
        FREE(old);
    }
    level->corners = block;
    level->cornerBytes = capacity;
    return TRUE;
}

static int _load_polys(ImdShape *level)
{
    int count = level->npolys;
    if (count > 0) {
        level->polys = (ImdPoly *)MALLOC((size_t)count * sizeof(ImdPoly));
        if (level->polys == NULL) {
            imdError("(_load_polys) memory alloc fail");
            return FALSE;
        }
    }
    // The level counts the polygons begun so far, each zeroed as it is
    // begun, so that a level failing half-way is released safely.
    level->npolys = 0;
    imdEdgesForget();
    // Each polygon's point numbers, then its texture coordinates, follow the
    // previous polygon's in the level's corner block: one allocation for the
    // level instead of two for every polygon.
    size_t cornersUsed = 0;
    for (int i = 0; i < count; i++) {
        ImdPoly *poly = &level->polys[i];
        memset(poly, 0, sizeof(ImdPoly));
        level->npolys = i + 1;
        uint32_t flags;
        int32_t npnts;
        if (!scanHex(&flags) || !scanInt(&npnts)) {
            imdScanError("(_load_polys) [poly %d] error loading flags and npoints", i);
            return FALSE;
        }
        if (npnts < 0 || npnts > 0xFFFF ||
            (size_t)npnts > remainingBytes() / MIN_INDEX_BYTES) {
            imdError("(_load_polys) [poly %d] bad number of points %d", i, npnts);
            return FALSE;
        }
        poly->flags = flags;
        poly->npnts = (uint16_t)npnts;
        if (npnts > 0) {
            if (!imdCornerRoom(level, count, i, cornersUsed, 3 * (size_t)npnts)) {
                imdError("(_load_polys) [poly %d] memory alloc fail (vertex struct)", i);
                return FALSE;
            }
            poly->pindex = level->corners + cornersUsed;
            poly->texcoord = poly->pindex + npnts;
            cornersUsed += 3 * (size_t)npnts;
            // Coordinates not written below (no texture, or a failed
            // translation) read as 0.
            memset(poly->texcoord, 0, 2 * (size_t)npnts);
        }
        for (int j = 0; j < npnts; j++) {
            int32_t number;
            if (!scanInt(&number)) {
                printf("failed poly %d. point %d [%s]\n", i, j, modelName);
                imdScanError("(_load_polys) [poly %d] error reading poly indices", i);
                return FALSE;
            }
            if (number < 0 || number >= declaredPoints) {
                imdError("(_load_polys) [poly %d] point number %d out of range", i, number);
                return FALSE;
            }
            poly->pindex[j] = pointMap[number];
        }
        if (npnts >= 3) {
            imdPolyNormal(level, poly);
        }
        if (poly->flags & PF_TEXANIM) {
            int32_t anim[4];
            if (!scanInt(&anim[0]) || !scanInt(&anim[1]) || !scanInt(&anim[2]) ||
                !scanInt(&anim[3])) {
                imdScanError("(_load_polys) [poly %d] error reading texanim data", i);
                return FALSE;
            }
            poly->flags &= ~PF_TEXANIM;
        }
        poly->bspLink = 0xFFFF;
        if (poly->flags & (PF_TEXTURED | PF_PSX)) {
            if (!imdLoadTexCoords(level, poly, i)) {
                return FALSE;
            }
        }
    }
    return TRUE;
}

static int _load_connectors(ImdShape *level, int32_t count)
{
    // A second section replaces the first.
    if (level->connectors != NULL) {
        FREE(level->connectors);
    }
    level->nconnectors = 0;
    if (count < 0 || (size_t)count > remainingBytes() / MIN_POINT_BYTES) {
        imdError("(_load_connectors) bad connector count %d", count);
        return FALSE;
    }
    level->nconnectors = count;
    if (count == 0) {
        return TRUE;
    }
    level->connectors = (Vector3i *)MALLOC((size_t)count * sizeof(Vector3i));
    if (level->connectors == NULL) {
        imdError("(_load_connectors) gm_HeapAlloc fail");
        return FALSE;
    }
    for (int i = 0; i < count; i++) {
        int32_t value[3];
        if (!scanPoint(value)) {
            imdScanError("(_load_connectors) file corrupt -M");
            return FALSE;
        }
        level->connectors[i].x = (int16_t)value[0];
        level->connectors[i].y = (int16_t)value[1];
        level->connectors[i].z = (int16_t)value[2];
    }
    return TRUE;
}

// A level up to its polygons: none when no level is allowed or it fails (a
// failed level is released).
static ImdShape *_load_level(int allowed, int texpage)
{
    if (allowed == 0) {
        return NULL;
    }
    ImdShape *level = (ImdShape *)MALLOC(sizeof(ImdShape));
    if (level == NULL) {
        return NULL;
    }
    memset(level, 0, sizeof(ImdShape));
    level->flags = typeFlags;
    level->texpage = texpage;

    char word[IMD_WORD_MAX + 1];
    int32_t count;
    if (!scanDirective(word, &count)) {
        imdScanError("(_load_level) file corrupt");
        gm_IMDRelease(level);
        return NULL;
    }
    if (strcmp(word, "POINTS") != 0) {
        imdError("(_load_level) expecting 'POINTS' directive");
        gm_IMDRelease(level);
        return NULL;
    }
    if (count > IMD_MAX_POINTS) {
        imdError("(_load_level) Too many points in IMD");
        gm_IMDRelease(level);
        return NULL;
    }
    if (count < 0 || (size_t)count > remainingBytes() / MIN_POINT_BYTES) {
        imdError("(_load_level) bad point count %d", count);
        gm_IMDRelease(level);
        return NULL;
    }
    level->npoints = count;
    declaredPoints = count;
    if (!_load_points(level)) {
        gm_IMDRelease(level);
        return NULL;
    }

    if (!scanDirective(word, &count)) {
        imdScanError("(_load_level) file corrupt");
        gm_IMDRelease(level);
        return NULL;
    }
    if (strcmp(word, "POLYGONS") != 0) {
        imdError("(_load_level) expecting 'POLYGONS' directive");
        gm_IMDRelease(level);
        return NULL;
    }
    if (count < 0 || (size_t)count > remainingBytes() / MIN_POLY_BYTES) {
        imdError("(_load_level) bad polygon count %d", count);
        gm_IMDRelease(level);
        return NULL;
    }
    level->npolys = count;
    if (!_load_polys(level)) {
        gm_IMDRelease(level);
        return NULL;
    }
    return level;
}

// A level whose trailing directives are being read, with the number of
// levels it was allowed.
struct LevelFrame {
    ImdShape *level;
    int allowed;
};

struct LevelStack {
    LevelFrame *frames;
    int count;
    int capacity;
};

static int levelPush(LevelStack *stack, ImdShape *level, int allowed)
{
    if (stack->count == stack->capacity) {
        int capacity = stack->capacity == 0 ? 16 : stack->capacity * 2;
        LevelFrame *frames = (LevelFrame *)MALLOC((size_t)capacity * sizeof(LevelFrame));
        if (frames == NULL) {
            imdError("(_load_level) memory alloc fail");
            return FALSE;
        }
        if (stack->count > 0) {
            memcpy(frames, stack->frames, (size_t)stack->count * sizeof(LevelFrame));
        }
        if (stack->frames != NULL) {
            FREE(stack->frames);
        }
        stack->frames = frames;
        stack->capacity = capacity;
    }
    stack->frames[stack->count].level = level;
    stack->frames[stack->count].allowed = allowed;
    stack->count++;
    return TRUE;
}

// What one trailing directive did to the level it belongs to.
// TRAIL_REFUSED fails the whole load.
enum TrailResult { TRAIL_GO_ON, TRAIL_NEXT_LEVEL, TRAIL_DONE, TRAIL_FAILED, TRAIL_REFUSED };

static TrailResult imdTrailing(ImdShape *level, int allowed, int texpage)
{
    char word[IMD_WORD_MAX + 1];
    int32_t number;
    if (atEnd()) {
        return TRAIL_DONE;
    }
    if (!scanDirective(word, &number)) {
        // An over-long word is refused here as everywhere: the load fails.
        return scan.wordTooLong ? TRAIL_REFUSED : TRAIL_DONE;
    }
    if (strcmp(word, "LEVEL") == 0) {
        // The next level replaces any chain an earlier LEVEL gave.
        gm_IMDRelease(level->next);
        level->next = _load_level(allowed - 1, texpage);
        return level->next != NULL ? TRAIL_NEXT_LEVEL : TRAIL_GO_ON;
    }
    if (strcmp(word, "BSP") == 0) {
        if (level->bsp != NULL) {
            FREE(level->bsp);
        }
        level->bsp = _imd_load_bsp(level, number);
        return TRAIL_GO_ON;
    }
    if (strcmp(word, "CONNECTORS") == 0) {
        return _load_connectors(level, number) ? TRAIL_GO_ON : TRAIL_FAILED;
    }
    imdError("(_load_level) unexpected directive %s %d", word, number);
    return TRAIL_DONE;
}

// The first level and every level its trailing LEVEL directives bring in.
// Each level reads its following level completely, trailing directives
// included, before it reads on; the levels waiting for their following
// level are kept on a stack rather than in nested calls, so a file of many
// levels cannot exhaust the call stack.
static ImdShape *_load_levels(int allowed, int texpage)
{
    ImdShape *first = _load_level(allowed, texpage);
    if (first == NULL) {
        return NULL;
    }
    LevelStack stack = {NULL, 0, 0};
    if (!levelPush(&stack, first, allowed)) {
        gm_IMDRelease(first);
        return NULL;
    }
    while (stack.count > 0) {
        LevelFrame *top = &stack.frames[stack.count - 1];
        ImdShape *level = top->level;
        int levelAllowed = top->allowed;
        TrailResult result = imdTrailing(level, levelAllowed, texpage);
        if (result == TRAIL_GO_ON) {
            continue;
        }
        if (result == TRAIL_REFUSED) {
            gm_IMDRelease(first); // every level read so far hangs on the first
            first = NULL;
            break;
        }
        if (result == TRAIL_NEXT_LEVEL) {
            if (!levelPush(&stack, level->next, levelAllowed - 1)) {
                gm_IMDRelease(first);
                first = NULL;
                break;
            }
            continue;
        }
        stack.count--;
        if (result == TRAIL_FAILED) {
            // The level fails together with the levels it brought in; the
            // level before it reads on.
            if (stack.count > 0) {
                stack.frames[stack.count - 1].level->next = NULL;
            } else {
                first = NULL;
            }
            gm_IMDRelease(level);
        }
    }
    if (stack.frames != NULL) {
        FREE(stack.frames);
    }
    return first;
}

// ---------------------------------------------------------------------------
// Effects and projectiles

static void *imdLoadEffect(void)
{
    ImdEffect *effect = (ImdEffect *)MALLOC(sizeof(ImdEffect));
    if (effect == NULL) {
        return NULL;
    }
    char word[IMD_WORD_MAX + 1];
    if (!scanWord(word)) {
        imdScanError("(IMDLoad) PSX Effect error ( Image File Name )");
        FREE(effect);
        return NULL;
    }
    uint32_t flags;
    int32_t param[3];
    if (!scanHex(&flags) || !scanWord(word) || !scanInt(&param[0]) || !scanInt(&param[1]) ||
        !scanInt(&param[2])) {
        imdScanError("(IMDLoad) PSX Effect error");
        FREE(effect);
        return NULL;
    }
    if (!(flags & IMD_XEFFECT)) {
        imdError("(IMDLoad) Effect: XEFFECT is not set");
        FREE(effect);
        return NULL;
    }
    effect->flags = flags;
    effect->imageHash = frameHashString(word);
    effect->imageNumber = 1;
    for (int i = 0; i < 3; i++) {
        effect->effectParam[i] = (int16_t)param[i];
    }
    return effect;
}

static void *imdLoadProjectile(void)
{
    ImdProjectile *projectile = (ImdProjectile *)MALLOC(sizeof(ImdProjectile));
    if (projectile == NULL) {
        return NULL;
    }
    uint32_t flags;
    int32_t param[9];
    int ok = scanHex(&flags);
    for (int i = 0; i < 9 && ok; i++) {
        ok = scanInt(&param[i]);
    }
    if (!ok) {
        imdScanError("(IMDLoad) PSX Projectile error.");
        FREE(projectile);
        return NULL;
    }
    projectile->flags = flags | IMD_XEFFECT | IMD_PROJECTILE;
    for (int i = 0; i < 9; i++) {
        projectile->projectileParam[i / 3][i % 3] = (uint8_t)param[i];
    }
    return projectile;
}

// ---------------------------------------------------------------------------
// Texture line

// Page name of a versions 2 to 4 TEXTURE line, taken character by character
// after the page type: one character skipped, then up to 80 characters
// ending before a full stop (consumed), a byte 255 (consumed) or the end.
static void scanPageName(void)
{
    if (scan.cursor < scan.end) {
        scan.cursor++;
    }
    int length = 0;
    while (length < IMD_PAGE_NAME_CHARS && scan.cursor < scan.end) {
        char c = *scan.cursor++;
        if (c == '.' || (unsigned char)c == 255) {
            break;
        }
        pageName[length++] = c;
    }
    pageName[length] = 0;
}

// Whether the page name fits the registry's name field; records why not.
static int pageNameFits(void)
{
    if (strlen(pageName) < TEXPAGE_NAME_SIZE) {
        return TRUE;
    }
    imdError("(IMDLoad) texture page name %s longer than %d characters", pageName,
             TEXPAGE_NAME_SIZE - 1);
    return FALSE;
}

// The texture line; sets named when the model names a page to register.
static int imdLoadTextureLine(int version, int32_t *pageType, int *named)
{
    char word[IMD_WORD_MAX + 1];
    char other[IMD_WORD_MAX + 1];
    int32_t width, height;
    if (version == 1) {
        if (!scanWord(word) || !scanInt(pageType) || !scanWord(pageName) || !scanInt(&width) ||
            !scanInt(&height)) {
            imdScanError("(IMDLoad) file corrupt -C");
            return FALSE;
        }
        if (strcmp(word, "TEXTURE") != 0) {
            imdError("(IMDLoad) expecting 'TEXTURE' directive");
            return FALSE;
        }
        if (!pageNameFits()) {
            return FALSE;
        }
        declaredPageWidth = width;
        declaredPageHeight = height;
        *named = TRUE;
        return TRUE;
    }
    if (!scanWord(word) || !scanInt(pageType)) {
        imdScanError("(IMDLoad) file corrupt -D");
        return FALSE;
    }
    if (strcmp(word, "TEXTURE") == 0) {
        scanPageName();
        if (!scanWord(other)) {
            imdScanError("(IMDLoad) file corrupt -E");
            return FALSE;
        }
        if (strcmp(other, "pcx") != 0) {
            imdError("(IMDLoad) file corrupt -F");
            return FALSE;
        }
        strcat(pageName, ".pcx");
        if (!scanInt(&width) || !scanInt(&height)) {
            imdScanError("(IMDLoad) file corrupt -G");
            return FALSE;
        }
        // 80 characters and ".pcx" do not fit the registry's name field.
        if (!pageNameFits()) {
            return FALSE;
        }
        declaredPageWidth = width;
        declaredPageHeight = height;
        *named = TRUE;
        return TRUE;
    }
    if (strcmp(word, "NOTEXTURE") == 0) {
        if (!scanWord(other) || !scanInt(&width) || !scanInt(&height)) {
            imdScanError("(IMDLoad) file corrupt -H");
            return FALSE;
        }
        return TRUE;
    }
    imdError("(IMDLoad) expecting 'TEXTURE' directive");
    return FALSE;
}

// ---------------------------------------------------------------------------
// Whole file

static void *imdParse(void)
{
    char word[IMD_WORD_MAX + 1];
    int32_t version;
    if (!scanDirective(word, &version)) {
        imdScanError("(IMDLoad) file corrupt -A");
        return NULL;
    }
    if (strcmp(word, "IMD") != 0 && strcmp(word, "ZYM") != 0) {
        imdError("(IMDLoad) not an IMD file!");
        return NULL;
    }
    if (version == 9) {
        return imdLoadEffect();
    }
    if (version == 10) {
        return imdLoadProjectile();
    }
    if (version < 1 || version > 4) {
        imdError("(IMDLoad) file version not supported");
        return NULL;
    }

    if (!scanWord(word) || !scanHex(&typeFlags)) {
        imdScanError("(IMDLoad) file corrupt -B");
        return NULL;
    }
    // Those two bits would make the release treat the model as one block.
    if (typeFlags & (IMD_XEFFECT | IMD_ONEBLOCK)) {
        imdError("(IMDLoad) type flags %x not allowed in a model file", typeFlags);
        return NULL;
    }
    int texpage = -1;
    int named = FALSE;
    int32_t pageType = 0;
    declaredPageWidth = declaredPageHeight = 0;
    if (typeFlags & IMD_TEXTURED) {
        if (!imdLoadTextureLine(version, &pageType, &named)) {
            return NULL;
        }
    }

    int32_t levels;
    if (!scanDirective(word, &levels)) {
        imdScanError("(IMDLoad) file corrupt -I");
        return NULL;
    }
    if (strcmp(word, "LEVELS") != 0) {
        imdError("(IMDLoad) expecting 'LEVELS' directive");
        return NULL;
    }
    if (levels < 0) {
        imdError("(IMDLoad) bad level count %d", levels);
        return NULL;
    }
    int32_t number;
    if (!scanDirective(word, &number)) {
        imdScanError("(_load_level) file corrupt -J");
        return NULL;
    }
    if (strcmp(word, "LEVEL") != 0) {
        imdError("(_load_level) expecting 'LEVEL' directive");
        return NULL;
    }

    ImdShape *model = _load_levels(levels, -1);
    if (model == NULL || !(typeFlags & IMD_TEXTURED)) {
        return model;
    }
    if (named) {
        texpage = gm_TexLoadNew(modelDir, pageName, pageType, 0, 0);
        if (texpage < 0) {
            texpage = gm_TexLoadNew(texDir, pageName, pageType, 0, 0);
        }
        if (texpage < 0) {
            imdError("(IMDLoad) could not load/alloc tex page %s or %s/%s", modelDir, texDir,
                     pageName);
            gm_IMDRelease(model);
            return NULL;
        }
    }
    for (ImdShape *level = model; level != NULL; level = level->next) {
        level->texpage = texpage;
    }
    return model;
}

void *gm_IMDLoad(const char *path, int reserved)
{
    (void)reserved;
    if (path == NULL) {
        imdError("(gm_IMDLoad) no file name");
        return NULL;
    }
    loweredCoords = 0;
    size_t length = strlen(path);
    if (length > IMD_WORD_MAX) {
        imdError("(gm_IMDLoad) file name longer than %d characters", IMD_WORD_MAX);
        return NULL;
    }
    size_t dirLength = 0;
    for (size_t i = 0; i < length; i++) {
        char c = path[i];
        modelName[i] = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
        if (c == '\\') {
            dirLength = i + 1;
        }
    }
    modelName[length] = 0;
    memcpy(modelDir, path, dirLength);
    modelDir[dirLength] = 0;

    char *buffer = NULL;
    uint32_t size = 0;
    if (!frameLoadFile(path, &buffer, &size)) {
        imdError("(gm_IMDLoad) unable to load file");
        return NULL;
    }
    if (size >= 4 && memcmp(buffer, "BZYM", 4) == 0) {
        FREE(buffer);
        return NULL;
    }
    // The text ends at the file's end or at a zero byte, as a C string would.
    const char *zero = (const char *)memchr(buffer, 0, size);
    scan.cursor = buffer;
    scan.end = zero != NULL ? zero : buffer + size;
    scan.wordTooLong = 0;

    void *result = imdParse();
    FREE(buffer);
    scan.cursor = scan.end = NULL;
    return result;
}

int gm_IMDCheckFile(const char *path, char *why, size_t whySize)
{
    InputHead head;
    if (!inputCheck(path, "a model", &head, why, whySize)) {
        return FALSE;
    }
    const char *text = (const char *)head.bytes;
    if (head.length >= 4 && memcmp(text, "BZYM", 4) == 0) {
        return TRUE; // the load's own refusal
    }
    // The text ends at a zero byte, as the load reads it; the head holds it
    // all when the file (or its text) ends within it.
    const char *zero = (const char *)memchr(text, 0, head.length);
    const char *end = zero != NULL ? zero : text + head.length;
    int whole = zero != NULL || head.length < INPUT_HEAD_SIZE;
    const char *word = blanksFrom(text, end), *after = word;
    while (after < end && !isBlank(*after)) {
        after++;
    }
    size_t length = (size_t)(after - word);
    int ended = after < end || whole;
    int model;
    if (ended) {
        model = length == 3 && (memcmp(word, "IMD", 3) == 0 || memcmp(word, "ZYM", 3) == 0);
    } else {
        // The head ends inside the first word (or before it).
        model = length <= 3 && (memcmp(word, "IMD", length) == 0 || memcmp(word, "ZYM", length) == 0);
    }
    if (!model) {
        char shown[32];
        inputQuote(&head, shown, sizeof shown);
        snprintf(why, whySize, "not a model file: it starts with %s", shown);
    }
    return model;
}
