// PCX decoding for texture pages. Every read is checked against the data's
// length: a truncated or oversized image is refused, never read past.
#include "Pcx.h"

#include <cstdio>
#include <cstring>

#include "Debug.h"
#include "Mem.h"

#define PCX_HEADER_SIZE 128
#define PCX_PALETTE_MARKER 12
#define PCX_PALETTE_SIZE 768
#define PCX_LONGEST_RUN 63

static int readInt16(const uint8_t *p)
{
    return (int16_t)(uint16_t)(p[0] | (p[1] << 8));
}

// Checks the header and gives the image's size. The size must be one that
// the image data could hold: runs are at most 63 pixels for two bytes.
static int pcxHeader(const uint8_t *data, size_t length, int32_t *width, int32_t *height)
{
    if (data == NULL || length < PCX_HEADER_SIZE) {
        return 0;
    }
    if (!(data[0] == 10 || data[1] == 5) || data[3] != 8) {
        return 0;
    }
    int32_t w = readInt16(data + 8) - readInt16(data + 4) + 1;
    int32_t h = readInt16(data + 10) - readInt16(data + 6) + 1;
    if (w <= 0 || h <= 0) {
        return 0;
    }
    size_t body = length - PCX_HEADER_SIZE;
    uint64_t most = (uint64_t)(body / 2) * PCX_LONGEST_RUN + body % 2;
    if ((uint64_t)w * (uint64_t)h > most) {
        return 0;
    }
    *width = w;
    *height = h;
    return 1;
}

// Run-length decodes exactly count pixels from the image data; a run that
// passes the end of the image is cut. Returns the offset just after the
// image data, or 0 when the data ends first.
static size_t pcxDecode(const uint8_t *data, size_t length, uint8_t *out, size_t count)
{
    size_t at = PCX_HEADER_SIZE;
    size_t filled = 0;
    while (filled < count) {
        if (at >= length) {
            return 0;
        }
        uint8_t b = data[at++];
        size_t run = 1;
        if ((b & 0xC0) == 0xC0) {
            run = b & 0x3F;
            if (at >= length) {
                return 0;
            }
            b = data[at++];
        }
        if (run > count - filled) {
            run = count - filled;
        }
        memset(out + filled, b, run);
        filled += run;
    }
    return at;
}

// Fills the palette table from a marked palette at offset. Returns 1 when
// the table was filled or there is no marker there, 0 when a marked palette
// is cut short.
static int pcxPalette(const uint8_t *data, size_t length, size_t offset, PcxPalette palette)
{
    if (offset >= length || data[offset] != PCX_PALETTE_MARKER) {
        return 1;
    }
    if (length - offset - 1 < PCX_PALETTE_SIZE) {
        return 0;
    }
    memcpy(palette, data + offset + 1, PCX_PALETTE_SIZE);
    return 1;
}

// The memory forms: decodes into pixels, which hold width x height bytes,
// and reads a palette from where the image data ends.
static int pcxDecodeMem(const uint8_t *data, size_t length, int32_t width, int32_t height,
                        uint8_t *pixels, PcxPalette palette)
{
    size_t end = pcxDecode(data, length, pixels, (size_t)width * (size_t)height);
    if (end == 0) {
        return 0;
    }
    if (palette != NULL) {
        ASSERT(FALSE, "warning palette is being loaded in gm_PCXLoadMem");
        return pcxPalette(data, length, end, palette);
    }
    return 1;
}

int gm_PCXLoadMem(const uint8_t *data, size_t length, PcxImage *image, PcxPalette palette)
{
    int32_t width, height;
    if (image == NULL || !pcxHeader(data, length, &width, &height)) {
        return 0;
    }
    uint8_t *pixels = (uint8_t *)MALLOC((size_t)width * (size_t)height);
    if (pixels == NULL) {
        return 0;
    }
    if (!pcxDecodeMem(data, length, width, height, pixels, palette)) {
        FREE(pixels);
        return 0;
    }
    image->width = width;
    image->height = height;
    image->pixels = pixels;
    return 1;
}

int gm_PCXReloadMem(const uint8_t *data, size_t length, PcxImage *image, PcxPalette palette)
{
    int32_t width, height;
    if (image == NULL || image->pixels == NULL || !pcxHeader(data, length, &width, &height)) {
        return 0;
    }
    if (width != image->width || height != image->height) {
        return 0;
    }
    return pcxDecodeMem(data, length, width, height, image->pixels, palette);
}

// Reads a whole file into a new block; 0 when it cannot be read.
static int pcxReadFile(const char *name, uint8_t **data, size_t *length)
{
    FILE *file = fopen(name, "rb");
    if (file == NULL) {
        return 0;
    }
    long size = -1;
    if (fseek(file, 0, SEEK_END) == 0) {
        size = ftell(file);
    }
    if (size < 0 || (unsigned long)size >= 0xFFFFFFFFul || fseek(file, 0, SEEK_SET) != 0) {
        fclose(file);
        return 0;
    }
    uint8_t *buffer = (uint8_t *)MALLOC(size > 0 ? (size_t)size : 1);
    if (buffer == NULL) {
        fclose(file);
        return 0;
    }
    if (fread(buffer, 1, (size_t)size, file) != (size_t)size) {
        fclose(file);
        FREE(buffer);
        return 0;
    }
    fclose(file);
    *data = buffer;
    *length = (size_t)size;
    return 1;
}

int gm_PCXLoadFile(const char *name, PcxImage *image, PcxPalette palette)
{
    uint8_t *data = NULL;
    size_t length = 0;
    if (name == NULL || image == NULL || !pcxReadFile(name, &data, &length)) {
        return 0;
    }
    int32_t width, height;
    uint8_t *pixels = NULL;
    int ok = pcxHeader(data, length, &width, &height);
    if (ok) {
        pixels = (uint8_t *)MALLOC((size_t)width * (size_t)height);
        ok = pixels != NULL;
    }
    size_t end = 0;
    if (ok) {
        end = pcxDecode(data, length, pixels, (size_t)width * (size_t)height);
        ok = end != 0;
    }
    if (ok && palette != NULL) {
        ASSERT(FALSE, "warning palette is being loaded for %s", name);
        // The palette is the file's last 769 bytes; a file too short to hold
        // one after its image data has none.
        size_t need = PCX_PALETTE_SIZE + 1;
        if (length >= need && length - need >= end) {
            ok = pcxPalette(data, length, length - need, palette);
        }
    }
    FREE(data);
    if (!ok) {
        if (pixels != NULL) {
            FREE(pixels);
        }
        return 0;
    }
    image->width = width;
    image->height = height;
    image->pixels = pixels;
    return 1;
}

void gm_PCXRelease(PcxImage *image)
{
    if (image == NULL) {
        return;
    }
    if (image->pixels != NULL) {
        FREE(image->pixels);
    }
    image->width = 0;
    image->height = 0;
}
