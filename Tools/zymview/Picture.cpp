// Pictures in memory, their text and their PNG files.
#include "Picture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "Interrupt.h"
#include "Mem.h"
#include "SafeWrite.h"
#include "platform.h"
#include "stb_image_write.h"

#ifndef _WIN32
#include <signal.h>
#endif

// Keeps pictures as packed RGB bytes, draws boxes and text into them and writes them out as PNG
// files. Drawing is layered: text becomes one box per lit font pixel, boxes become single pixels,
// and the pixel functions do the final bounds check against the picture's size. A picture must
// therefore be created before it is drawn on, and it owns its buffer until released. Writing
// streams the encoder's output into a temporary file, which takes the target's place only after it
// has been closed without error.
int zvPictureCreate(ZvPicture *picture, int32_t width, int32_t height, ZvColour fill)
{
    // Emptied before any check, so each failing return leaves a picture that can be released or
    // drawn on without effect. A buffer the picture already held is not freed here; release it
    // first.
    picture->width = 0;
    picture->height = 0;
    picture->rgb = NULL;
    // The product is taken in 64 bits because two large sides would overflow 32. The limit itself
    // is allowed: 8192 x 8192 is exactly 1 << 26 pixels.
    if (width <= 0 || height <= 0 || (int64_t)width * height > ZV_MAX_PIXELS) {
        return 0;
    }
    size_t count = (size_t)width * (size_t)height;
    uint8_t *rgb = (uint8_t *)MALLOC(count * 3);
    if (rgb == NULL) {
        return 0;
    }
    for (size_t i = 0; i < count; i++) {
        rgb[3 * i] = fill.r;
        rgb[3 * i + 1] = fill.g;
        rgb[3 * i + 2] = fill.b;
    }
    picture->width = width;
    picture->height = height;
    picture->rgb = rgb;
    return 1;
}

void zvPictureRelease(ZvPicture *picture)
{
    if (picture->rgb != NULL) {
        FREE(picture->rgb);
    }
    // With both sides 0, the bounds checks in zvPixel and zvSetPixel turn away every coordinate,
    // so the freed buffer is not reached through them.
    picture->width = 0;
    picture->height = 0;
}

ZvColour zvPixel(const ZvPicture *picture, int32_t x, int32_t y)
{
    if (x < 0 || y < 0 || x >= picture->width || y >= picture->height) {
        return ZvColour{0, 0, 0};
    }
    // Rows are packed without padding: in a picture 10 wide, pixel (3, 2) starts at byte 3 * (2 *
    // 10 + 3) = 69.
    const uint8_t *p = picture->rgb + 3 * ((size_t)y * (size_t)picture->width + (size_t)x);
    return ZvColour{p[0], p[1], p[2]};
}

void zvSetPixel(ZvPicture *picture, int32_t x, int32_t y, ZvColour colour)
{
    if (x < 0 || y < 0 || x >= picture->width || y >= picture->height) {
        return;
    }
    uint8_t *p = picture->rgb + 3 * ((size_t)y * (size_t)picture->width + (size_t)x);
    p[0] = colour.r;
    p[1] = colour.g;
    p[2] = colour.b;
}

void zvFillBox(ZvPicture *picture, int32_t x, int32_t y, int32_t w, int32_t h, ZvColour colour)
{
    // The ends are exclusive and held in 64 bits, so x + w cannot wrap. With x = -2 and w = 5, x0
    // is 0 and x1 is 3, which fills columns 0 to 2. A zero or negative w or h fills nothing.
    int64_t x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    int64_t x1 = (int64_t)x + w, y1 = (int64_t)y + h;
    if (x1 > picture->width) x1 = picture->width;
    if (y1 > picture->height) y1 = picture->height;
    for (int64_t row = y0; row < y1; row++) {
        for (int64_t column = x0; column < x1; column++) {
            zvSetPixel(picture, (int32_t)column, (int32_t)row, colour);
        }
    }
}

// ---------------------------------------------------------------------------
// The font: characters 32 to 95, seven rows of five pixels each, the
// leftmost pixel in bit 4.

#define FONT_FIRST 32
// Inclusive, so the table has 95 - 32 + 1 = 64 glyphs. The small letters lie beyond it, which is
// why glyph() folds them to capitals.
#define FONT_LAST 95
#define FONT_ROWS 7
#define FONT_COLUMNS 5

static const uint8_t font[FONT_LAST - FONT_FIRST + 1][FONT_ROWS] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, // space
    {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}, // !
    {0x0A, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00}, // "
    {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}, // #
    {0x04, 0x0F, 0x14, 0x0E, 0x05, 0x1E, 0x04}, // $
    {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}, // %
    {0x0C, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0D}, // &
    {0x04, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}, // '
    {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}, // (
    {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}, // )
    {0x00, 0x04, 0x15, 0x0E, 0x15, 0x04, 0x00}, // *
    {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}, // +
    {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}, // ,
    {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}, // -
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}, // .
    {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}, // /
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}, // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}, // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}, // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}, // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}, // 9
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}, // :
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x04, 0x08}, // ;
    {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02}, // <
    {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}, // =
    {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}, // >
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}, // ?
    {0x0E, 0x11, 0x01, 0x0D, 0x15, 0x15, 0x0E}, // @
    {0x0E, 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11}, // A
    {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}, // B
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}, // C
    {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}, // D
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}, // E
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}, // F
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}, // G
    {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, // H
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}, // I
    {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}, // J
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}, // K
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}, // L
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}, // M
    {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}, // N
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, // O
    {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}, // P
    {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}, // Q
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}, // R
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}, // S
    {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}, // T
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, // U
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}, // V
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}, // W
    {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}, // X
    {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}, // Y
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}, // Z
    {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E}, // [
    {0x00, 0x10, 0x08, 0x04, 0x02, 0x01, 0x00}, // backslash
    {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E}, // ]
    {0x04, 0x0A, 0x11, 0x00, 0x00, 0x00, 0x00}, // ^
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}, // _
};

