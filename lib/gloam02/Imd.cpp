// Model release and the model file writer, with the BSP section of a level
// that has a tree.
#include "Imd.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "Mem.h"
#include "Tex.h"

// ---------------------------------------------------------------------------
// Release

void gm_IMDRelease(ImdShape *shape)
{
    while (shape != NULL) {
        // One block, levels inside: free the block alone.
        if (shape->flags & IMD_ONEBLOCK) {
            FREE(shape);
            return;
        }
        // An effect or projectile record is one block too.
        if (shape->flags & IMD_XEFFECT) {
            FREE(shape);
            return;
        }
        if (shape->points != NULL) {
            FREE(shape->points);
        }
        if (shape->connectors != NULL) {
            FREE(shape->connectors);
        }
        // A tree read from a file is one block. Cleaver releases the trees
        // it builds itself and leaves bsp none.
        if (shape->bsp != NULL) {
            FREE(shape->bsp);
        }
        if (shape->polys != NULL) {
            // Arrays in the level's corner block go with the block.
            uintptr_t first = (uintptr_t)shape->corners;
            uintptr_t end = first + (shape->corners != NULL ? shape->cornerBytes : 0);
            for (int i = 0; i < shape->npolys; i++) {
                ImdPoly *poly = &shape->polys[i];
                uintptr_t at = (uintptr_t)poly->pindex;
                if (poly->pindex != NULL && !(at >= first && at < end)) {
                    FREE(poly->pindex);
                }
                at = (uintptr_t)poly->texcoord;
                if (poly->texcoord != NULL && !(at >= first && at < end)) {
                    FREE(poly->texcoord);
                }
            }
            FREE(shape->polys);
        }
        if (shape->corners != NULL) {
            FREE(shape->corners);
        }
        ImdShape *next = shape->next;
        FREE(shape);
        shape = next;
    }
}

// ---------------------------------------------------------------------------
// Output with every write checked

namespace {

struct ImdWriter {
    FILE *file;
    int ok; // cleared by the first failed write; later writes are skipped
};

} // namespace

// The text is formatted into this buffer and reaches the file in large
// writes, each one checked.
static char imdBuffer[1 << 16];
static size_t imdBuffered;

static void imdFlush(ImdWriter *out)
{
    if (out->ok && imdBuffered > 0 && fwrite(imdBuffer, 1, imdBuffered, out->file) != imdBuffered) {
        out->ok = 0;
    }
    imdBuffered = 0;
}

// printf for the conversions the writer uses: %d, %x and %s, each with an
// optional field width (right-aligned, spaces), and %%.
static void imdPut(ImdWriter *out, const char *format, ...)
{
    if (!out->ok) {
        return;
    }
    va_list args;
    va_start(args, format);
    char *at = imdBuffer + imdBuffered;
    char *const full = imdBuffer + sizeof imdBuffer;
    // Stores one character, flushing a full buffer first.
#define IMD_PUT_CHAR(c)                     \
    do {                                    \
        if (at == full) {                   \
            imdBuffered = sizeof imdBuffer; \
            imdFlush(out);                  \
            at = imdBuffer;                 \
        }                                   \
        *at++ = (c);                        \
    } while (0)
    for (const char *f = format; *f != 0; f++) {
        if (*f != '%') {
            IMD_PUT_CHAR(*f);
            continue;
        }
        f++;
        int width = 0;
        while (*f >= '0' && *f <= '9') {
            width = width * 10 + (*f++ - '0');
        }
        char digits[16];
        char *end = digits + sizeof digits, *first = end;
        const char *text;
        size_t length;
        if (*f == 'd') {
            int value = va_arg(args, int);
            unsigned magnitude = value < 0 ? 0u - (unsigned)value : (unsigned)value;
            do {
                *--first = (char)('0' + magnitude % 10);
                magnitude /= 10;
            } while (magnitude != 0);
            if (value < 0) {
                *--first = '-';
            }
            text = first;
            length = (size_t)(end - first);
        } else if (*f == 'x') {
            unsigned value = va_arg(args, unsigned);
            do {
                *--first = "0123456789abcdef"[value & 15];
                value >>= 4;
            } while (value != 0);
            text = first;
            length = (size_t)(end - first);
        } else if (*f == 's') {
            text = va_arg(args, const char *);
            length = strlen(text);
        } else if (*f == '%') {
            text = "%";
            length = 1;
        } else {
            break; // no other conversion is used
        }
        for (int pad = width - (int)length; pad > 0; pad--) {
            IMD_PUT_CHAR(' ');
        }
        for (size_t i = 0; i < length; i++) {
            IMD_PUT_CHAR(text[i]);
        }
    }
#undef IMD_PUT_CHAR
    imdBuffered = (size_t)(at - imdBuffer);
    va_end(args);
}

