// PCX decoding for texture pages: 8-bit run-length encoded images, one
// palette index per pixel, with the optional 256-colour palette at the end.
#ifndef GLOAM02_PCX_H
#define GLOAM02_PCX_H

#include <cstddef>
#include <cstdint>

// A decoded image: width x height bytes, rows top to bottom.
struct PcxImage {
    int32_t width;
    int32_t height;
    uint8_t *pixels; // owned; MALLOC'd by the load forms, released by gm_PCXRelease
};

// A palette table: 256 entries of red, green, blue.
typedef uint8_t PcxPalette[256][3];

// Loads the named PCX file into image (pixels newly allocated). With a
// palette table, raises the palette notice and fills the table from the
// palette at the file's end when that palette is marked (byte 12); an
// unmarked palette leaves the table as it was. Returns 1, or 0 without a
// message when the file cannot be read, its header is refused, its size is
// more than its data can hold, or its image data ends early; image is then
// left untouched.
int gm_PCXLoadFile(const char *name, PcxImage *image, PcxPalette palette);

// As gm_PCXLoadFile for length bytes of file contents in memory; the palette
// is read from where the image data ends. A marked palette cut short fails
// the load too.
int gm_PCXLoadMem(const uint8_t *data, size_t length, PcxImage *image, PcxPalette palette);

// Decodes length bytes of file contents into the pixels of an image that
// already has them; fails (0) unless the file's width and height equal the
// image's. On a failure after the header, the pixels may hold part of the
// new image.
int gm_PCXReloadMem(const uint8_t *data, size_t length, PcxImage *image, PcxPalette palette);

// Releases the image's pixels and sets its size to 0. Accepts an empty image.
void gm_PCXRelease(PcxImage *image);

#endif
