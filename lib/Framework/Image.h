// PCX and BMP decoding of file contents held in memory.
#ifndef FRAMEWORK_IMAGE_H
#define FRAMEWORK_IMAGE_H

#include <cstdint>
#include "platform.h"

// Decodes an 8-bit, one-plane, run-length encoded PCX image of length bytes
// (a tracked block, or a part of one). On success *width and *height are the
// x and y maxima plus one, *pixels a new block of width x height palette
// indices, *palette a new block of 256 entries of red, green, blue, 0 taken
// from the file's last 768 bytes; the caller FREEs both. Returns FALSE with an
// error report for a refused header, a size the data cannot hold, a run
// past the image's end, data that ends early or no room for the palette,
// having released whatever it allocated.
BOOL imageParsePCX(const uint8_t *data, uint32_t length, int *width, int *height,
                   uint8_t **pixels, uint8_t **palette);

// Decodes an uncompressed BMP of length bytes (a tracked block, or a part of
// one) with a 40-byte information header at 4 or 8 bits per pixel. On success
// *width and *height are as stored, *palette a new block of 256 entries of
// red, green, blue, 0 (zeros past the file's colours), and *pixels a new block
// of rows top to bottom: width bytes a row at 8 bits, (width + 1) / 2 bytes
// at 4 bits, two pixels a byte with the first in the low four bits. The
// caller FREEs both. Returns FALSE with an error report for any other form or
// depth, a size of 0 or less, more than 256 colours, or data that ends
// before the colour table or the rows; *pixels and *palette are then none.
BOOL imageParseBMP(const uint8_t *data, uint32_t length, int *width, int *height,
                   uint8_t **pixels, uint8_t **palette);

#endif