// Room for count more bytes at the end of the buffer, flushing it first when
// it has less; the bytes are kept by moving imdBuffered past them.
static char *imdReserve(ImdWriter *out, size_t count)
{
    if (sizeof imdBuffer - imdBuffered < count) {
        imdFlush(out);
    }
    return imdBuffer + imdBuffered;
}

// Writes value as %d would, returns the end.
static char *imdDecimal(char *at, int value)
{
    unsigned magnitude = value < 0 ? 0u - (unsigned)value : (unsigned)value;
    if (value < 0) {
        *at++ = '-';
    }
    int length = 1;
    for (unsigned rest = magnitude / 10; rest != 0; rest /= 10) {
        length++;
    }
    char *end = at + length;
    do {
        *--end = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    return at + length;
}

// The text of each byte's value as %d writes it, in the first three of
// four bytes, with its length in the fourth.
struct ByteTexts {
    char text[256][4];
    constexpr ByteTexts() : text()
    {
        for (unsigned value = 0; value < 256; value++) {
            char *at = text[value];
            if (value >= 100) {
                *at++ = (char)('0' + value / 100);
            }
            if (value >= 10) {
                *at++ = (char)('0' + value / 10 % 10);
            }
            *at++ = (char)('0' + value % 10);
            text[value][3] = (char)(at - text[value]);
        }
    }
};
static constexpr ByteTexts byteTexts;

// Writes a byte's value as %d would, returns the end. Four bytes are
// stored whatever the length: the buffer has room for them.
static inline char *imdByte(char *at, unsigned value)
{
    memcpy(at, byteTexts.text[value], 4);
    return at + byteTexts.text[value][3];
}

// Writes value as %8x would, returns the end.
static char *imdHex8(char *at, unsigned value)
{
    int length = 1;
    for (unsigned rest = value >> 4; rest != 0; rest >>= 4) {
        length++;
    }
    for (int pad = 8 - length; pad > 0; pad--) {
        *at++ = ' ';
    }
    char *end = at + length;
    do {
        *--end = "0123456789abcdef"[value & 15];
        value >>= 4;
    } while (value != 0);
    return at + length;
}

// The lines below are the writer's bulk; they are stored directly, in the
// forms "\t%d %d %d\n" and "\t%8x %d" with " %d" per corner.
static void imdWritePoints(ImdWriter *out, const Vector3i *points, int count)
{
    if (!out->ok) {
        return;
    }
    for (int i = 0; i < count; i++) {
        char *at = imdReserve(out, 40), *start = at;
        *at++ = '\t';
        at = imdDecimal(at, points[i].x);
        *at++ = ' ';
        at = imdDecimal(at, points[i].y);
        *at++ = ' ';
        at = imdDecimal(at, points[i].z);
        *at++ = '\n';
        imdBuffered += (size_t)(at - start);
    }
}

// One polygon line. A polygon whose arrays are missing cannot be written.
static void imdWritePoly(ImdWriter *out, const ImdPoly *poly)
{
    if (poly->npnts > 0 && poly->pindex == NULL) {
        out->ok = 0;
        return;
    }
    int textured = (poly->flags & (PF_TEXTURED | PF_PSX)) != 0;
    if (textured && poly->npnts > 0 && poly->texcoord == NULL) {
        out->ok = 0;
        return;
    }
    if (!out->ok) {
        return;
    }
    // A line of numbers below 256 after the first two: at most 16 bytes for
    // "\t%8x %d", 4 per corner, 8 per coordinate pair and the newline, and
    // room for the last byte written as four.
    size_t longest = 16 + (size_t)poly->npnts * (textured ? 12 : 4) + 1 + 3;
    if (longest <= 4096) {
        char *at = imdReserve(out, longest), *start = at;
        *at++ = '\t';
        // Polygons of a level mostly share their flags: their text is kept.
        static uint32_t lastFlags = 0;
        static char lastFlagsText[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', '0'};
        if (poly->flags != lastFlags) {
            lastFlags = poly->flags;
            imdHex8(lastFlagsText, lastFlags);
        }
        memcpy(at, lastFlagsText, 8);
        at += 8;
        *at++ = ' ';
        at = imdDecimal(at, poly->npnts);
        for (int j = 0; j < poly->npnts; j++) {
            *at++ = ' ';
            at = imdByte(at, poly->pindex[j]);
        }
        if (textured) {
            for (int j = 0; j < poly->npnts; j++) {
                *at++ = ' ';
                at = imdByte(at, poly->texcoord[2 * j]);
                *at++ = ' ';
                at = imdByte(at, poly->texcoord[2 * j + 1]);
            }
        }
        *at++ = '\n';
        imdBuffered += (size_t)(at - start);
        return;
    }
    char *at = imdReserve(out, 32), *start = at;
    *at++ = '\t';
    at = imdHex8(at, poly->flags);
    *at++ = ' ';
    at = imdDecimal(at, poly->npnts);
    imdBuffered += (size_t)(at - start);
    for (int j = 0; j < poly->npnts; j++) {
        at = start = imdReserve(out, 8);
        *at++ = ' ';
        at = imdDecimal(at, poly->pindex[j]);
        imdBuffered += (size_t)(at - start);
    }
    if (textured) {
        for (int j = 0; j < poly->npnts; j++) {
            at = start = imdReserve(out, 16);
            *at++ = ' ';
            at = imdDecimal(at, poly->texcoord[2 * j]);
            *at++ = ' ';
            at = imdDecimal(at, poly->texcoord[2 * j + 1]);
            imdBuffered += (size_t)(at - start);
        }
    }
    at = start = imdReserve(out, 1);
    *at++ = '\n';
    imdBuffered += 1;
}

// ---------------------------------------------------------------------------
// BSP section

// The writer's tables for the level being written: nodes in pre-order, and
// polygons in the order they are numbered and written.
static BspNode *bspNodes[IMD_MAX_BSP_NODES];
static int BSPNodes;
static ImdPoly *bspPolys[gm_IMD_MAX_POLYS];
static int BSPPolys;
// Each polygon's first number, found by its address: slots of numbers + 1
// (0 for a free slot), at most half full.
#define BSP_POLY_SLOTS (2 * gm_IMD_MAX_POLYS)
static uint16_t bspPolySlots[BSP_POLY_SLOTS];

static void bspResetTables(void)
{
    BSPNodes = 0;
    BSPPolys = 0;
    memset(bspPolySlots, 0, sizeof bspPolySlots);
}

static unsigned bspPolyHome(const ImdPoly *poly)
{
    return (unsigned)(((uint64_t)(uintptr_t)poly * 0x9E3779B97F4A7C15ull) >> 40) % BSP_POLY_SLOTS;
}

// A node of a tree read back from a file holds its polygons in chains, not
// in lists.
static int bspNodeIsLoaded(const BspNode *node)
{
    return node->polysSame == NULL && node->polysOppo == NULL;
}

// The polygon numbers of a chain in file order. A chain runs from its head
// through bspLink and holds its polygons in reverse of file order. Returns
// FALSE when a number lies outside the level's polygons or the chain would
// not fit the polygon table.
static int bspChainOrder(const ImdShape *level, uint16_t head, uint16_t count,
                         uint16_t order[gm_IMD_MAX_POLYS])
{
    if (count > gm_IMD_MAX_POLYS) {
        return FALSE;
    }
    uint16_t index = head;
    for (int i = count - 1; i >= 0; i--) {
        if (level->polys == NULL || index >= level->npolys) {
            return FALSE;
        }
        order[i] = index;
        index = level->polys[index].bspLink;
    }
    return TRUE;
}

static int bspAddPoly(ImdPoly *poly)
{
    if (BSPPolys >= gm_IMD_MAX_POLYS) {
        return FALSE;
    }
    unsigned i = bspPolyHome(poly);
    while (bspPolySlots[i] != 0 && bspPolys[bspPolySlots[i] - 1] != poly) {
        i = (i + 1) % BSP_POLY_SLOTS;
    }
    if (bspPolySlots[i] == 0) {
        bspPolySlots[i] = (uint16_t)(BSPPolys + 1);
    }
    bspPolys[BSPPolys++] = poly;
    return TRUE;
}

static int bspAddList(const PtrList *list)
{
    if (list == NULL) {
        return TRUE;
    }
    for (const PtrListNode *at = list->head; at != NULL; at = at->next) {
        if (!bspAddPoly((ImdPoly *)at->item)) {
            return FALSE;
        }
    }
    return TRUE;
}

static int bspAddChain(const ImdShape *level, uint16_t head, uint16_t count)
{
    uint16_t order[gm_IMD_MAX_POLYS];
    if (!bspChainOrder(level, head, count, order)) {
        return FALSE;
    }
    for (int i = 0; i < count; i++) {
        if (!bspAddPoly(&level->polys[order[i]])) {
            return FALSE;
        }
    }
    return TRUE;
}

// Numbers the subtree: nodes in pre-order, polygons left subtree, node,
// right subtree. Fails when either table would overflow; the node limit
// also ends a walk of a malformed tree whose links form a cycle.
static int bspNumber(const ImdShape *level, BspNode *node)
{
    if (node == NULL) {
        return TRUE;
    }
    if (BSPNodes >= IMD_MAX_BSP_NODES) {
        return FALSE;
    }
    bspNodes[BSPNodes++] = node;
    if (!bspNumber(level, node->left)) {
        return FALSE;
    }
    if (bspNodeIsLoaded(node)) {
        if (!bspAddChain(level, node->sameChain, node->sameCount) ||
            !bspAddChain(level, node->oppoChain, node->oppoCount)) {
            return FALSE;
        }
    } else if (!bspAddList(node->polysSame) || !bspAddList(node->polysOppo)) {
        return FALSE;
    }
    return bspNumber(level, node->right);
}

static int bspNodeNumber(const BspNode *node)
{
    if (node == NULL) {
        return -1;
    }
    for (int i = 0; i < BSPNodes; i++) {
        if (bspNodes[i] == node) {
            return i;
        }
    }
    return -1;
}

static int bspPolyNumber(const ImdPoly *poly)
{
    for (unsigned i = bspPolyHome(poly); bspPolySlots[i] != 0; i = (i + 1) % BSP_POLY_SLOTS) {
        if (bspPolys[bspPolySlots[i] - 1] == poly) {
            return bspPolySlots[i] - 1;
        }
    }
    return -1;
}

// Writes "%d " of a number.
static void bspPutNumber(ImdWriter *out, int number)
{
    if (!out->ok) {
        return;
    }
    char *at = imdReserve(out, 16), *start = at;
    at = imdDecimal(at, number);
    *at++ = ' ';
    imdBuffered += (size_t)(at - start);
}

static void bspWriteList(ImdWriter *out, const PtrList *list)
{
    // A list that is none writes nothing, not even its end marker.
    if (list == NULL) {
        return;
    }
    for (const PtrListNode *at = list->head; at != NULL; at = at->next) {
        bspPutNumber(out, bspPolyNumber((const ImdPoly *)at->item));
    }
    bspPutNumber(out, -1);
}

static void bspWriteChain(ImdWriter *out, const ImdShape *level, uint16_t head, uint16_t count)
{
    uint16_t order[gm_IMD_MAX_POLYS];
    if (!bspChainOrder(level, head, count, order)) {
        out->ok = 0; // checked while numbering; cannot happen
        return;
    }
    for (int i = 0; i < count; i++) {
        bspPutNumber(out, bspPolyNumber(&level->polys[order[i]]));
    }
    bspPutNumber(out, -1);
}

static void bspWriteNode(ImdWriter *out, const ImdShape *level, const BspNode *node)
{
    if (node == NULL || !out->ok) {
        return;
    }
    imdPut(out, "\t%d ", bspNodeNumber(node->left));
    if (bspNodeIsLoaded(node)) {
        bspWriteChain(out, level, node->sameChain, node->sameCount);
        bspWriteChain(out, level, node->oppoChain, node->oppoCount);
    } else {
        bspWriteList(out, node->polysSame);
        bspWriteList(out, node->polysOppo);
    }
    imdPut(out, "%d\n", bspNodeNumber(node->right));
    bspWriteNode(out, level, node->left);
    bspWriteNode(out, level, node->right);
}

// The POLYGONS line, the polygons in tree order and the BSP section.
static void bspWriteLevel(ImdWriter *out, const ImdShape *level)
{
    bspResetTables();
    if (!bspNumber(level, level->bsp)) {
        out->ok = 0;
        return;
    }
    imdPut(out, "POLYGONS %d\n", BSPPolys);
    for (int i = 0; i < BSPPolys; i++) {
        imdWritePoly(out, bspPolys[i]);
    }
    imdPut(out, "BSP %d\n", BSPNodes);
    bspWriteNode(out, level, level->bsp);
}

// ---------------------------------------------------------------------------
// What can be written back

// The reader takes a ZYM 2 page name up to its first full stop or byte 255,
// at most 80 characters of it, and then needs the word "pcx".
static int imdPageNameReadable(const char *name, int zymHeader)
{
    if (zymHeader != 1) {
        // An IMD 1 texture line takes the name as one word.
        if (*name == 0) {
            return FALSE;
        }
        for (const char *c = name; *c; c++) {
            if (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r' || *c == '\v' || *c == '\f') {
                return FALSE;
            }
        }
        return TRUE;
    }
    size_t length = strlen(name);
    if (length < 4 || strcmp(name + length - 4, ".pcx") != 0) {
        return FALSE;
    }
    size_t stem = length - 4;
    if (stem >= IMD_PAGE_NAME_CHARS) {
        return FALSE;
    }
    for (size_t i = 0; i < stem; i++) {
        if (name[i] == '.' || (unsigned char)name[i] == 255) {
            return FALSE;
        }
    }
    return TRUE;
}

// The corner count of a polygon that would be written with more texture
// coordinate pairs than the reader takes, else 0.
static int imdTooManyCorners(const ImdPoly *poly)
{
    int textured = (poly->flags & (PF_TEXTURED | PF_PSX)) != 0;
    return textured && poly->npnts > MAXPOLYPOINTS ? poly->npnts : 0;
}

static int imdRefuse(char *reason, size_t size, const char *format, ...)
{
    if (reason != NULL && size > 0) {
        va_list args;
        va_start(args, format);
        vsnprintf(reason, size, format, args);
        va_end(args);
    }
    return FALSE;
}

int gm_IMDCanSave(const ImdShape *model, int zymHeader, char *reason, size_t size)
{
    if (model == NULL) {
        return imdRefuse(reason, size, "No model");
    }
    if ((model->flags & IMD_TEXTURED) && model->texpage != -1) {
        const TexPage *page = gm_TexPage(model->texpage);
        if (page != NULL && !imdPageNameReadable(page->name, zymHeader)) {
            if (zymHeader != 1) {
                return imdRefuse(reason, size,
                                 "Texture page name '%s' cannot be written back: an IMD 1 page "
                                 "name is one word",
                                 page->name);
            }
            return imdRefuse(reason, size,
                             "Texture page name %s cannot be written back: a ZYM 2 page name "
                             "is at most %d characters without a full stop, then .pcx",
                             page->name, IMD_PAGE_NAME_CHARS - 1);
        }
    }
    int number = 1;
    for (const ImdShape *level = model; level != NULL; level = level->next, number++) {
        int corners = 0;
        if (level->bsp != NULL) {
            if (level->bspMisnamed > 0) {
                return imdRefuse(reason, size,
                                 "Level %d's stored BSP tree does not name each of its "
                                 "polygons exactly once",
                                 number);
            }
            bspResetTables();
            if (!bspNumber(level, level->bsp)) {
                return imdRefuse(reason, size,
                                 "Level %d's BSP tree has more than %d nodes or polygons",
                                 number, gm_IMD_MAX_POLYS);
            }
            for (int i = 0; i < BSPPolys && !corners; i++) {
                corners = imdTooManyCorners(bspPolys[i]);
            }
        } else {
            for (int i = 0; i < level->npolys && level->polys != NULL && !corners; i++) {
                corners = imdTooManyCorners(&level->polys[i]);
            }
        }
        if (corners) {
            return imdRefuse(reason, size,
                             "Level %d has a polygon of %d corners with texture coordinates, "
                             "which the reader takes for at most %d",
                             number, corners, MAXPOLYPOINTS);
        }
    }
    return TRUE;
}

int gm_IMDWrittenPolyCount(const ImdShape *level)
{
    if (level == NULL) {
        return -1;
    }
    if (level->bsp == NULL) {
        return level->npolys;
    }
    bspResetTables();
    return bspNumber(level, level->bsp) ? BSPPolys : -1;
}

// ---------------------------------------------------------------------------
// Writer

static void imdWriteLevel(ImdWriter *out, const ImdShape *level, int number)
{
    imdPut(out, "LEVEL %d\n", number);
    if (level->npoints > 0 && level->points == NULL) {
        out->ok = 0;
        return;
    }
    imdPut(out, "POINTS %d\n", level->npoints);
    imdWritePoints(out, level->points, level->npoints);
    if (level->bsp != NULL) {
        bspWriteLevel(out, level);
        return;
    }
    if (level->npolys > 0 && level->polys == NULL) {
        out->ok = 0;
        return;
    }
    imdPut(out, "POLYGONS %d\n", level->npolys);
    for (int i = 0; i < level->npolys && out->ok; i++) {
        imdWritePoly(out, &level->polys[i]);
    }
}

static void imdWriteTexture(ImdWriter *out, const ImdShape *model)
{
    // A model read from a NOTEXTURE line has no page: write the line the
    // scene exporter writes, which the reader accepts.
    if (model->texpage == -1) {
        imdPut(out, "NOTEXTURE 0 NOTEXTURE 0 0\n");
        return;
    }
    const TexPage *page = gm_TexPage(model->texpage);
    if (page == NULL) {
        out->ok = 0; // names no registered page: the line cannot be written
        return;
    }
    imdPut(out, "TEXTURE %d %s %d %d\n", page->type, page->name, page->width, page->height);
}

int gm_IMDSave(const char *path, ImdShape *model, int zymHeader)
{
    if (path == NULL || model == NULL || !gm_IMDCanSave(model, zymHeader, NULL, 0)) {
        return 0;
    }
    FILE *file = fopen(path, "w");
    if (file == NULL) {
        return 0;
    }
    // The writer's own buffer is the only one.
    setvbuf(file, NULL, _IONBF, 0);
    ImdWriter out = {file, 1};
    imdBuffered = 0;

    if (zymHeader == 1) {
        imdPut(&out, "%s %d\n", "ZYM", 2);
    } else {
        imdPut(&out, "%s %d\n", "IMD", 1);
    }
    imdPut(&out, "TYPE %x\n", model->flags);
    if (model->flags & IMD_TEXTURED) {
        imdWriteTexture(&out, model);
    }

    int levels = 0;
    for (const ImdShape *level = model; level != NULL; level = level->next) {
        levels++;
    }
    imdPut(&out, "LEVELS %d\n", levels);
    int number = 1;
    for (const ImdShape *level = model; level != NULL && out.ok; level = level->next) {
        imdWriteLevel(&out, level, number++);
    }

    // One connector section, after the last level: the first level's
    // connectors. A model read from such a file has them on its last level
    // instead; write those then, so that rewriting a file never loses them.
    const ImdShape *owner = model;
    if (owner->nconnectors <= 0) {
        while (owner->next != NULL) {
            owner = owner->next;
        }
    }
    if (owner->nconnectors > 0) {
        if (owner->connectors == NULL) {
            out.ok = 0;
        } else {
            imdPut(&out, "CONNECTORS %d\n", owner->nconnectors);
            imdWritePoints(&out, owner->connectors, owner->nconnectors);
        }
    }

    // Buffered output may fail only when it reaches the file.
    imdFlush(&out);
    if (fflush(file) != 0 || ferror(file)) {
        out.ok = 0;
    }
    if (fclose(file) != 0) {
        out.ok = 0;
    }
    return out.ok;
}
