// Draws one model level into a square panel of a picture: orthographic view,
// polygons as the model format defines them, one light, a depth buffer.
//
// Model axes: x to the right, y up, z away from a viewer in front. A polygon
// faces the viewer when its corners, in the order the file lists them, run
// clockwise as the viewer sees them (the exporter's and the BSP build's
// outward side). A two-sided polygon's back is drawn lit as its front; the
// back of any other is drawn in the back-face shade, or not at all when back
// faces are culled.
#ifndef ZYMVIEW_RENDER_H
#define ZYMVIEW_RENDER_H

#include <cstdint>

#include "Imd.h"
#include "Picture.h"

// front: looking along +z, x right, y up. side: from +x looking along -x, z
// right, y up. top: from above looking along -y, x right, z up. iso: from
// the right, above and in front, looking along (-1, -1, 1), y up.
enum ZvView { ZV_FRONT, ZV_SIDE, ZV_TOP, ZV_ISO };

// A texture page: width x height palette indices, rows top to bottom, and
// its palette. Neither is owned here.
struct ZvTexture {
    int32_t width;
    int32_t height;
    const uint8_t *pixels;
    const uint8_t (*palette)[3];
};

struct ZvRenderOptions {
    ZvView view;
    int bsp;                  // colour by tree node and outline split pieces
    const ZvTexture *texture; // texels for textured polygons, or none
    int cull;                 // leave out the backs of one-sided polygons
    long *drawn;              // when set, receives the pixels the level drew
};

// What a level's stored tree holds: the nodes reachable from its root
// (the sentinel included), the level's polygons and those made by a split.
struct ZvBspCounts {
    int nodes;
    int polygons;
    int pieces;
};

// Light reaching a polygon that faces the viewer squarely: ambient 1/4 and
// 3/4 of a light from the viewer's upper left whose direction makes
// cos = 2/3 with the view.
#define ZV_FACE_ON_LIGHT 0.75

#define ZV_BACKGROUND ZvColour{40, 44, 52}
#define ZV_SURFACE ZvColour{200, 200, 200} // polygons without texels or node colour
#define ZV_OUTLINE ZvColour{255, 255, 255} // border of a split piece with --bsp

// The back of a one-sided polygon: its lit colour at half strength, with
// ZV_BACK_RED added to the red (255 at most), so that it reads as a back.
#define ZV_BACK_LIGHT 0.5
#define ZV_BACK_RED 48

// The margin, in pixels, kept free on each side of a panel of the size.
int32_t zvPanelMargin(int32_t size);

// Counts a level's tree; a level without one has 0 nodes.
void zvBspCount(const ImdShape *level, ZvBspCounts *counts);

// Draws the level into the size x size panel at (x, y) of the picture,
// scaled so that the level's bounds fit inside the margin and centred.
// Polygons whose corners name no point of the level, or that have fewer
// than three corners, are not drawn. A level without points leaves the
// panel as it was. Returns 1, or 0 when the working buffers cannot be had
// (nothing drawn).
int zvRenderLevel(ZvPicture *picture, int32_t x, int32_t y, int32_t size, const ImdShape *level,
                  const ZvRenderOptions *options);

#endif
