// PCX and BMP decoding of file contents in memory. Every read is checked
// against the length: truncated or oversized images are refused with a
// report, never read past.
#include "Image.h"

#include <cstring>

#include "Debug.h"
#include "Mem.h"

// Two independent decoders turn file bytes into a pixel block and a 1024-byte palette block that
// pass to the caller. Both clear the output pointers through outsGiven, check the header before
// allocating, and bound the image size by the data present before taking the pixel block. The
// blocks stay in local variables until nothing more can fail, so a failure path frees just what it
// has taken so far and the outputs stay NULL. No state is kept between calls.
#define PCX_HEADER_SIZE 128
#define PCX_PALETTE_SIZE 768
#define PCX_LONGEST_RUN 63
#define PALETTE_BLOCK_SIZE 1024 // 256 entries of red, green, blue, 0

#define BMP_MAGIC 19778 // "BM"
#define BMP_INFO_OFFSET 14
#define BMP_HEADERS_SIZE 54 // file header and a 40-byte information header
#define BMP_MAX_COLOURS 256

static uint32_t get16(const uint8_t *p)
{
    // Building the value from single bytes needs no alignment and gives the same result on any
    // host: 0x42, 0x4D gives 0x4D42, which is 19778.
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8);
}

static uint32_t get32(const uint8_t *p)
{
    return get16(p) | (get16(p + 2) << 16);
}

// Checks the caller's arguments, reporting through the assertions; FALSE
// when the call cannot go on.
static BOOL outsGiven(const uint8_t *data, int *width, int *height, uint8_t **pixels,
                      uint8_t **palette)
{
    // Cleared before the test, so that even a refused call leaves NULL in whichever outputs were
    // given.
    if (pixels != NULL) *pixels = NULL;
    if (palette != NULL) *palette = NULL;
    return data != NULL && width != NULL && height != NULL && pixels != NULL &&
           palette != NULL;
}

BOOL imageParsePCX(const uint8_t *data, uint32_t length, int *width, int *height,
                   uint8_t **pixels, uint8_t **palette)
{
    ASSERT(length != 0, "Invalid file size");
    // A zero length was reported just above; passing it on would ask for a pointer check of zero
    // bytes.
    ASSERT(length == 0 || memPointerValid(data, length), "Invalid file buffer");
    ASSERT(pixels != NULL, "Invalid image data pointer");
    ASSERT(palette != NULL, "Invalide palette data pointer");
    if (!outsGiven(data, width, height, pixels, palette) || length == 0) {
        return FALSE;
    }

    if (length < PCX_HEADER_SIZE) {
        DBERROR("PCX file too short for its header");
        return FALSE;
    }
    if (data[2] != 1 || data[3] != 8 || data[65] != 1) {
        DBERROR("Unknown PCX format");
        return FALSE;
    }
    // The fields hold the last column and row, so 319 gives a width of 320. Both results lie in 1
    // to 65536, so the product can reach 2^32 and needs the 64-bit count below.
    uint32_t w = get16(data + 8) + 1;
    uint32_t h = get16(data + 10) + 1;
    // The image data lies between the header and the palette, and a run
    // gives at most 63 pixels for two bytes.
    if (length < PCX_HEADER_SIZE + PCX_PALETTE_SIZE) {
        DBERROR("PCX file too short for its palette");
        return FALSE;
    }
    uint32_t limit = length - PCX_PALETTE_SIZE;
    uint32_t body = limit - PCX_HEADER_SIZE;
    uint64_t count = (uint64_t)w * h;
    // A body of 5 bytes holds at most two runs and one single pixel, 2 * 63 + 1 = 127. This stops
    // a tiny file from demanding a huge block, but does not prove the data sufficient, so the loop
    // still checks every read.
    if (count > (uint64_t)(body / 2) * PCX_LONGEST_RUN + body % 2) {
        DBERROR("PCX image %u x %u too large for its data", w, h);
        return FALSE;
    }

    uint8_t *image = (uint8_t *)MALLOC((size_t)count);
    if (image == NULL) {
        DBERROR("Out of memory");
        return FALSE;
    }
    uint32_t at = PCX_HEADER_SIZE;
    uint64_t filled = 0;
    // The image is filled as one sequence, so a run may cross from one row into the next.
    while (filled < count) {
        if (at >= limit) {
            DBERROR("PCX file data ends before the image is full");
            FREE(image);
            return FALSE;
        }
        uint8_t b = data[at++];
        // Both top bits set mark a run, with its length in the low six: 195 followed by 7 writes
        // three pixels of 7. A pixel value above 191 therefore has to be stored as a run. 192
        // gives a run of 0, which uses up its value byte and writes nothing.
        if (b > 191) {
            uint32_t run = b - 192u;
            if (at >= limit) {
                DBERROR("PCX file data ends before the image is full");
                FREE(image);
                return FALSE;
            }
            // Compared with the room left before anything is written, as memset would otherwise
            // pass the block's end.
            if (run > count - filled) {
                DBERROR("Corrupt PCX file data");
                FREE(image);
                return FALSE;
            }
            memset(image + filled, data[at++], run);
            filled += run;
        } else {
            image[filled++] = b;
        }
    }

    uint8_t *colours = (uint8_t *)MALLOC(PALETTE_BLOCK_SIZE);
    if (colours == NULL) {
        DBERROR("Out of memory");
        FREE(image);
        return FALSE;
    }
    memset(colours, 0, PALETTE_BLOCK_SIZE);
    // The palette is located from the end of the file, so bytes left over after the last pixel are
    // ignored.
    const uint8_t *rgb = data + limit;
    for (int i = 0; i < 256; i++) {
        colours[4 * i] = rgb[3 * i];
        colours[4 * i + 1] = rgb[3 * i + 1];
        colours[4 * i + 2] = rgb[3 * i + 2];
    }
    *width = (int)w;
    *height = (int)h;
    *pixels = image;
    *palette = colours;
    return TRUE;
}

