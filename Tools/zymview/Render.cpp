// Orthographic rendering of a model level: projection fitted to the level's
// bounds, culling by corner order, flat shading, a depth buffer, texels, and
// the BSP view's node colours and piece outlines.
#include "Render.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Mem.h"

struct Vec3 {
    double x, y, z;
};

static Vec3 vec(double x, double y, double z)
{
    return Vec3{x, y, z};
}

static double dot(Vec3 a, Vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

static Vec3 scaled(Vec3 a, double k)
{
    return vec(a.x * k, a.y * k, a.z * k);
}

static Vec3 sum(Vec3 a, Vec3 b)
{
    return vec(a.x + b.x, a.y + b.y, a.z + b.z);
}

static Vec3 normalised(Vec3 a)
{
    double length = std::sqrt(dot(a, a));
    return length > 0 ? scaled(a, 1.0 / length) : a;
}

// Screen right, screen up and the direction of view, in model axes; right
// x up = forward, so no view mirrors the model.
struct ViewBasis {
    Vec3 right, up, forward;
};

static ViewBasis viewBasis(ZvView view)
{
    switch (view) {
    case ZV_SIDE:
        return ViewBasis{vec(0, 0, 1), vec(0, 1, 0), vec(-1, 0, 0)};
    case ZV_TOP:
        return ViewBasis{vec(1, 0, 0), vec(0, 0, 1), vec(0, -1, 0)};
    case ZV_ISO: {
        double s2 = std::sqrt(2.0), s3 = std::sqrt(3.0), s6 = std::sqrt(6.0);
        return ViewBasis{vec(1 / s2, 0, 1 / s2), vec(-1 / s6, 2 / s6, 1 / s6),
                         vec(-1 / s3, -1 / s3, 1 / s3)};
    }
    case ZV_FRONT:
    default:
        return ViewBasis{vec(1, 0, 0), vec(0, 1, 0), vec(0, 0, 1)};
    }
}

#define AMBIENT 0.25

// Towards the light: a third left, two thirds up, two thirds towards the
// viewer (a unit vector).
static Vec3 lightDirection(const ViewBasis &b)
{
    return sum(sum(scaled(b.right, -1.0 / 3), scaled(b.up, 2.0 / 3)),
               scaled(b.forward, -2.0 / 3));
}

static const ZvColour nodeColours[] = {
    {230, 80, 80},  {80, 200, 90},   {80, 130, 240}, {240, 180, 60},
    {170, 90, 220}, {60, 200, 200},  {240, 120, 190}, {150, 200, 60},
    {200, 140, 100}, {110, 110, 230}, {200, 200, 80}, {120, 180, 150},
};
#define NODE_COLOURS (int)(sizeof nodeColours / sizeof nodeColours[0])

int32_t zvPanelMargin(int32_t size)
{
    return size / 8;
}

// ---------------------------------------------------------------------------
// The stored tree

// Node numbers are 16-bit in the file, so a tree has at most this many.
#define MAX_TREE_NODES 65536

// Visits every node reachable from the level's root once, in any order,
// calling visit with the node's number (its place in the node block). A
// tree whose children loop is walked once round. Returns the node count,
// or -1 when the walk's working memory cannot be had.
typedef void (*NodeVisit)(const ImdShape *level, const BspNode *node, int number, void *context);

static int walkTree(const ImdShape *level, NodeVisit visit, void *context)
{
    const BspNode *root = level->bsp;
    if (root == NULL) {
        return 0;
    }
    uint8_t *seen = (uint8_t *)MALLOC(MAX_TREE_NODES);
    const BspNode **stack = (const BspNode **)MALLOC(sizeof(BspNode *) * MAX_TREE_NODES);
    if (seen == NULL || stack == NULL) {
        if (seen != NULL) FREE(seen);
        if (stack != NULL) FREE(stack);
        return -1;
    }
    memset(seen, 0, MAX_TREE_NODES);
    int count = 0, depth = 0;
    stack[depth++] = root;
    seen[0] = 1;
    while (depth > 0) {
        const BspNode *node = stack[--depth];
        int number = (int)(node - root);
        count++;
        if (visit != NULL) {
            visit(level, node, number, context);
        }
        const BspNode *children[2] = {node->left, node->right};
        for (const BspNode *child : children) {
            if (child == NULL) continue;
            ptrdiff_t at = child - root;
            if (at < 0 || at >= MAX_TREE_NODES || seen[at]) continue;
            seen[at] = 1;
            stack[depth++] = child;
        }
    }
    FREE(seen);
    FREE(stack);
    return count;
}

void zvBspCount(const ImdShape *level, ZvBspCounts *counts)
{
    int nodes = walkTree(level, NULL, NULL);
    counts->nodes = nodes < 0 ? 0 : nodes;
    counts->polygons = level->npolys;
    counts->pieces = 0;
    for (int i = 0; i < level->npolys; i++) {
        if (level->polys[i].flags & PF_SPLIT) counts->pieces++;
    }
}

// Files count polygons of a chain under a node: its head, then bspLink.
static void markChain(const ImdShape *level, uint16_t head, int count, int number, int *owner)
{
    int p = head;
    for (int k = 0; k < count; k++) {
        if (p < 0 || p >= level->npolys) return;
        owner[p] = number;
        p = level->polys[p].bspLink;
    }
}

static void markNode(const ImdShape *level, const BspNode *node, int number, void *context)
{
    int *owner = (int *)context;
    markChain(level, node->sameChain, node->sameCount, number, owner);
    markChain(level, node->oppoChain, node->oppoCount, number, owner);
}

// ---------------------------------------------------------------------------
// Rasterising

// A projected corner: panel pixels (y down), depth along the view, texel
// coordinates.
struct Corner {
    double x, y, depth, u, v;
};

struct Panel {
    ZvPicture *picture;
    int32_t x, y, size;
    double *depth;  // size x size, nearest drawn depth
    int32_t *owner; // size x size, polygon drawn there or -1
};

struct Surface {
    int number;    // polygon number, for the owner buffer
    double light;  // intensity
    ZvColour flat; // colour when there are no texels
    const ZvTexture *texture; // texels, or none
    bool back;     // the back of a one-sided polygon
    long drawn;    // pixels drawn so far (of the level)
};

static double edge(const Corner &a, const Corner &b, double px, double py)
{
    return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

// Whether pixel centres lying exactly on the edge a -> b belong to this
// triangle; of two triangles sharing an edge (walked opposite ways) exactly
// one takes them.
static bool ownsEdge(const Corner &a, const Corner &b)
{
    double dx = b.x - a.x, dy = b.y - a.y;
    return dy > 0 || (dy == 0 && dx > 0);
}

static bool inside(double w, bool owns)
{
    return w > 0 || (w == 0 && owns);
}

static uint8_t shade(uint8_t value, double light)
{
    double v = value * light + 0.5;
    return v >= 255 ? 255 : (uint8_t)v;
}

static int texel(double t, int32_t limit)
{
    double nearest = std::floor(t + 0.5);
    if (nearest < 0) return 0;
    if (nearest > limit - 1) return limit - 1;
    return (int)nearest;
}

static void drawTriangle(Panel *panel, Corner a, Corner b, Corner c, Surface &s)
{
    double area = edge(a, b, c.x, c.y);
    if (area == 0) return;
    if (area < 0) {
        Corner t = b;
        b = c;
        c = t;
        area = -area;
    }
    double minX = std::fmin(a.x, std::fmin(b.x, c.x)), maxX = std::fmax(a.x, std::fmax(b.x, c.x));
    double minY = std::fmin(a.y, std::fmin(b.y, c.y)), maxY = std::fmax(a.y, std::fmax(b.y, c.y));
    // Pixel i has its centre at i + 0.5.
    double firstX = std::ceil(minX - 0.5), lastX = std::floor(maxX - 0.5);
    double firstY = std::ceil(minY - 0.5), lastY = std::floor(maxY - 0.5);
    if (firstX < 0) firstX = 0;
    if (firstY < 0) firstY = 0;
    if (lastX > panel->size - 1) lastX = panel->size - 1;
    if (lastY > panel->size - 1) lastY = panel->size - 1;
    bool ownA = ownsEdge(b, c), ownB = ownsEdge(c, a), ownC = ownsEdge(a, b);
    for (double py = firstY; py <= lastY; py++) {
        for (double px = firstX; px <= lastX; px++) {
            double cx = px + 0.5, cy = py + 0.5;
            double wa = edge(b, c, cx, cy), wb = edge(c, a, cx, cy), wc = edge(a, b, cx, cy);
            if (!inside(wa, ownA) || !inside(wb, ownB) || !inside(wc, ownC)) continue;
            double la = wa / area, lb = wb / area, lc = wc / area;
            double depth = la * a.depth + lb * b.depth + lc * c.depth;
            size_t at = (size_t)py * (size_t)panel->size + (size_t)px;
            if (!(depth < panel->depth[at])) continue;
            panel->depth[at] = depth;
            panel->owner[at] = s.number;
            ZvColour colour = s.flat;
            if (s.texture != NULL) {
                double u = la * a.u + lb * b.u + lc * c.u;
                double v = la * a.v + lb * b.v + lc * c.v;
                int tu = texel(u, s.texture->width), tv = texel(v, s.texture->height);
                const uint8_t *rgb =
                    s.texture->palette[s.texture->pixels[(size_t)tv * s.texture->width + tu]];
                colour = ZvColour{rgb[0], rgb[1], rgb[2]};
            }
            colour = ZvColour{shade(colour.r, s.light), shade(colour.g, s.light),
                              shade(colour.b, s.light)};
            if (s.back) {
                colour = ZvColour{shade(colour.r, ZV_BACK_LIGHT), shade(colour.g, ZV_BACK_LIGHT),
                                  shade(colour.b, ZV_BACK_LIGHT)};
                colour.r = (uint8_t)std::min(255, colour.r + ZV_BACK_RED);
            }
            s.drawn++;
            zvSetPixel(panel->picture, panel->x + (int32_t)px, panel->y + (int32_t)py, colour);
        }
    }
}

// ---------------------------------------------------------------------------
// A level

struct Fit {
    ViewBasis basis;
    double centreX, centreY; // view coordinates drawn at the panel's centre
    double scale;            // pixels per model unit
    double half;             // half the panel's size
};

static Fit fitLevel(const ImdShape *level, ZvView view, int32_t size)
{
    Fit fit;
    fit.basis = viewBasis(view);
    fit.half = size / 2.0;
    double lowX = HUGE_VAL, highX = -HUGE_VAL, lowY = HUGE_VAL, highY = -HUGE_VAL;
    for (int i = 0; i < 8; i++) {
        Vec3 p = vec(i & 1 ? level->xmax : level->xmin, i & 2 ? level->ymax : level->ymin,
                     i & 4 ? level->zmax : level->zmin);
        double sx = dot(p, fit.basis.right), sy = dot(p, fit.basis.up);
        lowX = std::fmin(lowX, sx);
        highX = std::fmax(highX, sx);
        lowY = std::fmin(lowY, sy);
        highY = std::fmax(highY, sy);
    }
    fit.centreX = (lowX + highX) / 2;
    fit.centreY = (lowY + highY) / 2;
    double extent = std::fmax(highX - lowX, highY - lowY);
    double room = size - 2.0 * zvPanelMargin(size);
    fit.scale = extent > 0 ? room / extent : 1.0;
    return fit;
}

static Corner project(const Fit &fit, const Vector3i &point)
{
    Vec3 p = vec(point.x, point.y, point.z);
    Corner c;
    c.x = fit.half + (dot(p, fit.basis.right) - fit.centreX) * fit.scale;
    c.y = fit.half - (dot(p, fit.basis.up) - fit.centreY) * fit.scale;
    c.depth = dot(p, fit.basis.forward);
    c.u = 0;
    c.v = 0;
    return c;
}

// Newell's normal of the polygon's corners, turned to face the viewer.
static Vec3 facingNormal(const ImdShape *level, const ImdPoly *poly, const ViewBasis &b)
{
    Vec3 n = vec(0, 0, 0);
    for (int i = 0; i < poly->npnts; i++) {
        const Vector3i &p = level->points[poly->pindex[i]];
        const Vector3i &q = level->points[poly->pindex[(i + 1) % poly->npnts]];
        n.x += (double)(p.y - q.y) * (p.z + q.z);
        n.y += (double)(p.z - q.z) * (p.x + q.x);
        n.z += (double)(p.x - q.x) * (p.y + q.y);
    }
    n = normalised(n);
    if (dot(n, n) == 0) return scaled(b.forward, -1);
    return dot(n, b.forward) > 0 ? scaled(n, -1) : n;
}

static bool drawable(const ImdShape *level, const ImdPoly *poly)
{
    if (poly->npnts < 3 || poly->pindex == NULL) return false;
    for (int i = 0; i < poly->npnts; i++) {
        if (poly->pindex[i] >= level->npoints) return false;
    }
    return true;
}

// Draws the polygon's visible pixels; the corners of the polygon arrive in
// the buffer given.
static long drawPolygon(Panel *panel, const Fit &fit, const ImdShape *level, int number,
                        const ZvRenderOptions *options, const int *owner, Corner *corners)
{
    const ImdPoly *poly = &level->polys[number];
    if (!drawable(level, poly)) return 0;
    // Signed area with the screen's y up: negative when the corners run
    // clockwise, that is when the polygon faces the viewer.
    double area = 0;
    for (int i = 0; i < poly->npnts; i++) {
        corners[i] = project(fit, level->points[poly->pindex[i]]);
    }
    for (int i = 0; i < poly->npnts; i++) {
        const Corner &p = corners[i], &q = corners[(i + 1) % poly->npnts];
        area += p.x * (-q.y) - q.x * (-p.y);
    }
    if (area == 0) return 0;
    bool back = area > 0 && !(poly->flags & PF_TWOSIDED);
    if (back && options->cull) return 0;

    Surface s;
    s.number = number;
    s.back = back;
    s.drawn = 0;
    Vec3 n = facingNormal(level, poly, fit.basis);
    double lit = dot(n, lightDirection(fit.basis));
    s.light = AMBIENT + (1 - AMBIENT) * (lit > 0 ? lit : 0);
    s.flat = ZV_SURFACE;
    s.texture = NULL;
    if (options->bsp) {
        if (owner != NULL && owner[number] >= 0) s.flat = nodeColours[owner[number] % NODE_COLOURS];
    } else if (options->texture != NULL && (poly->flags & (PF_TEXTURED | PF_PSX)) &&
               poly->texcoord != NULL) {
        s.texture = options->texture;
        for (int i = 0; i < poly->npnts; i++) {
            corners[i].u = poly->texcoord[2 * i];
            corners[i].v = poly->texcoord[2 * i + 1];
        }
    }
    for (int i = 1; i + 1 < poly->npnts; i++) {
        drawTriangle(panel, corners[0], corners[i], corners[i + 1], s);
    }
    return s.drawn;
}

// Paints the border pixels of every visible split piece: those of its
// pixels whose neighbour left, right, above or below shows something else.
static void outlinePieces(Panel *panel, const ImdShape *level)
{
    int32_t size = panel->size;
    for (int32_t py = 0; py < size; py++) {
        for (int32_t px = 0; px < size; px++) {
            int32_t mine = panel->owner[(size_t)py * size + px];
            if (mine < 0 || !(level->polys[mine].flags & PF_SPLIT)) continue;
            static const int dx[4] = {-1, 1, 0, 0}, dy[4] = {0, 0, -1, 1};
            bool border = false;
            for (int k = 0; k < 4 && !border; k++) {
                int32_t nx = px + dx[k], ny = py + dy[k];
                border = nx < 0 || ny < 0 || nx >= size || ny >= size ||
                         panel->owner[(size_t)ny * size + nx] != mine;
            }
            if (border) zvSetPixel(panel->picture, panel->x + px, panel->y + py, ZV_OUTLINE);
        }
    }
}

int zvRenderLevel(ZvPicture *picture, int32_t x, int32_t y, int32_t size, const ImdShape *level,
                  const ZvRenderOptions *options)
{
    if (options->drawn != NULL) *options->drawn = 0;
    if (level->npoints <= 0 || level->points == NULL || size <= 0) {
        return 1;
    }
    size_t pixels = (size_t)size * (size_t)size;
    Panel panel = {picture, x, y, size, NULL, NULL};
    panel.depth = (double *)MALLOC(pixels * sizeof(double));
    panel.owner = (int32_t *)MALLOC(pixels * sizeof(int32_t));
    int maxCorners = 0;
    for (int i = 0; i < level->npolys; i++) {
        if (level->polys[i].npnts > maxCorners) maxCorners = level->polys[i].npnts;
    }
    Corner *corners = (Corner *)MALLOC(sizeof(Corner) * (size_t)(maxCorners > 0 ? maxCorners : 1));
    int *owner = NULL;
    int ok = panel.depth != NULL && panel.owner != NULL && corners != NULL;
    if (ok && options->bsp && level->bsp != NULL && level->npolys > 0) {
        owner = (int *)MALLOC(sizeof(int) * (size_t)level->npolys);
        ok = owner != NULL;
        if (ok) {
            for (int i = 0; i < level->npolys; i++) owner[i] = -1;
            ok = walkTree(level, markNode, owner) >= 0;
        }
    }
    if (ok) {
        for (size_t i = 0; i < pixels; i++) {
            panel.depth[i] = HUGE_VAL;
            panel.owner[i] = -1;
        }
        Fit fit = fitLevel(level, options->view, size);
        long drawn = 0;
        for (int i = 0; i < level->npolys; i++) {
            drawn += drawPolygon(&panel, fit, level, i, options, owner, corners);
        }
        if (options->drawn != NULL) *options->drawn = drawn;
        if (options->bsp) outlinePieces(&panel, level);
    }
    if (panel.depth != NULL) FREE(panel.depth);
    if (panel.owner != NULL) FREE(panel.owner);
    if (corners != NULL) FREE(corners);
    if (owner != NULL) FREE(owner);
    return ok;
}
