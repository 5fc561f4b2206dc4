// Pictures in memory: rows of red, green, blue bytes, with filled boxes, text
// in a small built-in bitmap font, and PNG writing that never leaves a
// partly written file under the picture's name.
#ifndef ZYMVIEW_PICTURE_H
#define ZYMVIEW_PICTURE_H

#include <cstdint>

struct ZvColour {
    uint8_t r, g, b;
};

struct ZvPicture {
    int32_t width;
    int32_t height;
    uint8_t *rgb; // width x height x 3 bytes, rows top to bottom; owned (MALLOC)
};

// Largest picture zvPictureCreate makes, in pixels (width x height).
#define ZV_MAX_PIXELS (1 << 26)

// Glyphs are 5 x 7 pixels in a cell of ZV_GLYPH_ADVANCE x ZV_GLYPH_LINE,
// each pixel drawn as a square of scale x scale.
#define ZV_GLYPH_ADVANCE 6
#define ZV_GLYPH_LINE 10

// Makes a width x height picture filled with the colour. Returns 1, or 0
// with the picture empty (no pixels) when a side is not positive, the
// picture would pass ZV_MAX_PIXELS or memory runs out; nothing is printed.
int zvPictureCreate(ZvPicture *picture, int32_t width, int32_t height, ZvColour fill);

// Releases the pixels and sets the size to 0. Accepts an empty picture.
void zvPictureRelease(ZvPicture *picture);

// The colour at (x, y); black outside the picture.
ZvColour zvPixel(const ZvPicture *picture, int32_t x, int32_t y);

// Sets one pixel; a pixel outside the picture is ignored.
void zvSetPixel(ZvPicture *picture, int32_t x, int32_t y, ZvColour colour);

// Fills the box of w x h pixels at (x, y), cut to the picture.
void zvFillBox(ZvPicture *picture, int32_t x, int32_t y, int32_t w, int32_t h, ZvColour colour);

// Draws text with its first cell's top left corner at (x, y), one cell per
// character, cut to the picture. Letters are drawn as capitals; a
// character the font lacks is drawn as a box.
void zvDrawText(ZvPicture *picture, int32_t x, int32_t y, int scale, const char *text,
                ZvColour colour);

// The width in pixels that zvDrawText gives the text.
int32_t zvTextWidth(const char *text, int scale);

// Writes the picture as a PNG file: to a new temporary file beside the file
// that the name leads to (through symbolic links, which stay), named after it
// with ".tmp" (".tmp1" to ".tmp99" when taken) appended and registered for
// removal should a signal end the program, then renamed over that file with
// an old file's permission bits. Returns 1, or 0 with "NAME: reason" on
// standard error, the temporary file removed and any old file under the name
// left as it was.
int zvWritePng(const char *name, const ZvPicture *picture);

// Called, when set, with the temporary's name once the picture's bytes went
// to it and before it is closed: lets a test end the program in the middle
// of a write.
extern void (*zvPngWriteHook)(const char *temporary);

#endif