// A box for characters the font lacks.
static const uint8_t missingGlyph[FONT_ROWS] = {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F};

static const uint8_t *glyph(char c)
{
    // char may be signed; without the cast, bytes above 127 would turn negative. They get the
    // missing-character box, one for each byte, so a two-byte UTF-8 character shows as two boxes.
    int code = (unsigned char)c;
    if (code >= 'a' && code <= 'z') {
        code -= 'a' - 'A';
    }
    if (code < FONT_FIRST || code > FONT_LAST) {
        return missingGlyph;
    }
    // For 'g', 103 becomes 71 above and picks entry 71 - 32 = 39.
    return font[code - FONT_FIRST];
}

void zvDrawText(ZvPicture *picture, int32_t x, int32_t y, int scale, const char *text,
                ZvColour colour)
{
    for (size_t i = 0; text[i]; i++) {
        const uint8_t *rows = glyph(text[i]);
        // Each character's cell is placed from its index: at scale 2 the third one starts 2 * 6 *
        // 2 = 24 pixels right of x. A newline is no exception; it takes a cell and draws as a box.
        int64_t left = (int64_t)x + (int64_t)i * ZV_GLYPH_ADVANCE * scale;
        // Cells move right for a positive scale, so once one starts beyond the right side the rest
        // would too. Cells left of the picture are still visited, since later ones may be visible.
        if (left >= picture->width) {
            return;
        }
        for (int row = 0; row < FONT_ROWS; row++) {
            for (int column = 0; column < FONT_COLUMNS; column++) {
                // The mask walks from 0x10 for column 0 down to 0x01 for column 4.
                if (rows[row] & (0x10 >> column)) {
                    zvFillBox(picture, (int32_t)(left + column * scale), y + row * scale, scale,
                              scale, colour);
                }
            }
        }
    }
}

int32_t zvTextWidth(const char *text, int scale)
{
    // Counts whole cells, including the gap after the last glyph: two characters at scale 2 give
    // 24, though the second glyph ends at 22.
    return (int32_t)strlen(text) * ZV_GLYPH_ADVANCE * scale;
}

// ---------------------------------------------------------------------------
// PNG files

struct PngSink {
    FILE *file;
    // The errno of the first failed write, or 0 while all writes have succeeded.
    int failed;
};

static void pngWrite(void *context, void *data, int size)
{
    PngSink *sink = (PngSink *)context;
    // The callback cannot return an error to the encoder, so the failure is kept in the sink.
    // Later chunks are then skipped, which also preserves the first reason.
    if (!sink->failed && fwrite(data, 1, (size_t)size, sink->file) != (size_t)size) {
        // EIO stands in when errno was not set, since a 0 here would read as success.
        sink->failed = errno ? errno : EIO;
    }
}

void (*zvPngWriteHook)(const char *temporary) = NULL;

int zvWritePng(const char *name, const ZvPicture *picture)
{
    // Cleared before each step whose errno may be reported, so that a value left by an earlier
    // call is not printed as the reason.
    errno = 0;
    std::string target = platformWriteTarget(name);
    if (target.empty()) {
        fprintf(stderr, "%s: %s\n", name, strerror(errno ? errno : EIO));
        return 0;
    }
    std::string temporary;
    int slot = -1;
    errno = 0;
    FILE *file = platformCreateTemporaryRemovedOnSignal(target, temporary, "wb", &slot);
    if (file == NULL) {
        fprintf(stderr, "%s.tmp: %s\n", target.c_str(), strerror(errno ? errno : EIO));
        return 0;
    }
    PngSink sink = {file, 0};
    errno = 0;
    int encoded = stbi_write_png_to_func(pngWrite, &sink, picture->width, picture->height, 3,
                                         picture->rgb, picture->width * 3);
    if (zvPngWriteHook != NULL) zvPngWriteHook(temporary.c_str());
    // Closed before any result is judged, so the file is closed on the failure path as well.
    // fclose also flushes buffered bytes, so a full disk may show up only here and must still stop
    // the commit.
    int closed = fclose(file) == 0;
    if (!encoded || sink.failed || !closed) {
        // A write error comes first, as the most specific reason; errno is consulted only when the
        // close alone failed.
        const char *why = sink.failed ? strerror(sink.failed)
                          : !encoded  ? "the picture could not be encoded"
                                      : strerror(errno ? errno : EIO);
        fprintf(stderr, "%s: %s\n", temporary.c_str(), why);
        platformDiscardTemporary(temporary, slot);
        return 0;
    }
    // An old picture's permission bits (owner and group where allowed) go over.
    std::string why;
    // Reached only with a complete, closed file; until this call the target has not been touched.
    if (!platformCommitTemporary(temporary, target, slot, why)) {
        fprintf(stderr, "%s: %s\n", name, why.c_str());
        return 0;
    }
    return 1;
}