// Copies rows stored bottom to top into out, top to bottom: each file row
// gives rowBytes bytes and is padded to a multiple of 4. With swapHalves the
// two halves of every byte are exchanged.
static void bmpRows(const uint8_t *rows, uint32_t rowBytes, uint32_t height, uint8_t *out,
                    int swapHalves)
{
    // Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
    uint32_t stride = (rowBytes + 3) & ~3u;
    for (uint32_t r = 0; r < height; r++) {
        const uint8_t *from = rows + (size_t)r * stride;
        // With a height of 3, file row 0 lands in output row 2. Output rows are packed, without
        // the padding.
        uint8_t *to = out + (size_t)(height - 1 - r) * rowBytes;
        if (swapHalves) {
            for (uint32_t i = 0; i < rowBytes; i++) {
                // The file keeps the left pixel in the high four bits; 0x1F becomes 0xF1.
                to[i] = (uint8_t)((from[i] << 4) | (from[i] >> 4));
            }
        } else {
            memcpy(to, from, rowBytes);
        }
    }
}

BOOL imageParseBMP(const uint8_t *data, uint32_t length, int *width, int *height,
                   uint8_t **pixels, uint8_t **palette)
{
    ASSERT(length != 0 && memPointerValid(data, length), "imageParseBMP: Invalid file data pointer");
    if (!outsGiven(data, width, height, pixels, palette)) {
        return FALSE;
    }

    if (length < 2 || get16(data) != BMP_MAGIC) {
        DBERROR("Invalid BMP file");
        return FALSE;
    }
    // Only enough for the size field is required here, so that the 12-byte header form gets its
    // own message even in a very short file.
    if (length < BMP_INFO_OFFSET + 4) {
        DBERROR("Truncated BMP file");
        return FALSE;
    }
    uint32_t infoSize = get32(data + BMP_INFO_OFFSET);
    if (infoSize == 12) {
        DBERROR("OS/2 Bitmaps not implemented");
        return FALSE;
    }
    if (infoSize != 40) {
        DBERROR("Unknown BMP format");
        return FALSE;
    }
    if (length < BMP_HEADERS_SIZE) {
        DBERROR("Truncated BMP file");
        return FALSE;
    }
    if (get16(data + 26) != 1) {
        DBERROR("Unknown BMP format : more than one plane");
        return FALSE;
    }
    int32_t w = (int32_t)get32(data + 18);
    int32_t h = (int32_t)get32(data + 22);
    *width = w;
    *height = h;
    // A negative height, which marks rows stored top to bottom, is refused too. Past this point
    // both values are positive, so the unsigned casts and h - 1 below hold. The outputs already
    // carry the refused size.
    if (w <= 0 || h <= 0) {
        DBERROR("Unsupported BMP size %d x %d", w, h);
        return FALSE;
    }
    uint32_t bits = get16(data + 28);
    uint32_t compression = get32(data + 30);
    uint32_t offset = get32(data + 10);

    uint8_t *colours = NULL;
    if (bits <= 8) {
        uint32_t count = get32(data + 46);
        if (count == 0) {
            if (bits == 1) {
                count = 2;
            } else if (bits == 4) {
                count = 16;
            } else if (bits == 8) {
                count = 256;
            } else {
                DBERROR("Unknown bit depth for BMP: %d", (int)bits);
                return FALSE;
            }
        }
        // The cap makes the table fit the palette block exactly, 256 * 4 = 1024, and keeps 4 *
        // count from overflowing in the next test.
        if (count > BMP_MAX_COLOURS) {
            DBERROR("Too many colours for BMP: %u", count);
            return FALSE;
        }
        if (length - BMP_HEADERS_SIZE < 4 * count) {
            DBERROR("Truncated BMP file");
            return FALSE;
        }
        colours = (uint8_t *)MALLOC(PALETTE_BLOCK_SIZE);
        if (colours == NULL) {
            DBERROR("Out of memory");
            return FALSE;
        }
        memset(colours, 0, PALETTE_BLOCK_SIZE);
        const uint8_t *table = data + BMP_HEADERS_SIZE;
        for (uint32_t i = 0; i < count; i++) {
            // The file stores blue, green, red; the first and third bytes change places.
            colours[4 * i] = table[4 * i + 2];
            colours[4 * i + 1] = table[4 * i + 1];
            colours[4 * i + 2] = table[4 * i];
        }
    }

    uint32_t rowBytes = 0;
    if (bits == 4) {
        rowBytes = (uint32_t)(((uint64_t)w + 1) / 2); // an odd width keeps its last pixel
    } else if (bits == 8) {
        rowBytes = (uint32_t)w;
    } else {
        if (bits == 1) {
            DBERROR("1 Bit BMP not implemented");
        } else if (bits == 24) {
            DBERROR("24 Bit BMP not implemented");
        } else {
            DBERROR("Unknown bit depth for BMP: %d", (int)bits);
        }
        // A depth refused here may have brought a colour table, as 1 bit does, while one above 8
        // has none.
        if (colours != NULL) FREE(colours);
        return FALSE;
    }

    // Compressed rows are not decoded; the pixel block is never allocated
    // for them.
    if (compression != 0) {
        DBERROR("Compressed BMP not implemented");
        // Only depths 4 and 8 get this far, and both have allocated colours, so no NULL test is
        // needed.
        FREE(colours);
        return FALSE;
    }
    // Every row must lie in the data; the last one may lack its padding.
    uint64_t stride = ((uint64_t)rowBytes + 3) & ~(uint64_t)3;
    // For 8 bits, 5 x 3 pixels and offset 1078, this is 1078 + 8 * 2 + 5 = 1099 bytes. The 64-bit
    // terms cannot wrap, whatever offset and size the header claims.
    uint64_t needed = (uint64_t)offset + stride * ((uint64_t)h - 1) + rowBytes;
    if (needed > length) {
        DBERROR("Truncated BMP file");
        FREE(colours);
        return FALSE;
    }
    // The test above also limits this block to at most length bytes.
    uint8_t *image = (uint8_t *)MALLOC((size_t)rowBytes * (size_t)h);
    if (image == NULL) {
        DBERROR("Out of memory");
        FREE(colours);
        return FALSE;
    }
    bmpRows(data + offset, rowBytes, (uint32_t)h, image, bits == 4);
    *pixels = image;
    *palette = colours;
    return TRUE;
}
