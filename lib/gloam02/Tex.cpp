// Texture page registry: the pages models name on their texture line,
// referred to by index. Registration records the page; it reads no image.
#include "Tex.h"

#include <cstddef>
#include <cstring>

#include "Imd.h"

static TexPage texPages[MAX_TEXPAGES];

int gm_TexLoadNew(const char *directory, const char *name, int type, int reserved, int option)
{
    (void)directory;
    (void)reserved;
    (void)option;

    if (name == NULL) {
        return -1;
    }
    // A longer name would not fit the entry: refuse it rather than cut it.
    size_t length = strlen(name);
    if (length >= TEXPAGE_NAME_SIZE) {
        return -1;
    }

    // The lowest free entry, so a fresh registry fills from 0 upward.
    for (int i = 0; i < MAX_TEXPAGES; i++) {
        TexPage *page = &texPages[i];
        if (page->inUse) {
            continue;
        }
        memcpy(page->name, name, length + 1);
        page->type = (uint8_t)type;
        page->width = 256;
        page->height = 256;
        page->pixels = NULL;
        page->inUse = 1;
        return i;
    }
    return -1;
}

const TexPage *gm_TexPage(int index)
{
    if (index < 0 || index >= MAX_TEXPAGES || !texPages[index].inUse) {
        return NULL;
    }
    return &texPages[index];
}

int gm_TexSetImage(int index, int32_t width, int32_t height, uint8_t *pixels)
{
    if (index < 0 || index >= MAX_TEXPAGES || !texPages[index].inUse || pixels == NULL ||
        width <= 0 || height <= 0) {
        return 0;
    }
    texPages[index].width = width;
    texPages[index].height = height;
    texPages[index].pixels = pixels;
    return 1;
}

void gm_TexRelease(int index)
{
    if (index < 0 || index >= MAX_TEXPAGES) {
        return;
    }
    // The registry never owns pixels (whoever attaches an image keeps it), so
    // giving the entry back only clears it.
    memset(&texPages[index], 0, sizeof(texPages[index]));
}
